#ifndef QEL_DATACACHE_H
#define QEL_DATACACHE_H

#include "FanMap.h"
#include "InternalLed.h"
#include "InternalSensor.h"
#include "LedMap.h"
#include "TemperatureMap.h"
#include "VoltageMap.h"

#include <qelservice/Service.h>

#include <mutex>
#include <string>

// Everything the library knows about the service processor's sensors and LEDs. Filled once during
// initialisation and then locked against additions; afterwards the callers' threads and the
// polling thread read and write the values in the records. Every operation copies in or out under
// m_Mutex, so nothing handed out refers into the maps.
class CDataCache
{
public:
    CDataCache();
    virtual ~CDataCache();
    CDataCache(const CDataCache&) = delete;
    CDataCache& operator=(const CDataCache&) = delete;

    // Additions; refused once m_bLocked is set, and for an index the map already holds.
    void AddVoltage(const CSensorInformation& info, unsigned short smbiosIndex);
    void AddFan(const CSensorInformation& info, unsigned short smbiosIndex);
    void AddTemperature(const CSensorInformation& info, unsigned short smbiosIndex);
    void AddLed(const CLedInformation& info, unsigned short smbiosIndex);

    // Copies by SMBIOS index; false (logged) and the output untouched when there is no record.
    bool GetVoltage(unsigned short smbiosIndex, CInternalSensor& sensor) const;
    bool GetFan(unsigned short smbiosIndex, CInternalSensor& sensor) const;
    bool GetTemperature(unsigned short smbiosIndex, CInternalSensor& sensor) const;
    bool GetLed(unsigned short smbiosIndex, CInternalLed& led) const;
    bool GetVoltageInfo(unsigned short smbiosIndex, CSensorInformation& info) const;
    bool GetFanInfo(unsigned short smbiosIndex, CSensorInformation& info) const;
    bool GetTemperatureInfo(unsigned short smbiosIndex, CSensorInformation& info) const;
    bool GetLedInfo(unsigned short smbiosIndex, CLedInformation& info) const;

    // Copies by handle; SC_INVALID_HANDLE for a handle of the wrong kind or without a record.
    SERVICE_CODE GetSensor(unsigned long handle, CInternalSensor& sensor) const;
    SERVICE_CODE GetSensorInformation(unsigned long handle, CSensorInformation& info) const;
    SERVICE_CODE GetLed(unsigned long handle, CInternalLed& led) const;
    SERVICE_CODE GetLedInformation(unsigned long handle, CLedInformation& info) const;

    // What a read hands back: the reading and state text of a sensor, or the lit flag of an LED,
    // copied into the caller's record and nothing else of the cache's. Results, log lines and the
    // untouched output on failure are those of GetSensor and GetLed.
    SERVICE_CODE GetSensorReading(unsigned long handle, CSensorReading& reading) const;
    SERVICE_CODE GetLedReading(unsigned long handle, CLedReading& reading) const;
    // The same, tested for freshness under the same lock, so that a read served from the cache
    // takes the lock once: false, with nothing copied or logged, while the handle's kind needs
    // reading; otherwise true, with result set as the call above would return it.
    bool GetFreshSensorReading(unsigned long handle, CSensorReading& reading, SERVICE_CODE& result) const;
    bool GetFreshLedReading(unsigned long handle, CLedReading& reading, SERVICE_CODE& result) const;

    // Append to the list: voltages, fans, temperatures, each by ascending index; LEDs likewise.
    SERVICE_CODE EnumerateSensorHandles(CSensorHandleList& handles) const;
    SERVICE_CODE EnumerateLedHandles(CLedHandleList& handles) const;

    // The entry model does not show its "Chassis Fan"; the record stays in the cache.
    static bool HideTessalyEntryChassisFan(const CInternalSensor& fan);

    // Counts include fans hidden from enumeration.
    int GetNumVoltages() const;
    int GetNumFans() const;
    int GetNumTemperatures() const;
    int GetNumLeds() const;

    bool HasVoltageSensor(unsigned short smbiosIndex) const;
    bool HasFanSensor(unsigned short smbiosIndex) const;
    bool HasTemperatureSensor(unsigned short smbiosIndex) const;

    void UpdateVoltageReading(unsigned short smbiosIndex, unsigned long reading);
    void UpdateFanReading(unsigned short smbiosIndex, unsigned long reading);
    void UpdateTemperatureReading(unsigned short smbiosIndex, unsigned long reading);

    // State text and reading change together.
    void UpdateVoltageState(unsigned short smbiosIndex, const std::string& state, unsigned long reading);
    void UpdateFanState(unsigned short smbiosIndex, const std::string& state, unsigned long reading);
    void UpdateTemperatureState(unsigned short smbiosIndex, const std::string& state, unsigned long reading);

    void UpdateLedStates(unsigned short stateWord);

    unsigned short GetVoltageAlertMap() const;
    void SetVoltageAlertMap(unsigned short alertMap);
    unsigned short GetFanAlertMap() const;
    void SetFanAlertMap(unsigned short alertMap);
    unsigned short GetTemperatureAlertMap() const;
    void SetTemperatureAlertMap(unsigned short alertMap);

    // A completed read of the kind; its values are fresh for the read interval from now.
    void UpdateLastVoltageReadTime();
    void UpdateLastFanReadTime();
    void UpdateLastTemperatureReadTime();
    void UpdateLastLedReadTime();

    // True when the kind was last read ReadInterval ms ago or more.
    bool VoltagesNeedReading() const;
    bool FansNeedReading() const;
    bool TemperaturesNeedReading() const;
    bool LedsNeedReading() const;

    static constexpr unsigned long ReadInterval = 500;

    // Set by the owner once every record has been added. Written only by the initialising
    // thread, before the polling thread starts and before callers are let in.
    bool m_bLocked = false;

private:
    // Guards the four maps: their records, alert bitmaps and read times.
    mutable std::mutex m_Mutex;
    CVoltageMap m_VoltageMap;
    CFanMap m_FanMap;
    CTemperatureMap m_TemperatureMap;
    CLedMap m_LedMap;

    // The records of a sensor map type, or null for any other type. Caller holds m_Mutex.
    const CInternalSensorMap* SensorRecords(unsigned long mapType) const;
    // Whether the sensor kind of that map type needs reading; false for any other type, which
    // has nothing to refresh. Caller holds m_Mutex.
    bool SensorKindNeedsReading(unsigned long mapType) const;
    // Copies by handle into a whole record or a reading (see CopyOut in DataCache.cpp). Caller
    // holds m_Mutex.
    template <typename Out>
    SERVICE_CODE CopySensor(unsigned long handle, Out& out) const;
    template <typename Out>
    SERVICE_CODE CopyLed(unsigned long handle, Out& out) const;
};

#endif
