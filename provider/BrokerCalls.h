#ifndef QEL_PROVIDER_BROKERCALLS_H
#define QEL_PROVIDER_BROKERCALLS_H

#include <cmpift.h>
#include <cmpimacs.h>

#include <string>
#include <vector>

// The broker services the provider builds its CIM objects with. A failed call is thrown as its
// CMPIStatus; the operation that started the work catches it. The broker owns every object
// these return.
namespace brokerCalls
{
// The namespace of every object the provider serves.
extern const char CimV2Namespace[];

// Throws `status` unless it is CMPI_RC_OK.
void check(const CMPIStatus& status);

CMPIObjectPath* newObjectPath(const CMPIBroker* broker, const char* nameSpace, const char* className);
CMPIInstance* newInstance(const CMPIBroker* broker, const CMPIObjectPath* path);
CMPIDateTime* newDateTime(const CMPIBroker* broker);
// An array of CMPI_chars holding `texts` in order.
CMPIArray* newCharsArray(const CMPIBroker* broker, const std::vector<std::string>& texts);

void setProperty(const CMPIInstance* instance, const char* name, const CMPIValue& value, CMPIType type);
void setChars(const CMPIInstance* instance, const char* name, const char* text);
inline void setChars(const CMPIInstance* instance, const char* name, const std::string& text)
{
    setChars(instance, name, text.c_str());
}
void setBoolean(const CMPIInstance* instance, const char* name, bool value);
void setUint16(const CMPIInstance* instance, const char* name, CMPIUint16 value);
void setUint32(const CMPIInstance* instance, const char* name, CMPIUint32 value);
void setSint32(const CMPIInstance* instance, const char* name, CMPISint32 value);

// The character data of a broker string; null for a null string or one without data.
const char* textOf(const CMPIString* string);
// The class name and namespace of a path, each call's status going to `status`; null for a
// null path and for a broker that gives no text.
const char* classNameOf(const CMPIObjectPath* path, CMPIStatus& status);
const char* nameSpaceOf(const CMPIObjectPath* path, CMPIStatus& status);
// The text of a status message; empty when the status carries none, so it can go through %s.
const char* messageText(const CMPIStatus& status);
// `text`, or empty for null.
const char* orEmpty(const char* text);
}

#endif
