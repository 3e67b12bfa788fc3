// Alerts through CService: replies the emulated service processor delivers to the polling thread
// become state changes in what the service reads and calls to the registered listeners.
#include "ServiceFixture.h"

#include "support/LogCapture.h"

#include "LogFormat.h"

#include <cstdio>
#include <string>

namespace
{
using namespace e2e;

// The first byte counts the seven bytes after it, and the last makes those seven sum to zero
// modulo 256: 0xA4 + 0x02 + 0x1E + 0x28 + 0x32 = 0x11E, so the checksum is 0xE2. Between them
// stand the type, a two-byte alarm map with bit 1 set for sensor 1, and readings of 30, 40 and 50
// degrees.
const std::vector<std::uint8_t> TemperatureOneAsserts = {0x07, 0xA4, 0x00, 0x02, 0x1E, 0x28, 0x32, 0xE2};
// Same readings with an empty map. The sum drops by two to 0x11C, so the checksum rises to 0xE4.
const std::vector<std::uint8_t> TemperatureOneDeasserts = {0x07, 0xA4, 0x00, 0x00, 0x1E, 0x28, 0x32, 0xE4};
// Fans at 16, 32 and 48 rpm; the first in alarm or not.
const std::vector<std::uint8_t> FanZeroAsserts = Frame(0xA2, {0x00, 0x01, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30});
const std::vector<std::uint8_t> FanZeroDeasserts = Frame(0xA2, {0x00, 0x00, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30});

// Adds a listener that is registered for the whole test. Both it and the log capture are members,
// so they outlive the service, which TearDown destroys first.
class ServiceAlertTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp only returns from that function, so control
        // still arrives here, possibly with no service to register with.
        if (!IsSkipped() && !HasFatalFailure())
            Service().RegisterSensorStateListener(&m_Listener);
    }
    void TearDown() override
    {
        // Null when the base SetUp skipped before creating the service.
        if (m_pService)
            Service().UnregisterSensorStateListener(&m_Listener);
        // Comes last because it destroys the service that the unregistering above still needs.
        ServiceTest::TearDown();
    }

    // Waits for at least this many events and gives false when the wait runs out. A test that
    // wants an exact number must compare the list or its size as well.
    bool WaitForEvents(const RecordingListener& listener, std::size_t count)
    {
        return WaitFor([&] { return listener.Events().size() >= count; });
    }

    LogCapture m_Log;
    RecordingListener m_Listener;
};

TEST_F(ServiceAlertTest, TemperatureAlertAssertsThenDeasserts)
{
    Emulator().QueueAlertFrame(TemperatureOneAsserts);
    ASSERT_TRUE(WaitForEvents(m_Listener, 1));
    // Raw 0x28 is 40 degrees, which the cache keeps in tenths as 400. Sensors 0 and 2 have no bit
    // in the map and so cause no call.
    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00030001, "Critical", 400}}), m_Listener.Events());
    // Sensors are done in index order, so the last one's reading may land just after the call.
    ASSERT_TRUE(WaitFor([&] { return Read(Handle(T, 2)).CurrentReading == 500; }));

    const struct
    {
        unsigned short index;
        const char* state;
        std::int32_t reading;
    } afterAssert[] = {{0, "Ok", 300}, {1, "Critical", 400}, {2, "Ok", 500}};
    for (const auto& expected : afterAssert)
    {
        const CSensorReading reading = Read(Handle(T, expected.index));
        EXPECT_EQ(expected.state, reading.CurrentState) << expected.index;
        EXPECT_EQ(expected.reading, reading.CurrentReading) << expected.index;
    }
    // The single exchange is the one made at start-up. The clock has not moved since, so none of
    // the reads above was due.
    EXPECT_EQ(1u, Exchanges(0xA4)) << "served from the cache: the alert brought the readings";

    Emulator().QueueAlertFrame(TemperatureOneDeasserts);
    ASSERT_TRUE(WaitForEvents(m_Listener, 2));
    // The reading is 400 both times: the cleared map bit alone causes the second call.
    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00030001, "Critical", 400}, {0x00030001, "Ok", 400}}),
              m_Listener.Events());
    EXPECT_EQ("Ok", Read(Handle(T, 1)).CurrentState);
}

TEST_F(ServiceAlertTest, UnchangedMapStoresReadingsWithoutACall)
{
    Emulator().QueueAlertFrame(TemperatureOneAsserts);
    ASSERT_TRUE(WaitForEvents(m_Listener, 1));

    // The map is still 0x0002, but the raw readings move to 32, 41 and 51, to be seen as 320, 410
    // and 510.
    Emulator().QueueAlertFrame(Frame(0xA4, {0x00, 0x02, 32, 41, 51}));
    // Sensor 2 is stored last, so once its 510 shows, sensor 1 has been dealt with and a call for
    // it would already have been made.
    ASSERT_TRUE(WaitFor([&] { return Read(Handle(T, 2)).CurrentReading == 510; }));

    EXPECT_EQ(1u, m_Listener.Events().size());
    const CSensorReading stillInAlarm = Read(Handle(T, 1));
    EXPECT_EQ("Critical", stillInAlarm.CurrentState);
    EXPECT_EQ(410, stillInAlarm.CurrentReading);
    EXPECT_EQ(320, Read(Handle(T, 0)).CurrentReading);
}

// A dropped reply leaves the stored map alone: the same alert, delivered intact afterwards, is
// still news to the listeners.
TEST_F(ServiceAlertTest, DroppedReplyLeavesTheStoredMapAlone)
{
    // Each case needs the stored fan map clear when it begins, which is why the loop ends by
    // delivering the deasserting frame.
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> frame;
        int fault; // on the alert poll that delivers the frame
        const char* error;
    } cases[] = {
        {"count announces three fans, length carries two", FanZeroAsserts, QELEMU_FAULT_COUNT_MISMATCH,
         "CIOUnit::ProcessFanAlerts - Internal Error - Number of fan readings collected 2 does not agree with "
         "expected 3"},
        {"type of no sensor kind", Frame(0xED, {0x00, 0x01, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30}), 0,
         "CIOUnit::ProcessAlerts - Type 0xed not Valid"},
        {"bad checksum", FanZeroAsserts, QELEMU_FAULT_BAD_CHECKSUM, "CIOUnit::PollAlerts - Invalid Response Packet\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        Service().RegisterSensorStateListener(&listener);
        m_Log.Clear();
        if (c.fault != 0)
            Emulator().Fault(c.fault, 0xA1, 1);
        Emulator().QueueAlertFrame(c.frame);
        // This intact frame must cause the call awaited below. Had the spoiled one been stored,
        // the map would already hold bit 0 and this frame would bring no change.
        Emulator().QueueAlertFrame(FanZeroAsserts);

        ASSERT_TRUE(WaitForEvents(listener, 1));
        EXPECT_EQ((std::vector<StateChangeEvent>{{0x00020000, "Critical", 16}}), listener.Events());
        EXPECT_TRUE(m_Log.Contains(LOG_ERROR, c.error));

        Emulator().QueueAlertFrame(FanZeroDeasserts);
        ASSERT_TRUE(WaitForEvents(listener, 2));
        // The listener lives for one pass of the loop while the service lives on, so it has to be
        // withdrawn before it goes out of scope.
        Service().UnregisterSensorStateListener(&listener);
    }
}

// The emulated service processor raises and clears alerts itself when a reading crosses the
// sensor's critical threshold; the listener hears the reading in cache units.
TEST_F(ServiceAlertTest, ThresholdCrossingsAreToldWithTheReading)
{
    // Raw values are in the emulator's units and the others in the cache's: 90 degrees becomes 900
    // and 1400 becomes 14000, while fan speeds stay as they are.
    const struct
    {
        const char* name;
        int kind;
        unsigned index;
        unsigned alarmRaw, normalRaw;
        unsigned long alarm, normal;
    } sensors[] = {
        {"CPU fan stops", QELEMU_FAN, 0, 0, 3150, 0, 3150},
        {"CPU overheats", QELEMU_TEMPERATURE, 0, 90, 47, 900, 470},
        {"+12V too high", QELEMU_VOLTAGE, 3, 1400, 1197, 14000, 11970},
    };
    // Runs on across the sensors, because the one listener keeps its events for the whole test.
    std::size_t events = 0;
    for (const auto& sensor : sensors)
    {
        SCOPED_TRACE(sensor.name);
        const unsigned long handle = Handle(static_cast<unsigned long>(sensor.kind), sensor.index);

        Emulator().SetReading(sensor.kind, sensor.index, sensor.alarmRaw);
        ASSERT_TRUE(WaitForEvents(m_Listener, ++events));
        EXPECT_EQ((StateChangeEvent{handle, "Critical", sensor.alarm}), m_Listener.Events().back());
        const CSensorReading reading = Read(handle);
        EXPECT_EQ("Critical", reading.CurrentState);
        EXPECT_EQ(static_cast<std::int32_t>(sensor.alarm), reading.CurrentReading);

        Emulator().SetReading(sensor.kind, sensor.index, sensor.normalRaw);
        ASSERT_TRUE(WaitForEvents(m_Listener, ++events));
        EXPECT_EQ((StateChangeEvent{handle, "Ok", sensor.normal}), m_Listener.Events().back());
        EXPECT_EQ("Ok", Read(handle).CurrentState);
    }
    // Two events per sensor and no more: neither a crossing told twice nor a call for another
    // sensor.
    EXPECT_EQ(events, m_Listener.Events().size());
}

// An alert stores readings but is no read: the kind is due when its last read makes it due, and
// that read leaves the state alone.
TEST_F(ServiceAlertTest, AlertReadingIsServedUntilTheKindIsDue)
{
    // Leaves the fans 100 ms short of being due, counted from the start-up read.
    Advance(CDataCache::ReadInterval - 100);
    Emulator().QueueAlertFrame(FanZeroAsserts);
    ASSERT_TRUE(WaitForEvents(m_Listener, 1));
    const CSensorReading fromAlert = Read(Handle(F, 0));
    EXPECT_EQ(16, fromAlert.CurrentReading);
    EXPECT_EQ("Critical", fromAlert.CurrentState);
    EXPECT_EQ(1u, Exchanges(0xA2));

    // Exactly one interval after start-up. Had the alert counted as a read, the fans would not be
    // due for nearly another interval and the count would stay at 1.
    Advance(100);
    const CSensorReading fromRead = Read(Handle(F, 0));
    EXPECT_EQ(2u, Exchanges(0xA2));
    EXPECT_EQ(static_cast<std::int32_t>(Emulator().Reading(QELEMU_FAN, 0)), fromRead.CurrentReading);
    EXPECT_EQ("Critical", fromRead.CurrentState);
}

// Builds the entry line expected from the facade of an initialised service, using the log's own
// pointer format so that the texts compare equal.
std::string EntryLine(const char* operation, const void* listener)
{
    char line[128];
    std::snprintf(line, sizeof line, "CService::%s(" QEL_PTRFMT "), m_bInit=1", operation, QEL_PTR(listener));
    return line;
}

TEST_F(ServiceAlertTest, RegistrationRules)
{
    RecordingListener other;
    m_Log.Clear();
    Service().RegisterSensorStateListener(nullptr);
    std::vector<std::string> registering;
    // The search is case-sensitive, so lines naming UnregisterSensorStateListener do not match.
    for (const std::string& line : m_Log.Lines()) // the polling thread may log meanwhile
        if (line.find("RegisterSensorStateListener") != std::string::npos)
            registering.push_back(line);
    EXPECT_EQ(std::vector<std::string>{EntryLine("RegisterSensorStateListener", nullptr)}, registering)
        << "a null listener goes no further than the facade";
    Service().UnregisterSensorStateListener(&other); // never registered: no error
    Service().RegisterSensorStateListener(&m_Listener); // already registered: kept once
    Service().RegisterSensorStateListener(&other);

    Emulator().QueueAlertFrame(FanZeroAsserts);
    ASSERT_TRUE(WaitForEvents(other, 1));
    ASSERT_TRUE(WaitForEvents(m_Listener, 1));
    // One event although the listener was registered twice, in SetUp and above.
    EXPECT_EQ(1u, m_Listener.Events().size());

    Service().UnregisterSensorStateListener(&m_Listener);
    Emulator().QueueAlertFrame(FanZeroDeasserts);
    // The other listener's second event proves that the alert was handled, which gives the
    // unchanged count below its meaning.
    ASSERT_TRUE(WaitForEvents(other, 2));
    EXPECT_EQ(1u, m_Listener.Events().size()) << "not called after unregistering";

    Service().RegisterSensorStateListener(&m_Listener);
    Emulator().QueueAlertFrame(FanZeroAsserts);
    ASSERT_TRUE(WaitForEvents(m_Listener, 2)) << "registered again, told again";
    ASSERT_TRUE(WaitForEvents(other, 3));
    EXPECT_EQ(m_Listener.Events().back(), other.Events().back());
    Service().UnregisterSensorStateListener(&other);
}

// Polls that find nothing pending go on every pass and reach nobody.
TEST_F(ServiceAlertTest, EmptyPollsCallNobody)
{
    m_Log.Clear();
    // Start-up and earlier passes may have polled already, so progress is measured from here.
    const unsigned long polls = Exchanges(0xA1);
    ASSERT_TRUE(WaitFor([&] { return Exchanges(0xA1) >= polls + 3; }));
    EXPECT_TRUE(m_Listener.Events().empty());
    EXPECT_EQ(0u, Emulator().Count(QELEMU_COUNT_ALERTS_DELIVERED));
    for (const LogCapture::Entry& entry : m_Log.Entries())
        EXPECT_NE(LOG_ERROR, entry.level) << entry.text;
    for (std::uint8_t read : {0xA2, 0xA4, 0xA6, 0xED})
        EXPECT_EQ(1u, Exchanges(read)) << "polls read no kind";
}

// Polling begins with a successful start-up: a service that is only constructed, or whose
// start-up failed, sends nothing.
TEST(ServicePollingTest, PollsOnlyAfterASuccessfulStartUp)
{
    if (!EmulatorControl::Available())
        GTEST_SKIP() << "needs the emulated terminal";
    // Declared outside the block so that it outlives both services.
    EmulatorControl emulator;
    {
        CService failed;
        emulator.Fault(QELEMU_FAULT_SMBIOS_FAILS);
        ASSERT_EQ(SC_NO_SMBIOS, failed.Initialise());
        CService service;
        // Long enough for about three passes, so a thread that was wrongly running would have
        // shown itself in the count.
        LetThePollingThreadRun();
        EXPECT_EQ(0u, emulator.Count(QELEMU_COUNT_EXCHANGES, 0));

        ASSERT_EQ(SC_OK, service.Initialise());
        // A second poll shows that the thread keeps going after its first pass.
        ASSERT_TRUE(WaitFor([&] { return emulator.Count(QELEMU_COUNT_EXCHANGES, 0xA1) >= 2; }));
        for (std::uint8_t read : {0xA2, 0xA4, 0xA6, 0xED})
            EXPECT_EQ(1u, emulator.Count(QELEMU_COUNT_EXCHANGES, read)) << "start-up reads each kind once";
    }
}
}
