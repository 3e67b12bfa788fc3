/*
 * Damages a small complete table and checks that the walk stays inside it. Terminal builds the
 * table, Walk runs the chip, sensor and LED walkers over a copy and returns the positions a
 * RecordingWalker visited. The tests then cut the table at each byte, try each length byte value
 * and a missing terminator in each structure, and check those positions. The last test looks at
 * the decoded record of a structure of which only the header is left.
 */
#include "SmbiosFixture.h"
#include "support/LogCapture.h"

#include "SMBiosChipData.h"
#include "SMBiosLedData.h"
#include "SMBiosSensorData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace smbiosfixture;

namespace
{
// A small terminal: every structure type the walkers decode, with strings and without.
SmbiosBuilder Terminal(uint16_t& chipHandle)
{
    // The builder numbers the structures itself from 0: BIOS 0, device 1, voltage 2, fan 3,
    // temperature 4, thresholds 5, components 6 to 8, LED 9 and end 10. The loop over handles
    // below relies on this range, so a structure added here must be counted there too.
    SmbiosBuilder builder = WithBios();
    ManagementDevice device;
    device.description = "Orvex ZEB Service Processor";
    chipHandle = builder.AddManagementDevice(device);
    VoltageProbe volts;
    volts.description = "+5V";
    const uint16_t voltsHandle = builder.AddVoltageProbe(volts);
    CoolingDevice fan;
    fan.description = "fan";
    const uint16_t fanHandle = builder.AddCoolingDevice(fan);
    TemperatureProbe temperature;
    const uint16_t temperatureHandle = builder.AddTemperatureProbe(temperature);
    const uint16_t thresholds = builder.AddThresholds({});
    for (uint16_t sensor : {voltsHandle, fanHandle, temperatureHandle})
    {
        ManagementDeviceComponent component;
        component.description = "component";
        component.managementDeviceHandle = chipHandle;
        component.componentHandle = sensor;
        component.thresholdHandle = thresholds;
        builder.AddComponent(component);
    }
    OemLed led;
    led.description = "Power";
    led.bitMap = 1;
    builder.AddLed(led);
    builder.AddEnd();
    return builder;
}

std::vector<std::pair<std::size_t, uint8_t>> Walk(const std::vector<uint8_t>& table, uint16_t chipHandle)
{
    CRawSmbios raw;
    Load(raw, table);
    // The real walkers go over the same bytes; the sanitizers judge their reads.
    CSMBiosChipData chip;
    // The results of the three walkers are ignored, because on a damaged table they may rightly
    // fail to find their structures.
    chip.Initialise(raw);
    CSMBiosSensorData sensors(chipHandle);
    sensors.Initialise(raw);
    CSMBiosLedData leds;
    leds.Initialise(raw);
    RecordingWalker walker;
    walker.Initialise(raw);
    return walker.m_Visited;
}

TEST(SmbiosMalformed, TruncationAtAnyByteWalksAPrefixOfTheWholeTable)
{
    uint16_t chip = 0;
    const SmbiosBuilder builder = Terminal(chip);
    const std::vector<uint8_t> table = builder.Build();
    const auto whole = [&] {
        LogCapture quiet;
        return Walk(table, chip);
    }();
    // Eleven structures are in the table, but the first is decoded as BIOS information and not
    // handed over, which leaves ten.
    ASSERT_EQ(whole.size(), 10u);

    for (std::size_t size = 1; size <= table.size(); ++size)
    {
        LogCapture quiet;
        const auto visited = Walk(builder.BuildTruncated(size), chip);
        // This has to stop the test before std::equal runs, which would otherwise read past the
        // end of whole.
        ASSERT_LE(visited.size(), whole.size()) << "cut at " << size;
        EXPECT_TRUE(std::equal(visited.begin(), visited.end(), whole.begin())) << "cut at " << size;
    }
}

TEST(SmbiosMalformed, AnyLengthByteOrMissingTerminatorKeepsTheWalkInsideTheTable)
{
    uint16_t chip = 0;
    const SmbiosBuilder terminal = Terminal(chip);
    for (uint16_t handle = 0; handle <= 10; ++handle)
    {
        // A length byte holds 0 to 255, so 256 is free to stand for the missing terminator.
        for (int length = 0; length <= 256; ++length)
        {
            LogCapture quiet;
            // Starts from an undamaged copy each time, so exactly one structure is damaged in each
            // table.
            SmbiosBuilder builder = terminal;
            if (length == 256)
                builder.Unterminated(handle);
            else
                builder.SetLengthByte(handle, static_cast<uint8_t>(length));
            const std::vector<uint8_t> table = builder.Build();
            const auto visited = Walk(table, chip);
            for (std::size_t i = 0; i < visited.size(); ++i)
            {
                // Each visited structure must have its four header bytes inside the table.
                ASSERT_LE(visited[i].first + 4, table.size()) << "structure " << handle << ", length " << length;
                if (i > 0)
                {
                    // Offsets must grow strictly, or the walk could go round in circles. They are
                    // not compared with the undamaged walk, since a false length can move the
                    // place where the next structure is found.
                    ASSERT_GT(visited[i].first, visited[i - 1].first) << "structure " << handle << ", length " << length;
                }
            }
        }
    }
}

TEST(SmbiosMalformed, StructureCutAfterItsHeaderReadsItsFieldsAsZero)
{
    SmbiosBuilder builder = WithBios();
    const uint16_t chip = builder.AddManagementDevice({});
    ManagementDeviceComponent component;
    component.managementDeviceHandle = chip;
    component.componentHandle = 0x0050;
    builder.AddComponent(component);
    VoltageProbe cut;
    cut.handle = 0x0050;
    cut.maximumValue = 0x1234;
    builder.AddVoltageProbe(cut);
    CRawSmbios raw;
    // Keeps the four header bytes of the probe, so its type, length and handle are intact while
    // its fields are gone.
    Load(raw, builder.BuildTruncated(builder.OffsetOf(0x0050) + 4));
    LogCapture log;

    CSMBiosSensorData sensors(chip);
    ASSERT_TRUE(sensors.Initialise(raw));

    // The component finds its sensor by handle, which is in the header, so the probe is attached
    // even without its fields.
    ASSERT_EQ(sensors.m_vChipSensors.size(), 1u);
    const auto& record = static_cast<const CSMBios_TYPE26&>(*sensors.m_vChipSensors[0]);
    EXPECT_EQ(record.Length, 22);
    EXPECT_EQ(record.MaximumValue, 0);
    EXPECT_EQ(record.OemDefined, 0u);
    // The length byte still says 22, so this field counts as present and is read, which gives 0
    // here and not the 0x8000 of a structure too short to carry it.
    EXPECT_EQ(record.NominalValue, 0);
    // No threshold structure is in the table, so this keeps 0x8000. It is not a failed read, which
    // would give 0.
    EXPECT_EQ(record.UpperCritical, 0x8000);
    char offset[32];
    // The maximum value is the first field of more than one byte: it follows the header, the
    // string number and the location byte, at 4 + 1 + 1 = 6.
    std::snprintf(offset, sizeof offset, "at offset 0x%04zx", builder.OffsetOf(0x0050) + 6);
    EXPECT_TRUE(log.Contains(LOG_ERROR, offset));
}
}  // namespace
