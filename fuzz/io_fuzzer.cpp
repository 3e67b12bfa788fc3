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
void Describe(CDataCache& cache)
{
    CSensorInformation info;
    for (unsigned short index = 0; index < 3; ++index)
    {
        cache.AddVoltage(info, index);
        cache.AddFan(info, index);
    }
    for (unsigned short index = 0; index < 20; ++index)
        cache.AddTemperature(info, index);
    for (unsigned short bitMap : {1, 2, 4, 8})
    {
        CLedInformation led;
        led.BitMap = bitMap;
        cache.AddLed(led, bitMap);
    }
    cache.m_bLocked = true;
}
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

    CDataCache cache;
    Describe(cache);
    CIOUnit unit(&cache);
    NullListener listener;
    unit.RegisterSensorStateListener(&listener);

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
    unit.UnregisterSensorStateListener(&listener);
    return 0;
}
