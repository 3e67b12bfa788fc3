#ifndef QEL_PROVIDER_ZEB_LEDALARMDEVICE_H
#define QEL_PROVIDER_ZEB_LEDALARMDEVICE_H

#include <cmpift.h>

#include <cstdint>
#include <string>

// One diagnostic LED as the CIM class ZEB_LedAlarmDevice publishes it; the members carry the
// CIM property names.
class ZEB_LedAlarmDevice
{
public:
    static const char ClassName[];
    // AlarmState of a dark and of a lit LED.
    static const std::uint16_t AlarmOff = 1;
    static const std::uint16_t AlarmOn = 2;

    explicit ZEB_LedAlarmDevice(unsigned long handle);
    virtual ~ZEB_LedAlarmDevice() = default;

    unsigned long getHandle() const { return handle; }
    const char* getName() const { return Name.c_str(); }

    void setAlarmState(std::uint16_t value) { AlarmState = value; }
    void setAudibleAlarm(bool value) { AudibleAlarm = value; }
    void setCaption(const std::string& value) { Caption = value; }
    void setDescription(const std::string& value) { Description = value; }
    void setDeviceID(const std::string& value) { DeviceID = value; }
    void setMotionAlarm(bool value) { MotionAlarm = value; }
    void setName(const std::string& value) { Name = value; }
    void setUrgency(std::uint16_t value) { Urgency = value; }
    void setVisibleAlarm(bool value) { VisibleAlarm = value; }

    // New broker objects keyed by Name; a failed broker call is thrown as its CMPIStatus.
    CMPIObjectPath* getObjectPath(const CMPIBroker* broker) const;
    CMPIInstance* getInstance(const CMPIBroker* broker) const;

private:
    std::uint32_t handle;
    std::uint16_t AlarmState = 0;
    bool AudibleAlarm = false;
    std::string Caption;
    std::string Description;
    std::string DeviceID;
    bool MotionAlarm = false;
    std::string Name;
    std::uint16_t Urgency = 0;
    bool VisibleAlarm = false;
};

#endif
