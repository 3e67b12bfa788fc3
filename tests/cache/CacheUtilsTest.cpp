/*
 * Pins down the arithmetic of the cache helpers: packing a map type and an index into a handle and
 * taking it apart again, turning wall-clock time into a wrapping millisecond counter, and deciding
 * when a value is due for reading. The last test swaps the counter's source, which is shared
 * state, and must put it back.
 */
#include "CacheUtils.h"

#include <gtest/gtest.h>

TEST(CacheUtilsTest, MakeHandlePacksLowHalfOfMapTypeAboveIndex)
{
    EXPECT_EQ(0x00010000UL, CCacheUtils::MakeHandle(1, 0));
    EXPECT_EQ(0x00010003UL, CCacheUtils::MakeHandle(1, 3));
    EXPECT_EQ(0x00020003UL, CCacheUtils::MakeHandle(2, 3));
    EXPECT_EQ(0x0004FFFFUL, CCacheUtils::MakeHandle(4, 0xFFFF));
    // Just the low 16 bits of the map type survive: 0x10002 becomes 2, giving 0x00020005.
    EXPECT_EQ(0x00020005UL, CCacheUtils::MakeHandle(0x10002, 5));
}

TEST(CacheUtilsTest, MapTypeIsNoneForEveryUpperHalfBeyondLed)
{
    const struct
    {
        unsigned long handle;
        unsigned long mapType;
    } cases[] = {
        {0x00010003, 1}, {0x00020000, 2}, {0x0003FFFF, 3}, {0x00040000, 4},
        {0x00050001, 0}, {0xFFFF0000, 0}, {0x00000007, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mapType, CCacheUtils::GetMapTypeFromHandle(c.handle)) << std::hex << c.handle;
    // A 64-bit handle with bits above the 32 still names no map.
    if (sizeof(unsigned long) > 4)
    {
        // Cut to 32 bits this would be 0x00010001, a valid handle of map 1, so the test fails if
        // the upper bits are dropped before the check.
        EXPECT_EQ(0UL, CCacheUtils::GetMapTypeFromHandle(static_cast<unsigned long>(0x100010001ULL)));
    }
}

TEST(CacheUtilsTest, SmbiosIndexIsLowHalf)
{
    EXPECT_EQ(0xABCD, CCacheUtils::GetSmbiosIndexFromHandle(0x0003ABCD));
    EXPECT_EQ(0x0000, CCacheUtils::GetSmbiosIndexFromHandle(0x00040000));
}

TEST(CacheUtilsTest, TickCountIsMillisecondsWithinTenThousandSeconds)
{
    struct timeval at = {};
    at.tv_sec = 12345;
    at.tv_usec = 678901;
    // 12345 s modulo 10000 leaves 2345 s, or 2345000 ms; 678901 µs add 678 whole ms.
    EXPECT_EQ(2345678UL, CCacheUtils::TickCountFromTimeOfDay(at));
    at.tv_sec = 20000;
    at.tv_usec = 999;
    EXPECT_EQ(0UL, CCacheUtils::TickCountFromTimeOfDay(at));
    at.tv_sec = 19999;
    at.tv_usec = 999999;
    // The highest value the counter reaches: 9999 s and 999 ms. One microsecond later it is 0
    // again.
    EXPECT_EQ(9999999UL, CCacheUtils::TickCountFromTimeOfDay(at));
}

TEST(CacheUtilsTest, TickCountComesFromTheWallClock)
{
    struct timeval before = {};
    struct timeval after = {};
    gettimeofday(&before, nullptr);
    const unsigned long tick = CCacheUtils::GetTickCount();
    gettimeofday(&after, nullptr);
    const unsigned long first = CCacheUtils::TickCountFromTimeOfDay(before);
    const unsigned long last = CCacheUtils::TickCountFromTimeOfDay(after);
    // The real call lies between the two samples, so its value must too.
    if (first <= last) // else the counter restarted in between
    {
        EXPECT_GE(tick, first);
        EXPECT_LE(tick, last);
    }
}

TEST(CacheUtilsTest, NeedsReadingWhenTimesLieIntervalApartInEitherOrder)
{
    const struct
    {
        unsigned long last;
        unsigned long now;
        unsigned long interval;
        bool needed;
    } cases[] = {
        {1000, 1499, 500, false},
        {1000, 1500, 500, true},  // the bound is inclusive
        {1500, 1000, 500, true},  // order does not matter
        {1499, 1000, 500, false},
        {9999900, 100, 500, true}, // counter restarted: due at once
        {1000, 1000, 500, false},
        {1000, 1000, 0, true},
        {0, 9999999, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.needed, CCacheUtils::NeedsReading(c.last, c.now, c.interval))
            << c.last << " " << c.now << " " << c.interval;
}

TEST(CacheUtilsTest, ReplacedClockIsUsedUntilRestored)
{
    CCacheUtils::SetTickSourceForTesting([]() -> unsigned long { return 4242; });
    EXPECT_EQ(4242UL, CCacheUtils::GetTickCount());
    // Null selects the wall clock again; left out, later tests would go on seeing 4242.
    CCacheUtils::SetTickSourceForTesting(nullptr);
    EXPECT_LE(CCacheUtils::GetTickCount(), 9999999UL);
}
