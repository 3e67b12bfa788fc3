/*
 * Runs voltages, fans and temperatures through one set of steps, each kind described by a
 * SensorKind table. A read that the cache cannot serve goes from ReadSensor through ReadKind,
 * Exchange and IsValidResponsePacket to UpdateKind, which fills the cache. An alert goes from
 * PollAlerts through Exchange, the same validation and ProcessAlerts to ProcessKindAlerts, which
 * updates the cache before FireStateChange tells the listeners. LEDs have their own path through
 * ReadLeds and UpdateLeds. Exchange serialises both callers on the descriptor, which must be open,
 * with the port base set, before the first exchange.
 */
#include "IOUnit.h"

#include "CacheUtils.h"
#include "DataCache.h"
#include "Ioctl.h"
#include "RawSmbios.h"

#include <qelservice/Log.h>

#include <LogFormat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// Everything in which voltages, fans and temperatures differ: frame type, reading width and
// scaling, the names in their log lines, and their part of the cache.
struct CIOUnit::SensorKind
{
    // Goes into the handle that listeners receive, and selects the table again when ReadSensor is
    // given a handle.
    unsigned long MapType;
    // The type byte of the request; a read reply must carry the same byte or UpdateKind drops it.
    unsigned char Type;
    int Width; // bytes per reading
    unsigned long (*Scale)(unsigned int raw);
    bool LogReplyBytes;
    const char* Read;    // "CIOUnit::ReadVoltages"
    const char* Update;  // "CIOUnit::UpdateVoltages"
    const char* Process; // "ProcessVoltageAlerts"
    const char* Fire;    // "CIOUnit::FireVoltageStateChange"
    const char* TypeWord; // "Voltage", in "Type 0x%02x not Voltage"
    const char* Word;     // "voltage", in "Number of voltage readings"
    // Level for a count mismatch in an alert reply; the same mismatch in a read reply is logged at
    // LOG_DEBUG whatever the kind.
    _LOG_LEVEL AlertCountLevel;
    // The cache is reached through member pointers, called as (m_pCache->*kind.Count)(), so the
    // shared steps need no switch on the kind.
    int (CDataCache::*Count)() const;
    bool (CDataCache::*Has)(unsigned short) const;
    void (CDataCache::*StoreReading)(unsigned short, unsigned long);
    void (CDataCache::*StoreState)(unsigned short, const std::string&, unsigned long);
    unsigned short (CDataCache::*GetAlertMap)() const;
    void (CDataCache::*SetAlertMap)(unsigned short);
    void (CDataCache::*StampReadTime)();
};

namespace
{
// The service processor counts tens of millivolts; the cache keeps millivolts, to 16 bits.
unsigned long ScaleVoltage(unsigned int raw)
{
    // A raw 1200 becomes 12000. The mask keeps the low 16 bits, so 6553 is the largest raw value
    // that does not wrap: 6554 gives 65540, stored as 4.
    return (raw * 10U) & 0xFFFFU;
}

unsigned long ScaleFan(unsigned int raw)
{
    return raw;
}

// Whole degrees to tenths.
unsigned long ScaleTemperature(unsigned int raw)
{
    // A raw 45 becomes 450. The raw value is a single unsigned byte, so the result lies between 0
    // and 2550.
    return raw * 10U;
}

constexpr int MinimumReplyLength = 3;
constexpr int MaximumReplyLength = 63;
constexpr int MinimumAlertReplyLength = 5;
constexpr int MinimumCount = 2;
constexpr int MaximumCount = 63;
constexpr int RequestCount = 2;
constexpr int LedReplyCount = 4;
constexpr int LedReplyLength = 5;
constexpr int ReadingsOffset = 2;      // first data byte of a read reply
constexpr int AlertReadingsOffset = 4; // after the type and the 16-bit alert map
constexpr unsigned int AlertMapBits = 16;

// The two's complement of the sum of frame bytes 1 to count-1.
unsigned char Checksum(const uint8_t* frame, int count)
{
    // Byte 0, the count, is left out of the sum. A fan request has only its type 0xA2 to add, so
    // its checksum is 0x100 - 0xA2 = 0x5E. A sum whose low byte is 0 gives 0x100, which the cast
    // turns into 0.
    unsigned int sum = 0;
    for (int offset = 1; offset < count; ++offset)
        sum += frame[offset];
    return static_cast<unsigned char>(0x100U - (sum & 0xFFU));
}

// Data offsets run while below this: the reply's length less its checksum byte, and never
// beyond the buffer whatever the driver put into the length.
int DataEnd(const _SVCP_PACKET* Packet)
{
    // A reply of 9 bytes gives 8: data offsets stop at 7 and the checksum at offset 8 is not taken
    // for a reading.
    return std::min<int>(Packet->Response.BufferLength, SVCP_RESPONSE_BUFFER_SIZE) - 1;
}

unsigned int ReadingAt(const uint8_t* frame, int offset, int width)
{
    // Two-byte readings come high byte first, so a width of 2 also reads the byte after the
    // offset.
    return width == 1 ? frame[offset] : CIOUnit::MakeShort(frame[offset], frame[offset + 1]);
}

// The number of readings an alert reply announces: (count - 4) / width, rounded down, so a
// count below 4 announces a negative number that no reply can match.
int AnnouncedAlertReadings(int count, int width)
{
    const int bytes = count - AlertReadingsOffset;
    // Plain integer division would round -1 / 2 to 0, and a reply without readings would then
    // match it. With width 2, a count of 3 gives bytes = -1 and -((2 - 1 + 1) / 2) = -1 instead. A
    // count of 8 gives 4 / 2 = 2 readings.
    return bytes >= 0 ? bytes / width : -((width - 1 - bytes) / width);
}

// Bit i of an alert map belongs to the sensor of index i; an index beyond the map has no bit.
unsigned short AlertMask(int index)
{
    // The range check comes before the shift because the map has 16 bits. Index 3 gives 0x0008,
    // index 16 gives 0.
    return index < static_cast<int>(AlertMapBits) ? static_cast<unsigned short>(1U << index) : 0;
}

CIOUnit::StateChange Compare(unsigned short oldMap, unsigned short newMap, int index)
{
    const unsigned short mask = AlertMask(index);
    const unsigned short oldBit = oldMap & mask;
    const unsigned short newBit = newMap & mask;
    // With an old map of 0x0001 and a new one of 0x0002, index 0 is deasserted and index 1
    // asserted. An index without a bit has a mask of 0, so both sides are 0 and it counts as
    // unchanged.
    if (oldBit == newBit)
        return CIOUnit::StateChange_Unchanged;
    return newBit != 0 ? CIOUnit::StateChange_Asserted : CIOUnit::StateChange_Deasserted;
}
}

// The values of these tables are matched to the fields of SensorKind by position, so a field added
// or moved there must be added or moved in all three tables.
const CIOUnit::SensorKind CIOUnit::s_Voltages = {
    CCacheUtils::MapTypeVoltage, CIOUnit::TypeVoltages, 2, ScaleVoltage, false,
    "CIOUnit::ReadVoltages", "CIOUnit::UpdateVoltages", "ProcessVoltageAlerts",
    "CIOUnit::FireVoltageStateChange", "Voltage", "voltage", LOG_DEBUG,
    &CDataCache::GetNumVoltages, &CDataCache::HasVoltageSensor, &CDataCache::UpdateVoltageReading,
    &CDataCache::UpdateVoltageState, &CDataCache::GetVoltageAlertMap, &CDataCache::SetVoltageAlertMap,
    &CDataCache::UpdateLastVoltageReadTime};

const CIOUnit::SensorKind CIOUnit::s_Fans = {
    CCacheUtils::MapTypeFan, CIOUnit::TypeFans, 2, ScaleFan, false,
    "CIOUnit::ReadFans", "CIOUnit::UpdateFans", "ProcessFanAlerts",
    "CIOUnit::FireFanStateChange", "Fan", "fan", LOG_DEBUG,
    &CDataCache::GetNumFans, &CDataCache::HasFanSensor, &CDataCache::UpdateFanReading,
    &CDataCache::UpdateFanState, &CDataCache::GetFanAlertMap, &CDataCache::SetFanAlertMap,
    &CDataCache::UpdateLastFanReadTime};

// Temperatures differ from the other two kinds in more than names: one byte per reading, reply
// bytes written to the log, and a count mismatch in an alert logged as an error.
const CIOUnit::SensorKind CIOUnit::s_Temperatures = {
    CCacheUtils::MapTypeTemperature, CIOUnit::TypeTemperatures, 1, ScaleTemperature, true,
    "CIOUnit::ReadTemperatures", "CIOUnit::UpdateTemperatures", "ProcessTemperatureAlerts",
    "CIOUnit::FireTemperatureStateChange", "Temperature", "temperature", LOG_ERROR,
    &CDataCache::GetNumTemperatures, &CDataCache::HasTemperatureSensor, &CDataCache::UpdateTemperatureReading,
    &CDataCache::UpdateTemperatureState, &CDataCache::GetTemperatureAlertMap, &CDataCache::SetTemperatureAlertMap,
    &CDataCache::UpdateLastTemperatureReadTime};

// LED handles end in the default case as well, so ReadSensor refuses them with SC_INVALID_HANDLE;
// ReadLed serves those.
const CIOUnit::SensorKind* CIOUnit::KindOfMapType(unsigned long mapType)
{
    switch (mapType)
    {
    case CCacheUtils::MapTypeVoltage:
        return &s_Voltages;
    case CCacheUtils::MapTypeFan:
        return &s_Fans;
    case CCacheUtils::MapTypeTemperature:
        return &s_Temperatures;
    default:
        return nullptr;
    }
}

CIOUnit::CIOUnit(CDataCache* pCache)
    : m_OkState("Ok"),
      m_CriticalState("Critical"),
      m_FileDesc(-1),
      m_bDriverInit(false),
      m_bSvcProcInit(false),
      m_PortBase(0),
      m_pCache(pCache)
{
    Log(LOG_DEBUG, "CIOUnit Constructed, m_pCache=" QEL_PTRFMT, QEL_PTR(pCache));
}

CIOUnit::~CIOUnit()
{
    Log(LOG_DEBUG, "Destroying CIOUnit");
    // The polling thread uses the descriptor and notifies the listeners, so it has to end before
    // the list is cleared and the device closed.
    if (m_PollingThread.IsStarted())
    {
        m_PollingThread.SetPoll(false);
        m_PollingThread.Terminate();
    }
    m_Listeners.Clear();
    // The descriptor is still -1 when Initialise was never called or could not open the device.
    if (m_FileDesc != -1)
        CloseIoDevice();
    Log(LOG_DEBUG, "CIOUnit Destroyed");
}

bool CIOUnit::InitialiseIoDevice()
{
    // Opening over an open descriptor would lose the old one, with nothing left to close it.
    assert(m_FileDesc==-1);
    const int fileDesc = open(SVCP_DEVICE_PATH, O_RDONLY, 0);
    if (fileDesc == -1)
    {
        Log(LOG_ERROR, "Open device %s failed, errno=0x%08x", SVCP_DEVICE_PATH, errno);
        m_FileDesc = -1;
        return false;
    }
    m_FileDesc = fileDesc;
    Log(LOG_DEBUG, "CIOUnit::InitialiseIoDevice - Opened device %s, desc=0x%08x", SVCP_DEVICE_PATH, m_FileDesc);
    return true;
}

void CIOUnit::CloseIoDevice()
{
    const int rc = close(m_FileDesc);
    // Saved at once, because later library calls, logging included, may overwrite errno.
    const int closeErrno = errno;
    // Reset even when close reports an error, so that the destructor does not close the same
    // number again.
    m_FileDesc = -1;
    if (rc != 0)
        Log(LOG_ERROR, "CIOUnit::CloseIoDevice - Close device %s failed, errno=0x%08x", SVCP_DEVICE_PATH, closeErrno);
    else
        Log(LOG_DEBUG, "CIOUnit::CloseIoDevice - Closed device %s", SVCP_DEVICE_PATH);
}

SERVICE_CODE CIOUnit::Initialise()
{
    assert(m_bDriverInit==false);
    assert(m_bSvcProcInit==false);
    if (!InitialiseIoDevice())
        return SC_DRIVER_OPEN_FAILED;
    m_bDriverInit = true;
    Log(LOG_DEBUG, "CIOUnit::Initialise - Initialised Ok");
    return SC_OK;
}

bool CIOUnit::GetRawSmbios(CRawSmbios& raw)
{
    _RAW_SMBIOS table;
    // Zeroing first means that a Length the driver leaves untouched is 0 and is rejected below.
    std::memset(&table, 0, sizeof table);
    const int rc = CIoctl::SvcpGetRawSmbios(m_FileDesc, &table);
    if (rc != 0)
    {
        Log(LOG_ERROR, "CIoctl::SvcpGetRawSmbios - failed 0x%08x", rc);
        return false;
    }
    // The length is the driver's word: an empty table or one longer than the structure can carry
    // is a failed fetch.
    if (table.Length == 0 || table.Length > SVCP_RAW_SMBIOS_DATA_SIZE)
    {
        Log(LOG_ERROR, "CIOUnit::GetRawSmbios - Length 0x%08x not valid", table.Length);
        return false;
    }
    raw.SetRawData(table.Data, table.Length);
    return true;
}

bool CIOUnit::InitServiceProcessor(unsigned long portBase)
{
    assert(m_bDriverInit==true);
    assert(m_bSvcProcInit==false);
    // Has to be set before the thread starts, because Exchange puts it into each packet and the
    // thread reads it without a lock.
    m_PortBase = portBase;
    if (!m_PollingThread.Start(this))
        return false;
    // These first reads fill the cache before polling is switched on by StartPolling. Their
    // outcome is not reported: the method returns true even if no reply arrived or a reply was
    // invalid.
    ReadVoltages();
    ReadFans();
    ReadTemperatures();
    ReadLeds();
    m_bSvcProcInit = true;
    return true;
}

void CIOUnit::StartPolling()
{
    assert(m_bDriverInit==true);
    assert(m_bSvcProcInit==true);
    m_PollingThread.SetPoll(true);
}

SERVICE_CODE CIOUnit::ReadSensor(unsigned long handle, CSensorReading& reading)
{
    Log(LOG_TRACE, "CIOUnit::ReadSensor(0x%08lx," QEL_PTRFMT ")", handle, QEL_PTR(&reading));
    const SensorKind* kind = KindOfMapType(CCacheUtils::GetMapTypeFromHandle(handle));
    if (kind == nullptr)
        return SC_INVALID_HANDLE;
    SERVICE_CODE result = SC_OK;
    // A true return means that the cache has settled the request, and result then holds its
    // answer, which need not be SC_OK.
    if (m_pCache->GetFreshSensorReading(handle, reading, result))
        return result;
    // Refreshes the whole kind, not just this sensor. If the exchange fails or the reply is
    // invalid, nothing is stored, and the call below answers from what the cache already holds.
    ReadKind(*kind);
    return m_pCache->GetSensorReading(handle, reading);
}

SERVICE_CODE CIOUnit::ReadLed(unsigned long handle, CLedReading& reading)
{
    Log(LOG_TRACE, "CIOUnit::ReadLed(0x%08lx," QEL_PTRFMT ")", handle, QEL_PTR(&reading));
    if (CCacheUtils::GetMapTypeFromHandle(handle) != CCacheUtils::MapTypeLed)
        return SC_INVALID_HANDLE;
    SERVICE_CODE result = SC_OK;
    if (m_pCache->GetFreshLedReading(handle, reading, result))
        return result;
    ReadLeds();
    return m_pCache->GetLedReading(handle, reading);
}

unsigned short CIOUnit::MakeShort(unsigned char high, unsigned char low)
{
    // High byte first: 0x04 and 0xB0 give 4 * 256 + 176 = 1200. Readings and alert maps are both
    // put together this way.
    return static_cast<unsigned short>(high * 256U + low);
}

bool CIOUnit::Exchange(unsigned char type, bool alertPoll, _SVCP_PACKET& packet)
{
    // Clears the reply part too, so AlertReceived is 0 unless the driver sets it, which PollAlerts
    // relies on.
    std::memset(&packet, 0, sizeof packet);
    packet.Request.Buffer[0] = RequestCount;
    packet.Request.Buffer[1] = type;
    packet.Request.Buffer[2] = Checksum(packet.Request.Buffer, RequestCount);
    // The count does not include its own byte, so the request is one byte longer than the count:
    // count, type, checksum.
    packet.Request.BufferLength = RequestCount + 1;
    packet.AlertPoll = alertPoll ? 1 : 0;
    packet.PortBase = static_cast<uint32_t>(m_PortBase);
    // Covers just the driver call and is released on return. Decoding and listeners run without
    // it, so a listener may call ReadSensor, which takes this non-recursive mutex again.
    std::lock_guard<std::mutex> lock(m_ExchangeMutex);
    return CIoctl::SvcpRequestResponse(m_FileDesc, &packet) == 0;
}

bool CIOUnit::IsValidResponsePacket(const _SVCP_PACKET* Packet)
{
    assert(Packet != __null);
    const int length = Packet->Response.BufferLength;
    // The same range, 3 to 63, that the decoders assert, so a reply that passes here cannot trip
    // them.
    if (length < MinimumReplyLength || length > MaximumReplyLength)
        return false;
    // An alert reply needs at least count, type, two map bytes and checksum, since
    // ProcessKindAlerts reads the map at offsets 2 and 3.
    if (Packet->AlertReceived != 0 && length < MinimumAlertReplyLength)
        return false;
    const int count = Packet->Response.Buffer[0];
    if (count < MinimumCount || count > MaximumCount)
        return false;
    // The count is the offset of the checksum. In the temperature reply 04 A4 2D 30 FF, bytes 1 to
    // 3 add up to 0x101, and 0x100 - 0x01 = 0xFF matches the byte at offset 4.
    return Packet->Response.Buffer[count] == Checksum(Packet->Response.Buffer, count);
}

void CIOUnit::ReadKind(const SensorKind& kind)
{
    Log(LOG_TRACE, "%s", kind.Read);
    _SVCP_PACKET packet;
    // The order matters: the reply is only looked at once the driver has answered. On failure the
    // read time is not stamped either.
    if (Exchange(kind.Type, false, packet) && IsValidResponsePacket(&packet))
        UpdateKind(kind, &packet);
}

void CIOUnit::ReadVoltages()
{
    ReadKind(s_Voltages);
}

void CIOUnit::ReadFans()
{
    ReadKind(s_Fans);
}

void CIOUnit::ReadTemperatures()
{
    ReadKind(s_Temperatures);
}

void CIOUnit::ReadLeds()
{
    Log(LOG_TRACE, "CIOUnit::ReadLeds");
    _SVCP_PACKET packet;
    if (Exchange(TypeLeds, false, packet) && IsValidResponsePacket(&packet))
        UpdateLeds(&packet);
}

void CIOUnit::UpdateKind(const SensorKind& kind, const _SVCP_PACKET* Packet)
{
    assert(Packet != __null);
    assert(Packet->Response.BufferLength >= 3);
    assert(Packet->Response.BufferLength < 64);
    const uint8_t* frame = Packet->Response.Buffer;
    const int end = DataEnd(Packet);
    if (kind.LogReplyBytes)
        for (int offset = 0; offset <= end; ++offset)
            Log(LOG_DEBUG, " 0x%02x", frame[offset]);
    // A reply of another type stores nothing and leaves the read time as it was.
    if (frame[1] != kind.Type)
    {
        Log(LOG_ERROR, "%s - Type 0x%02x not %s", kind.Update, frame[1], kind.TypeWord);
        return;
    }
    const int announced = (frame[0] - ReadingsOffset) / kind.Width;
    const int known = (m_pCache->*kind.Count)();
    // A mismatch is only logged. The loop below still stores what the reply carries, and an index
    // without a record is ignored by the map.
    if (announced != known)
        Log(LOG_DEBUG, "%s - Number of %s readings %d does not agree with SMBIOS %d", kind.Update, kind.Word,
            announced, known);
    // A position in the reply is the SMBIOS index. A fan reply with count 8 and length 9 has end =
    // 8, so offsets 2, 4 and 6 give indexes 0, 1 and 2.
    for (int offset = ReadingsOffset; offset < end; offset += kind.Width)
    {
        const auto index = static_cast<unsigned short>((offset - ReadingsOffset) / kind.Width);
        (m_pCache->*kind.StoreReading)(index, kind.Scale(ReadingAt(frame, offset, kind.Width)));
    }
    (m_pCache->*kind.StampReadTime)();
}

void CIOUnit::UpdateVoltages(const _SVCP_PACKET* Packet)
{
    UpdateKind(s_Voltages, Packet);
}

void CIOUnit::UpdateFans(const _SVCP_PACKET* Packet)
{
    UpdateKind(s_Fans, Packet);
}

void CIOUnit::UpdateTemperatures(const _SVCP_PACKET* Packet)
{
    UpdateKind(s_Temperatures, Packet);
}

void CIOUnit::UpdateLeds(const _SVCP_PACKET* Packet)
{
    assert(Packet != __null);
    assert(Packet->Response.BufferLength >= 3);
    assert(Packet->Response.BufferLength < 64);
    const uint8_t* frame = Packet->Response.Buffer;
    if (frame[1] != TypeLeds)
    {
        Log(LOG_ERROR, "CIOUnit::UpdateLeds - Type 0x%02x not LED", frame[1]);
        return;
    }
    const int count = frame[0];
    const int length = Packet->Response.BufferLength;
    if (count != LedReplyCount && length != LedReplyLength)
    {
        Log(LOG_ERROR, "CIOUnit::UpdateLeds - Count/Length 0x%02x/0x%02x not correct for read LED state", count,
            length);
        return;
    }
    // Both data bytes form one 16-bit word, high byte first, which the cache spreads over its
    // LEDs.
    m_pCache->UpdateLedStates(MakeShort(frame[2], frame[3]));
    m_pCache->UpdateLastLedReadTime();
}

void CIOUnit::RegisterSensorStateListener(ISensorStateListener* pListener)
{
    Log(LOG_TRACE, "CIOUnit::RegisterSensorStateListener(" QEL_PTRFMT ")", QEL_PTR(pListener));
    m_Listeners.Add(pListener);
}

void CIOUnit::UnregisterSensorStateListener(ISensorStateListener* pListener)
{
    Log(LOG_TRACE, "CIOUnit::UnregisterSensorStateListener(" QEL_PTRFMT ")", QEL_PTR(pListener));
    m_Listeners.Remove(pListener);
}

void CIOUnit::PollAlerts()
{
    _SVCP_PACKET packet;
    // Having no alert is the normal outcome of a poll, so it ends here without a log line, as does
    // a failed exchange.
    if (!Exchange(TypeAlertPoll, true, packet) || packet.AlertReceived == 0)
        return;
    if (IsValidResponsePacket(&packet))
        ProcessAlerts(&packet);
    else
        Log(LOG_ERROR, "CIOUnit::PollAlerts - Invalid Response Packet\n");
}

void CIOUnit::ProcessAlerts(const _SVCP_PACKET* Packet)
{
    assert(Packet != __null);
    assert(Packet->Response.BufferLength >= 3);
    assert(Packet->Response.BufferLength < 64);
    // The alert poll goes out with a type of its own; the type in the reply names the kind of
    // sensor that the alert concerns.
    const unsigned char type = Packet->Response.Buffer[1];
    switch (type)
    {
    case TypeTemperatures:
        ProcessTemperatureAlerts(Packet);
        break;
    case TypeVoltages:
        ProcessVoltageAlerts(Packet);
        break;
    case TypeFans:
        ProcessFanAlerts(Packet);
        break;
    default:
        Log(LOG_ERROR, "CIOUnit::ProcessAlerts - Type 0x%02x not Valid", type);
        break;
    }
}

void CIOUnit::ProcessVoltageAlerts(const _SVCP_PACKET* Packet)
{
    ProcessKindAlerts(s_Voltages, Packet);
}

void CIOUnit::ProcessFanAlerts(const _SVCP_PACKET* Packet)
{
    ProcessKindAlerts(s_Fans, Packet);
}

void CIOUnit::ProcessTemperatureAlerts(const _SVCP_PACKET* Packet)
{
    ProcessKindAlerts(s_Temperatures, Packet);
}

void CIOUnit::ProcessKindAlerts(const SensorKind& kind, const _SVCP_PACKET* Packet)
{
    const uint8_t* frame = Packet->Response.Buffer;
    const int announced = AnnouncedAlertReadings(frame[0], kind.Width);
    const int known = (m_pCache->*kind.Count)();
    // Disagreement with the SMBIOS count does not stop the alert; disagreement between the reply's
    // count and its length, checked below, does.
    if (announced != known)
        Log(kind.AlertCountLevel, "CIOUnit::%s - Number of %s readings %d does not agree with SMBIOS %d",
            kind.Process, kind.Word, announced, known);

    // All readings are collected before anything is stored, so a reply rejected for its number of
    // readings leaves the cache untouched. A fan alert with count 8 and length 9 has offsets 4 and
    // 6, two readings, as announced.
    std::vector<unsigned long> readings;
    const int end = DataEnd(Packet);
    for (int offset = AlertReadingsOffset; offset < end; offset += kind.Width)
        readings.push_back(kind.Scale(ReadingAt(frame, offset, kind.Width)));
    const int collected = static_cast<int>(readings.size());
    if (collected != announced)
    {
        Log(LOG_ERROR,
            "CIOUnit::%s - Internal Error - Number of %s readings collected %d does not agree with expected %d",
            kind.Process, kind.Word, collected, known);
        return;
    }

    // The old map must be fetched before the new one replaces it, or every sensor would compare as
    // unchanged.
    const unsigned short oldMap = (m_pCache->*kind.GetAlertMap)();
    const unsigned short newMap = MakeShort(frame[2], frame[3]);
    std::vector<StateChange> changes;
    for (int index = 0; index < collected; ++index)
        changes.push_back(Compare(oldMap, newMap, index));
    (m_pCache->*kind.SetAlertMap)(newMap);

    // The new map is already in the cache here, and each state is stored before its listeners are
    // called, so a listener reading back finds the change. The read time is not stamped on this
    // path.
    for (int index = 0; index < collected; ++index)
    {
        const auto smbiosIndex = static_cast<unsigned short>(index);
        const unsigned long reading = readings[index];
        switch (changes[index])
        {
        case StateChange_Asserted:
            Log(LOG_TRACE, "%s - StateChange_Asserted", kind.Process);
            (m_pCache->*kind.StoreState)(smbiosIndex, m_CriticalState, reading);
            FireStateChange(kind, smbiosIndex, m_CriticalState, reading);
            break;
        case StateChange_Deasserted:
            Log(LOG_TRACE, "%s - StateChange_Deasserted", kind.Process);
            (m_pCache->*kind.StoreState)(smbiosIndex, m_OkState, reading);
            FireStateChange(kind, smbiosIndex, m_OkState, reading);
            break;
        // The reading is still refreshed, but the state stays as it was and no listener is called.
        // A sensor whose bit remains set thus stays critical.
        case StateChange_Unchanged:
            Log(LOG_TRACE, "%s - StateChange_Unchanged", kind.Process);
            (m_pCache->*kind.StoreReading)(smbiosIndex, reading);
            break;
        }
    }
}

void CIOUnit::FireVoltageStateChange(unsigned short smbiosIndex, const std::string& state, unsigned long reading)
{
    FireStateChange(s_Voltages, smbiosIndex, state, reading);
}

void CIOUnit::FireFanStateChange(unsigned short smbiosIndex, const std::string& state, unsigned long reading)
{
    FireStateChange(s_Fans, smbiosIndex, state, reading);
}

void CIOUnit::FireTemperatureStateChange(unsigned short smbiosIndex, const std::string& state,
                                         unsigned long reading)
{
    FireStateChange(s_Temperatures, smbiosIndex, state, reading);
}

void CIOUnit::FireStateChange(const SensorKind& kind, unsigned short smbiosIndex, const std::string& state,
                              unsigned long reading)
{
    // The reply may hold more readings than there are sensors in the cache; listeners get no
    // handle for an index the cache does not have.
    if (!(m_pCache->*kind.Has)(smbiosIndex))
    {
        // The text carries no number.
        Log(LOG_DEBUG, "%s - SmbiosHandle 0x04x not found in %s map", kind.Fire, kind.Word);
        return;
    }
    // The cache's lock is not held here: listeners may read sensors from inside the call.
    m_Listeners.Notify(CCacheUtils::MakeHandle(kind.MapType, smbiosIndex), state, reading);
}
