#ifndef QEL_FUZZ_SMBIOSDISCOVERY_H
#define QEL_FUZZ_SMBIOSDISCOVERY_H

// Start-up's SMBIOS discovery over arbitrary bytes: the three walkers as the service processor
// runs them. Shared by the fuzzer and by the test that replays the inputs it found.

#include "RawSmbios.h"
#include "SMBiosChipData.h"
#include "SMBiosLedData.h"
#include "SMBiosSensorData.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Returns a sum over everything the records hold, so that every copied string is read.
inline std::size_t DiscoverSmbios(const uint8_t* data, std::size_t size)
{
    CRawSmbios raw;
    if (size > 0)
    {
        std::vector<unsigned char> table(data, data + size);
        raw.SetRawData(table.data(), table.size());
    }
    std::size_t touched = 0;
    CSMBiosChipData chip;
    chip.Initialise(raw);
    touched += chip.m_Type00.Vendor.size() + chip.m_Type00.BiosVersion.size() + chip.m_Type00.BiosReleaseDate.size();
    for (const auto& device : chip.m_vDevices)
        touched += device->Description.size();

    const uint16_t chipHandle = chip.m_vDevices.empty() ? 0 : chip.m_vDevices.front()->Handle;
    CSMBiosSensorData sensors(chipHandle);
    sensors.Initialise(raw);
    for (const CSMBios_Sensor* sensor : sensors.m_vChipSensors)
        touched += sensor->Description.size() + sensor->UpperCritical;

    CSMBiosLedData leds;
    leds.Initialise(raw);
    for (const auto& led : leds.m_vLeds)
        touched += led->Description.size() + led->BitMap;
    return touched;
}

#endif
