#ifndef QEL_BROKER_BROKERTABLE_H
#define QEL_BROKER_BROKERTABLE_H

#include <cmpift.h>

namespace qel::broker {

// The broker's table (bft): thread attachment and indication delivery. Up-calls to other
// providers are not supported: this broker serves one provider and has no repository.
class BrokerTable
{
public:
    static CMPIBrokerFT* Get();
};

}  // namespace qel::broker

#endif
