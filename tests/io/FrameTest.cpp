// Reply validation and the four read decoders, on reply packets built in place.
#include "IoFixture.h"

namespace
{
// Handed to Reading() as the part of a sensor handle that selects voltages, fans or temperatures.
constexpr unsigned long V = CCacheUtils::MapTypeVoltage;
constexpr unsigned long F = CCacheUtils::MapTypeFan;
constexpr unsigned long T = CCacheUtils::MapTypeTemperature;

struct ValidationCase
{
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The reported length, which may differ from the number of bytes; 0 and 255 are tried on
    // purpose.
    int length;
    // A non-zero value raises the shortest accepted length: 3 is enough without an alert, while
    // with one 4 is refused and 5 accepted.
    std::uint32_t alertReceived;
    bool valid;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages instead of
// dumping the bytes of the struct.
void PrintTo(const ValidationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ValidationTest : public ::testing::TestWithParam<ValidationCase>
{
};

TEST_P(ValidationTest, AcceptsOnlyWellFormedReplies)
{
    const ValidationCase& c = GetParam();
    const _SVCP_PACKET packet = Reply(c.bytes, c.length, c.alertReceived);
    EXPECT_EQ(c.valid, CIOUnit::IsValidResponsePacket(&packet));
}

// Fills up with zeros behind the checksum. A size below that of the frame would cut it instead, so
// callers pass a larger one.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> frame, std::size_t size)
{
    frame.resize(size, 0);
    return frame;
}

// The largest count that is accepted. The checksum sits at index 63, one past the largest accepted
// length of 63, and must still be found there: 0xA4 + 61 * 0x11 = 0x4B1, so the byte is 0x100 -
// 0xB1 = 0x4F.
const std::vector<std::uint8_t> Max63 = Frame(0xA4, std::vector<std::uint8_t>(61, 0x11)); // count 63, 64 bytes

// The bytes from the type up to and including the checksum must add up to 0 modulo 256, and the
// count stays outside the sum. In TemperatureExample 0xA4 + 0x1E + 0x28 + 0x32 + 0xE4 = 0x200,
// which is accepted; in the last case 0x02 + 0xA4 + 0x5A = 0x100 comes out even only with the
// count and is refused. CountZero shows that a sum of 0 alone is not enough. The names must be
// unique and free of blanks, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Replies, ValidationTest,
    ::testing::Values(
        ValidationCase{"Shortest", {0x02, 0xA4, 0x5C}, 3, 0, true},
        ValidationCase{"TemperatureExample", {0x05, 0xA4, 0x1E, 0x28, 0x32, 0xE4}, 6, 0, true},
        ValidationCase{"LengthZero", {0x02, 0xA4, 0x5C}, 0, 0, false},
        ValidationCase{"LengthTwo", {0x02, 0xA4, 0x5C}, 2, 0, false},
        ValidationCase{"Length63", Padded({0x02, 0xA4, 0x5C}, 63), 63, 0, true},
        ValidationCase{"Length64", Padded({0x02, 0xA4, 0x5C}, 64), 64, 0, false},
        ValidationCase{"Length255", Padded({0x02, 0xA4, 0x5C}, 64), 255, 0, false},
        ValidationCase{"AlertLengthFour", {0x03, 0xA2, 0x00, 0x5E}, 4, 1, false},
        ValidationCase{"AlertLengthFive", {0x04, 0xA2, 0x00, 0x00, 0x5E}, 5, 1, true},
        ValidationCase{"CountOne", {0x01, 0xA4, 0x5C}, 3, 0, false},
        ValidationCase{"CountZero", {0x00, 0x00, 0x00}, 3, 0, false},
        ValidationCase{"Count63", Max63, 63, 0, true},
        ValidationCase{"Count64", Padded({0x40, 0xA4}, 64), 63, 0, false},
        // The count is not compared with the length; only the checksum it points at matters.
        ValidationCase{"CountBeyondLength", Frame(0xA4, {0x1E, 0x28, 0x32}), 3, 0, true},
        ValidationCase{"ChecksumOffByOne", {0x05, 0xA4, 0x1E, 0x28, 0x32, 0xE5}, 6, 0, false},
        ValidationCase{"ChecksumOfCountIncluded", {0x02, 0xA4, 0x5A}, 3, 0, false}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

class DecoderTest : public IoUnitTest
{
};

TEST_F(DecoderTest, TemperaturesAreWholeDegreesStoredAsTenths)
{
    // A read has to be due before the decoder runs. Otherwise the EXPECT_FALSE further down would
    // hold even if the decoder never stamped the read time.
    m_Clock.Set(Start + CDataCache::ReadInterval);
    ASSERT_TRUE(m_Cache.TemperaturesNeedReading());
    const _SVCP_PACKET packet = Reply({0x05, 0xA4, 0x1E, 0x28, 0x32, 0xE4}, 6);

    m_Unit.UpdateTemperatures(&packet);

    // One byte per sensor in whole degrees: 0x1E is 30 and is stored as 300, 0x28 is 40 and 0x32
    // is 50.
    EXPECT_EQ(300u, Reading(T, 0));
    EXPECT_EQ(400u, Reading(T, 1));
    EXPECT_EQ(500u, Reading(T, 2));
    EXPECT_FALSE(m_Cache.TemperaturesNeedReading()) << "the read time is stamped";
    // Every reply byte is traced, the checksum too.
    for (const char* line : {" 0x05", " 0xa4", " 0x1e", " 0x28", " 0x32", " 0xe4"})
        EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, line)) << line;
    EXPECT_FALSE(m_Log.Contains("does not agree")) << "three readings, three sensors";
}

TEST_F(DecoderTest, VoltagesAreTimesTenKeptToSixteenBits)
{
    // Two bytes per reading, high byte first: 0x04B0 is 1200, times ten 12000.
    const _SVCP_PACKET first = Reply({0x04, 0xA6, 0x04, 0xB0, 0xA6}, 5);
    m_Unit.UpdateVoltages(&first);
    EXPECT_EQ(12000u, Reading(V, 0));

    const _SVCP_PACKET wrapping = Reply(Frame(0xA6, {0x1A, 0x00, 0xFF, 0xFF}));
    m_Unit.UpdateVoltages(&wrapping);
    // Bits above the sixteenth are dropped after the multiplication, so 0x10400 leaves 0x0400.
    EXPECT_EQ(1024u, Reading(V, 0));               // 0x1A00 * 10 = 0x10400
    // 0xFFFF * 10 = 0x9FFF6, of which 0xFFF6 (65526) is kept.
    EXPECT_EQ((0xFFFFu * 10u) & 0xFFFFu, Reading(V, 1));
}

TEST_F(DecoderTest, FansAreStoredUnscaled)
{
    m_Clock.Set(Start + CDataCache::ReadInterval);
    // Again high byte first: 0x0BB8 is 3000 and 0x0FA0 is 4000. With no factor applied, 0xFFFF
    // arrives unchanged instead of wrapping as a voltage does.
    const _SVCP_PACKET packet = Reply(Frame(0xA2, {0x0B, 0xB8, 0x0F, 0xA0, 0xFF, 0xFF}));
    m_Unit.UpdateFans(&packet);
    EXPECT_EQ(3000u, Reading(F, 0));
    EXPECT_EQ(4000u, Reading(F, 1));
    EXPECT_EQ(65535u, Reading(F, 2));
    EXPECT_FALSE(m_Cache.FansNeedReading());
}

TEST_F(DecoderTest, LedStateWordLightsTheLedsWhoseBitIsSet)
{
    m_Clock.Set(Start + CDataCache::ReadInterval);
    // The state word is 0x0005, bits 1 and 4, so of the three LEDs of the fixture only the one
    // with bit map 2 stays dark.
    const _SVCP_PACKET packet = Reply({0x04, 0xED, 0x00, 0x05, 0x0E}, 5);
    m_Unit.UpdateLeds(&packet);
    EXPECT_TRUE(LedOn(1));
    EXPECT_FALSE(LedOn(2));
    EXPECT_TRUE(LedOn(4));
    EXPECT_FALSE(m_Cache.LedsNeedReading());
}

// Either the count 4 or the length 5 makes an LED reply acceptable.
TEST_F(DecoderTest, LedReplyNeedsCountFourOrLengthFive)
{
    // Count 4 with length 8: the count alone has to carry this reply.
    const _SVCP_PACKET countFour = Reply(Padded(Frame(0xED, {0x00, 0x02}), 8), 8);
    m_Unit.UpdateLeds(&countFour);
    EXPECT_TRUE(LedOn(2));

    // Count 5 with length 5: now the length alone decides. The bytes from the type on do not add
    // up to 0, yet the word is decoded, so UpdateLeds does not check the sum itself.
    const _SVCP_PACKET lengthFive = Reply({0x05, 0xED, 0x00, 0x04, 0x00}, 5);
    m_Unit.UpdateLeds(&lengthFive);
    EXPECT_TRUE(LedOn(4));
    // The new word replaces the whole LED state: LED 2, lit by the reply before, goes out because
    // its bit is missing.
    EXPECT_FALSE(LedOn(2));

    m_Clock.Set(Start + CDataCache::ReadInterval);
    // Three data bytes give count 5 and length 6, which meets neither condition. The word would be
    // 0x0001, so LED 1 would light up if the reply were decoded after all.
    const _SVCP_PACKET neither = Reply(Frame(0xED, {0x00, 0x01, 0x00}));
    m_Unit.UpdateLeds(&neither);
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "CIOUnit::UpdateLeds - Count/Length 0x05/0x06 not correct for read LED state"));
    EXPECT_FALSE(LedOn(1));
    EXPECT_TRUE(m_Cache.LedsNeedReading()) << "a refused reply leaves the read time";
}

struct WrongTypeCase
{
    const char* name;
    // Pointers to members let one test body run all four decoders, each with the query for its own
    // read time.
    void (CIOUnit::*decoder)(const _SVCP_PACKET*);
    std::uint8_t type;
    const char* error;
    bool (CDataCache::*needsReading)() const;
};

void PrintTo(const WrongTypeCase& c, std::ostream* out)
{
    *out << c.name;
}

class WrongTypeTest : public IoUnitTest, public ::testing::WithParamInterface<WrongTypeCase>
{
};

// The data is chosen so that decoding it by mistake would show: 0x0F0F is a non-zero voltage and
// fan reading, 0x0F a non-zero temperature, and as an LED word it has bit 1 set.
TEST_P(WrongTypeTest, IsLoggedAndChangesNothing)
{
    const WrongTypeCase& c = GetParam();
    // Makes a read due, so that the query at the end turns false if a refused reply stamps the
    // read time.
    m_Clock.Set(Start + CDataCache::ReadInterval);
    const _SVCP_PACKET packet = Reply(Frame(c.type, {0x0F, 0x0F, 0x0F, 0x0F}));

    (m_Unit.*c.decoder)(&packet);

    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, c.error));
    for (unsigned long kind : {V, F, T})
        EXPECT_EQ(0u, Reading(kind, 0));
    EXPECT_FALSE(LedOn(1));
    EXPECT_TRUE((m_Cache.*c.needsReading)()) << "the read time stays";
}

// Each type used here is one that another decoder accepts, so a decoder has to compare with its
// own type and not merely reject unknown ones.
INSTANTIATE_TEST_SUITE_P(
    Decoders, WrongTypeTest,
    ::testing::Values(
        WrongTypeCase{"Voltages", &CIOUnit::UpdateVoltages, 0xA2, "CIOUnit::UpdateVoltages - Type 0xa2 not Voltage",
                      &CDataCache::VoltagesNeedReading},
        WrongTypeCase{"Fans", &CIOUnit::UpdateFans, 0xA6, "CIOUnit::UpdateFans - Type 0xa6 not Fan",
                      &CDataCache::FansNeedReading},
        WrongTypeCase{"Temperatures", &CIOUnit::UpdateTemperatures, 0xED,
                      "CIOUnit::UpdateTemperatures - Type 0xed not Temperature", &CDataCache::TemperaturesNeedReading},
        WrongTypeCase{"Leds", &CIOUnit::UpdateLeds, 0xA4, "CIOUnit::UpdateLeds - Type 0xa4 not LED",
                      &CDataCache::LedsNeedReading}),
    [](const ::testing::TestParamInfo<WrongTypeCase>& info) { return std::string(info.param.name); });

// The readings that came are stored even when the firmware described another number of sensors;
// the cache ignores an index it does not hold.
TEST_F(DecoderTest, ReadingCountThatDisagreesWithSmbiosIsLoggedAndStored)
{
    // One fan reading, 0x0064 = 100, against the three fans of the fixture.
    const _SVCP_PACKET fewer = Reply(Frame(0xA2, {0x00, 0x64}));
    m_Unit.UpdateFans(&fewer);
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "CIOUnit::UpdateFans - Number of fan readings 1 does not agree with SMBIOS 3"));
    EXPECT_EQ(100u, Reading(F, 0));

    // The fourth reading has no sensor in the cache. It must not disturb the three before it: the
    // third, 3 degrees, still arrives as 30.
    const _SVCP_PACKET more = Reply(Frame(0xA4, {1, 2, 3, 4}));
    m_Unit.UpdateTemperatures(&more);
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG,
                               "CIOUnit::UpdateTemperatures - Number of temperature readings 4 does not agree with SMBIOS 3"));
    EXPECT_EQ(30u, Reading(T, 2));

    const _SVCP_PACKET voltages = Reply(Frame(0xA6, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03}));
    m_Unit.UpdateVoltages(&voltages);
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG,
                               "CIOUnit::UpdateVoltages - Number of voltage readings 3 does not agree with SMBIOS 2"));
    EXPECT_EQ(20u, Reading(V, 1));
}

// The data runs to the length the driver reported, not to the count.
TEST_F(DecoderTest, DataEndsAtTheReportedLength)
{
    const _SVCP_PACKET packet = Reply(Frame(0xA4, {10, 20, 30}), 4); // count 5, length 4: one reading
    m_Unit.UpdateTemperatures(&packet);
    // Length 4 less count, type and checksum leaves one data byte, the 10 that becomes 100. The 20
    // and 30 are in the buffer but lie outside the reported data, so sensor 1 keeps its 0.
    EXPECT_EQ(100u, Reading(T, 0));
    EXPECT_EQ(0u, Reading(T, 1));
}
}
