/*
 * Runs the same tests against the voltage, fan and temperature maps, which take the same calls but
 * differ in class name and in the method that looks up an index. A small struct per map supplies
 * those differences, and each typed test reaches its map through TypeParam. The tests fill m_Map
 * directly, call the map, then compare the records and the log lines, which start with the map's
 * class name.
 */
#include "FanMap.h"
#include "TemperatureMap.h"
#include "TestClock.h"
#include "VoltageMap.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// What differs between the three sensor maps.
struct VoltageKind
{
    using Map = CVoltageMap;
    // Must match the prefix the map writes in its log messages, since the expected texts are built
    // from it.
    static constexpr const char* Name = "CVoltageMap";
    static bool Has(const Map& map, unsigned short index) { return map.HasVoltage(index); }
};
struct FanKind
{
    using Map = CFanMap;
    static constexpr const char* Name = "CFanMap";
    static bool Has(const Map& map, unsigned short index) { return map.HasFan(index); }
};
struct TemperatureKind
{
    using Map = CTemperatureMap;
    static constexpr const char* Name = "CTemperatureMap";
    static bool Has(const Map& map, unsigned short index) { return map.HasTemperature(index); }
};

CInternalSensor Sensor(const std::string& description)
{
    CInternalSensor sensor;
    sensor.m_Info.Description = description;
    return sensor;
}

template <typename Kind>
class SensorMapTest : public ::testing::Test
{
protected:
    std::string Text(const std::string& rest) const { return std::string(Kind::Name) + rest; }
    // As a fixture member it exists before the test body creates a map and outlives it, so
    // constructor and destructor messages are both caught.
    LogCapture m_Log;
};

using SensorKinds = ::testing::Types<VoltageKind, FanKind, TemperatureKind>;
TYPED_TEST_SUITE(SensorMapTest, SensorKinds);
}

TYPED_TEST(SensorMapTest, LogsItsLifetime)
{
    {
        typename TypeParam::Map map;
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        EXPECT_TRUE(this->m_Log.Contains(LOG_DEBUG, this->Text(" Constructed")));
    }
    EXPECT_TRUE(this->m_Log.Contains(LOG_DEBUG, this->Text(" Destroyed")));
}

TYPED_TEST(SensorMapTest, StoresReadingAndStateOnlyInTheRecordOfTheIndex)
{
    typename TypeParam::Map map;
    map.m_Map[4] = Sensor("four");
    map.m_Map[5] = Sensor("five");

    map.UpdateState(5, "Critical", 400);
    EXPECT_EQ("Critical", map.m_Map[5].m_State);
    EXPECT_EQ(400UL, map.m_Map[5].m_Reading);
    EXPECT_EQ("Ok", map.m_Map[4].m_State);
    EXPECT_EQ(0UL, map.m_Map[4].m_Reading);
    EXPECT_TRUE(this->m_Log.Contains(LOG_TRACE, this->Text("::UpdateState(5,Critical,400)")));

    map.UpdateReading(5, 123);
    // A new reading replaces 400 with 123 but leaves the state from the earlier call alone.
    EXPECT_EQ("Critical", map.m_Map[5].m_State);
    EXPECT_EQ(123UL, map.m_Map[5].m_Reading);
    EXPECT_EQ("five", map.m_Map[5].m_Info.Description);
    EXPECT_TRUE(this->m_Log.Contains(LOG_TRACE, this->Text("::UpdateReading(5,123)")));
}

TYPED_TEST(SensorMapTest, IgnoresAnIndexWithoutRecord)
{
    typename TypeParam::Map map;
    map.m_Map[1] = Sensor("one");
    map.m_Map[3] = Sensor("three");

    // Index 2 lies between two existing keys, so a lookup that settled for a neighbour would alter
    // record 1 or 3.
    map.UpdateReading(2, 77);
    map.UpdateState(2, "Critical", 77);
    // A lookup through operator[] would have inserted a record and made this 3.
    EXPECT_EQ(2u, map.m_Map.size());
    EXPECT_FALSE(TypeParam::Has(map, 2));
    EXPECT_TRUE(TypeParam::Has(map, 1));
    EXPECT_TRUE(TypeParam::Has(map, 3));
    EXPECT_EQ(0UL, map.m_Map[1].m_Reading);
    EXPECT_EQ(0UL, map.m_Map[3].m_Reading);
    EXPECT_TRUE(this->m_Log.Contains(LOG_DEBUG, this->Text("::UpdateReading - cannot find SmbiosIndex 2 in Map")));
    EXPECT_TRUE(this->m_Log.Contains(LOG_DEBUG, this->Text("::UpdateState - cannot find SmbiosIndex 2 in Map")));
}

TYPED_TEST(SensorMapTest, AlertBitMapChangesOnlyWhenSet)
{
    typename TypeParam::Map map;
    map.m_Map[0] = Sensor("zero");
    EXPECT_EQ(0, map.GetAlertBitMap());
    map.SetAlertBitMap(0xFFFF);
    map.UpdateState(0, "Critical", 1);
    map.UpdateReading(0, 2);
    map.UpdateLastReadTime();
    EXPECT_EQ(0xFFFF, map.GetAlertBitMap());
}

TYPED_TEST(SensorMapTest, NeedsUpdateOnceTheIntervalHasPassedSinceTheLastRead)
{
    TestClock clock(1000);
    typename TypeParam::Map map;
    map.m_Map[0] = Sensor("zero");
    // A new map counts its construction as the last read, so the clock has to be set before the
    // map is made.
    EXPECT_EQ(1000UL, map.m_LastReadTime);

    TestClock::Set(1499);
    EXPECT_FALSE(map.NeedsUpdate(500));
    // Storing values is no completed read.
    map.UpdateReading(0, 1);
    map.UpdateState(0, "Critical", 2);
    TestClock::Set(1500);
    // 1500 - 1000 reaches the interval. Had the stores at 1499 moved the last read time, only 1
    // would have passed.
    EXPECT_TRUE(map.NeedsUpdate(500));

    map.UpdateLastReadTime();
    EXPECT_FALSE(map.NeedsUpdate(500));
    // With an interval of 0 the map is due even when no time has passed.
    EXPECT_TRUE(map.NeedsUpdate(0));
    TestClock::Set(2000);
    EXPECT_TRUE(map.NeedsUpdate(500));
}
