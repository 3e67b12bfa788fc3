// Writes the seed tables of the SMBIOS fuzzer into the directory given as the argument.
#include "SmbiosBuilder.h"
#include "SvcpDriver.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace qel::smbios;

namespace
{
// chipHandle, when given, receives the service processor's handle.
SmbiosBuilder Terminal(uint16_t* chipHandle = nullptr)
{
    SmbiosBuilder builder;
    BiosInformation bios;
    bios.vendor = "Orvex";
    bios.version = "8D0104";
    bios.releaseDate = "03/14/2011";
    builder.AddBiosInformation(bios);
    ManagementDevice device;
    device.description = "Orvex ZEB Service Processor";
    device.addressType = 0x03;
    device.address = 0x2B0;
    const uint16_t chip = builder.AddManagementDevice(device);
    if (chipHandle != nullptr)
        *chipHandle = chip;
    ThresholdData limits;
    limits.lowerCritical = 4500;
    limits.upperCritical = 5500;
    const uint16_t thresholds = builder.AddThresholds(limits);
    VoltageProbe volts;
    volts.description = "+5V";
    volts.oemDefined = 1;
    CoolingDevice fan;
    fan.oemDefined = 2;
    TemperatureProbe temperature;
    temperature.description = "CPU";
    temperature.length = 20;
    const uint16_t sensors[] = {builder.AddVoltageProbe(volts), builder.AddCoolingDevice(fan),
                                builder.AddTemperatureProbe(temperature)};
    for (uint16_t sensor : sensors)
    {
        ManagementDeviceComponent component;
        component.description = "component " + std::to_string(sensor);
        component.managementDeviceHandle = chip;
        component.componentHandle = sensor;
        component.thresholdHandle = sensor == sensors[1] ? kNoHandle : thresholds;
        builder.AddComponent(component);
    }
    for (uint16_t mask : {0x0001, 0x0002})
    {
        OemLed led;
        led.bitMap = mask;
        led.description = "LED " + std::to_string(mask);
        builder.AddLed(led);
    }
    return builder;
}

// The terminal with further sensors and LEDs, padded with an inactive structure (type 126) to
// exactly the driver's largest table: libFuzzer's inputs may grow as large as the largest seed,
// so this one lets it try tables of every size the driver can deliver.
std::vector<uint8_t> FullTerminal()
{
    const std::size_t EndSize = 6;      // type 127: header and an empty string-set
    const std::size_t PaddingSize = 6;  // type 126 with one string: header, the string's NUL, the set's
    uint16_t chip = 0;
    SmbiosBuilder full = Terminal(&chip);
    for (uint16_t index = 3;; ++index)
    {
        SmbiosBuilder next = full;
        VoltageProbe volts;
        volts.description = "Rail " + std::to_string(index);
        volts.oemDefined = index;
        ManagementDeviceComponent component;
        component.description = "component " + std::to_string(index);
        component.managementDeviceHandle = chip;
        component.componentHandle = next.AddVoltageProbe(volts);
        next.AddComponent(component);
        OemLed led;
        led.bitMap = static_cast<uint16_t>(1u << (index % 16));
        led.description = "LED " + std::to_string(index);
        next.AddLed(led);
        if (next.Build().size() + PaddingSize + 1 + EndSize > SVCP_RAW_SMBIOS_DATA_SIZE)
            break;
        full = next;
    }
    const std::size_t padding = SVCP_RAW_SMBIOS_DATA_SIZE - full.Build().size() - EndSize - PaddingSize;
    full.Raw(126, {}, {std::string(padding, 'x')});
    full.AddEnd();
    return full.Build();
}

bool Write(const std::string& path, const std::vector<uint8_t>& table)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(table.data(), 1, table.size(), file) == table.size();
    return std::fclose(file) == 0 && written;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    SmbiosBuilder noEnd = Terminal();
    SmbiosBuilder complete = Terminal();
    complete.AddEnd();
    const std::vector<uint8_t> whole = complete.Build();
    const bool ok = Write(dir + "/terminal", whole) && Write(dir + "/terminal-no-end", noEnd.Build()) &&
                    Write(dir + "/terminal-cut", complete.BuildTruncated(whole.size() / 2)) &&
                    Write(dir + "/terminal-full", FullTerminal());
    return ok ? 0 : 1;
}
