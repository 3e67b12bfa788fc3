/*
 * Tests the cache that holds voltage, fan, temperature and LED records in one map per kind. A
 * record is added under an index and afterwards addressed by a handle, which carries the map type
 * in its upper half and the index in its lower half. The tests fill a cache, update values, and
 * then check results, untouched outputs and the exact log lines together. Most use a fixture with
 * a log capture; the read-time tests at the end set a test clock instead, and do so before the
 * cache is built, because construction stamps the first read time.
 */
#include "CacheUtils.h"
#include "DataCache.h"
#include "POSSystem.h"
#include "TestClock.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
CSensorInformation SensorInfo(const std::string& description)
{
    CSensorInformation info;
    info.Description = description;
    info.PossibleStates = {"Ok", "Critical"};
    return info;
}

// The bit map is what UpdateLedStates is matched against. The tests pass the same number as index
// and as bit map, so the LED under 0x0002 is lit by the state 0x0002.
CLedInformation LedInfo(const std::string& description, unsigned short bitMap)
{
    CLedInformation info;
    info.Urgency = 5;
    info.Description = description;
    info.BitMap = bitMap;
    return info;
}

// Copies either kind of handle list into a plain vector, so both can be compared with the same
// literals.
template <typename List>
std::vector<unsigned long> Values(const List& list)
{
    return std::vector<unsigned long>(list.begin(), list.end());
}

// The model is process-wide; every test starts and ends without one.
class DataCacheTest : public ::testing::Test
{
protected:
    DataCacheTest() { SetBiosVersion(""); }
    ~DataCacheTest() override { SetBiosVersion(""); }

    static void SetBiosVersion(std::string version) { CPOSSystem::GetInstance()->SetBiosVersion(version); }

    // A fresh list at each call, since the cache appends to the list it is given.
    std::vector<unsigned long> SensorHandles() const
    {
        CSensorHandleList handles;
        EXPECT_EQ(SC_OK, m_Cache.EnumerateSensorHandles(handles));
        return Values(handles);
    }

    // Declared before the cache so that it is there for the cache's whole life. The cache's
    // construction lines are therefore already in it when a test body starts, and tests that
    // compare the complete log must clear it first.
    LogCapture m_Log;
    CDataCache m_Cache;
};

// One row per add operation, so that each is held to its own map and texts.
struct AddOperation
{
    const char* name;
    // The word the log lines use for the record, which differs between sensors and LEDs.
    const char* recordName;
    std::function<void(CDataCache&, const std::string&, unsigned short)> add;
    std::function<int(const CDataCache&)> count;
    // The description stored under the index, read back by handle.
    std::function<std::string(const CDataCache&, unsigned short)> description;
};

// The handle is built from the map type, so a record that landed in the wrong map is not found
// here, even if the index is right.
std::string SensorDescription(const CDataCache& cache, unsigned long mapType, unsigned short index)
{
    CSensorInformation info;
    EXPECT_EQ(SC_OK, cache.GetSensorInformation(CCacheUtils::MakeHandle(mapType, index), info));
    return info.Description;
}

// The numbers 1 to 4 in the readers are the map types of voltage, fan, temperature and LED. They
// are written out and not taken from the add operation, so a mix-up between maps shows. A new kind
// of record needs a row here to be covered by the tests that loop over the table.
const AddOperation AddOperations[] = {
    {"AddVoltage", "InternalSensor",
     [](CDataCache& c, const std::string& d, unsigned short i) { c.AddVoltage(SensorInfo(d), i); },
     [](const CDataCache& c) { return c.GetNumVoltages(); },
     [](const CDataCache& c, unsigned short i) { return SensorDescription(c, 1, i); }},
    {"AddFan", "InternalSensor",
     [](CDataCache& c, const std::string& d, unsigned short i) { c.AddFan(SensorInfo(d), i); },
     [](const CDataCache& c) { return c.GetNumFans(); },
     [](const CDataCache& c, unsigned short i) { return SensorDescription(c, 2, i); }},
    {"AddTemperature", "InternalSensor",
     [](CDataCache& c, const std::string& d, unsigned short i) { c.AddTemperature(SensorInfo(d), i); },
     [](const CDataCache& c) { return c.GetNumTemperatures(); },
     [](const CDataCache& c, unsigned short i) { return SensorDescription(c, 3, i); }},
    {"AddLed", "InternalLed",
     [](CDataCache& c, const std::string& d, unsigned short i) { c.AddLed(LedInfo(d, i), i); },
     [](const CDataCache& c) { return c.GetNumLeds(); },
     [](const CDataCache& c, unsigned short i) {
         CLedInformation info;
         EXPECT_EQ(SC_OK, c.GetLedInformation(CCacheUtils::MakeHandle(4, i), info));
         return info.Description;
     }},
};
}

TEST_F(DataCacheTest, LogsItsMapsInOrderOfConstructionAndReverseOrderOfDestruction)
{
    // A capture of its own, opened before the inner block and read after it, so it sees the
    // complete life of one cache and nothing of the fixture's.
    LogCapture log;
    {
        CDataCache cache;
    }
    // Compared literally and in order, including the small d in "CLedMap destroyed". The maps
    // appear in reverse at the end because C++ destroys members in the opposite order of their
    // construction, after the body of the owner's destructor.
    const std::vector<std::string> expected = {
        "CVoltageMap Constructed", "CFanMap Constructed", "CTemperatureMap Constructed", "CLedMap Constructed",
        "CDataCache Constructed", "CDataCache Destroyed", "CLedMap destroyed", "CTemperatureMap Destroyed",
        "CFanMap Destroyed", "CVoltageMap Destroyed"};
    EXPECT_EQ(expected, log.Lines());
}

TEST_F(DataCacheTest, EachAddKeepsTheFirstRecordOfAnIndex)
{
    for (const AddOperation& op : AddOperations)
    {
        SCOPED_TRACE(op.name);
        const std::string prefix = std::string("CDataCache::") + op.name + " - ";
        op.add(m_Cache, "first", 2);
        op.add(m_Cache, "second", 2);
        op.add(m_Cache, "other", 7);
        // Three calls but two records, under 2 and 7: the second call for index 2 was refused and
        // "first" stays.
        EXPECT_EQ(2, op.count(m_Cache));
        EXPECT_EQ("first", op.description(m_Cache, 2));
        EXPECT_EQ("other", op.description(m_Cache, 7));
        EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, prefix + "Inserted " + op.recordName + "=first with SmbiosIndex=2"));
        // The error names the description of the refused record, not of the one already stored.
        EXPECT_TRUE(m_Log.Contains(LOG_ERROR, prefix + "Insert " + op.recordName + "=second with SmbiosIndex=2 failed"));
    }
    // The same index in another map is another record with its own handle.
    EXPECT_EQ((std::vector<unsigned long>{0x00010002, 0x00010007, 0x00020002, 0x00020007, 0x00030002, 0x00030007}),
              SensorHandles());
}

TEST_F(DataCacheTest, NothingIsAddedOnceLocked)
{
    // Added before the lock, to show that locking stops additions but keeps what is there.
    m_Cache.AddFan(SensorInfo("fan"), 1);
    // The flag is set directly, which is enough to make all four add operations refuse.
    m_Cache.m_bLocked = true;
    for (const AddOperation& op : AddOperations)
    {
        SCOPED_TRACE(op.name);
        const int before = op.count(m_Cache);
        op.add(m_Cache, "late", 9);
        EXPECT_EQ(before, op.count(m_Cache));
        EXPECT_TRUE(m_Log.Contains(LOG_ERROR, std::string("CDataCache::") + op.name + " - Map already locked"));
    }
    // The refusal happens before the description is logged anywhere, so neither an "Inserted" nor
    // a "failed" line may mention it.
    EXPECT_FALSE(m_Log.Contains("late"));
    EXPECT_EQ(std::vector<unsigned long>{0x00020001}, SensorHandles());
}

TEST_F(DataCacheTest, EnumeratesVoltagesFansTemperaturesByAscendingIndexAfterWhatTheListHeld)
{
    m_Cache.AddVoltage(SensorInfo("v4"), 4);
    m_Cache.AddFan(SensorInfo("f3"), 3);
    m_Cache.AddTemperature(SensorInfo("t2"), 2);
    m_Cache.AddVoltage(SensorInfo("v1"), 1);
    m_Cache.AddFan(SensorInfo("f0"), 0);
    m_Cache.AddLed(LedInfo("l10", 0x0010), 0x0010);
    m_Cache.AddLed(LedInfo("l1", 0x0001), 0x0001);

    // Added out of order, yet listed by kind and then by index. As the kind is the upper half of
    // the handle, the values simply ascend. LEDs are absent because they have a list of their own.
    EXPECT_EQ((std::vector<unsigned long>{0x00010001, 0x00010004, 0x00020000, 0x00020003, 0x00030002}),
              SensorHandles());

    // Made-up entries already in the list: they must stay in front, so a caller who reuses a list
    // has to empty it first.
    CSensorHandleList sensors{0xAAAA, 0xBBBB};
    EXPECT_EQ(SC_OK, m_Cache.EnumerateSensorHandles(sensors));
    EXPECT_EQ((std::vector<unsigned long>{0xAAAA, 0xBBBB, 0x00010001, 0x00010004, 0x00020000, 0x00020003, 0x00030002}),
              Values(sensors));

    CLedHandleList leds{0xCCCC};
    EXPECT_EQ(SC_OK, m_Cache.EnumerateLedHandles(leds));
    EXPECT_EQ((std::vector<unsigned long>{0xCCCC, 0x00040001, 0x00040010}), Values(leds));
}

TEST_F(DataCacheTest, EmptyCacheEnumeratesNothing)
{
    CLedHandleList leds;
    // An empty cache is a success with nothing in the list, not an error.
    EXPECT_EQ(SC_OK, m_Cache.EnumerateLedHandles(leds));
    EXPECT_TRUE(leds.empty());
    EXPECT_TRUE(SensorHandles().empty());
}

TEST_F(DataCacheTest, EntryModelHidesOnlyItsChassisFanFromEnumeration)
{
    // Index 1 is the one that gets hidden. The others are near misses that must stay: another
    // case, a trailing space, and a voltage with exactly the same text, which shows that the rule
    // holds for fans alone.
    m_Cache.AddFan(SensorInfo("CPU Fan"), 0);
    m_Cache.AddFan(SensorInfo("Chassis Fan"), 1);
    m_Cache.AddFan(SensorInfo("chassis fan"), 2);
    m_Cache.AddFan(SensorInfo("Chassis Fan "), 3);
    m_Cache.AddVoltage(SensorInfo("Chassis Fan"), 1);

    // First a model for which nothing is hidden, so all five sensors appear. The absence of a
    // "Skipping" line has to be checked here, before the next enumeration writes one.
    SetBiosVersion("85A1");
    EXPECT_EQ((std::vector<unsigned long>{0x00010001, 0x00020000, 0x00020001, 0x00020002, 0x00020003}),
              SensorHandles());
    EXPECT_FALSE(m_Log.Contains("Skipping"));

    // The same cache now lists four: 0x00020001 is gone. The model is looked up at enumeration
    // time and not when the fan is added, so no record has to change.
    SetBiosVersion("84A1");
    EXPECT_EQ((std::vector<unsigned long>{0x00010001, 0x00020000, 0x00020002, 0x00020003}), SensorHandles());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "CDataCache::EnumerateSensorHandles - Skipping enum of=Chassis Fan"));

    // Hidden from the list only: still counted, readable and updated.
    EXPECT_EQ(4, m_Cache.GetNumFans());
    m_Cache.UpdateFanState(1, "Critical", 900);
    CInternalSensor fan;
    EXPECT_EQ(SC_OK, m_Cache.GetSensor(0x00020001UL, fan));
    EXPECT_EQ("Critical", fan.m_State);
    EXPECT_EQ(900UL, fan.m_Reading);
    CSensorInformation info;
    EXPECT_EQ(SC_OK, m_Cache.GetSensorInformation(0x00020001UL, info));
    EXPECT_EQ("Chassis Fan", info.Description);
}

TEST_F(DataCacheTest, HandleOfTheWrongKindIsRefusedWithoutALogLine)
{
    m_Cache.AddVoltage(SensorInfo("v"), 1);
    m_Cache.AddFan(SensorInfo("f"), 1);
    m_Cache.AddTemperature(SensorInfo("t"), 1);
    m_Cache.AddLed(LedInfo("l", 1), 1);
    // Drops the lines about construction and adding, so that the empty log checked at the end
    // speaks for the refused calls alone.
    m_Log.Clear();

    CInternalSensor sensor;
    sensor.m_State = "untouched";
    CSensorInformation sensorInfo;
    sensorInfo.Description = "untouched";
    // Index 1 exists in every map, so the upper half alone can cause the refusal: 4 is the LED
    // map, while 0, 5 and 0xFFFF name no map at all.
    for (unsigned long handle : {0x00040001UL, 0x00000001UL, 0x00050001UL, 0xFFFF0001UL})
    {
        EXPECT_EQ(SC_INVALID_HANDLE, m_Cache.GetSensor(handle, sensor)) << std::hex << handle;
        EXPECT_EQ(SC_INVALID_HANDLE, m_Cache.GetSensorInformation(handle, sensorInfo)) << std::hex << handle;
    }
    CInternalLed led;
    led.m_Info.Description = "untouched";
    CLedInformation ledInfo;
    ledInfo.Description = "untouched";
    // The reverse case: the three sensor kinds are refused by the LED lookups, as are the handles
    // that name no map.
    for (unsigned long handle : {0x00010001UL, 0x00020001UL, 0x00030001UL, 0x00000001UL, 0x00050001UL})
    {
        EXPECT_EQ(SC_INVALID_HANDLE, m_Cache.GetLed(handle, led)) << std::hex << handle;
        EXPECT_EQ(SC_INVALID_HANDLE, m_Cache.GetLedInformation(handle, ledInfo)) << std::hex << handle;
    }
    EXPECT_TRUE(m_Log.Lines().empty());
    // The outputs were given a marker beforehand; finding it again shows that a refused call
    // neither clears nor fills them.
    EXPECT_EQ("untouched", sensor.m_State);
    EXPECT_EQ("untouched", sensorInfo.Description);
    EXPECT_EQ("untouched", led.m_Info.Description);
    EXPECT_EQ("untouched", ledInfo.Description);
}

TEST_F(DataCacheTest, HandleWithoutRecordIsRefusedAndLoggedByTheLookupOfItsKind)
{
    const struct
    {
        // Index 7 or the like has no record here, but the kind is valid, so the lookup goes ahead
        // and logs. The line shows just the lower half, as four lower-case hex digits: 0x0003abcd
        // is reported as 0xabcd.
        unsigned long handle;
        const char* recordLine;
        const char* infoLine;
    } cases[] = {
        {0x00010007, "CDataCache::GetVoltage - Handle 0x0007 not found", "CDataCache::GetVoltageInfo - Handle 0x0007 not found"},
        {0x00020007, "CDataCache::GetFan - Handle 0x0007 not found", "CDataCache::GetFanInfo - Handle 0x0007 not found"},
        {0x0003abcd, "CDataCache::GetTemperature - Handle 0xabcd not found", "CDataCache::GetTemperatureInfo - Handle 0xabcd not found"},
        {0x00040020, "CDataCache::GetLed - Handle 0x0020 not found", "CDataCache::GetLedInfo - Handle 0x0020 not found"},
    };
    m_Cache.AddVoltage(SensorInfo("v"), 1);
    m_Cache.AddFan(SensorInfo("f"), 1);
    m_Cache.AddTemperature(SensorInfo("t"), 1);
    m_Cache.AddLed(LedInfo("l", 1), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.recordLine);
        m_Log.Clear();
        SERVICE_CODE record;
        SERVICE_CODE info;
        // The handle's kind picks the pair of lookups, since the LED and sensor calls fill
        // different types.
        if (CCacheUtils::GetMapTypeFromHandle(c.handle) == CCacheUtils::MapTypeLed)
        {
            CInternalLed led;
            CLedInformation ledInfo;
            record = m_Cache.GetLed(c.handle, led);
            info = m_Cache.GetLedInformation(c.handle, ledInfo);
        }
        else
        {
            CInternalSensor sensor;
            CSensorInformation sensorInfo;
            record = m_Cache.GetSensor(c.handle, sensor);
            info = m_Cache.GetSensorInformation(c.handle, sensorInfo);
        }
        EXPECT_EQ(SC_INVALID_HANDLE, record);
        EXPECT_EQ(SC_INVALID_HANDLE, info);
        // The complete log is compared: one line for each of the two calls, in call order. It also
        // shows that the description lookup logs under its own name and does not add the record
        // lookup's line.
        EXPECT_EQ((std::vector<std::string>{c.recordLine, c.infoLine}), m_Log.Lines());
        EXPECT_TRUE(m_Log.Contains(LOG_ERROR, c.recordLine));
    }
}

TEST_F(DataCacheTest, DescriptionCarriesNoStateWhileTheRecordDoes)
{
    CSensorInformation given = SensorInfo("CPU Temp");
    // Kept different from the reading set below, 850 against 910, so that the limit and the
    // measured value cannot be confused.
    given.UpperThresholdCritical = 850;
    m_Cache.AddTemperature(given, 3);
    m_Cache.UpdateTemperatureState(3, "Critical", 910);

    CInternalSensor sensor;
    EXPECT_EQ(SC_OK, m_Cache.GetSensor(0x00030003UL, sensor));
    EXPECT_EQ("Critical", sensor.m_State);
    EXPECT_EQ(910UL, sensor.m_Reading);
    EXPECT_EQ("CPU Temp", sensor.m_Info.Description);
    EXPECT_EQ(850, sensor.m_Info.UpperThresholdCritical);

    // The same sensor asked for its description: the given data come back unchanged, and the list
    // of possible states is not narrowed to the current one.
    CSensorInformation info;
    EXPECT_EQ(SC_OK, m_Cache.GetSensorInformation(0x00030003UL, info));
    EXPECT_EQ("CPU Temp", info.Description);
    EXPECT_EQ(850, info.UpperThresholdCritical);
    EXPECT_EQ((std::vector<std::string>{"Ok", "Critical"}), info.PossibleStates);
}

TEST_F(DataCacheTest, ValuesReachOnlyTheMapOfTheirKind)
{
    // All three sensor kinds use index 0, so a value that reached the wrong map would overwrite
    // another sensor's and be seen.
    m_Cache.AddVoltage(SensorInfo("v"), 0);
    m_Cache.AddFan(SensorInfo("f"), 0);
    m_Cache.AddTemperature(SensorInfo("t"), 0);
    m_Cache.AddLed(LedInfo("l1", 0x0001), 0x0001);
    m_Cache.AddLed(LedInfo("l2", 0x0002), 0x0002);

    // The first two updates carry a reading without a state, so voltage and fan are expected to
    // remain "Ok"; the temperature update sets both.
    m_Cache.UpdateVoltageReading(0, 12000);
    m_Cache.UpdateFanReading(0, 3000);
    m_Cache.UpdateTemperatureState(0, "Critical", 450);
    // One different bit for each kind: a setter or getter that used another kind's field would
    // return the wrong number.
    m_Cache.SetVoltageAlertMap(0x0001);
    m_Cache.SetFanAlertMap(0x0002);
    m_Cache.SetTemperatureAlertMap(0x0004);
    // Has the bit of l2 but not that of l1, so exactly one of the two may light up.
    m_Cache.UpdateLedStates(0x0002);

    const struct
    {
        unsigned long handle;
        const char* state;
        unsigned long reading;
    } expected[] = {{0x00010000, "Ok", 12000}, {0x00020000, "Ok", 3000}, {0x00030000, "Critical", 450}};
    for (const auto& e : expected)
    {
        CInternalSensor sensor;
        EXPECT_EQ(SC_OK, m_Cache.GetSensor(e.handle, sensor)) << std::hex << e.handle;
        EXPECT_EQ(e.state, sensor.m_State) << std::hex << e.handle;
        EXPECT_EQ(e.reading, sensor.m_Reading) << std::hex << e.handle;
    }
    EXPECT_EQ(0x0001, m_Cache.GetVoltageAlertMap());
    EXPECT_EQ(0x0002, m_Cache.GetFanAlertMap());
    EXPECT_EQ(0x0004, m_Cache.GetTemperatureAlertMap());

    CInternalLed led;
    EXPECT_EQ(SC_OK, m_Cache.GetLed(0x00040001UL, led));
    EXPECT_FALSE(led.m_bOn);
    EXPECT_EQ(SC_OK, m_Cache.GetLed(0x00040002UL, led));
    EXPECT_TRUE(led.m_bOn);
    EXPECT_EQ("l2", led.m_Info.Description);

    EXPECT_TRUE(m_Cache.HasVoltageSensor(0));
    EXPECT_FALSE(m_Cache.HasVoltageSensor(1));
    EXPECT_TRUE(m_Cache.HasFanSensor(0));
    EXPECT_FALSE(m_Cache.HasFanSensor(1));
    EXPECT_TRUE(m_Cache.HasTemperatureSensor(0));
    EXPECT_FALSE(m_Cache.HasTemperatureSensor(1));
}

TEST_F(DataCacheTest, ReadingCopiesHoldOnlyTheReadingAndStateAndLeaveTheOutputOnFailure)
{
    m_Cache.AddTemperature(SensorInfo("t"), 1);
    m_Cache.AddLed(LedInfo("l", 0x0001), 0x0001);
    m_Cache.UpdateTemperatureState(1, "Critical", 910);
    m_Cache.UpdateLedStates(0x0001);

    CSensorReading reading;
    EXPECT_EQ(SC_OK, m_Cache.GetSensorReading(0x00030001UL, reading));
    // A reading copy has just these two fields, without the description that GetSensor would bring
    // along.
    EXPECT_EQ(910, reading.CurrentReading);
    EXPECT_EQ("Critical", reading.CurrentState);
    CLedReading led;
    EXPECT_EQ(SC_OK, m_Cache.GetLedReading(0x00040001UL, led));
    EXPECT_TRUE(led.IsOn);
    // The successful reads and the adding are behind us; from here the log is cleared for each
    // case.
    m_Log.Clear();

    // No record under the index: the lookup's line. Wrong kind: no line.
    const struct
    {
        bool led; // GetLedReading, else GetSensorReading
        unsigned long handle;
        const char* line;
    } refused[] = {{false, 0x00030007UL, "CDataCache::GetTemperature - Handle 0x0007 not found"},
                   {true, 0x00040020UL, "CDataCache::GetLed - Handle 0x0020 not found"},
                   {false, 0x00040001UL, nullptr},
                   {false, 0x00050001UL, nullptr},
                   {true, 0x00030001UL, nullptr}};
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.handle);
        m_Log.Clear();
        CSensorReading sensorOut;
        sensorOut.CurrentReading = 77;
        sensorOut.CurrentState = "untouched";
        CLedReading ledOut;
        // Set to true because a cleared or freshly built reading would be false, and the change
        // would then be visible.
        ledOut.IsOn = true;
        EXPECT_EQ(SC_INVALID_HANDLE,
                  r.led ? m_Cache.GetLedReading(r.handle, ledOut) : m_Cache.GetSensorReading(r.handle, sensorOut));
        // A case without a line expects an empty log, not merely the absence of a certain text.
        EXPECT_EQ(r.line ? std::vector<std::string>{r.line} : std::vector<std::string>{}, m_Log.Lines());
        EXPECT_EQ(77, sensorOut.CurrentReading);
        EXPECT_EQ("untouched", sensorOut.CurrentState);
        EXPECT_TRUE(ledOut.IsOn);
    }
}

namespace
{
// What a fresh read found: "stale", "refused", or what it copied ("Critical 2400", "lit"); a
// refusal that touched the output says so.
std::string FreshCopy(const CDataCache& cache, unsigned long handle)
{
    // Both outputs start from a known state, a marker text and an unlit LED, so any write by a
    // refused call can be told.
    CSensorReading reading;
    reading.CurrentState = "untouched";
    CLedReading led;
    // Two answers come back: the return value says whether the kind is still fresh, this code
    // whether the record was found.
    SERVICE_CODE result = SC_OK;
    const bool isLed = CCacheUtils::GetMapTypeFromHandle(handle) == CCacheUtils::MapTypeLed;
    const bool fresh = isLed ? cache.GetFreshLedReading(handle, led, result)
                             : cache.GetFreshSensorReading(handle, reading, result);
    // Looks at both outputs although one was passed, since the other cannot have changed.
    const bool untouched = reading.CurrentState == "untouched" && !led.IsOn;
    // Staleness is decided first, as the code has no meaning to the caller then. Not fresh gives
    // "stale"; fresh with a code other than SC_OK gives "refused".
    if (!fresh || result != SC_OK)
        return std::string(fresh ? "refused" : "stale") + (untouched ? "" : " but copied");
    return isLed ? (led.IsOn ? "lit" : "dark") : reading.CurrentState + " " + std::to_string(reading.CurrentReading);
}
}

TEST(DataCacheReadTimeTest, FreshReadingCopyIsRefusedOnlyWhileItsOwnKindNeedsReading)
{
    LogCapture log;
    // Must precede the cache, whose four read times are stamped with this 1000 when it is built.
    TestClock clock(1000);
    CDataCache cache;
    cache.AddVoltage(CSensorInformation(), 0);
    cache.AddFan(CSensorInformation(), 0);
    cache.AddTemperature(CSensorInformation(), 0);
    cache.AddLed(LedInfo("l", 0x0001), 0x0001);
    cache.UpdateFanState(0, "Critical", 2400);
    cache.UpdateLedStates(0x0001);
    log.Clear();
    const unsigned long handles[] = {0x00010000UL, 0x00020000UL, 0x00030000UL, 0x00040001UL};
    // Reads the four kinds in the order voltage, fan, temperature, LED, so the position in the
    // expected list names the kind.
    const auto copies = [&cache, &handles] {
        std::vector<std::string> found;
        for (unsigned long handle : handles)
            found.push_back(FreshCopy(cache, handle));
        return found;
    };

    // 1499 - 1000 = 499, one short of the 500 at which reading is due, so all four copies succeed.
    TestClock::Set(1499);
    EXPECT_EQ((std::vector<std::string>{"Ok 0", "Critical 2400", "Ok 0", "lit"}), copies());
    // Now exactly 500 have passed and all kinds are due, but the fans are stamped anew straight
    // away. Their values come through while the other three are refused, which shows that the read
    // times are separate.
    TestClock::Set(1500);
    cache.UpdateLastFanReadTime();
    EXPECT_EQ((std::vector<std::string>{"stale", "Critical 2400", "stale", "stale"}), copies());
    EXPECT_TRUE(log.Lines().empty());

    // A stale kind is refused before its record is looked for; a handle of no sensor kind has
    // nothing to refresh and is refused at once; a fresh kind without the record is logged.
    EXPECT_EQ("stale", FreshCopy(cache, 0x00010007UL));
    EXPECT_EQ("refused", FreshCopy(cache, 0x00050000UL));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ("refused", FreshCopy(cache, 0x00020007UL));
    EXPECT_EQ(std::vector<std::string>{"CDataCache::GetFan - Handle 0x0007 not found"}, log.Lines());
}

TEST(DataCacheReadTimeTest, EachKindIsFreshForFiveHundredMillisecondsFromItsOwnLastRead)
{
    TestClock clock(1000);
    CDataCache cache;
    // The order of the flags matches that of the stamps below, which the loop relies on when it
    // clears one flag for each stamp.
    const auto due = [&cache] {
        return std::vector<bool>{cache.VoltagesNeedReading(), cache.FansNeedReading(),
                                 cache.TemperaturesNeedReading(), cache.LedsNeedReading()};
    };
    TestClock::Set(1499);
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), due());
    TestClock::Set(1500);
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), due());

    const std::function<void()> stamps[] = {
        [&cache] { cache.UpdateLastVoltageReadTime(); }, [&cache] { cache.UpdateLastFanReadTime(); },
        [&cache] { cache.UpdateLastTemperatureReadTime(); }, [&cache] { cache.UpdateLastLedReadTime(); }};
    std::vector<bool> expected = {true, true, true, true};
    unsigned long now = 1500;
    // The clock moves on by 100 after each stamp, so the fans are stamped at 1600 and the
    // temperatures at 1700. At each step only the kind just stamped turns fresh; those after it
    // stay due.
    for (std::size_t kind = 0; kind < 4; ++kind)
    {
        stamps[kind]();
        expected[kind] = false;
        EXPECT_EQ(expected, due()) << kind;
        TestClock::Set(now += 100);
    }
    // The voltages were stamped at 1500 and the LEDs at 1800.
    TestClock::Set(2000);
    // Voltages are 500 old and due, while fans at 400, temperatures at 300 and LEDs at 200 are
    // not.
    EXPECT_EQ((std::vector<bool>{true, false, false, false}), due());
    TestClock::Set(2300);
    // The LEDs, stamped last, reach 500 here, and the others passed it earlier.
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), due());
}
