/*
 * Checks how CLedMap turns a status word into lit and unlit LEDs, and when it reports that a new
 * read is due. The tests put records straight into m_Map, call the map, then read m_bOn back from
 * those records. Where messages matter, a LogCapture made before the map collects them; the timing
 * test moves TestClock by hand.
 */
#include "LedMap.h"
#include "TestClock.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
void AddLed(CLedMap& map, unsigned short bitMap)
{
    CInternalLed led;
    led.m_Info.BitMap = bitMap;
    map.m_Map[bitMap] = led;
}
}

TEST(LedMapTest, LogsItsLifetime)
{
    LogCapture log;
    {
        CLedMap map;
        EXPECT_TRUE(log.Contains(LOG_DEBUG, "CLedMap Constructed"));
    }
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CLedMap destroyed"));
}

TEST(LedMapTest, LightsEveryLedThatSharesABitWithTheWord)
{
    CLedMap map;
    for (unsigned short bitMap : {0x0000, 0x0001, 0x0002, 0x0003, 0x0004})
        AddLed(map, bitMap);
    map.m_Map[0x0002].m_bOn = true;

    // 0x0005 has bits 0 and 2 set. 0x0003 shares bit 0 and lights, while 0x0002 shares none, so
    // the state preset above must be cleared.
    map.UpdateStates(0x0005);
    EXPECT_FALSE(map.m_Map[0x0000].m_bOn);
    EXPECT_TRUE(map.m_Map[0x0001].m_bOn);
    EXPECT_FALSE(map.m_Map[0x0002].m_bOn);
    EXPECT_TRUE(map.m_Map[0x0003].m_bOn);
    EXPECT_TRUE(map.m_Map[0x0004].m_bOn);

    map.UpdateStates(0x0002);
    EXPECT_FALSE(map.m_Map[0x0001].m_bOn);
    EXPECT_TRUE(map.m_Map[0x0002].m_bOn);
    EXPECT_TRUE(map.m_Map[0x0003].m_bOn);
    EXPECT_FALSE(map.m_Map[0x0004].m_bOn);

    map.UpdateStates(0xFFFF);
    // A bit map of zero shares no bit even with a full word, so this LED stays dark.
    EXPECT_FALSE(map.m_Map[0x0000].m_bOn);
}

TEST(LedMapTest, SixteenLedsAreUpdatedSeventeenAreRefused)
{
    LogCapture log;
    CLedMap map;
    for (unsigned short bit = 0; bit < 16; ++bit)
        AddLed(map, static_cast<unsigned short>(1u << bit));
    map.UpdateStates(0xFFFF);
    for (const auto& entry : map.m_Map)
        EXPECT_TRUE(entry.second.m_bOn) << entry.first;
    EXPECT_FALSE(log.Contains("too many LEDs"));

    AddLed(map, 0x8001); // a seventeenth key
    // The sixteen LEDs lit earlier must still be on afterwards, which shows that the refusal comes
    // before any record is changed.
    map.UpdateStates(0x0000); // would put every LED out
    for (const auto& entry : map.m_Map)
    {
        if (entry.first != 0x8001)
        {
            EXPECT_TRUE(entry.second.m_bOn) << entry.first;
        }
    }
    EXPECT_TRUE(log.Contains(LOG_ERROR, "CLedMap::UpdateStates - Internal Error - too many LEDs in Map"));
}

TEST(LedMapTest, NeedsUpdateOnceTheIntervalHasPassedSinceTheLastRead)
{
    TestClock clock(9999900);
    CLedMap map;
    map.UpdateStates(0x0001); // setting states is no completed read
    TestClock::Set(9999999);
    EXPECT_FALSE(map.NeedsUpdate(500));
    TestClock::Set(100); // counter restarted: due at once
    EXPECT_TRUE(map.NeedsUpdate(500));
    map.UpdateLastReadTime();
    EXPECT_FALSE(map.NeedsUpdate(500));
    // 600 - 100 is exactly the interval, and that already counts as due.
    TestClock::Set(600);
    EXPECT_TRUE(map.NeedsUpdate(500));
}
