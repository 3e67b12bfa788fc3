// Arbitrary bytes as the firmware's SMBIOS table, as the driver delivers it (at most
// SVCP_RAW_SMBIOS_DATA_SIZE bytes): every length byte, string-set and cut-off structure must keep
// the walkers and the description building inside the table and reach no assertion.
#include "Logger.h"
#include "RawSmbios.h"
#include "SMBiosChipData.h"
#include "SMBiosLedData.h"
#include "SMBiosSensorData.h"
#include "ServiceProcessor.h"
#include "SvcpDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The logging facility's Logger, in place of its own, which this program therefore does not link:
// the library's Log and LogQuick run as shipped and format every line, at every level (a traced
// run), so that a format that does not match its arguments, or a %s of a string that is not
// terminated, is still found. Write then reads the line to its end and drops it. What the
// facility does with a line after that (its lock, the record, its time stamp, the handler)
// depends on no input here, and took a fifth of every execution (see README.md). Should anything
// come to need the facility's own Logger, the link fails on these definitions.
std::atomic<int> Logger::s_Level{LOG_TRACE};

_LOG_LEVEL Logger::CreateHandler()
{
    return LOG_TRACE;
}

void Logger::Write(_LOG_LEVEL, const char* text, std::size_t length)
{
    // One call that the address sanitizer checks over all length bytes; a loop here would be
    // instrumented for coverage at every byte.
    static volatile bool s_HasNul;
    s_HasNul = std::memchr(text, 0, length) != nullptr;
}

namespace
{
// Start-up's discovery: the three walkers as the service processor runs them, each record turned
// into its description in a fresh cache. Returns a sum over what the records hold, so that every
// copied string is read.
std::size_t DiscoverSmbios(const uint8_t* data, std::size_t size)
{
    CRawSmbios raw;
    // The copy is of exactly the input's size, as the driver's table is copied out.
    if (size > 0)
        raw.SetRawData(const_cast<unsigned char*>(data), size);
    std::size_t touched = 0;
    CServiceProcessor processor;
    CSMBiosChipData chip;
    chip.Initialise(raw);
    touched += chip.m_Type00.Vendor.size() + chip.m_Type00.BiosVersion.size() + chip.m_Type00.BiosReleaseDate.size();
    for (const auto& device : chip.m_vDevices)
        touched += device->Description.size();

    const uint16_t chipHandle = chip.m_vDevices.empty() ? 0 : chip.m_vDevices.front()->Handle;
    CSMBiosSensorData sensors(chipHandle);
    sensors.Initialise(raw);
    for (CSMBios_Sensor* sensor : sensors.m_vChipSensors)
    {
        touched += sensor->Description.size() + sensor->UpperCritical;
        CSensorInformation information;
        processor.StoreSensorInformation(information, sensor);
    }

    CSMBiosLedData leds;
    leds.Initialise(raw);
    for (const auto& led : leds.m_vLeds)
    {
        touched += led->Description.size() + led->BitMap;
        CLedInformation information;
        processor.StoreLedInformation(information, led.get());
    }
    CSensorHandleList handles;
    processor.EnumerateSensorHandles(handles);
    return touched + handles.size();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The driver never delivers more (only a -max_len above the largest seed's makes such inputs).
    if (size > SVCP_RAW_SMBIOS_DATA_SIZE)
        return 0;
    volatile std::size_t touched = DiscoverSmbios(data, size);
    (void)touched;
    return 0;
}
