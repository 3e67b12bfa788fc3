// Arbitrary reply packets from the service processor: any Response.BufferLength, any
// AlertReceived, any bytes. Validation, the four read decoders and alert processing must stay
// inside the reply buffer and reach no assertion for whatever the driver hands back.
#include "DataCache.h"
#include "IOUnit.h"
#include "LogHandler.h"
#include "Logger.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
class SilentLog : public LogHandler
{
public:
    void Log(LogRecord&) override {}
    _LOG_LEVEL GetLevel() override { return LOG_TRACE; } // format every line, as a traced run would
};

class NullListener : public ISensorStateListener
{
public:
    void SensorStateChanged(unsigned long, std::string& state, unsigned long) override { m_Length += state.size(); }
    std::size_t m_Length = 0;
};

// A terminal with more temperatures than an alert map has bits, so indexes past 16 are reached.
// Built once: nothing in it depends on the input, and building it (26 records, each logged)
// would cost more than the input's own work.
class Terminal
{
public:
    Terminal() : m_Unit(&m_Cache)
    {
        CSensorInformation info;
        for (unsigned short index = 0; index < 3; ++index)
        {
            m_Cache.AddVoltage(info, index);
            m_Cache.AddFan(info, index);
        }
        for (unsigned short index = 0; index < 20; ++index)
            m_Cache.AddTemperature(info, index);
        for (unsigned short bitMap : {1, 2, 4, 8})
        {
            CLedInformation led;
            led.BitMap = bitMap;
            m_Cache.AddLed(led, bitMap);
        }
        m_Cache.m_bLocked = true;
        m_Unit.RegisterSensorStateListener(&m_Listener);
    }

    // Of what one input leaves behind, only the alert maps decide where the next one goes;
    // readings, states and read times are stored but never compared. Clearing the maps makes
    // every input start from the same terminal.
    CIOUnit& Fresh()
    {
        m_Cache.SetVoltageAlertMap(0);
        m_Cache.SetFanAlertMap(0);
        m_Cache.SetTemperatureAlertMap(0);
        return m_Unit;
    }

private:
    CDataCache m_Cache; // declared first: the unit keeps its address
    CIOUnit m_Unit;
    NullListener m_Listener;
};
}

// Input: Response.BufferLength, AlertReceived (non-zero when the byte is), then the reply bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SilentLog silent;
    static LogHandler* const previous = Logger::SetHandlerForTesting(&silent);
    (void)previous;
    if (size < 2)
        return 0;

    _SVCP_PACKET packet;
    std::memset(&packet, 0, sizeof packet);
    packet.Response.BufferLength = data[0];
    packet.AlertReceived = data[1];
    std::memcpy(packet.Response.Buffer, data + 2, std::min(size - 2, sizeof packet.Response.Buffer));

    static Terminal terminal;
    CIOUnit& unit = terminal.Fresh();

    const bool valid = CIOUnit::IsValidResponsePacket(&packet);
    const int length = packet.Response.BufferLength;
    if (length < 3 || length > 63)
    {
        if (valid)
            __builtin_trap(); // a length outside the frame limits must be refused
        return 0;
    }
    if (valid && packet.AlertReceived != 0 && length < 5)
        __builtin_trap(); // an alert reply holds at least the type and the alert map

    // The decoders and alert processing ask only for a length of 3 to 63; count and checksum
    // may be anything.
    unit.UpdateVoltages(&packet);
    unit.UpdateFans(&packet);
    unit.UpdateTemperatures(&packet);
    unit.UpdateLeds(&packet);
    // Twice, so the second reply meets the alert maps that the first one stored.
    unit.ProcessAlerts(&packet);
    unit.ProcessAlerts(&packet);
    return 0;
}
