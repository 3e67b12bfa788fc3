/*
 * Wraps the broker's C calls so that callers see failures as exceptions instead of status codes.
 * Each factory passes its object and status through checked(), so what it returns is never null.
 * The typed setters pack their value into a CMPIValue and go through setProperty(), while text
 * takes its own route. The readers at the end throw nothing themselves and pass null along, until
 * orEmpty() turns it into an empty string.
 */
#include "BrokerCalls.h"

namespace brokerCalls
{
const char CimV2Namespace[] = "root/cimv2";

namespace
{
// Seeds each status before a broker call, so one the broker leaves unwritten reads as success and
// the null test decides.
const CMPIStatus Ok = {CMPI_RC_OK, NULL};

// A broker that claims success yet returns no object would crash the next call on it.
template <class Object>
Object* checked(Object* object, const CMPIStatus& status)
{
    // Checked first, so the broker's own code and message win over the generic failure below,
    // which carries no message.
    check(status);
    if (object == NULL)
        throw CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
    return object;
}
}

void check(const CMPIStatus& status)
{
    if (status.rc != CMPI_RC_OK)
        throw status;
}

CMPIObjectPath* newObjectPath(const CMPIBroker* broker, const char* nameSpace, const char* className)
{
    CMPIStatus status = Ok;
    CMPIObjectPath* path = CMNewObjectPath(broker, nameSpace, className, &status);
    return checked(path, status);
}

CMPIInstance* newInstance(const CMPIBroker* broker, const CMPIObjectPath* path)
{
    CMPIStatus status = Ok;
    CMPIInstance* instance = CMNewInstance(broker, path, &status);
    return checked(instance, status);
}

CMPIDateTime* newDateTime(const CMPIBroker* broker)
{
    CMPIStatus status = Ok;
    CMPIDateTime* now = CMNewDateTime(broker, &status);
    return checked(now, status);
}

CMPIArray* newCharsArray(const CMPIBroker* broker, const std::vector<std::string>& texts)
{
    CMPIStatus status = Ok;
    CMPIArray* array = CMNewArray(broker, static_cast<CMPICount>(texts.size()), CMPI_chars, &status);
    // Must come before the loop, which writes through the array. With no texts the loop is skipped
    // and an array of size 0 is returned.
    checked(array, status);
    for (CMPICount index = 0; index < texts.size(); ++index)
        CMSetArrayElementAt(array, index, texts[index].c_str(), CMPI_chars);
    return array;
}

void setProperty(const CMPIInstance* instance, const char* name, const CMPIValue& value, CMPIType type)
{
    check(CMSetProperty(instance, name, &value, type));
}

void setChars(const CMPIInstance* instance, const char* name, const char* text)
{
    // For CMPI_chars the characters themselves stand in for the value.
    check(CMSetProperty(instance, name, text, CMPI_chars));
}

void setBoolean(const CMPIInstance* instance, const char* name, bool value)
{
    // CMPIValue is a union: the member filled in must match the type passed along, or the broker
    // reads the wrong one.
    CMPIValue data = {};
    data.boolean = value ? 1 : 0;
    setProperty(instance, name, data, CMPI_boolean);
}

void setUint16(const CMPIInstance* instance, const char* name, CMPIUint16 value)
{
    CMPIValue data = {};
    data.uint16 = value;
    setProperty(instance, name, data, CMPI_uint16);
}

void setUint32(const CMPIInstance* instance, const char* name, CMPIUint32 value)
{
    CMPIValue data = {};
    data.uint32 = value;
    setProperty(instance, name, data, CMPI_uint32);
}

void setSint32(const CMPIInstance* instance, const char* name, CMPISint32 value)
{
    CMPIValue data = {};
    data.sint32 = value;
    setProperty(instance, name, data, CMPI_sint32);
}

const char* textOf(const CMPIString* string)
{
    return string == NULL ? NULL : CMGetCharPtr(string);
}

const char* classNameOf(const CMPIObjectPath* path, CMPIStatus& status)
{
    // For a null path no call is made and status keeps its earlier value, so callers must test the
    // returned pointer too.
    return path == NULL ? NULL : textOf(CMGetClassName(path, &status));
}

const char* nameSpaceOf(const CMPIObjectPath* path, CMPIStatus& status)
{
    return path == NULL ? NULL : textOf(CMGetNameSpace(path, &status));
}

const char* messageText(const CMPIStatus& status)
{
    return orEmpty(textOf(status.msg));
}

const char* orEmpty(const char* text)
{
    return text == NULL ? "" : text;
}
}
