#ifndef QEL_BROKER_RESULTRECORD_H
#define QEL_BROKER_RESULTRECORD_H

#include "qelbroker/InstanceRecord.h"
#include "qelbroker/PathRecord.h"
#include "qelbroker/Value.h"

#include <vector>

namespace qel::broker {

// What a provider returned through one call's result, copied at the moment it was returned.
struct ResultRecord
{
    std::vector<PathRecord> paths;
    std::vector<InstanceRecord> instances;
    std::vector<Value> data;
    unsigned doneCalls = 0;
};

}  // namespace qel::broker

#endif
