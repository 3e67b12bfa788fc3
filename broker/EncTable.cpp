/*
 * Creates the CMPI objects that a provider asks the broker for. The working factories follow one
 * path: EnterBroker turns the broker handle and function name into the state, or into a null that
 * ends the call; the arguments are checked; then an object built on that state goes to Adopt,
 * whose result is the handle returned. Bad arguments give a null result with the reason in rc.
 * Providers reach the factories through the static table that EncTable::Get hands out.
 */
#include "EncTable.h"

#include "Array.h"
#include "BrokerObject.h"
#include "DateTime.h"
#include "DateTimeText.h"
#include "Instance.h"
#include "NotSupported.h"
#include "ObjectPath.h"
#include "String.h"

namespace qel::broker {

namespace {

CMPIInstance* newInstance(const CMPIBroker* mb, const CMPIObjectPath* op, CMPIStatus* rc)
{
    BrokerState* state = EnterBroker(mb, "newInstance", rc);
    if (state == nullptr) {
        return nullptr;
    }
    const ObjectPath* path = ObjectPath::From(op);
    // This must come before Record is read, since From gives null when it does not accept the
    // handle.
    if (path == nullptr) {
        SetStatus(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return nullptr;
    }
    InstanceRecord record;
    // The record is copied, so later changes to op do not reach the new instance. Keys in the path
    // are not turned into properties here.
    record.path = path->Record();
    return state->Adopt(std::make_unique<Instance>(*state, std::move(record)), "newInstance");
}

CMPIObjectPath* newObjectPath(const CMPIBroker* mb, const char* ns, const char* cn, CMPIStatus* rc)
{
    BrokerState* state = EnterBroker(mb, "newObjectPath", rc);
    if (state == nullptr) {
        return nullptr;
    }
    // A null namespace or class name counts as empty, so the record is never built from a null
    // pointer.
    PathRecord record(ns != nullptr ? ns : "", cn != nullptr ? cn : "");
    return state->Adopt(std::make_unique<ObjectPath>(*state, std::move(record)), "newObjectPath");
}

CMPIString* newString(const CMPIBroker* mb, const char* data, CMPIStatus* rc)
{
    BrokerState* state = EnterBroker(mb, "newString", rc);
    if (state == nullptr) {
        return nullptr;
    }
    // Unlike the names in newObjectPath, a null text is refused here instead of being read as
    // empty.
    if (data == nullptr) {
        SetStatus(rc, CMPI_RC_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    return state->Adopt(std::make_unique<String>(*state, data), "newString");
}

CMPIArray* newArray(const CMPIBroker* mb, CMPICount max, CMPIType type, CMPIStatus* rc)
{
    BrokerState* state = EnterBroker(mb, "newArray", rc);
    if (state == nullptr) {
        return nullptr;
    }
    // The type is that of the elements: a plain, storable type.
    const Value::Kind kind = Value::KindOf(type);
    // Refusing the Array kind rules out arrays of arrays.
    if (kind == Value::Kind::Null || kind == Value::Kind::Array || kind == Value::Kind::Other) {
        SetStatus(rc, CMPI_RC_ERR_INVALID_DATA_TYPE);
        return nullptr;
    }
    return state->Adopt(std::make_unique<Array>(*state, type, max), "newArray");
}

// Last step shared by the three date-time factories. It checks no range itself:
// newDateTimeFromBinary tests the number first and newDateTimeFromChars relies on Parse. The
// function argument names the factory that was called, so Adopt is told that name and not this
// helper's.
CMPIDateTime* NewDateTime(BrokerState& state, std::uint64_t microseconds, bool interval, const char* function)
{
    return state.Adopt(std::make_unique<DateTime>(state, microseconds, interval), function);
}

CMPIDateTime* newDateTime(const CMPIBroker* mb, CMPIStatus* rc)
{
    BrokerState* state = EnterBroker(mb, "newDateTime", rc);
    return state == nullptr ? nullptr : NewDateTime(*state, DateTime::Now(), false, "newDateTime");
}

CMPIDateTime* newDateTimeFromBinary(const CMPIBroker* mb, CMPIUint64 binTime, CMPIBoolean interval, CMPIStatus* rc)
{
    BrokerState* state = EnterBroker(mb, "newDateTimeFromBinary", rc);
    if (state == nullptr) {
        return nullptr;
    }
    // Any CMPIBoolean other than 0 counts as an interval. The test is made here because the
    // DateTime constructor accepts every number.
    if (!DateTimeText::Representable(binTime, interval != 0)) {
        SetStatus(rc, CMPI_RC_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewDateTime(*state, binTime, interval != 0, "newDateTimeFromBinary");
}

CMPIDateTime* newDateTimeFromChars(const CMPIBroker* mb, const char* utcTime, CMPIStatus* rc)
{
    BrokerState* state = EnterBroker(mb, "newDateTimeFromChars", rc);
    if (state == nullptr) {
        return nullptr;
    }
    std::uint64_t microseconds = 0;
    bool interval = false;
    // The null test has to stand first: the || then skips Parse, which would otherwise be given a
    // null pointer.
    if (utcTime == nullptr || !DateTimeText::Parse(utcTime, microseconds, interval)) {
        SetStatus(rc, CMPI_RC_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewDateTime(*state, microseconds, interval, "newDateTimeFromChars");
}

// Variadic, so it cannot come from NotSupported.
CMPIString* getMessage(const CMPIBroker*, const char*, const char*, CMPIStatus* rc, CMPICount, ...)
{
    // The status is set without entering the broker, so the handle is not looked at.
    SetStatus(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return nullptr;
}

// Entries are matched by position with the members of CMPIBrokerEncFT. Each decltype takes the
// stub's signature from the slot it names, so a stub moved to a slot of another signature does not
// compile.
CMPIBrokerEncFT s_Table = {
    CMPICurrentVersion,
    newInstance,
    newObjectPath,
    NotSupported<decltype(CMPIBrokerEncFT::newArgs)>::Call,
    newString,
    newArray,
    newDateTime,
    newDateTimeFromBinary,
    newDateTimeFromChars,
    NotSupported<decltype(CMPIBrokerEncFT::newSelectExp)>::Call,
    NotSupported<decltype(CMPIBrokerEncFT::classPathIsA)>::Call,
    NotSupported<decltype(CMPIBrokerEncFT::toString)>::Call,
    NotSupported<decltype(CMPIBrokerEncFT::isOfType)>::Call,
    NotSupported<decltype(CMPIBrokerEncFT::getType)>::Call,
    getMessage,
    NotSupported<decltype(CMPIBrokerEncFT::logMessage)>::Call,
    NotSupported<decltype(CMPIBrokerEncFT::trace)>::Call,
};

}  // namespace

CMPIBrokerEncFT* EncTable::Get()
{
    return &s_Table;
}

}  // namespace qel::broker
