/*
 * Runs the chip and LED walkers over well-formed tables and checks the records, their order and
 * the log lines. Each test builds a table, loads it into a CRawSmbios and passes that to
 * Initialise, which fills a vector with the structures of the walker's type and skips the others.
 * Initialise returns false and leaves m_bInit false when it finds none, and a repeated call after
 * success keeps the existing records. CRawSmbios, which supplies the bytes to both walkers, is
 * tested first.
 */
#include "SmbiosFixture.h"
#include "support/LogCapture.h"

#include "SMBiosChipData.h"
#include "SMBiosLedData.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace smbiosfixture;

namespace
{
// Writing to the source array after SetRawData must not change the stored bytes. The second call
// replaces the first table, so the length goes from 3 to 2 instead of growing to 5.
TEST(RawSmbios, KeepsItsOwnCopyAndReplacesIt)
{
    unsigned char first[] = {1, 2, 3};
    unsigned char second[] = {9, 8};
    CRawSmbios raw;
    raw.SetRawData(first, sizeof first);
    first[0] = 7;
    ASSERT_EQ(raw.m_Length, 3u);
    EXPECT_EQ(raw.m_Bytes[0], 1);

    raw.SetRawData(second, sizeof second);
    ASSERT_EQ(raw.m_Length, 2u);
    EXPECT_EQ(std::memcmp(raw.m_Bytes.get(), second, 2), 0);

    raw.Clear();
    EXPECT_EQ(raw.m_Bytes, nullptr);
    EXPECT_EQ(raw.m_Length, 0u);
}

TEST(ChipDiscovery, ListsEveryManagementDeviceInTableOrder)
{
    SmbiosBuilder builder = WithBios();
    ManagementDevice other;
    other.description = "Board monitor";
    other.deviceType = 0x03;
    other.address = 0x0290;
    other.addressType = 0x03;
    other.handle = 0x0030;
    builder.AddManagementDevice(other);
    // A structure of another type between the two devices shows that the walker steps over it and
    // goes on.
    builder.AddVoltageProbe({});
    ManagementDevice sp;
    sp.description = "Orvex ZEB Service Processor";
    sp.deviceType = 0x01;
    sp.address = 0x12345678;
    sp.addressType = 0x05;
    sp.handle = 0x0020;
    builder.AddManagementDevice(sp);
    // SMBIOS puts the strings at the length byte's distance from the start, which now falls among
    // the fields. The description of this device is therefore not compared below.
    builder.SetLengthByte(0x0020, 4);  // the fields are read at their offsets whatever it says
    builder.AddEnd();
    CRawSmbios raw;
    Load(raw, builder.Build());
    LogCapture log;

    CSMBiosChipData chip;
    ASSERT_TRUE(chip.Initialise(raw));

    // Handle 0x0030 stands before 0x0020 in the table, so this order shows that records are not
    // sorted by handle.
    ASSERT_EQ(chip.m_vDevices.size(), 2u);
    const CSMBios_TYPE34& first = *chip.m_vDevices[0];
    EXPECT_EQ(first.Description, "Board monitor");
    EXPECT_EQ(first.Handle, 0x0030);
    EXPECT_EQ(first.DeviceType, 0x03);
    EXPECT_EQ(first.Address, 0x0290u);
    EXPECT_EQ(first.AddressType, 0x03);
    const CSMBios_TYPE34& second = *chip.m_vDevices[1];
    EXPECT_EQ(second.Handle, 0x0020);
    EXPECT_EQ(second.Length, 4);
    EXPECT_EQ(second.DeviceType, 0x01);
    EXPECT_EQ(second.Address, 0x12345678u);
    EXPECT_EQ(second.AddressType, 0x05);
    EXPECT_EQ(chip.m_Type00.BiosVersion, "8D0104");
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CSMBiosChipData::Initialise - Initialised Ok - #device(s)=2"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "  Address:     0x00000290"));

    // A second call succeeds without walking the table into the vector again, so there are still
    // two records and not four.
    log.Clear();
    EXPECT_TRUE(chip.Initialise(raw));
    EXPECT_EQ(chip.m_vDevices.size(), 2u);
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CSMBiosChipData::Initialise - Already initialised"));
}

TEST(ChipDiscovery, FailsWithoutManagementDevice)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> table;
        const char* line;
    };
    SmbiosBuilder firstOnly;  // a type 34 placed first is read as the BIOS information
    firstOnly.AddManagementDevice({});
    firstOnly.AddEnd();
    SmbiosBuilder none = WithBios();
    none.AddVoltageProbe({});
    none.AddEnd();
    const Case cases[] = {
        {"first structure", firstOnly.Build(), nullptr},
        {"no type 34", none.Build(), nullptr},
        {"empty table", {}, "CSMBiosData::GetNextTable - m_pRawBytes==NULL"},
    };
    // For the empty table Load does not call SetRawData, so the walker meets a null byte pointer.
    // That case logs one more error line besides the one all three cases share.
    for (const Case& c : cases)
    {
        CRawSmbios raw;
        Load(raw, c.table);
        LogCapture log;
        CSMBiosChipData chip;
        EXPECT_FALSE(chip.Initialise(raw)) << c.name;
        EXPECT_FALSE(chip.m_bInit) << c.name;
        EXPECT_TRUE(log.Contains(LOG_ERROR, "CSMBiosChipData::Initialise - No Type 34 devices found")) << c.name;
        if (c.line != nullptr)
        {
            EXPECT_TRUE(log.Contains(LOG_ERROR, c.line)) << c.name;
        }
    }
}

TEST(LedDiscovery, ListsEveryLedRecordInTableOrder)
{
    SmbiosBuilder builder = WithBios();
    for (uint16_t mask : {0x0001, 0x0002, 0x0004})
    {
        OemLed led;
        led.bitMap = mask;
        led.description = "LED " + std::to_string(mask);
        led.length = mask == 0x0004 ? 9 : 7;  // bytes after the string number are not read
        builder.AddLed(led);
        // Puts a device between the LED records, so the walker has to pick its own type out of a
        // mixed table.
        builder.AddManagementDevice({});
    }
    // The body is bit map 0x0040 and string number 0. Number 0 means no string, so the description
    // must be empty although the string-set holds "ignored".
    const uint16_t unnamed = builder.Raw(128, {0x40, 0x00, 0x00}, {"ignored"});
    builder.AddEnd();
    CRawSmbios raw;
    Load(raw, builder.Build());
    LogCapture log;

    CSMBiosLedData leds;
    ASSERT_TRUE(leds.Initialise(raw));

    ASSERT_EQ(leds.m_vLeds.size(), 4u);
    const std::pair<uint16_t, std::string> expected[] = {{1, "LED 1"}, {2, "LED 2"}, {4, "LED 4"}, {0x40, ""}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(leds.m_vLeds[i]->BitMap, expected[i].first) << i;
        EXPECT_EQ(leds.m_vLeds[i]->Description, expected[i].second) << i;
        EXPECT_EQ(leds.m_vLeds[i]->Type, 128) << i;
    }
    EXPECT_EQ(leds.m_vLeds[3]->Handle, unnamed);
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CSMBiosLedData::Initialise - Initialised Ok - #LED(s)=4"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "  BitMap: 0x0004"));

    // As with the chip walker, a repeated call reports success and adds no record to the four.
    log.Clear();
    EXPECT_TRUE(leds.Initialise(raw));
    EXPECT_EQ(leds.m_vLeds.size(), 4u);
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CSMBiosLedData::Initialise - Already initialised"));
}

// The table is well formed and has a device, but a walker that finds no structure of its own type
// still counts as failed.
TEST(LedDiscovery, FailsWithoutLedRecord)
{
    SmbiosBuilder builder = WithBios();
    builder.AddManagementDevice({});
    builder.AddEnd();
    CRawSmbios raw;
    Load(raw, builder.Build());
    LogCapture log;

    CSMBiosLedData leds;
    EXPECT_FALSE(leds.Initialise(raw));
    EXPECT_FALSE(leds.m_bInit);
    EXPECT_TRUE(log.Contains(LOG_ERROR, "CSMBiosLedData::Initialise - No Type 128 devices found"));
}
}  // namespace
