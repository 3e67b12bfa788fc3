// Arbitrary bytes as the firmware's SMBIOS table: every length byte, string-set and cut-off
// structure must keep the walkers and the description building inside the table and reach no
// assertion.
#include "LogHandler.h"
#include "Logger.h"
#include "RawSmbios.h"
#include "SMBiosChipData.h"
#include "SMBiosLedData.h"
#include "SMBiosSensorData.h"
#include "ServiceProcessor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
class SilentLog : public LogHandler
{
public:
    void Log(LogRecord&) override {}
    _LOG_LEVEL GetLevel() override { return LOG_TRACE; }  // format every line, as a traced run would
};

// Start-up's discovery: the three walkers as the service processor runs them, each record turned
// into its description in a fresh cache. Returns a sum over what the records hold, so that every
// copied string is read.
std::size_t DiscoverSmbios(const uint8_t* data, std::size_t size)
{
    CRawSmbios raw;
    if (size > 0)
    {
        std::vector<unsigned char> table(data, data + size);
        raw.SetRawData(table.data(), table.size());
    }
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
    static SilentLog log;
    static LogHandler* const previous = Logger::SetHandlerForTesting(&log);
    (void)previous;
    volatile std::size_t touched = DiscoverSmbios(data, size);
    (void)touched;
    return 0;
}
