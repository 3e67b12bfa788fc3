/*
 * Implements the result handle to which a provider writes its answers. Each return function first
 * resolves the handle through EnterObject and then adds to the ResultRecord the object refers to,
 * so the answers do not depend on the handle's lifetime.
 */
#include "Result.h"

#include "DataConverter.h"
#include "Instance.h"
#include "NotSupported.h"
#include "ObjectPath.h"

namespace qel::broker {

namespace {

CMPIStatus release(CMPIResult* rslt)
{
    return ReleaseObject<Result>(rslt, "Result.release");
}

CMPIStatus returnData(const CMPIResult* rslt, const CMPIValue* value, const CMPIType type)
{
    CMPIStatus rc;
    Result* self = EnterObject<Result>(rslt, "Result.returnData", &rc);
    if (self == nullptr) {
        return rc;
    }
    Value data;
    // A value that cannot be converted adds nothing to the record, and the converter's code
    // becomes the answer to the provider.
    const CMPIrc converted = DataConverter::ToValue(value, type, data);
    if (converted == CMPI_RC_OK) {
        self->Record().data.push_back(std::move(data));
    }
    return MakeStatus(converted);
}

CMPIStatus returnInstance(const CMPIResult* rslt, const CMPIInstance* inst)
{
    CMPIStatus rc;
    Result* self = EnterObject<Result>(rslt, "Result.returnInstance", &rc);
    if (self == nullptr) {
        return rc;
    }
    // The instance is a handle too and is resolved on its own; if that fails, the record stays
    // unchanged.
    const Instance* instance = Instance::From(inst);
    if (instance == nullptr) {
        return MakeStatus(CMPI_RC_ERR_INVALID_HANDLE);
    }
    self->Record().instances.push_back(instance->Record());
    return rc;
}

CMPIStatus returnObjectPath(const CMPIResult* rslt, const CMPIObjectPath* ref)
{
    CMPIStatus rc;
    Result* self = EnterObject<Result>(rslt, "Result.returnObjectPath", &rc);
    if (self == nullptr) {
        return rc;
    }
    const ObjectPath* path = ObjectPath::From(ref);
    if (path == nullptr) {
        return MakeStatus(CMPI_RC_ERR_INVALID_HANDLE);
    }
    self->Record().paths.push_back(path->Record());
    return rc;
}

// Counted rather than flagged, so a missing or repeated call shows in the record.
CMPIStatus returnDone(const CMPIResult* rslt)
{
    CMPIStatus rc;
    Result* self = EnterObject<Result>(rslt, "Result.returnDone", &rc);
    if (self != nullptr) {
        ++self->Record().doneCalls;
    }
    return rc;
}

}  // namespace

// Filled by position, so the entries must follow the member order of CMPIResultFT.
CMPIResultFT Result::s_Table = {
    CMPICurrentVersion,
    release,
    NotSupported<decltype(CMPIResultFT::clone)>::Call,  // a result belongs to its call
    returnData,
    returnInstance,
    returnObjectPath,
    returnDone,
};

// Keeps a reference, not a copy: the record must outlive this object.
Result::Result(BrokerState& state, ResultRecord& record)
    : EncapsulatedObject(state)
    , m_Record(record)
{
}

}  // namespace qel::broker
