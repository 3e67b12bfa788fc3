#ifndef QEL_IOUNIT_H
#define QEL_IOUNIT_H

#include "PollingThread.h"
#include "SensorStateListenerList.h"
#include "SvcpDriver.h"

#include <qelservice/Service.h>

#include <mutex>
#include <string>

class CDataCache;
class CRawSmbios;

// The device I/O unit: owns the driver descriptor, exchanges request/reply frames with the
// service processor, decodes replies into the cache, turns alert replies into state changes for
// the listeners, and owns the polling thread that fetches those alerts.
//
// A frame is: count N (offset of the checksum byte), type, data, checksum (two's complement of
// the sum of bytes 1 to N-1). Replies come from outside: nothing in a reply reaches an
// assertion, and every decoder reads only inside Response.Buffer.
class CIOUnit
{
public:
    explicit CIOUnit(CDataCache* pCache);
    virtual ~CIOUnit();
    CIOUnit(const CIOUnit&) = delete;
    CIOUnit& operator=(const CIOUnit&) = delete;

    // Start-up, in this order: Initialise, GetRawSmbios, InitServiceProcessor, StartPolling.
    SERVICE_CODE Initialise();
    bool GetRawSmbios(CRawSmbios& raw);
    bool InitServiceProcessor(unsigned long portBase);
    void StartPolling();

    // Served from the cache, after one exchange for the whole kind when the kind is due.
    SERVICE_CODE ReadSensor(unsigned long handle, CSensorReading& reading);
    SERVICE_CODE ReadLed(unsigned long handle, CLedReading& reading);

    void RegisterSensorStateListener(ISensorStateListener* pListener);
    void UnregisterSensorStateListener(ISensorStateListener* pListener);

    // One alert exchange; run by the polling thread.
    void PollAlerts();

    static unsigned short MakeShort(unsigned char high, unsigned char low);

    // The steps below are internal to the library; they are public so that frames built in place
    // can be put through them.
    bool InitialiseIoDevice();
    void CloseIoDevice();
    int GetFileDesc() const { return m_FileDesc; }

    static bool IsValidResponsePacket(const _SVCP_PACKET* Packet);

    void ReadVoltages();
    void ReadFans();
    void ReadTemperatures();
    void ReadLeds();

    void UpdateVoltages(const _SVCP_PACKET* Packet);
    void UpdateFans(const _SVCP_PACKET* Packet);
    void UpdateTemperatures(const _SVCP_PACKET* Packet);
    void UpdateLeds(const _SVCP_PACKET* Packet);

    void ProcessAlerts(const _SVCP_PACKET* Packet);
    void ProcessVoltageAlerts(const _SVCP_PACKET* Packet);
    void ProcessFanAlerts(const _SVCP_PACKET* Packet);
    void ProcessTemperatureAlerts(const _SVCP_PACKET* Packet);

    void FireVoltageStateChange(unsigned short smbiosIndex, const std::string& state, unsigned long reading);
    void FireFanStateChange(unsigned short smbiosIndex, const std::string& state, unsigned long reading);
    void FireTemperatureStateChange(unsigned short smbiosIndex, const std::string& state, unsigned long reading);

    enum StateChange : unsigned short
    {
        StateChange_Unchanged = 0,
        StateChange_Asserted = 1,
        StateChange_Deasserted = 0xFFFF
    };

    static constexpr unsigned char TypeAlertPoll = 0xA1;
    static constexpr unsigned char TypeFans = 0xA2;
    static constexpr unsigned char TypeTemperatures = 0xA4;
    static constexpr unsigned char TypeVoltages = 0xA6;
    static constexpr unsigned char TypeLeds = 0xED;

private:
    struct SensorKind; // what tells voltages, fans and temperatures apart; see IOUnit.cpp
    static const SensorKind s_Voltages;
    static const SensorKind s_Fans;
    static const SensorKind s_Temperatures;
    static const SensorKind* KindOfMapType(unsigned long mapType); // null for LEDs and none

    // Fills the packet with the request of that type and exchanges it; true when the driver
    // answered (the reply is not validated yet).
    bool Exchange(unsigned char type, bool alertPoll, _SVCP_PACKET& packet);
    void ReadKind(const SensorKind& kind);
    void UpdateKind(const SensorKind& kind, const _SVCP_PACKET* Packet);
    void ProcessKindAlerts(const SensorKind& kind, const _SVCP_PACKET* Packet);
    void FireStateChange(const SensorKind& kind, unsigned short smbiosIndex, const std::string& state,
                         unsigned long reading);

    const std::string m_OkState;
    const std::string m_CriticalState;
    // Written by the owning thread during start-up and destruction only. The polling thread reads
    // m_FileDesc and m_PortBase, which are set before it starts and changed only after it ended.
    int m_FileDesc;
    bool m_bDriverInit;
    bool m_bSvcProcInit;
    unsigned long m_PortBase;
    CDataCache* const m_pCache; // not owned; locks itself around every operation
    // One exchange at a time on the descriptor: the service processor answers one request at a
    // time, and callers' reads meet the polling thread's alert polls here.
    std::mutex m_ExchangeMutex;
    CPollingThread m_PollingThread;
    CSensorStateListenerList m_Listeners; // has its own lock
};

#endif
