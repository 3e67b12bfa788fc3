/*
 * Fills the function table through which a provider reaches the broker. Each of the four working
 * slots starts with EnterBroker, which checks the handle, counts the call and may fire an armed
 * fault; the state then does the work, and its result code becomes the status where the slot
 * returns one. The remaining operations are filled with NotSupported. BrokerState::From recognises
 * the broker's own handles by this table's address, so Get has to return the same table each time.
 */
#include "BrokerTable.h"

#include "BrokerObject.h"
#include "Context.h"
#include "Instance.h"
#include "NotSupported.h"

namespace qel::broker {

namespace {

CMPIContext* prepareAttachThread(const CMPIBroker* mb, const CMPIContext* ctx)
{
    // This slot has no status argument, so the provider sees a failure only as a null context.
    BrokerState* state = EnterBroker(mb, "prepareAttachThread", nullptr);
    if (state == nullptr) {
        return nullptr;
    }
    Context* source = Context::From(ctx);
    if (source == nullptr) {
        state->RecordError("prepareAttachThread: the context was not made by this broker");
        return nullptr;
    }
    if (state->ReportIfRetired(*source, "prepareAttachThread")) {
        return nullptr;
    }
    // The entries are copied into the new context, which can therefore outlive the call that owns
    // the source.
    return state->Prepare(std::make_unique<Context>(*state, source->Entries()));
}

CMPIStatus attachThread(const CMPIBroker* mb, const CMPIContext* ctx)
{
    CMPIStatus rc;
    BrokerState* state = EnterBroker(mb, "attachThread", &rc);
    return state == nullptr ? rc : MakeStatus(state->Attach(ctx));
}

CMPIStatus detachThread(const CMPIBroker* mb, const CMPIContext* ctx)
{
    CMPIStatus rc;
    BrokerState* state = EnterBroker(mb, "detachThread", &rc);
    return state == nullptr ? rc : MakeStatus(state->Detach(ctx));
}

CMPIStatus deliverIndication(const CMPIBroker* mb, const CMPIContext* ctx, const char* ns, const CMPIInstance* ind)
{
    CMPIStatus rc;
    BrokerState* state = EnterBroker(mb, "deliverIndication", &rc);
    if (state == nullptr) {
        return rc;
    }
    const Instance* indication = Instance::From(ind);
    const Context* context = Context::From(ctx);
    // The order protects the dereference: ReportIfRetired runs only when both handles are ours.
    if (context == nullptr || indication == nullptr || state->ReportIfRetired(*context, "deliverIndication")) {
        return MakeStatus(CMPI_RC_ERR_INVALID_HANDLE);
    }
    if (ns == nullptr) {
        return MakeStatus(CMPI_RC_ERR_INVALID_PARAMETER);
    }
    return MakeStatus(state->Deliver(ns, indication->Record()));
}

// The initializers are matched by position, so their order must be that of the fields in
// CMPIBrokerFT.
CMPIBrokerFT s_Table = {
    0,  // no optional capabilities
    CMPICurrentVersion,
    "qel-broker",
    prepareAttachThread,
    attachThread,
    detachThread,
    deliverIndication,
    NotSupported<decltype(CMPIBrokerFT::enumerateInstanceNames)>::Call,
    NotSupported<decltype(CMPIBrokerFT::getInstance)>::Call,
    NotSupported<decltype(CMPIBrokerFT::createInstance)>::Call,
    NotSupported<decltype(CMPIBrokerFT::modifyInstance)>::Call,
    NotSupported<decltype(CMPIBrokerFT::deleteInstance)>::Call,
    NotSupported<decltype(CMPIBrokerFT::execQuery)>::Call,
    NotSupported<decltype(CMPIBrokerFT::enumerateInstances)>::Call,
    NotSupported<decltype(CMPIBrokerFT::associators)>::Call,
    NotSupported<decltype(CMPIBrokerFT::associatorNames)>::Call,
    NotSupported<decltype(CMPIBrokerFT::references)>::Call,
    NotSupported<decltype(CMPIBrokerFT::referenceNames)>::Call,
    NotSupported<decltype(CMPIBrokerFT::invokeMethod)>::Call,
    NotSupported<decltype(CMPIBrokerFT::setProperty)>::Call,
    NotSupported<decltype(CMPIBrokerFT::getProperty)>::Call,
};

}  // namespace

CMPIBrokerFT* BrokerTable::Get()
{
    return &s_Table;
}

}  // namespace qel::broker
