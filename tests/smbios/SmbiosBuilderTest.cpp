/*
 * Compares the bytes SmbiosBuilder produces with tables written by hand. The first test adds six
 * kinds of structure and an end structure, then checks the whole table at once, so a wrong size or
 * byte order in one structure also shifts those after it. The second damages structures already
 * added, which the builder finds again by the handle its Add calls return or that the caller
 * chose. Build gives the finished bytes, and OffsetOf turns a handle into a position in them.
 */
#include "SmbiosBuilder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qel::smbios;

namespace
{
using Bytes = std::vector<uint8_t>;

// The builder is what every discovery test trusts, so its layout is checked here against
// structures written out byte by byte.
TEST(SmbiosBuilder, LaysStructuresOutAsFirmwareDoes)
{
    SmbiosBuilder builder;
    VoltageProbe volts;
    // Most values here have two different bytes, so a swapped byte order would show: 0x0102 must
    // come out as 02 01.
    volts.handle = 0x0102;
    volts.description = "+5V";
    volts.locationAndStatus = 0x67;
    volts.maximumValue = 0x1388;
    volts.minimumValue = 0x0FA0;
    volts.resolution = 0x0005;
    volts.tolerance = 0x0032;
    volts.accuracy = 0x0064;
    volts.oemDefined = 0x11223344;
    volts.nominalValue = 0x1386;
    builder.AddVoltageProbe(volts);
    CoolingDevice fan;
    fan.handle = 0x0103;
    fan.temperatureProbeHandle = 0x0104;
    fan.deviceTypeAndStatus = 0x63;
    fan.coolingUnitGroup = 0x01;
    fan.oemDefined = 0x00000002;
    fan.nominalSpeed = 0x0BB8;
    fan.description = "Fan";
    builder.AddCoolingDevice(fan);
    ManagementDevice device;
    device.handle = 0x0010;
    device.description = "SP";
    device.deviceType = 0x03;
    device.address = 0x000002B0;
    device.addressType = 0x03;
    builder.AddManagementDevice(device);
    ManagementDeviceComponent component;
    component.handle = 0x0105;
    component.managementDeviceHandle = 0x0010;
    component.componentHandle = 0x0102;
    component.thresholdHandle = 0x0106;
    builder.AddComponent(component);
    ThresholdData thresholds;
    thresholds.handle = 0x0106;
    thresholds.lowerNonCritical = 0x0001;
    thresholds.upperNonCritical = 0x0002;
    thresholds.lowerCritical = 0x0003;
    thresholds.upperCritical = 0x0004;
    thresholds.lowerNonRecoverable = 0x0005;
    thresholds.upperNonRecoverable = 0x0006;
    builder.AddThresholds(thresholds);
    OemLed led;
    led.handle = 0x0107;
    led.bitMap = 0x0040;
    led.description = "Power";
    builder.AddLed(led);
    // Handles set by the caller do not advance the builder's own numbering, so after six explicit
    // handles the end structure still gets 0.
    const uint16_t end = builder.AddEnd();

    const Bytes expected{
        // type 26, voltage probe
        0x1A, 0x16, 0x02, 0x01, 0x01, 0x67, 0x88, 0x13, 0xA0, 0x0F, 0x05, 0x00, 0x32, 0x00, 0x64, 0x00,
        0x44, 0x33, 0x22, 0x11, 0x86, 0x13, '+', '5', 'V', 0x00, 0x00,
        // type 27, cooling device
        0x1B, 0x0F, 0x03, 0x01, 0x04, 0x01, 0x63, 0x01, 0x02, 0x00, 0x00, 0x00, 0xB8, 0x0B, 0x01,
        'F', 'a', 'n', 0x00, 0x00,
        // type 34, management device
        0x22, 0x0B, 0x10, 0x00, 0x01, 0x03, 0xB0, 0x02, 0x00, 0x00, 0x03, 'S', 'P', 0x00, 0x00,
        // type 35, component without description
        0x23, 0x0B, 0x05, 0x01, 0x00, 0x10, 0x00, 0x02, 0x01, 0x06, 0x01, 0x00, 0x00,
        // type 36, thresholds
        0x24, 0x10, 0x06, 0x01, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00,
        0x00, 0x00,
        // type 128, LED
        0x80, 0x07, 0x07, 0x01, 0x40, 0x00, 0x01, 'P', 'o', 'w', 'e', 'r', 0x00, 0x00,
        // type 127, end of table
        0x7F, 0x04, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(builder.Build(), expected);
    EXPECT_EQ(end, 0x0000);
    // The end structure is a four-byte header and the two NULs of an empty string-set, so it
    // starts six bytes before the end.
    EXPECT_EQ(builder.OffsetOf(end), expected.size() - 6);
}

TEST(SmbiosBuilder, MakesMalformedTables)
{
    SmbiosBuilder builder;
    BiosInformation bios;
    // Eight bytes hold the header, two string numbers and the starting segment, 0xF000 by default.
    // No vendor is set, so its number is 0 and the version becomes string 1.
    bios.length = 8;  // cut before the release date
    bios.version = "V";
    const uint16_t first = builder.AddBiosInformation(bios);
    const uint16_t raw = builder.Raw(0xC0, {0xAA}, {"x"}, 0x0042);
    // Changes the stored byte and nothing else: the structure still takes 11 bytes, and the raw
    // one still follows it directly.
    builder.SetLengthByte(first, 0x30);
    // Drops the last NUL of the string-set. The one that ends "x" stays, so 0xEE follows it
    // directly.
    builder.Unterminated(raw);
    builder.AppendBytes({0xEE});

    const Bytes expected{0x00, 0x30, 0x00, 0x00, 0x00, 0x01, 0x00, 0xF0, 'V', 0x00, 0x00,
                         0xC0, 0x05, 0x42, 0x00, 0xAA, 'x', 0x00, 0xEE};
    EXPECT_EQ(builder.Build(), expected);
    EXPECT_EQ(builder.BuildTruncated(3), (Bytes{0x00, 0x30, 0x00}));
    // A cut beyond the end of the table gives the whole table, without padding.
    EXPECT_EQ(builder.BuildTruncated(100), expected);
}
}  // namespace
