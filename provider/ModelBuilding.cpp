/*
 * Fills `sensors` and `leds` once at start-up, when startService calls initSensorProvider and then
 * initLedProvider. Both take the list of handles, fetch each device's fixed information and its
 * current reading, derive the texts that identify it and append a finished value. The names
 * composed here are what getInstance later matches keys against, and the stored handle is what
 * later readings are requested with. Neither method clears its vector, so a second call would
 * append every device again.
 */
#include "ServiceProcessorProvider.h"

#include <qelservice/Log.h>

#include <cstdio>

// Builds one CIM value per sensor and LED the service library lists, in its order. A failing
// service call stops the building where it is; what was appended stays.

namespace
{
// The handle as eight lower-case hexadecimal digits: the DeviceID and the bracketed part of
// names and captions.
std::string hexOf(unsigned long handle)
{
    // The width of eight is a minimum: 0x2a gives "0000002a". Even a 64-bit value, with sixteen
    // digits and the terminator, fits the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%08lx", handle);
    return text;
}

std::string bracketed(const std::string& text, const std::string& hex)
{
    return text + "(" + hex + ")";
}
}

// The position in the table is the type number, so the order of entries must not change: 2 gives
// "Temperature" and 11 gives "Presence". From 12 on, the bounds test falls back to "Unknown".
void ServiceProcessorProvider::getSensorTypeString(unsigned short type, std::string& out)
{
    static const char* const Names[] = {"Unknown", "Other",          "Temperature", "Voltage",
                                        "Current", "Tachometer",     "Counter",     "Switch",
                                        "Lock",    "Humidity",       "SmokeDetection", "Presence"};
    out = type < sizeof Names / sizeof Names[0] ? Names[type] : Names[0];
}

// Returns SC_OK for an empty handle list too, leaving no sensors. Otherwise the first failing code
// is returned, and startService then reports failure, so the provider does not count as
// initialised.
SERVICE_CODE ServiceProcessorProvider::initSensorProvider()
{
    LogQuick(LOG_DEBUG, "ServiceProcessorProvider::InitSensorProvider");
    CSensorHandleList handles;
    SERVICE_CODE code = service->EnumerateSensorHandles(handles);
    if (code != SC_OK)
    {
        Log(LOG_ERROR, "ServiceProcessorProvider::InitSensorProvider - EnumerateSensorHandles failed, sscode=0x%08x",
            static_cast<unsigned>(code));
        return code;
    }
    for (unsigned long handle : handles)
    {
        CSensorInformation information;
        code = service->GetSensorInformation(handle, information);
        if (code != SC_OK)
        {
            Log(LOG_ERROR, "ServiceProcessorProvider::initSensorProvider - GetSensorInformation failed, sscode=0x%08x\n",
                static_cast<unsigned>(code));
            return code;
        }
        // Read now so that the value already carries a reading and a state when it joins the
        // model; later requests and notifications overwrite just these two.
        CSensorReading reading;
        code = service->ReadSensor(handle, reading);
        if (code != SC_OK)
        {
            Log(LOG_ERROR, "ServiceProcessorProvider::initSensorProvider - ReadSensor failed, sscode=0x%08x",
                static_cast<unsigned>(code));
            return code;
        }

        // With handle 0x2a, description "Fan" and type 5, the device ID is "0000002a", the name
        // "Fan(0000002a)", the caption "Tachometer(0000002a)" and the description "Fan(0000002a):
        // Tachometer sensor". The handle keeps devices with equal descriptions apart.
        const std::string hex = hexOf(handle);
        std::string type;
        getSensorTypeString(information.SensorType, type);
        const std::string name = bracketed(information.Description, hex);

        ZEB_SpNumericSensor sensor(handle);
        sensor.setAccuracy(information.Accuracy);
        sensor.setBaseUnits(information.BaseUnits);
        sensor.setCaption(bracketed(type, hex));
        sensor.setCurrentReading(reading.CurrentReading);
        sensor.setCurrentState(reading.CurrentState);
        sensor.setDescription(name + ": " + type + " sensor");
        sensor.setDeviceID(hex);
        sensor.setHysteresis(information.Hysteresis);
        sensor.setIsLinear(information.IsLinear);
        sensor.setLowerThresholdCritical(information.LowerThresholdCritical);
        sensor.setLowerThresholdFatal(information.LowerThresholdFatal);
        sensor.setLowerThresholdNonCritical(information.LowerThresholdNonCritical);
        sensor.setMaxReadable(information.MaxReadable);
        sensor.setMinReadable(information.MinReadable);
        sensor.setName(name);
        sensor.setNominalReading(information.NominalReading);
        sensor.setOtherSensorTypeDescription(information.OtherSensorTypeDescription);
        sensor.setPossibleStates(information.PossibleStates);
        sensor.setRateUnits(information.RateUnits);
        sensor.setResolution(information.Resolution);
        // The number is stored as the service gave it, even where the texts fell back to
        // "Unknown".
        sensor.setSensorType(information.SensorType);
        sensor.setUnitModifier(information.UnitModifier);
        sensor.setUpperThresholdCritical(information.UpperThresholdCritical);
        sensor.setUpperThresholdFatal(information.UpperThresholdFatal);
        sensor.setUpperThresholdNonCritical(information.UpperThresholdNonCritical);
        // The vector takes a copy, so every property has to be set before this point.
        sensors.push_back(sensor);
    }
    return SC_OK;
}

// Runs after the sensors are built and follows the same sequence, with the same early return on
// failure. Sensors already appended stay when an LED call fails.
SERVICE_CODE ServiceProcessorProvider::initLedProvider()
{
    LogQuick(LOG_DEBUG, "ServiceProcessorProvider::initLedProvider");
    CLedHandleList handles;
    SERVICE_CODE code = service->EnumerateLedHandles(handles);
    if (code != SC_OK)
    {
        Log(LOG_ERROR, "ServiceProcessorProvider::initLedProvider - EnumerateLedHandles failed, sscode=0x%08x",
            static_cast<unsigned>(code));
        return code;
    }
    for (unsigned long handle : handles)
    {
        CLedInformation information;
        code = service->GetLedInformation(handle, information);
        if (code != SC_OK)
        {
            Log(LOG_ERROR, "ServiceProcessorProvider::initLedProvider - GetLedInformation failed, sscode=0x%08x\n",
                static_cast<unsigned>(code));
            return code;
        }
        CLedReading reading;
        code = service->ReadLed(handle, reading);
        if (code != SC_OK)
        {
            Log(LOG_ERROR, "ServiceProcessorProvider::initLedProvider - ReadLed failed, sscode=0x%08x",
                static_cast<unsigned>(code));
            return code;
        }

        const std::string hex = hexOf(handle);
        const std::string name = bracketed(information.Description, hex);

        ZEB_LedAlarmDevice led(handle);
        // The same mapping as in updateReading; a change to one has to be made in the other.
        led.setAlarmState(reading.IsOn ? ZEB_LedAlarmDevice::AlarmOn : ZEB_LedAlarmDevice::AlarmOff);
        // The alarm kinds are constants rather than service data: an LED signals by light, so only
        // the visible alarm is true.
        led.setAudibleAlarm(false);
        led.setCaption(bracketed("Lumivia LED", hex));
        led.setDescription(name + ": Lumivia LED");
        // Like a sensor's, so that every device is identified by its handle.
        led.setDeviceID(hex);
        led.setMotionAlarm(false);
        led.setName(name);
        led.setUrgency(information.Urgency);
        led.setVisibleAlarm(true);
        leds.push_back(led);
    }
    return SC_OK;
}
