/*
 * Stores the sensor and LED records and answers lookups by SMBIOS index or by packed handle.
 * Locking is done in the public methods; the templates and private helpers work on the maps under
 * a lock already held, and since std::mutex is not recursive they must not call back into a method
 * that locks. A handle lookup splits the handle, picks the map by type, finds the record by index
 * and copies it out before the lock is released. Records are added first, then the owner sets
 * m_bLocked, and from then on only their values change.
 */
#include "DataCache.h"

#include "CacheUtils.h"
#include "POSSystem.h"

#include <qelservice/Log.h>

#include <cstdint>
#include <utility>

namespace
{
// Shared by the four Add methods and run under their lock. Only m_Info is assigned; the other
// fields of a new record keep what its default constructor gave them until an update arrives.
template <typename Record, typename Info>
void AddRecord(bool locked, std::map<unsigned short, Record>& records, const char* operation,
               const char* recordName, const Info& info, unsigned short smbiosIndex)
{
    Record record;
    // A refused addition is only logged. The Add methods return nothing, so a caller that must
    // know has to compare the counts or ask for the record.
    if (locked)
    {
        Log(LOG_ERROR, "CDataCache::%s - Map already locked", operation);
        return;
    }
    // The log calls below take the description from info and not from record, because record may
    // already have been moved from by then.
    record.m_Info = info;
    // The record first added under an index stays; a second one is dropped.
    if (records.emplace(smbiosIndex, std::move(record)).second)
        Log(LOG_DEBUG, "CDataCache::%s - Inserted %s=%s with SmbiosIndex=%i", operation, recordName,
            info.Description.c_str(), smbiosIndex);
    else
        Log(LOG_ERROR, "CDataCache::%s - Insert %s=%s with SmbiosIndex=%i failed", operation, recordName,
            info.Description.c_str(), smbiosIndex);
}

// Returns a pointer into the map, so it may be used only while the caller still holds m_Mutex. A
// miss is logged under the operation name passed in, with index 5 printed as 0x0005.
template <typename Record>
const Record* FindRecord(const std::map<unsigned short, Record>& records, const char* operation,
                         unsigned short smbiosIndex)
{
    const auto found = records.find(smbiosIndex);
    if (found != records.end())
        return &found->second;
    Log(LOG_ERROR, "CDataCache::%s - Handle 0x%04x not found", operation, static_cast<unsigned>(smbiosIndex));
    return nullptr;
}

// What a copy hands out: the whole record, or only what a read returns to its caller.
void CopyOut(const CInternalSensor& sensor, CInternalSensor& out)
{
    out = sensor;
}

void CopyOut(const CInternalSensor& sensor, CSensorReading& out)
{
    // The cast keeps the low 32 bits and reads them as signed, so a stored 0xFFFFFFFF comes out as
    // -1.
    out.CurrentReading = static_cast<std::int32_t>(sensor.m_Reading);
    out.CurrentState = sensor.m_State;
}

void CopyOut(const CInternalLed& led, CInternalLed& out)
{
    out = led;
}

void CopyOut(const CInternalLed& led, CLedReading& out)
{
    out.IsOn = led.m_bOn;
}

// The type of out selects the CopyOut overload, so a new kind of result needs an overload of its
// own. On a miss out is not written, which is what lets the public getters promise an untouched
// output.
template <typename Record, typename Out>
bool CopyRecord(const std::map<unsigned short, Record>& records, const char* operation,
                unsigned short smbiosIndex, Out& out)
{
    const Record* record = FindRecord(records, operation, smbiosIndex);
    if (record)
        CopyOut(*record, out);
    return record != nullptr;
}

// Serves sensors and LEDs alike, since both record types keep their description in m_Info. The
// copy is made while the record pointer is still protected by the caller's lock.
template <typename Record, typename Info>
bool CopyInfo(const std::map<unsigned short, Record>& records, const char* operation,
              unsigned short smbiosIndex, Info& out)
{
    const Record* record = FindRecord(records, operation, smbiosIndex);
    if (record)
        out = record->m_Info;
    return record != nullptr;
}

// The by-index lookups that serve each sensor map type, named as they log.
const char* const SensorRecordLookups[] = {nullptr, "GetVoltage", "GetFan", "GetTemperature"};
// Both tables are indexed by map type, so their order must follow MapTypeVoltage 1, MapTypeFan 2
// and MapTypeTemperature 3. Slot 0 belongs to MapTypeNone and is not read, because SensorRecords
// returns null for that type first. A new sensor type needs an entry here as well as a case in
// SensorRecords.
const char* const SensorInfoLookups[] = {nullptr, "GetVoltageInfo", "GetFanInfo", "GetTemperatureInfo"};

SERVICE_CODE FoundOrInvalid(bool found)
{
    return found ? SC_OK : SC_INVALID_HANDLE;
}

// std::map iterates in key order, which gives the ascending indexes that the enumeration promises.
// Index 2 in the temperature map becomes handle 0x00030002.
template <typename Records, typename List>
void AppendHandles(const Records& records, unsigned long mapType, List& handles)
{
    for (const auto& entry : records)
        handles.push_back(CCacheUtils::MakeHandle(mapType, entry.first));
}
}

// Handle 0x00020005 splits into map type 2 and index 5, so the fan map is searched for key 5 and a
// miss is logged as GetFan. An LED handle or an unknown type has no sensor map and ends in
// SC_INVALID_HANDLE without a log line.
template <typename Out>
SERVICE_CODE CDataCache::CopySensor(unsigned long handle, Out& out) const
{
    const unsigned long mapType = CCacheUtils::GetMapTypeFromHandle(handle);
    const CInternalSensorMap* records = SensorRecords(mapType);
    if (!records)
        return SC_INVALID_HANDLE;
    // A non-null map means the type is 1, 2 or 3, which keeps the table index in range.
    return FoundOrInvalid(CopyRecord(*records, SensorRecordLookups[mapType],
                                     CCacheUtils::GetSmbiosIndexFromHandle(handle), out));
}

template <typename Out>
SERVICE_CODE CDataCache::CopyLed(unsigned long handle, Out& out) const
{
    // The index alone could match in any map: without this test the voltage handle 0x00010004
    // would return the LED with index 4.
    if (CCacheUtils::GetMapTypeFromHandle(handle) != CCacheUtils::MapTypeLed)
        return SC_INVALID_HANDLE;
    return FoundOrInvalid(CopyRecord(m_LedMap.m_Map, "GetLed", CCacheUtils::GetSmbiosIndexFromHandle(handle), out));
}

CDataCache::CDataCache()
{
    LogQuick(LOG_DEBUG, "CDataCache Constructed");
}

CDataCache::~CDataCache()
{
    LogQuick(LOG_DEBUG, "CDataCache Destroyed");
}

void CDataCache::AddVoltage(const CSensorInformation& info, unsigned short smbiosIndex)
{
    // Held across the whole of AddRecord, so no reader sees the map while it is being changed.
    std::lock_guard<std::mutex> lock(m_Mutex);
    AddRecord(m_bLocked, m_VoltageMap.m_Map, "AddVoltage", "InternalSensor", info, smbiosIndex);
}

void CDataCache::AddFan(const CSensorInformation& info, unsigned short smbiosIndex)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    AddRecord(m_bLocked, m_FanMap.m_Map, "AddFan", "InternalSensor", info, smbiosIndex);
}

void CDataCache::AddTemperature(const CSensorInformation& info, unsigned short smbiosIndex)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    AddRecord(m_bLocked, m_TemperatureMap.m_Map, "AddTemperature", "InternalSensor", info, smbiosIndex);
}

void CDataCache::AddLed(const CLedInformation& info, unsigned short smbiosIndex)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    AddRecord(m_bLocked, m_LedMap.m_Map, "AddLed", "InternalLed", info, smbiosIndex);
}

// The index getters search one fixed map, because an index is unique only within its own map:
// voltage 4 and fan 4 can both exist.
bool CDataCache::GetVoltage(unsigned short smbiosIndex, CInternalSensor& sensor) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyRecord(m_VoltageMap.m_Map, "GetVoltage", smbiosIndex, sensor);
}

bool CDataCache::GetFan(unsigned short smbiosIndex, CInternalSensor& sensor) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyRecord(m_FanMap.m_Map, "GetFan", smbiosIndex, sensor);
}

bool CDataCache::GetTemperature(unsigned short smbiosIndex, CInternalSensor& sensor) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyRecord(m_TemperatureMap.m_Map, "GetTemperature", smbiosIndex, sensor);
}

bool CDataCache::GetLed(unsigned short smbiosIndex, CInternalLed& led) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyRecord(m_LedMap.m_Map, "GetLed", smbiosIndex, led);
}

bool CDataCache::GetVoltageInfo(unsigned short smbiosIndex, CSensorInformation& info) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyInfo(m_VoltageMap.m_Map, "GetVoltageInfo", smbiosIndex, info);
}

bool CDataCache::GetFanInfo(unsigned short smbiosIndex, CSensorInformation& info) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyInfo(m_FanMap.m_Map, "GetFanInfo", smbiosIndex, info);
}

bool CDataCache::GetTemperatureInfo(unsigned short smbiosIndex, CSensorInformation& info) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyInfo(m_TemperatureMap.m_Map, "GetTemperatureInfo", smbiosIndex, info);
}

bool CDataCache::GetLedInfo(unsigned short smbiosIndex, CLedInformation& info) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyInfo(m_LedMap.m_Map, "GetLedInfo", smbiosIndex, info);
}

SERVICE_CODE CDataCache::GetSensor(unsigned long handle, CInternalSensor& sensor) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopySensor(handle, sensor);
}

// The handle is split before locking, as that touches no shared state. Choosing the map and
// copying the description then happen under one lock, and a miss is logged with the name from
// SensorInfoLookups.
SERVICE_CODE CDataCache::GetSensorInformation(unsigned long handle, CSensorInformation& info) const
{
    const unsigned long mapType = CCacheUtils::GetMapTypeFromHandle(handle);
    std::lock_guard<std::mutex> lock(m_Mutex);
    const CInternalSensorMap* records = SensorRecords(mapType);
    if (!records)
        return SC_INVALID_HANDLE;
    return FoundOrInvalid(CopyInfo(*records, SensorInfoLookups[mapType],
                                   CCacheUtils::GetSmbiosIndexFromHandle(handle), info));
}

SERVICE_CODE CDataCache::GetLed(unsigned long handle, CInternalLed& led) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyLed(handle, led);
}

SERVICE_CODE CDataCache::GetLedInformation(unsigned long handle, CLedInformation& info) const
{
    if (CCacheUtils::GetMapTypeFromHandle(handle) != CCacheUtils::MapTypeLed)
        return SC_INVALID_HANDLE;
    // No lock is taken in this method because GetLedInfo takes m_Mutex itself; locking here too
    // would make the thread lock a mutex it already holds.
    return FoundOrInvalid(GetLedInfo(CCacheUtils::GetSmbiosIndexFromHandle(handle), info));
}

SERVICE_CODE CDataCache::GetSensorReading(unsigned long handle, CSensorReading& reading) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopySensor(handle, reading);
}

SERVICE_CODE CDataCache::GetLedReading(unsigned long handle, CLedReading& reading) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CopyLed(handle, reading);
}

// The freshness test and the copy share one lock, so no update can slip in between them. On false
// the caller has to refresh the kind and then ask again, and result must not be used because it
// was not set.
bool CDataCache::GetFreshSensorReading(unsigned long handle, CSensorReading& reading, SERVICE_CODE& result) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A handle that is no sensor's counts as needing no reading, so it goes on to CopySensor and
    // yields true with SC_INVALID_HANDLE. The caller is thus not sent to refresh something that
    // does not exist.
    if (SensorKindNeedsReading(CCacheUtils::GetMapTypeFromHandle(handle)))
        return false;
    result = CopySensor(handle, reading);
    return true;
}

bool CDataCache::GetFreshLedReading(unsigned long handle, CLedReading& reading, SERVICE_CODE& result) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The type is tested first so that a sensor handle does not depend on the age of the LED
    // states; it falls through to CopyLed, which rejects it.
    if (CCacheUtils::GetMapTypeFromHandle(handle) == CCacheUtils::MapTypeLed && m_LedMap.NeedsUpdate(ReadInterval))
        return false;
    result = CopyLed(handle, reading);
    return true;
}

// Entries already in the list are kept, and an empty cache still gives SC_OK. The fans have a loop
// of their own, where AppendHandles would not do, because some may be hidden.
SERVICE_CODE CDataCache::EnumerateSensorHandles(CSensorHandleList& handles) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    AppendHandles(m_VoltageMap.m_Map, CCacheUtils::MapTypeVoltage, handles);
    for (const auto& entry : m_FanMap.m_Map)
    {
        // Only the listing leaves the fan out: its handle, if known, still works with GetSensor
        // and GetSensorReading.
        if (HideTessalyEntryChassisFan(entry.second))
            Log(LOG_DEBUG, "CDataCache::EnumerateSensorHandles - Skipping enum of=%s",
                entry.second.m_Info.Description.c_str());
        else
            handles.push_back(CCacheUtils::MakeHandle(CCacheUtils::MapTypeFan, entry.first));
    }
    AppendHandles(m_TemperatureMap.m_Map, CCacheUtils::MapTypeTemperature, handles);
    return SC_OK;
}

SERVICE_CODE CDataCache::EnumerateLedHandles(CLedHandleList& handles) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    AppendHandles(m_LedMap.m_Map, CCacheUtils::MapTypeLed, handles);
    return SC_OK;
}

// The description must match exactly, including case, and is compared only on the entry model.
// EnumerateSensorHandles calls this with m_Mutex held, so it must not use any method that locks
// the cache.
bool CDataCache::HideTessalyEntryChassisFan(const CInternalSensor& fan)
{
    return CPOSSystem::GetInstance()->IsTessalyEntry() && fan.m_Info.Description == "Chassis Fan";
}

int CDataCache::GetNumVoltages() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_VoltageMap.m_Map.size());
}

int CDataCache::GetNumFans() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_FanMap.m_Map.size());
}

int CDataCache::GetNumTemperatures() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_TemperatureMap.m_Map.size());
}

int CDataCache::GetNumLeds() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_LedMap.m_Map.size());
}

bool CDataCache::HasVoltageSensor(unsigned short smbiosIndex) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_VoltageMap.HasVoltage(smbiosIndex);
}

bool CDataCache::HasFanSensor(unsigned short smbiosIndex) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FanMap.HasFan(smbiosIndex);
}

bool CDataCache::HasTemperatureSensor(unsigned short smbiosIndex) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_TemperatureMap.HasTemperature(smbiosIndex);
}

void CDataCache::UpdateVoltageReading(unsigned short smbiosIndex, unsigned long reading)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_VoltageMap.UpdateReading(smbiosIndex, reading);
}

void CDataCache::UpdateFanReading(unsigned short smbiosIndex, unsigned long reading)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FanMap.UpdateReading(smbiosIndex, reading);
}

void CDataCache::UpdateTemperatureReading(unsigned short smbiosIndex, unsigned long reading)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TemperatureMap.UpdateReading(smbiosIndex, reading);
}

// Both values go in under one lock, so GetSensorReading cannot return the new state text with the
// old number.
void CDataCache::UpdateVoltageState(unsigned short smbiosIndex, const std::string& state, unsigned long reading)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_VoltageMap.UpdateState(smbiosIndex, state, reading);
}

void CDataCache::UpdateFanState(unsigned short smbiosIndex, const std::string& state, unsigned long reading)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FanMap.UpdateState(smbiosIndex, state, reading);
}

void CDataCache::UpdateTemperatureState(unsigned short smbiosIndex, const std::string& state, unsigned long reading)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TemperatureMap.UpdateState(smbiosIndex, state, reading);
}

// The whole word is applied under one lock, so no other locked call can see some LEDs updated and
// others not yet.
void CDataCache::UpdateLedStates(unsigned short stateWord)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_LedMap.UpdateStates(stateWord);
}

unsigned short CDataCache::GetVoltageAlertMap() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_VoltageMap.GetAlertBitMap();
}

// Replaces the whole bitmap. Getting, changing and setting it takes the lock twice, so a set by
// another thread in between would be overwritten; the same holds for the fan and temperature
// bitmaps.
void CDataCache::SetVoltageAlertMap(unsigned short alertMap)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_VoltageMap.SetAlertBitMap(alertMap);
}

unsigned short CDataCache::GetFanAlertMap() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FanMap.GetAlertBitMap();
}

void CDataCache::SetFanAlertMap(unsigned short alertMap)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FanMap.SetAlertBitMap(alertMap);
}

unsigned short CDataCache::GetTemperatureAlertMap() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_TemperatureMap.GetAlertBitMap();
}

void CDataCache::SetTemperatureAlertMap(unsigned short alertMap)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TemperatureMap.SetAlertBitMap(alertMap);
}

// Call this after the new values have been stored. Stamping first would let GetFreshSensorReading
// hand out the old values as fresh for up to 500 ms. The stamp covers the whole kind, not a single
// sensor.
void CDataCache::UpdateLastVoltageReadTime()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_VoltageMap.UpdateLastReadTime();
}

void CDataCache::UpdateLastFanReadTime()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FanMap.UpdateLastReadTime();
}

void CDataCache::UpdateLastTemperatureReadTime()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TemperatureMap.UpdateLastReadTime();
}

void CDataCache::UpdateLastLedReadTime()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_LedMap.UpdateLastReadTime();
}

// The answer can be out of date once the lock is released, since another thread may finish a read
// meanwhile. Callers that want the value as well should use GetFreshSensorReading, which tests and
// copies in one step.
bool CDataCache::VoltagesNeedReading() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_VoltageMap.NeedsUpdate(ReadInterval);
}

bool CDataCache::FansNeedReading() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FanMap.NeedsUpdate(ReadInterval);
}

bool CDataCache::TemperaturesNeedReading() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_TemperatureMap.NeedsUpdate(ReadInterval);
}

bool CDataCache::LedsNeedReading() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LedMap.NeedsUpdate(ReadInterval);
}

// The map itself lives as long as the cache, but its contents may be touched only under the lock.
// Null for MapTypeLed and MapTypeNone is what the handle lookups turn into SC_INVALID_HANDLE.
const CInternalSensorMap* CDataCache::SensorRecords(unsigned long mapType) const
{
    switch (mapType)
    {
    case CCacheUtils::MapTypeVoltage:
        return &m_VoltageMap.m_Map;
    case CCacheUtils::MapTypeFan:
        return &m_FanMap.m_Map;
    case CCacheUtils::MapTypeTemperature:
        return &m_TemperatureMap.m_Map;
    default:
        return nullptr;
    }
}

// Each kind has its own read time, so stale fans do not force a read for a voltage handle.
bool CDataCache::SensorKindNeedsReading(unsigned long mapType) const
{
    switch (mapType)
    {
    case CCacheUtils::MapTypeVoltage:
        return m_VoltageMap.NeedsUpdate(ReadInterval);
    case CCacheUtils::MapTypeFan:
        return m_FanMap.NeedsUpdate(ReadInterval);
    case CCacheUtils::MapTypeTemperature:
        return m_TemperatureMap.NeedsUpdate(ReadInterval);
    default:
        return false;
    }
}

