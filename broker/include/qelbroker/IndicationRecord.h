#ifndef QEL_BROKER_INDICATIONRECORD_H
#define QEL_BROKER_INDICATIONRECORD_H

#include "qelbroker/InstanceRecord.h"

#include <string>

namespace qel::broker {

// One delivered indication, copied at delivery.
struct IndicationRecord
{
    std::string nameSpace;
    InstanceRecord instance;
    bool fromAttachedThread = false;  // false: delivered on the thread of an MI call
};

}  // namespace qel::broker

#endif
