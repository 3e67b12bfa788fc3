/*
 * Lets a provider read and change a CMPIObjectPath through its function table. The entry points
 * recover the ObjectPath from the handle with EnterObject and then work on its PathRecord. Slots
 * that differ only in the field they touch share a helper, SetText, GetText or CopyFrom, and pass
 * it their own function name; keys go through DataConverter, as instance properties do. Results
 * that are objects are built from copies and passed to the state through Adopt.
 */
#include "ObjectPath.h"

#include "DataConverter.h"
#include "NotSupported.h"
#include "String.h"

namespace qel::broker {

namespace {

using TextField = std::string PathRecord::*;

// Common body of the three text setters. The field argument is a pointer to a PathRecord member
// and picks the string to overwrite, while function names the calling slot for EnterObject. A null
// text is refused and leaves the field unchanged; an empty text is accepted.
CMPIStatus SetText(CMPIObjectPath* op, const char* text, const char* function, TextField field)
{
    CMPIStatus rc;
    ObjectPath* self = EnterObject<ObjectPath>(op, function, &rc);
    if (self == nullptr) {
        return rc;
    }
    if (text == nullptr) {
        return MakeStatus(CMPI_RC_ERR_INVALID_PARAMETER);
    }
    // The assignment copies the characters, so the caller's buffer need not outlive the call.
    self->Record().*field = text;
    return rc;
}

// Common body of the three text getters, picking the field as SetText does. The result is a new
// String holding the text of that moment, so a later setter call does not alter it. A field that
// was never set gives a string, not a null result.
CMPIString* GetText(const CMPIObjectPath* op, CMPIStatus* rc, const char* function, TextField field)
{
    ObjectPath* self = EnterObject<ObjectPath>(op, function, rc);
    if (self == nullptr) {
        return nullptr;
    }
    return self->State().Adopt(std::make_unique<String>(self->State(), self->Record().*field), function);
}

// Copies the namespace, and with it the host when asked, from another path.
CMPIStatus CopyFrom(CMPIObjectPath* op, const CMPIObjectPath* src, const char* function, bool withHost)
{
    CMPIStatus rc;
    ObjectPath* self = EnterObject<ObjectPath>(op, function, &rc);
    if (self == nullptr) {
        return rc;
    }
    // The target goes through EnterObject under the slot's name, while the source is only resolved
    // by From. It is tested before anything is assigned, so a refused source leaves the target as
    // it was.
    const ObjectPath* source = ObjectPath::From(src);
    if (source == nullptr) {
        return MakeStatus(CMPI_RC_ERR_INVALID_HANDLE);
    }
    // The target keeps its own class name and keys, and without withHost its host as well.
    self->Record().nameSpace = source->Record().nameSpace;
    if (withHost) {
        self->Record().host = source->Record().host;
    }
    return rc;
}

CMPIStatus release(CMPIObjectPath* op)
{
    return ReleaseObject<ObjectPath>(op, "ObjectPath.release");
}

CMPIObjectPath* clone(const CMPIObjectPath* op, CMPIStatus* rc)
{
    ObjectPath* self = EnterObject<ObjectPath>(op, "ObjectPath.clone", rc);
    if (self == nullptr) {
        return nullptr;
    }
    // The constructor takes its record by value, so the clone gets its own names and key list, and
    // keys added to it do not show up in the original.
    return self->State().Adopt(std::make_unique<ObjectPath>(self->State(), self->Record()), "ObjectPath.clone");
}

CMPIStatus setNameSpace(CMPIObjectPath* op, const char* ns)
{
    return SetText(op, ns, "ObjectPath.setNameSpace", &PathRecord::nameSpace);
}

CMPIString* getNameSpace(const CMPIObjectPath* op, CMPIStatus* rc)
{
    return GetText(op, rc, "ObjectPath.getNameSpace", &PathRecord::nameSpace);
}

CMPIStatus setHostname(CMPIObjectPath* op, const char* hn)
{
    return SetText(op, hn, "ObjectPath.setHostname", &PathRecord::host);
}

CMPIString* getHostname(const CMPIObjectPath* op, CMPIStatus* rc)
{
    return GetText(op, rc, "ObjectPath.getHostname", &PathRecord::host);
}

CMPIStatus setClassName(CMPIObjectPath* op, const char* cn)
{
    return SetText(op, cn, "ObjectPath.setClassName", &PathRecord::className);
}

CMPIString* getClassName(const CMPIObjectPath* op, CMPIStatus* rc)
{
    return GetText(op, rc, "ObjectPath.getClassName", &PathRecord::className);
}

CMPIStatus addKey(CMPIObjectPath* op, const char* name, const CMPIValue* value, const CMPIType type)
{
    CMPIStatus rc;
    ObjectPath* self = EnterObject<ObjectPath>(op, "ObjectPath.addKey", &rc);
    if (self == nullptr) {
        return rc;
    }
    // Keys live in a NamedValues list, where names match without regard to case, so Id and ID are
    // the same key.
    return MakeStatus(DataConverter::Store(self->Record().keys, name, value, type));
}

CMPIData getKey(const CMPIObjectPath* op, const char* name, CMPIStatus* rc)
{
    ObjectPath* self = EnterObject<ObjectPath>(op, "ObjectPath.getKey", rc);
    if (self == nullptr) {
        return NullData();
    }
    // CMPI_keyValue marks the result as a key, where instance properties use CMPI_goodValue.
    return DataConverter::Find(self->State(), self->Record().keys, name, CMPI_keyValue, rc, "ObjectPath.getKey");
}

CMPIData getKeyAt(const CMPIObjectPath* op, CMPICount index, CMPIString** name, CMPIStatus* rc)
{
    ObjectPath* self = EnterObject<ObjectPath>(op, "ObjectPath.getKeyAt", rc);
    if (self == nullptr) {
        return NullData();
    }
    // Keys come in the order in which they were first added, so a caller can step through them
    // with getKeyCount as the bound.
    return DataConverter::At(self->State(), self->Record().keys, index, name, CMPI_keyValue, rc, "ObjectPath.getKeyAt");
}

CMPICount getKeyCount(const CMPIObjectPath* op, CMPIStatus* rc)
{
    ObjectPath* self = EnterObject<ObjectPath>(op, "ObjectPath.getKeyCount", rc);
    // A path without keys gives 0 too, so a failure shows only in rc.
    return self == nullptr ? 0 : static_cast<CMPICount>(self->Record().keys.Size());
}

CMPIStatus setNameSpaceFromObjectPath(CMPIObjectPath* op, const CMPIObjectPath* src)
{
    return CopyFrom(op, src, "ObjectPath.setNameSpaceFromObjectPath", false);
}

CMPIStatus setHostAndNameSpaceFromObjectPath(CMPIObjectPath* op, const CMPIObjectPath* src)
{
    return CopyFrom(op, src, "ObjectPath.setHostAndNameSpaceFromObjectPath", true);
}

CMPIString* toString(const CMPIObjectPath* op, CMPIStatus* rc)
{
    ObjectPath* self = EnterObject<ObjectPath>(op, "ObjectPath.toString", rc);
    if (self == nullptr) {
        return nullptr;
    }
    return self->State().Adopt(std::make_unique<String>(self->State(), self->Record().ToString()), "ObjectPath.toString");
}

}  // namespace

// Entries are matched by position with the members of CMPIObjectPathFT. The setters for namespace,
// host and class name have the same signature, so swapping them would compile and write the wrong
// field.
CMPIObjectPathFT ObjectPath::s_Table = {
    CMPICurrentVersion,
    release,
    clone,
    setNameSpace,
    getNameSpace,
    setHostname,
    getHostname,
    setClassName,
    getClassName,
    addKey,
    getKey,
    getKeyAt,
    getKeyCount,
    setNameSpaceFromObjectPath,
    setHostAndNameSpaceFromObjectPath,
    NotSupported<decltype(CMPIObjectPathFT::getClassQualifier)>::Call,
    NotSupported<decltype(CMPIObjectPathFT::getPropertyQualifier)>::Call,
    NotSupported<decltype(CMPIObjectPathFT::getMethodQualifier)>::Call,
    NotSupported<decltype(CMPIObjectPathFT::getParameterQualifier)>::Call,
    toString,
};

// Taking the record by value serves both kinds of caller: clone passes a record that must stay
// intact and gets a copy, while newObjectPath moves in one it no longer needs.
ObjectPath::ObjectPath(BrokerState& state, PathRecord record)
    : EncapsulatedObject(state)
    , m_Record(std::move(record))
{
}

}  // namespace qel::broker
