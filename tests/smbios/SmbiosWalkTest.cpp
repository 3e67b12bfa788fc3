/*
 * Checks the walk over the table and the readers it is built on. RecordingWalker stands in for a
 * real walker: it notes the offset and type of each structure it is handed, and its base class
 * decodes the first structure into m_Type00. The walk tests cover the ways it can stop: at the end
 * structure, past the end of the table, in a string-set that is cut off, or with no table at all.
 * The rest cover string lookup by number, the BIOS fields and reads beyond the table.
 */
#include "SmbiosFixture.h"
#include "support/LogCapture.h"

#include "LogFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace smbiosfixture;

namespace
{
using Visits = std::vector<std::pair<std::size_t, uint8_t>>;

// The line contains an address, so it has to be built at run time from the loaded bytes, with the
// same pointer macros as the log.
std::string PastEndLine(const unsigned char* current)
{
    char text[128];
    std::snprintf(text, sizeof text, "CSMBiosData::GetNextTable - Past end of SMBIOS, pCurrent=" QEL_PTRFMT,
                  QEL_PTR(current));
    return text;
}

TEST(SmbiosWalk, HandsOverEveryStructureAfterTheFirstUpToTheEndStructure)
{
    SmbiosBuilder builder = WithBios();
    ManagementDevice device;
    device.description = "Orvex ZEB Service Processor";
    const uint16_t withStrings = builder.AddManagementDevice(device);
    const uint16_t withoutStrings = builder.AddThresholds({});
    const uint16_t end = builder.AddEnd();
    // A complete structure of 11 bytes and its string-set, so that it would be visited if the walk
    // went on.
    builder.Raw(34, {0, 0, 0, 0, 0, 0, 0});  // after the end: never seen
    CRawSmbios raw;
    Load(raw, builder.Build());
    LogCapture log;

    RecordingWalker walker;
    walker.Initialise(raw);

    EXPECT_EQ(walker.m_Visited, (Visits{{builder.OffsetOf(withStrings), 34},
                                        {builder.OffsetOf(withoutStrings), 36},
                                        {builder.OffsetOf(end), 127}}));
    // An empty string-set is two NULs: the next structure starts right after them.
    EXPECT_EQ(builder.OffsetOf(end), builder.OffsetOf(withoutStrings) + 16 + 2);
    // The end structure is handed over like the others, and the walk then stops, so its line
    // appears once.
    EXPECT_EQ(log.Count("CSMBiosData::GetNextTable - End Structure (127) found"), 1u);
    // The first structure is missing from the visits because it was decoded here instead.
    EXPECT_EQ(walker.m_Type00.BiosVersion, "8D0104");
}

TEST(SmbiosWalk, LogsTheHeaderOfEachStructure)
{
    SmbiosBuilder builder = WithBios();
    TemperatureProbe probe;
    probe.handle = 0x0123;
    builder.AddTemperatureProbe(probe);
    CRawSmbios raw;
    Load(raw, builder.Build());
    LogCapture log;

    RecordingWalker walker;
    walker.Initialise(raw);

    // The name before GetStructures is the one RecordingWalker passes to WalkStructures, so the
    // two must match.
    char pTable[64];
    std::snprintf(pTable, sizeof pTable, "RecordingWalker::GetStructures - pTable=0x%" PRIxPTR,
                  QEL_PTR(raw.m_Bytes.get() + builder.OffsetOf(0x0123)));
    const std::vector<std::string> lines = log.Lines();
    auto at = std::find(lines.begin(), lines.end(), pTable);
    ASSERT_NE(at, lines.end());
    // Without five lines from here on, the range at + 1 to at + 5 would run past the end of the
    // vector.
    ASSERT_GE(lines.end() - at, 5);
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 5),
              (std::vector<std::string>{"Header:", "  Type:   0x1c, (28)", "  Length: 0x16", "  Handle: 0x0123"}));
}

// There is no end structure, so the step after the LED lands exactly on the table length. The LED
// has been handed over by then, and the stop is logged as an error.
TEST(SmbiosWalk, TableEndingAfterADoubleNulIsPastTheEnd)
{
    SmbiosBuilder builder = WithBios();
    builder.AddLed({});
    CRawSmbios raw;
    Load(raw, builder.Build());
    LogCapture log;

    RecordingWalker walker;
    walker.Initialise(raw);

    EXPECT_EQ(walker.m_Visited.size(), 1u);
    EXPECT_TRUE(log.Contains(LOG_ERROR, PastEndLine(raw.m_Bytes.get() + raw.m_Length)));
}

TEST(SmbiosWalk, NextStructureWithinTheLastThreeBytesIsPastTheEnd)
{
    SmbiosBuilder builder = WithBios();
    builder.AddLed({});
    // Three bytes look like the start of a voltage probe, but a header needs four, so it must not
    // be handed over.
    builder.AppendBytes({26, 22, 0});
    CRawSmbios raw;
    Load(raw, builder.Build());
    LogCapture log;

    RecordingWalker walker;
    walker.Initialise(raw);

    EXPECT_EQ(walker.m_Visited.size(), 1u);
    EXPECT_TRUE(log.Contains(LOG_ERROR, PastEndLine(raw.m_Bytes.get() + raw.m_Length - 3)));
}

TEST(SmbiosWalk, StringSetCutByTheTableEndsTheWalkSilently)
{
    SmbiosBuilder builder = WithBios();
    OemLed led;
    led.description = "Power";
    const uint16_t handle = builder.AddLed(led);
    builder.AddEnd();
    CRawSmbios raw;
    // Keeps the seven formatted bytes of the LED and "Pow", so no double NUL is left to mark where
    // the next structure begins.
    Load(raw, builder.BuildTruncated(builder.OffsetOf(handle) + 7 + 3));
    LogCapture log;

    RecordingWalker walker;
    walker.Initialise(raw);

    // The structure is handed over before the end of its strings is looked for, so it is visited
    // although they are cut off.
    EXPECT_EQ(walker.m_Visited, (Visits{{builder.OffsetOf(handle), 128}}));
    EXPECT_FALSE(log.Contains("Past end of SMBIOS"));
    EXPECT_FALSE(log.Contains("End Structure"));
}

TEST(SmbiosWalk, FirstStructureIsDecodedAsBiosInformationWhateverItsType)
{
    SmbiosBuilder builder;
    ManagementDevice device;
    device.description = "first";
    device.address = 0x11223344;
    builder.AddManagementDevice(device);
    builder.AddEnd();
    CRawSmbios raw;
    Load(raw, builder.Build());

    RecordingWalker walker;
    walker.Initialise(raw);

    const CSMBios_TYPE00& t = walker.m_Type00;
    EXPECT_EQ(t.Type, 34);
    EXPECT_EQ(t.Vendor, "first");  // string number 1 at offset 4
    // The device address is at offset 6 as 44 33 22 11. Read as BIOS fields, the first two bytes
    // are the starting segment, 0x3344, the third is the release date's string number and the
    // fourth the ROM size, 0x11.
    EXPECT_EQ(t.BiosStartingSegment, 0x3344);
    EXPECT_EQ(t.BiosRomSize, 0x11);
    // The formatted area ends at 11: the characteristics bytes after it are the string-set's.
    EXPECT_EQ(std::string(t.BiosCharacteristics + 1, t.BiosCharacteristics + 6), "first");
    // The characteristics start at offset 10 and "first" takes offsets 11 to 15, so index 6 is
    // offset 16, the NUL after it.
    EXPECT_EQ(t.BiosCharacteristics[6], 0);
    // The device got handle 0 from the builder, so 1 is the end structure.
    EXPECT_EQ(walker.m_Visited, (Visits{{builder.OffsetOf(1), 127}}));
}

// SetRawData is not called, so the byte pointer is still null when the walk begins.
TEST(SmbiosWalk, EmptyTableFindsNothing)
{
    CRawSmbios raw;
    LogCapture log;

    RecordingWalker walker;
    walker.Initialise(raw);

    EXPECT_TRUE(walker.m_Visited.empty());
    EXPECT_TRUE(log.Contains(LOG_ERROR, "CSMBiosData::GetNextTable - m_pRawBytes==NULL"));
}

TEST(SmbiosString, NumbersOutsideTheSetGiveEmptyStrings)
{
    SmbiosBuilder builder = WithBios();
    const uint16_t handle = builder.Raw(200, {1}, {"first", "second"});
    builder.AddEnd();
    CRawSmbios raw;
    Load(raw, builder.Build());
    RecordingWalker walker;
    walker.Initialise(raw);
    unsigned char* stringSet = walker.StringSetOf(raw.m_Bytes.get() + builder.OffsetOf(handle));

    // Numbers start at 1 and 0 means no string. The text begins as "unchanged", so an empty result
    // shows that GetString cleared it and did not just return.
    const std::pair<uint8_t, std::string> cases[] = {{0, ""}, {1, "first"}, {2, "second"}, {3, ""}, {255, ""}};
    for (const auto& [number, expected] : cases)
    {
        std::string text = "unchanged";
        walker.GetString(text, stringSet, number);
        EXPECT_EQ(text, expected) << "string number " << int(number);
    }
    std::string text = "unchanged";
    // This set is well formed and has a string 1, but it lies outside the loaded table, so nothing
    // may be read from it.
    unsigned char elsewhere[] = {'x', 0, 0};
    walker.GetString(text, elsewhere, 1);
    EXPECT_EQ(text, "");
}

TEST(SmbiosString, StringCutByTheTableEndIsEmpty)
{
    SmbiosBuilder builder = WithBios();
    const uint16_t handle = builder.Raw(200, {}, {"first", "second"});
    CRawSmbios raw;
    // Four header bytes, six for "first" with its NUL, and three of "second".
    Load(raw, builder.BuildTruncated(builder.OffsetOf(handle) + 4 + 6 + 3));  // "first\0sec"
    RecordingWalker walker;
    walker.Initialise(raw);
    unsigned char* stringSet = walker.StringSetOf(raw.m_Bytes.get() + builder.OffsetOf(handle));

    std::string first, second;
    walker.GetString(first, stringSet, 1);
    walker.GetString(second, stringSet, 2);
    EXPECT_EQ(first, "first");
    // A string whose NUL is outside the table is dropped whole; "sec" would be wrong.
    EXPECT_EQ(second, "");
}

TEST(SmbiosType00, DecodesEveryFieldAndLogsIt)
{
    SmbiosBuilder builder;
    BiosInformation bios;
    bios.vendor = "Orvex";
    bios.version = "X90210";
    bios.releaseDate = "01/02/2013";
    bios.handle = 0x0042;
    bios.startingSegment = 0xE800;
    bios.romSize = 0x1F;
    // Each byte differs, and the lowest comes first in the table, so the log must list 0x01 to
    // 0x08 in that order.
    bios.characteristics = 0x0807060504030201;
    bios.extensionByte1 = 0x11;
    bios.extensionByte2 = 0x22;
    bios.biosMajorRelease = 2;
    bios.biosMinorRelease = 3;
    bios.firmwareMajorRelease = 4;
    bios.firmwareMinorRelease = 5;
    builder.AddBiosInformation(bios);
    builder.AddEnd();
    CRawSmbios raw;
    Load(raw, builder.Build());
    LogCapture log;

    RecordingWalker walker;
    walker.Initialise(raw);

    const CSMBios_TYPE00& t = walker.m_Type00;
    EXPECT_EQ(t.Length, 24);
    EXPECT_EQ(t.Handle, 0x0042);
    EXPECT_EQ(t.BiosReleaseDateStringNumber, 3);
    // The first line names CSMBiosChipData although a RecordingWalker is running: the text is
    // fixed and does not follow the class.
    const std::vector<std::string> expected{
        "CSMBiosChipData::StoreType00",
        "  BIOS Vendor:            Orvex",
        "  BIOS Version:           X90210",
        "  BIOS Release Date:      01/02/2013",
        "  BIOS Start Seg:         0xe800",
        "  BIOS ROM Size:          0x1f",
        "  BIOS Characteristics:   0x01",
        "                          0x02",
        "                          0x03",
        "                          0x04",
        "                          0x05",
        "                          0x06",
        "                          0x07",
        "                          0x08",
        "  Extension Byte 1:       0x11",
        "  Extension Byte 2:       0x22",
        "  BIOS Major Release:     0x02",
        "  BIOS Minor Release:     0x03",
        "  Firmware Major Release: 0x04",
        "  Firmware Minor Release: 0x05",
    };
    const std::vector<std::string> lines = log.Lines();
    auto at = std::find(lines.begin(), lines.end(), expected[0]);
    // Also fails when the first line is not found, since the distance is then 0, and so guards the
    // range built below.
    ASSERT_GE(lines.end() - at, static_cast<long>(expected.size()));
    EXPECT_EQ(std::vector<std::string>(at, at + expected.size()), expected);
}

TEST(SmbiosType00, FieldsBeyondAShortStructureReadAsZero)
{
    SmbiosBuilder builder;
    BiosInformation bios;
    bios.length = 18;  // ends before the extension bytes and release numbers
    bios.version = "8405";
    builder.AddBiosInformation(bios);
    builder.AddEnd();
    CRawSmbios raw;
    Load(raw, builder.Build());

    RecordingWalker walker;
    walker.Initialise(raw);

    const CSMBios_TYPE00& t = walker.m_Type00;
    EXPECT_EQ(t.BiosVersion, "8405");
    EXPECT_EQ(t.BiosStartingSegment, 0xF000);
    EXPECT_EQ(t.BiosCharacteristics[0], 0x08);
    // These fields start at offset 18, where the table goes on with the string "8405". They must
    // be 0 and not its characters, so here the length byte decides, unlike the characteristics in
    // the test with a device as first structure.
    for (uint8_t field : {t.ExtensionByte1, t.ExtensionByte2, t.BiosMajorRelease, t.BiosMinorRelease,
                          t.FirmwareMajorRelease, t.FirmwareMinorRelease})
        EXPECT_EQ(field, 0);
    EXPECT_EQ(walker.m_Visited.size(), 1u);
}

TEST(SmbiosReader, FieldsPastTheTableEndReadAsZeroAndNameTheOffset)
{
    const unsigned char bytes[] = {0x34, 0x12, 0xAA};
    CSmbiosReader reader(bytes, sizeof bytes);
    LogCapture log;

    EXPECT_EQ(reader.Word(0), 0x1234);
    EXPECT_EQ(reader.Byte(2), 0xAA);
    // Offset 2 is inside the table but the second byte is not. The result is 0 and not the half
    // that could be read, 0x00AA.
    EXPECT_EQ(reader.Word(2), 0);
    // In 32-bit arithmetic this offset plus 4 wraps round to 3, which would pass a plain
    // comparison with the length of 3.
    EXPECT_EQ(reader.Dword(0xFFFFFFFFul), 0u);
    EXPECT_TRUE(log.Contains(LOG_ERROR, "CSmbiosReader::Read - 2 byte(s) at offset 0x0002"));
    // One line for each of the two failed reads; the successful ones log nothing under this name.
    EXPECT_EQ(log.Count("CSmbiosReader::Read"), 2u);
}
}  // namespace
