/*
 * Implements the table functions of a context, which reach its named entries. Apart from release,
 * they start with Context::Enter, which turns away foreign handles, armed faults and contexts
 * retired by detachThread. The entry functions then work on the object's NamedValues and leave the
 * conversion of values to DataConverter. Release goes to the state instead, which decides whether
 * the context may be freed.
 */
#include "Context.h"

#include "DataConverter.h"

namespace qel::broker {

namespace {

CMPIStatus release(CMPIContext* ctx)
{
    CMPIStatus rc;
    // EnterObject rather than Context::Enter, because ReleaseContext reports a retired context
    // itself, in words that fit a release.
    Context* self = EnterObject<Context>(ctx, "Context.release", &rc);
    return self == nullptr ? rc : MakeStatus(self->State().ReleaseContext(*self));
}

// Contexts are not cloned: one object manager answers CMPI_RC_ERR_NOT_SUPPORTED, the other has no
// function in the slot at all.
CMPIContext* clone(const CMPIContext* ctx, CMPIStatus* rc)
{
    Context* self = Context::Enter(ctx, "Context.clone", rc);
    if (self != nullptr) {
        self->State().RecordError("Context.clone: contexts cannot be cloned; use prepareAttachThread");
        SetStatus(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    }
    return nullptr;
}

CMPIData getEntry(const CMPIContext* ctx, const char* name, CMPIStatus* rc)
{
    Context* self = Context::Enter(ctx, "Context.getEntry", rc);
    if (self == nullptr) {
        return NullData();
    }
    return DataConverter::Find(self->State(), self->Entries(), name, CMPI_goodValue, rc, "Context.getEntry");
}

CMPIData getEntryAt(const CMPIContext* ctx, CMPICount index, CMPIString** name, CMPIStatus* rc)
{
    Context* self = Context::Enter(ctx, "Context.getEntryAt", rc);
    if (self == nullptr) {
        return NullData();
    }
    return DataConverter::At(self->State(), self->Entries(), index, name, CMPI_goodValue, rc, "Context.getEntryAt");
}

CMPICount getEntryCount(const CMPIContext* ctx, CMPIStatus* rc)
{
    Context* self = Context::Enter(ctx, "Context.getEntryCount", rc);
    return self == nullptr ? 0 : static_cast<CMPICount>(self->Entries().Size());
}

CMPIStatus addEntry(const CMPIContext* ctx, const char* name, const CMPIValue* value, const CMPIType type)
{
    CMPIStatus rc;
    Context* self = Context::Enter(ctx, "Context.addEntry", &rc);
    if (self == nullptr) {
        return rc;
    }
    // The handle is const, yet entries can be added: From follows hdl to the object, which is not
    // const.
    return MakeStatus(DataConverter::Store(self->Entries(), name, value, type));
}

}  // namespace

Context* Context::Enter(const CMPIContext* ctx, const char* function, CMPIStatus* rc)
{
    Context* self = EnterObject<Context>(ctx, function, rc);
    // EnterObject has set `rc` to CMPI_RC_OK by now, so the status has to be overwritten for a
    // retired context. The call has been counted all the same.
    if (self != nullptr && self->State().ReportIfRetired(*self, function)) {
        SetStatus(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return nullptr;
    }
    return self;
}

CMPIContextFT Context::s_Table = {CMPICurrentVersion, release, clone, getEntry, getEntryAt, getEntryCount, addEntry};

Context::Context(BrokerState& state, NamedValues entries)
    : EncapsulatedObject(state)
    , m_Entries(std::move(entries))
{
}

}  // namespace qel::broker
