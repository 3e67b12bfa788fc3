/*
 * Answers requests to list or fetch sensors and LEDs from the model held in `sensors` and `leds`.
 * Each of the three operations passes its log texts and a small step to serveRequest, which tests
 * namespace and class, picks the vector and lets visitValues run the step over it. Steps that
 * return instances first refresh the value from the service library, then build the instance from
 * the stored value. Failures inside the visit travel as thrown CMPIStatus values and are turned
 * into a returned status in serveRequest.
 */
#include "ServiceProcessorProvider.h"

#include "BrokerCalls.h"

#include <qelservice/Log.h>

#include <cmpimacs.h>

#include <cstring>
#include <strings.h>

using namespace brokerCalls;

// The log texts of one instance operation.
struct ServiceProcessorProvider::RequestTexts
{
    const char* request;   // with the class name and the namespace
    const char* notFound;
    const char* status;    // with a thrown status's code and message text
    const char* unknown;
};

namespace
{
const CMPIStatus Ok = {CMPI_RC_OK, NULL};

const char SensorKeyName[] = "Name";

// The key text of a request's object path. The key is read anew for every value visited.
const char* keyTextOf(const CMPIObjectPath* ref)
{
    // Starts as OK, so a key that is read without error but holds no usable text leaves this
    // function by throwing an OK status; serveRequest's handler still turns that into
    // CMPI_RC_ERR_FAILED.
    CMPIStatus status = Ok;
    const CMPIData key = CMGetKey(ref, SensorKeyName, &status);
    check(status);
    // A null value holds no text to read.
    const bool usable = (key.state & CMPI_nullValue) == 0;
    if (usable && key.type == CMPI_string && key.value.string != NULL)
    {
        const char* text = CMGetCharsPtr(key.value.string, &status);
        check(status);
        if (text != NULL)
            return text;
    }
    else if (usable && key.type == CMPI_chars && key.value.chars != NULL)
        return key.value.chars;
    // Any other key: the key query's own status, which says OK.
    throw status;
}

// Keys select by prefix: the first strlen(key) characters of Name, case respected.
template <class Value>
bool nameBeginsWith(const Value& value, const char* key)
{
    // Key "Fan" selects "Fan(0000002a)", while "fan" does not. An empty key compares zero
    // characters and so matches the first value visited.
    return std::strncmp(value.getName(), key, std::strlen(key)) == 0;
}
}

// The namespace is compared without regard to case, unlike the class names below; a null namespace
// is refused.
bool ServiceProcessorProvider::isCimV2Namespace(const char* nameSpace)
{
    return nameSpace != NULL && strcasecmp(nameSpace, CimV2Namespace) == 0;
}

// Returns 0 for the sensor class, 1 for the LED class and -1 for null or any other name.
// serveRequest relies on these numbers to choose the vector.
int ServiceProcessorProvider::getZebInstanceClass(const char* className)
{
    if (className == NULL)
        return -1;
    if (std::strcmp(className, ZEB_SpNumericSensor::ClassName) == 0)
        return 0;
    if (std::strcmp(className, ZEB_LedAlarmDevice::ClassName) == 0)
        return 1;
    return -1;
}

// Refreshes one sensor in place. The service is read into a local before modelLock is taken,
// because the lock must not be held across a service call. On failure the stored reading stays as
// it was and the throw ends the whole visit.
void ServiceProcessorProvider::updateReading(ZEB_SpNumericSensor& sensor)
{
    LogQuick(LOG_DEBUG, "ServiceProcessorProvider::UpdateReading (Sensor)");
    CSensorReading reading;
    const SERVICE_CODE code = service->ReadSensor(sensor.getHandle(), reading);
    if (code != SC_OK)
    {
        Log(LOG_ERROR, "ServiceProcessorProvider::UpdateReading (Sensor) -s failed to read sensor 0x%08lx, sscode=0x%08x",
            sensor.getHandle(), static_cast<unsigned>(code));
        throw CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
    }
    // Both fields change under one lock, so instanceOf cannot pair a new reading with an old
    // state.
    std::lock_guard<std::mutex> lock(modelLock);
    sensor.setCurrentReading(reading.CurrentReading);
    sensor.setCurrentState(reading.CurrentState);
}

// Same pattern as for sensors, but only the on/off state is refreshed: a lit LED is stored as 2, a
// dark one as 1.
void ServiceProcessorProvider::updateReading(ZEB_LedAlarmDevice& led)
{
    LogQuick(LOG_DEBUG, "ServiceProcessorProvider::UpdateReading (Led)");
    CLedReading reading;
    const SERVICE_CODE code = service->ReadLed(led.getHandle(), reading);
    if (code != SC_OK)
    {
        Log(LOG_ERROR, "ServiceProcessorProvider::UpdateReading (Led) - failed to read led 0x%08lx, sscode=0x%08x",
            led.getHandle(), static_cast<unsigned>(code));
        throw CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
    }
    led.setAlarmState(reading.IsOn ? ZEB_LedAlarmDevice::AlarmOn : ZEB_LedAlarmDevice::AlarmOff);
}

// Takes modelLock itself. The mutex is not recursive, so a caller must not already hold it;
// updateReading has released it by the time it returns.
CMPIInstance* ServiceProcessorProvider::instanceOf(const ZEB_SpNumericSensor& sensor)
{
    std::lock_guard<std::mutex> lock(modelLock);
    return sensor.getInstance(broker);
}

CMPIInstance* ServiceProcessorProvider::instanceOf(const ZEB_LedAlarmDevice& led)
{
    // Only the instance operations touch LEDs, one at a time under drv_synch.
    return led.getInstance(broker);
}

// `returnedAny` is kept up to date as the visit goes, so it survives a failure in the middle.
template <class Value, class Step>
void ServiceProcessorProvider::visitValues(std::vector<Value>& values, bool firstOnly, Step& step, bool& returnedAny)
{
    // A step that returns false just moves the visit on to the next value. A throwing step ends
    // the loop at once, with `returnedAny` still telling whether earlier values went out.
    for (Value& value : values)
    {
        if (step(value))
        {
            returnedAny = true;
            if (firstOnly)
                return;
        }
    }
}

// Tests the namespace before the class, so a request wrong in both gets
// CMPI_RC_ERR_INVALID_NAMESPACE. The step is compiled for both value types, which is why the
// callers pass generic lambdas.
template <class Step>
CMPIStatus ServiceProcessorProvider::serveRequest(const RequestTexts& texts, const CMPIResult* rslt,
                                                  const CMPIObjectPath* ref, bool firstOnly, Step step)
{
    CMPIStatus status = Ok;
    const char* nameSpace = nameSpaceOf(ref, status);
    const char* className = classNameOf(ref, status);
    Log(LOG_DEBUG, texts.request, orEmpty(className), orEmpty(nameSpace));

    if (!isCimV2Namespace(nameSpace))
        status = CMPIStatus{CMPI_RC_ERR_INVALID_NAMESPACE, NULL};
    else if (getZebInstanceClass(className) < 0)
        status = CMPIStatus{CMPI_RC_ERR_INVALID_CLASS, NULL};
    else
    {
        // Declared outside the try block so that it can be read after a throw. If the third sensor
        // fails after two were returned, those two stay delivered, the handler's failure status
        // stands and the not-found text is not logged.
        bool returnedAny = false;
        try
        {
            if (getZebInstanceClass(className) == 0)
                visitValues(sensors, firstOnly, step, returnedAny);
            else
                visitValues(leds, firstOnly, step, returnedAny);
        }
        catch (const CMPIStatus& thrown)
        {
            // The argument order and the cast to int must fit the "%i, %s" in each operation's
            // status text.
            Log(LOG_ERROR, texts.status, static_cast<int>(thrown.rc), messageText(thrown));
            status = CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
        }
        catch (...)
        {
            LogQuick(LOG_ERROR, texts.unknown);
            status = CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
        }
        // A request that returned nothing, a failed one included, ends as not found.
        if (!returnedAny)
        {
            LogQuick(LOG_DEBUG, texts.notFound);
            status = CMPIStatus{CMPI_RC_ERR_FAILED, NULL};
        }
    }
    // Reached on every path, refused and failed requests included, since the handlers above let
    // nothing from the visit escape.
    CMReturnDone(rslt);
    return status;
}

CMPIStatus ServiceProcessorProvider::enumInstanceNames(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt,
                                                       const CMPIObjectPath* ref)
{
    static const RequestTexts Texts = {
        "ServiceProcessorProvider::enumInstanceNames - Reference object path: class = %s, namespace = %s\n",
        "ServiceProcessorProvider::enumerateInstanceNames - No instances found",
        "ServiceProcessorProvider::enumerateInstanceNames - CMPIStatus %i, %s",
        "ServiceProcessorProvider::enumerateInstanceNames -  Unknown Exception"};
    // Only object paths are needed here, so the values are taken as const and no reading is
    // refreshed.
    return serveRequest(Texts, rslt, ref, false, [&](const auto& value) {
        CMReturnObjectPath(rslt, value.getObjectPath(broker));
        return true;
    });
}

CMPIStatus ServiceProcessorProvider::enumInstances(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt,
                                                   const CMPIObjectPath* ref, const char**)
{
    static const RequestTexts Texts = {
        "ServiceProcessorProvider::enumInstances - Reference object path: class = %s, namespace = %s\n",
        "ServiceProcessorProvider::enumerateInstances - No instances found",
        "ServiceProcessorProvider::enumerateInstances - CMPIStatus %i, %s",
        "ServiceProcessorProvider::enumerateInstances -  Unknown Exception"};
    // Overload resolution picks the sensor or LED version of updateReading and instanceOf. One
    // device that cannot be read ends the enumeration there, and later devices are not returned.
    return serveRequest(Texts, rslt, ref, false, [&](auto& value) {
        updateReading(value);
        CMReturnInstance(rslt, instanceOf(value));
        return true;
    });
}

CMPIStatus ServiceProcessorProvider::getInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt,
                                                 const CMPIObjectPath* ref, const char**)
{
    static const RequestTexts Texts = {
        "ServiceProcessorProvider::getInstance - Object path: class = %s, namespace = %s",
        "ServiceProcessorProvider::getInstance - No instance found",
        "ServiceProcessorProvider::getInstance - CMPIStatus %i, %s",
        "ServiceProcessorProvider::getInstance -  Unknown Exception"};
    // The key is tested before the refresh, so devices that do not match cost no service read.
    // With firstOnly set, the first match in model order wins when several names share the prefix.
    return serveRequest(Texts, rslt, ref, true, [&](auto& value) {
        if (!nameBeginsWith(value, keyTextOf(ref)))
            return false;
        updateReading(value);
        CMReturnInstance(rslt, instanceOf(value));
        return true;
    });
}
