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
    // EnterObject for contexts: also null, with an error recorded, for a context that
    // detachThread has freed.
    static Context* Enter(const CMPIContext* ctx, const char* function, CMPIStatus* rc);

    static CMPIContextFT s_Table;

private:
    NamedValues m_Entries;
};

}  // namespace qel::broker

#endif
