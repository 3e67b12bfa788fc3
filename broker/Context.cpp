#include "Context.h"

#include "DataConverter.h"

namespace qel::broker {

namespace {

CMPIStatus release(CMPIContext* ctx)
{
    return ReleaseObject<Context>(ctx, "Context.release");
}

CMPIContext* clone(const CMPIContext* ctx, CMPIStatus* rc)
{
    Context* self = EnterObject<Context>(ctx, "Context.clone", rc);
    if (self == nullptr) {
        return nullptr;
    }
    return self->State().Adopt(std::make_unique<Context>(self->State(), self->Entries()), "Context.clone");
}

CMPIData getEntry(const CMPIContext* ctx, const char* name, CMPIStatus* rc)
{
    Context* self = EnterObject<Context>(ctx, "Context.getEntry", rc);
    if (self == nullptr) {
        return NullData();
    }
    return DataConverter::Find(self->State(), self->Entries(), name, CMPI_goodValue, rc, "Context.getEntry");
}

CMPIData getEntryAt(const CMPIContext* ctx, CMPICount index, CMPIString** name, CMPIStatus* rc)
{
    Context* self = EnterObject<Context>(ctx, "Context.getEntryAt", rc);
    if (self == nullptr) {
        return NullData();
    }
    return DataConverter::At(self->State(), self->Entries(), index, name, CMPI_goodValue, rc, "Context.getEntryAt");
}

CMPICount getEntryCount(const CMPIContext* ctx, CMPIStatus* rc)
{
    Context* self = EnterObject<Context>(ctx, "Context.getEntryCount", rc);
    return self == nullptr ? 0 : static_cast<CMPICount>(self->Entries().Size());
}

CMPIStatus addEntry(const CMPIContext* ctx, const char* name, const CMPIValue* value, const CMPIType type)
{
    CMPIStatus rc;
    Context* self = EnterObject<Context>(ctx, "Context.addEntry", &rc);
    if (self == nullptr) {
        return rc;
    }
    return MakeStatus(DataConverter::Store(self->Entries(), name, value, type));
}

}  // namespace

CMPIContextFT Context::s_Table = {CMPICurrentVersion, release, clone, getEntry, getEntryAt, getEntryCount, addEntry};

Context::Context(BrokerState& state, NamedValues entries)
    : EncapsulatedObject(state)
    , m_Entries(std::move(entries))
{
}

}  // namespace qel::broker
