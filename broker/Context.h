#ifndef QEL_BROKER_CONTEXT_H
#define QEL_BROKER_CONTEXT_H

#include "BrokerObject.h"
#include "qelbroker/NamedValues.h"

namespace qel::broker {

// CMPIContext: named entries of the call or thread it was made for.
class Context : public EncapsulatedObject<Context, CMPIContext>
{
public:
    Context(BrokerState& state, NamedValues entries);
    NamedValues& Entries() { return m_Entries; }

    static CMPIContextFT s_Table;

private:
    NamedValues m_Entries;
};

}  // namespace qel::broker

#endif
