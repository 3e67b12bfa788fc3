/*
 * Turns one stored LED into the broker objects returned to a client. getInstance starts from
 * getObjectPath, so both results carry the same class, namespace and Name key.
 */
#include "ZEB_LedAlarmDevice.h"

#include "BrokerCalls.h"
#include "SystemNames.h"

#include <cmpimacs.h>

using namespace brokerCalls;

const char ZEB_LedAlarmDevice::ClassName[] = "ZEB_LedAlarmDevice";

// The handle is narrowed to 32 bits here, and getHandle widens it again for service calls.
ZEB_LedAlarmDevice::ZEB_LedAlarmDevice(unsigned long handle) : handle(static_cast<std::uint32_t>(handle)) {}

CMPIObjectPath* ZEB_LedAlarmDevice::getObjectPath(const CMPIBroker* broker) const
{
    CMPIObjectPath* path = newObjectPath(broker, CimV2Namespace, ClassName);
    // Passed as plain characters, so the type argument must stay CMPI_chars to match the pointer.
    CMAddKey(path, "Name", Name.c_str(), CMPI_chars);
    return path;
}

CMPIInstance* ZEB_LedAlarmDevice::getInstance(const CMPIBroker* broker) const
{
    // The property names and setter types below have to agree with the CIM class definition.
    CMPIInstance* instance = newInstance(broker, getObjectPath(broker));
    setUint16(instance, "AlarmState", AlarmState);
    setBoolean(instance, "AudibleAlarm", AudibleAlarm);
    setChars(instance, "Caption", Caption);
    setChars(instance, "CreationClassName", ClassName);
    setChars(instance, "Description", Description);
    setChars(instance, "DeviceID", DeviceID);
    setBoolean(instance, "MotionAlarm", MotionAlarm);
    setChars(instance, "Name", Name);
    setChars(instance, "SystemCreationClassName", SystemCreationClassName);
    setChars(instance, "SystemName", SystemName);
    setUint16(instance, "Urgency", Urgency);
    setBoolean(instance, "VisibleAlarm", VisibleAlarm);
    return instance;
}
