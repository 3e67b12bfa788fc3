/*
 * Lets a provider read and change a CMPIInstance through its function table. The entry points
 * recover the Instance from the handle with EnterObject and stop if that gives null; they then
 * work on the record it owns, with DataConverter translating property values in both directions.
 * Paths go in and out as copies, so an ObjectPath and the instance it came from can be changed
 * independently.
 */
#include "Instance.h"

#include "DataConverter.h"
#include "NotSupported.h"
#include "ObjectPath.h"

namespace qel::broker {

namespace {

CMPIStatus release(CMPIInstance* inst)
{
    return ReleaseObject<Instance>(inst, "Instance.release");
}

CMPIInstance* clone(const CMPIInstance* inst, CMPIStatus* rc)
{
    Instance* self = EnterObject<Instance>(inst, "Instance.clone", rc);
    if (self == nullptr) {
        return nullptr;
    }
    return self->State().Adopt(std::make_unique<Instance>(self->State(), self->Record()), "Instance.clone");
}

CMPIData getProperty(const CMPIInstance* inst, const char* name, CMPIStatus* rc)
{
    Instance* self = EnterObject<Instance>(inst, "Instance.getProperty", rc);
    if (self == nullptr) {
        return NullData();
    }
    // CMPI_goodValue marks the result as an ordinary value; the key lookups of ObjectPath pass
    // CMPI_keyValue to the same function.
    return DataConverter::Find(self->State(), self->Record().properties, name, CMPI_goodValue, rc,
                               "Instance.getProperty");
}

CMPIData getPropertyAt(const CMPIInstance* inst, CMPICount index, CMPIString** name, CMPIStatus* rc)
{
    Instance* self = EnterObject<Instance>(inst, "Instance.getPropertyAt", rc);
    if (self == nullptr) {
        return NullData();
    }
    // Positions follow the order in which names were first set. NamedValues replaces a value in
    // place and appends new names, so setting a property does not shift the others.
    return DataConverter::At(self->State(), self->Record().properties, index, name, CMPI_goodValue, rc,
                             "Instance.getPropertyAt");
}

CMPICount getPropertyCount(const CMPIInstance* inst, CMPIStatus* rc)
{
    Instance* self = EnterObject<Instance>(inst, "Instance.getPropertyCount", rc);
    // A count of 0 can mean no properties or a failed entry; rc tells them apart.
    return self == nullptr ? 0 : static_cast<CMPICount>(self->Record().properties.Size());
}

CMPIStatus setProperty(const CMPIInstance* inst, const char* name, const CMPIValue* value, CMPIType type)
{
    CMPIStatus rc;
    Instance* self = EnterObject<Instance>(inst, "Instance.setProperty", &rc);
    if (self == nullptr) {
        return rc;
    }
    // The handle is const in this slot, yet the call changes the record: EnterObject gives back a
    // non-const Instance.
    return MakeStatus(DataConverter::Store(self->Record().properties, name, value, type));
}

CMPIObjectPath* getObjectPath(const CMPIInstance* inst, CMPIStatus* rc)
{
    Instance* self = EnterObject<Instance>(inst, "Instance.getObjectPath", rc);
    if (self == nullptr) {
        return nullptr;
    }
    // The provider gets a copy, so edits to it reach the instance only through setObjectPath.
    return self->State().Adopt(std::make_unique<ObjectPath>(self->State(), self->Record().path),
                               "Instance.getObjectPath");
}

CMPIStatus setObjectPath(CMPIInstance* inst, const CMPIObjectPath* op)
{
    CMPIStatus rc;
    Instance* self = EnterObject<Instance>(inst, "Instance.setObjectPath", &rc);
    if (self == nullptr) {
        return rc;
    }
    const ObjectPath* path = ObjectPath::From(op);
    // Tested before anything is assigned, so a refused op leaves the instance's path as it was.
    if (path == nullptr) {
        return MakeStatus(CMPI_RC_ERR_INVALID_HANDLE);
    }
    self->Record().path = path->Record();
    // Nothing here sets rc after entry, so the success status is the one EnterObject wrote.
    return rc;
}

}  // namespace

// Entries are matched by position with the members of CMPIInstanceFT.
CMPIInstanceFT Instance::s_Table = {
    CMPICurrentVersion,
    release,
    clone,
    getProperty,
    getPropertyAt,
    getPropertyCount,
    setProperty,
    getObjectPath,
    NotSupported<decltype(CMPIInstanceFT::setPropertyFilter)>::Call,
    setObjectPath,
};

Instance::Instance(BrokerState& state, InstanceRecord record)
    : EncapsulatedObject(state)
    , m_Record(std::move(record))
{
}

}  // namespace qel::broker
