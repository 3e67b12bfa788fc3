/*
 * Turns the values held by one sensor object into CMPI objects for a broker. getInstance first
 * builds the object path, keyed by Name alone, and then copies the members into a new instance
 * under their CIM property names. Measures pass through the setMeasure overloads, which leave a
 * property unset when its value is the marker. The broker is passed in on each call, and both
 * methods leave the sensor unchanged.
 */
#include "ZEB_SpNumericSensor.h"

#include "BrokerCalls.h"
#include "SystemNames.h"

#include <cmpimacs.h>

#include <limits>

using namespace brokerCalls;

const char ZEB_SpNumericSensor::ClassName[] = "ZEB_SpNumericSensor";

namespace
{
// The service library's no-value marker, 0x80000000, in both signednesses.
const std::int32_t NoValue = std::numeric_limits<std::int32_t>::min();
const std::uint32_t NoUnsignedValue = 0x80000000u;

// The member's signedness picks the overload. Here -2147483648 leaves the property unset, while 0
// and other negative values are published.
void setMeasure(const CMPIInstance* instance, const char* name, std::int32_t value)
{
    if (value != NoValue)
        setSint32(instance, name, value);
}

// Serves Hysteresis and Resolution, the unsigned measures, where the same marker bits read as
// 2147483648.
void setMeasure(const CMPIInstance* instance, const char* name, std::uint32_t value)
{
    if (value != NoUnsignedValue)
        setUint32(instance, name, value);
}
}

ZEB_SpNumericSensor::ZEB_SpNumericSensor(unsigned long handle) : handle(static_cast<std::uint32_t>(handle)) {}

CMPIObjectPath* ZEB_SpNumericSensor::getObjectPath(const CMPIBroker* broker) const
{
    CMPIObjectPath* path = newObjectPath(broker, CimV2Namespace, ClassName);
    // For CMPI_chars the string pointer itself is passed as the value, without a CMPIValue around
    // it.
    CMAddKey(path, "Name", Name.c_str(), CMPI_chars);
    return path;
}

CMPIInstance* ZEB_SpNumericSensor::getInstance(const CMPIBroker* broker) const
{
    // The path gives the new instance its class and key; Name is set again below as an ordinary
    // property.
    CMPIInstance* instance = newInstance(broker, getObjectPath(broker));
    setMeasure(instance, "Accuracy", Accuracy);
    setUint16(instance, "BaseUnits", BaseUnits);
    setChars(instance, "Caption", Caption);
    setChars(instance, "CreationClassName", ClassName);
    // Always published, whatever the value: these are no firmware measures.
    setSint32(instance, "CurrentReading", CurrentReading);
    setChars(instance, "CurrentState", CurrentState);
    setChars(instance, "Description", Description);
    setChars(instance, "DeviceID", DeviceID);
    setMeasure(instance, "Hysteresis", Hysteresis);
    setBoolean(instance, "IsLinear", IsLinear);
    setMeasure(instance, "LowerThresholdCritical", LowerThresholdCritical);
    setMeasure(instance, "LowerThresholdFatal", LowerThresholdFatal);
    setMeasure(instance, "LowerThresholdNonCritical", LowerThresholdNonCritical);
    setMeasure(instance, "MaxReadable", MaxReadable);
    setMeasure(instance, "MinReadable", MinReadable);
    setChars(instance, "Name", Name);
    setMeasure(instance, "NominalReading", NominalReading);
    setChars(instance, "OtherSensorTypeDescription", OtherSensorTypeDescription);
    // Without any states the property stays unset instead of being set to an empty array.
    if (!PossibleStates.empty())
    {
        CMPIValue states = {};
        states.array = newCharsArray(broker, PossibleStates);
        setProperty(instance, "PossibleStates", states, CMPI_charsA);
    }
    setUint16(instance, "RateUnits", RateUnits);
    setMeasure(instance, "Resolution", Resolution);
    setUint16(instance, "SensorType", SensorType);
    setChars(instance, "SystemCreationClassName", SystemCreationClassName);
    setChars(instance, "SystemName", SystemName);
    setSint32(instance, "UnitModifier", UnitModifier);
    setMeasure(instance, "UpperThresholdCritical", UpperThresholdCritical);
    setMeasure(instance, "UpperThresholdFatal", UpperThresholdFatal);
    setMeasure(instance, "UpperThresholdNonCritical", UpperThresholdNonCritical);
    return instance;
}
