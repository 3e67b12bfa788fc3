// Alert replies: the comparison of old and new alert maps, the cache updates and the listeners.
#include "IoFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

namespace
{
constexpr unsigned long F = CCacheUtils::MapTypeFan;
constexpr unsigned long T = CCacheUtils::MapTypeTemperature;
constexpr unsigned long V = CCacheUtils::MapTypeVoltage;

class AlertTest : public IoUnitTest
{
protected:
    // Runs one reply through the unit on the test's own thread, so the listeners have been called
    // by the time it returns. The ASSERT leaves only this helper when a frame is not valid; the
    // calling test still goes on to its own checks.
    void Process(const std::vector<std::uint8_t>& bytes, int length = -1)
    {
        const _SVCP_PACKET packet = Reply(bytes, length, 1);
        ASSERT_TRUE(CIOUnit::IsValidResponsePacket(&packet));
        m_Unit.ProcessAlerts(&packet);
    }

    RecordingListener m_Listener;
};

TEST_F(AlertTest, TemperatureAlertAssertsThenDeasserts)
{
    m_Unit.RegisterSensorStateListener(&m_Listener);

    // The count 7 covers the type, a two-byte alert map, three one-byte readings and the checksum.
    // Map 0x0002 has only bit 1 set, so only sensor 1 changes. 0x1E, 0x28 and 0x32 are 30, 40 and
    // 50, which are stored times ten. The bytes after the count add up to 0x200, which is zero in
    // the low byte.
    Process({0x07, 0xA4, 0x00, 0x02, 0x1E, 0x28, 0x32, 0xE2});

    // A handle holds the kind in its upper 16 bits and the index in the lower 16, so 0x00030001 is
    // temperature sensor 1.
    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00030001, "Critical", 400}}), m_Listener.Events());
    EXPECT_EQ("Critical", State(T, 1));
    EXPECT_EQ(400u, Reading(T, 1));
    EXPECT_EQ("Ok", State(T, 0));
    EXPECT_EQ(300u, Reading(T, 0));
    EXPECT_EQ("Ok", State(T, 2));
    EXPECT_EQ(500u, Reading(T, 2));
    // The map of this reply is kept because the next reply is compared with it; that is how the
    // second frame below counts as a change.
    EXPECT_EQ(0x0002, m_Cache.GetTemperatureAlertMap());
    EXPECT_TRUE(m_Log.Contains(LOG_TRACE, "ProcessTemperatureAlerts - StateChange_Asserted"));

    // Same readings with bit 1 cleared: the map is lower by two, so the checksum rises by two,
    // from 0xE2 to 0xE4.
    Process({0x07, 0xA4, 0x00, 0x00, 0x1E, 0x28, 0x32, 0xE4});

    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00030001, "Critical", 400}, {0x00030001, "Ok", 400}}),
              m_Listener.Events());
    EXPECT_EQ("Ok", State(T, 1));
    EXPECT_EQ(0x0000, m_Cache.GetTemperatureAlertMap());
    EXPECT_TRUE(m_Log.Contains(LOG_TRACE, "ProcessTemperatureAlerts - StateChange_Deasserted"));
}

TEST_F(AlertTest, UnchangedBitsStoreReadingsWithoutNotification)
{
    m_Unit.RegisterSensorStateListener(&m_Listener);
    // Fan readings take two bytes, high byte first, and are not scaled: 0x03E8 is 1000 and 0x07D0
    // is 2000.
    Process(Frame(0xA2, {0x00, 0x05, 0x03, 0xE8, 0x00, 0x00, 0x07, 0xD0})); // fans 0 and 2 in alarm
    ASSERT_EQ(2u, m_Listener.Events().size());
    EXPECT_EQ((StateChangeEvent{0x00020000, "Critical", 1000}), m_Listener.Events()[0]);
    EXPECT_EQ((StateChangeEvent{0x00020002, "Critical", 2000}), m_Listener.Events()[1]);

    // The map is 0x0005 again, so no bit differs from the stored one. Each reading is one higher
    // than before, which tells a newly stored value from the old one.
    Process(Frame(0xA2, {0x00, 0x05, 0x03, 0xE9, 0x00, 0x01, 0x07, 0xD1}));

    EXPECT_EQ(2u, m_Listener.Events().size());
    EXPECT_EQ(1001u, Reading(F, 0));
    EXPECT_EQ("Critical", State(F, 0));
    EXPECT_EQ(1u, Reading(F, 1));
    EXPECT_EQ(2001u, Reading(F, 2));
    EXPECT_TRUE(m_Log.Contains(LOG_TRACE, "ProcessFanAlerts - StateChange_Unchanged"));
}

TEST_F(AlertTest, VoltageAlertReadingsAreScaledLikeReadReplies)
{
    m_Unit.RegisterSensorStateListener(&m_Listener);
    // Voltages take two bytes and are stored times ten in 16 bits. 0x04B0 is 1200 and gives 12000;
    // 0x1A00 is 6656 and gives 66560, which leaves 1024 after the wrap at 65536. The listener is
    // given the scaled value too.
    Process(Frame(0xA6, {0x00, 0x02, 0x04, 0xB0, 0x1A, 0x00}));
    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00010001, "Critical", 1024}}), m_Listener.Events());
    EXPECT_EQ(12000u, Reading(V, 0));
    EXPECT_EQ(0x0002, m_Cache.GetVoltageAlertMap());
}

// A reply whose readings do not match its own count is dropped whole.
struct DroppedCase
{
    // Also becomes the suffix of the generated test name, so it has to be unique in the list and
    // made of letters and digits.
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The packet length to claim, when it is to differ from the frame's own; the cases that need
    // no such difference pass -1.
    int length;
    const char* error;
};

// GoogleTest finds this by argument lookup and prints the case by its name in failure messages,
// not as raw bytes.
void PrintTo(const DroppedCase& c, std::ostream* out)
{
    *out << c.name;
}

class DroppedAlertTest : public AlertTest, public ::testing::WithParamInterface<DroppedCase>
{
};

TEST_P(DroppedAlertTest, LeavesCacheAndListenersAlone)
{
    m_Unit.RegisterSensorStateListener(&m_Listener);
    // Bit 2 is preset because none of the replies below carries the map 0x0004. If one were
    // processed after all, the stored map would change and sensor 2 could be reported as a state
    // change.
    m_Cache.SetFanAlertMap(0x0004);
    m_Cache.SetTemperatureAlertMap(0x0004);

    Process(GetParam().bytes, GetParam().length);

    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, GetParam().error));
    EXPECT_TRUE(m_Listener.Events().empty());
    EXPECT_EQ(0x0004, m_Cache.GetFanAlertMap());
    EXPECT_EQ(0x0004, m_Cache.GetTemperatureAlertMap());
    // The readings start at 0, so any other value means that part of the reply was stored before
    // the mismatch was noticed.
    for (unsigned short index = 0; index < 3; ++index)
    {
        EXPECT_EQ(0u, Reading(F, index));
        EXPECT_EQ(0u, Reading(T, index));
        EXPECT_EQ("Ok", State(F, index));
    }
}

// The frames are valid as packets, so they get past the check in Process and are refused only by
// the alert code. In the two replies with count 3, the count covers the type, 0x00 and the
// checksum: 0xA4 + 0x5C and 0xA2 + 0x5E both make 0x100. That leaves no room for readings.
INSTANTIATE_TEST_SUITE_P(
    Replies, DroppedAlertTest,
    ::testing::Values(
        // Count 10 announces three fans, the length of 9 carries two.
        DroppedCase{"FanLengthCarriesTwoOfThree", Frame(0xA2, {0x00, 0x03, 0x03, 0xE8, 0x03, 0xE8, 0x03, 0xE8}), 9,
                    "CIOUnit::ProcessFanAlerts - Internal Error - Number of fan readings collected 2 does not agree "
                    "with expected 3"},
        DroppedCase{"TemperatureCountBelowFour",
                    {0x03, 0xA4, 0x00, 0x5C, 0x00}, -1,
                    "CIOUnit::ProcessTemperatureAlerts - Internal Error - Number of temperature readings collected 0 "
                    "does not agree with expected 3"},
        DroppedCase{"FanCountThree",
                    {0x03, 0xA2, 0x00, 0x5E, 0x00}, -1,
                    "CIOUnit::ProcessFanAlerts - Internal Error - Number of fan readings collected 0 does not agree "
                    "with expected 3"},
        DroppedCase{"WrongType", Frame(0xED, {0x00, 0x01, 0x05}), -1, "CIOUnit::ProcessAlerts - Type 0xed not Valid"}),
    [](const ::testing::TestParamInfo<DroppedCase>& info) { return std::string(info.param.name); });

TEST_F(AlertTest, CountThatDisagreesWithSmbiosIsLoggedAndProcessed)
{
    m_Unit.RegisterSensorStateListener(&m_Listener);
    // Map 0x0009 sets bits 0 and 3, and only index 0 belongs to a sensor the cache knows.
    Process(Frame(0xA4, {0x00, 0x09, 10, 20, 30, 40})); // four temperatures, the firmware has three
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR,
        "CIOUnit::ProcessTemperatureAlerts - Number of temperature readings 4 does not agree with SMBIOS 3"));
    // Index 3 changed too, but the cache has no such sensor: logged, nobody told.
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG,
        "CIOUnit::FireTemperatureStateChange - SmbiosHandle 0x04x not found in temperature map"));
    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00030000, "Critical", 100}}), m_Listener.Events());
    // The map is stored whole, with bit 3 in it, although no sensor has that index.
    EXPECT_EQ(0x0009, m_Cache.GetTemperatureAlertMap());

    // One fan where three are known is logged as well, at debug level here and not as an error,
    // and its reading is still stored.
    Process(Frame(0xA2, {0x00, 0x00, 0x00, 0x01}));
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "CIOUnit::ProcessFanAlerts - Number of fan readings 1 does not agree with SMBIOS 3"));
    EXPECT_EQ(1u, Reading(F, 0));
}

// Sensors at index 16 and beyond have no bit in the 16-bit map and never change state, also where
// a shift of 32 or more would wrap around to bit 0.
TEST_F(AlertTest, IndexBeyondTheMapIsAlwaysUnchanged)
{
    constexpr unsigned short Sensors = 40;
    // A cache of its own, as the test needs more sensors than the fixture's three. It is declared
    // before the unit that points to it and so outlives it.
    CDataCache cache;
    for (unsigned short index = 0; index < Sensors; ++index)
        cache.AddTemperature(CSensorInformation{}, index);
    CIOUnit unit(&cache);
    unit.RegisterSensorStateListener(&m_Listener);
    // Map 0x8001 sets the lowest and the highest bit, 0 and 15. With bit 0 set, an index of 16 or
    // 32 that wrapped around to it would wrongly turn Critical.
    std::vector<std::uint8_t> data{0x80, 0x01};
    data.resize(2 + Sensors, 7);
    const _SVCP_PACKET packet = Reply(Frame(0xA4, data), -1, 1);
    ASSERT_TRUE(CIOUnit::IsValidResponsePacket(&packet));

    unit.ProcessAlerts(&packet);

    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00030000, "Critical", 70}, {0x0003000F, "Critical", 70}}),
              m_Listener.Events());
    // 16 is the first index without a bit, 32 is where a 32-bit shift may wrap to bit 0, and 39 is
    // the last sensor.
    for (unsigned short index : {16, 32, 39})
    {
        CInternalSensor sensor;
        ASSERT_TRUE(cache.GetTemperature(index, sensor));
        EXPECT_EQ(70u, sensor.m_Reading) << "its reading is still stored";
        EXPECT_EQ("Ok", sensor.m_State);
    }
}

// Listeners -----------------------------------------------------------------------------------

const std::vector<std::uint8_t> FanZeroAsserts = Frame(0xA2, {0x00, 0x01, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30});
const std::vector<std::uint8_t> FanZeroDeasserts = Frame(0xA2, {0x00, 0x00, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30});

class ListenerTest : public AlertTest
{
};

TEST_F(ListenerTest, RegisteredTwiceIsNotifiedOnceInRegistrationOrder)
{
    std::vector<int> order;
    struct Ordered : ISensorStateListener
    {
        Ordered(std::vector<int>& order, int id) : m_Order(order), m_Id(id) {}
        void SensorStateChanged(unsigned long, std::string&, unsigned long) override { m_Order.push_back(m_Id); }
        std::vector<int>& m_Order;
        int m_Id;
    } first(order, 1), second(order, 2);

    m_Unit.RegisterSensorStateListener(&second);
    m_Unit.RegisterSensorStateListener(&first);
    // A repeated registration is ignored and keeps the first place. Moving the entry to the end
    // would give 1, 2, and storing it twice would give 2, 1, 2.
    m_Unit.RegisterSensorStateListener(&second);
    m_Unit.RegisterSensorStateListener(nullptr); // not stored: it could only crash the polling thread
    Process(FanZeroAsserts);

    EXPECT_EQ((std::vector<int>{2, 1}), order);
}

TEST_F(ListenerTest, UnregisteredListenerIsNotCalled)
{
    RecordingListener other;
    m_Unit.UnregisterSensorStateListener(&other); // never registered: no error
    m_Unit.UnregisterSensorStateListener(nullptr); // never stored: returns at once
    m_Unit.RegisterSensorStateListener(&m_Listener);
    m_Unit.RegisterSensorStateListener(&other);
    m_Unit.UnregisterSensorStateListener(&m_Listener);

    Process(FanZeroAsserts);

    EXPECT_TRUE(m_Listener.Events().empty());
    // One event and not three: only fan 0 has its bit changed.
    EXPECT_EQ(1u, other.Events().size());
    EXPECT_TRUE(m_Log.Contains(LOG_TRACE, "CIOUnit::UnregisterSensorStateListener(0x"));
    EXPECT_TRUE(m_Log.Contains(LOG_TRACE, "CIOUnit::RegisterSensorStateListener(0x"));
}

// A listener that changes the text it is given changes it for nobody else.
TEST_F(ListenerTest, EachListenerGetsItsOwnStateText)
{
    struct Vandal : ISensorStateListener
    {
        void SensorStateChanged(unsigned long, std::string& state, unsigned long) override { state = "Broken"; }
    } vandal;
    // Registered first and so called first: with a shared string, m_Listener would be handed
    // "Broken".
    m_Unit.RegisterSensorStateListener(&vandal);
    m_Unit.RegisterSensorStateListener(&m_Listener);

    Process(FanZeroAsserts);
    Process(FanZeroDeasserts);
    // Critical is reported a second time, which would show any lasting damage the first round did
    // to the text the unit uses.
    Process(FanZeroAsserts);

    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00020000, "Critical", 16}, {0x00020000, "Ok", 16}, {0x00020000, "Critical", 16}}),
              m_Listener.Events());
    EXPECT_EQ("Critical", State(F, 0));
}

// Listeners are told after the cache holds the new state, and without the cache's lock held.
TEST_F(ListenerTest, ListenerMayReadTheSensorItIsToldAbout)
{
    struct Reader : ISensorStateListener
    {
        explicit Reader(CIOUnit& unit) : m_Unit(unit) {}
        void SensorStateChanged(unsigned long handle, std::string&, unsigned long) override
        {
            // This runs inside ProcessAlerts. If the cache's lock were still held by the notifying
            // code, the read would need a lock that its own thread already has.
            m_Result = m_Unit.ReadSensor(handle, m_Reading);
        }
        CIOUnit& m_Unit;
        // Starts as something other than SC_OK, so a listener that was never called cannot pass
        // the check.
        SERVICE_CODE m_Result = SC_NOT_INITIALISED;
        CSensorReading m_Reading;
    } reader(m_Unit);
    m_Unit.RegisterSensorStateListener(&reader);

    Process(FanZeroAsserts); // the fans are fresh, so the read needs no device

    EXPECT_EQ(SC_OK, reader.m_Result);
    EXPECT_EQ("Critical", reader.m_Reading.CurrentState);
    EXPECT_EQ(16, reader.m_Reading.CurrentReading);
}

// A listener that registers or unregisters from inside its own call: applied at once, no wait.
TEST_F(ListenerTest, ChangesFromInsideACallApplyAtOnce)
{
    struct SelfRemoving : ISensorStateListener
    {
        void SensorStateChanged(unsigned long, std::string&, unsigned long) override
        {
            ++m_Calls;
            // Here the unregistering thread is the one making the call. Waiting for the call to
            // end, as other threads do, would never finish.
            m_pUnit->UnregisterSensorStateListener(this);
            m_pUnit->UnregisterSensorStateListener(m_pNext); // a later one of the same pass
            m_pUnit->RegisterSensorStateListener(m_pAdded);
        }
        CIOUnit* m_pUnit = nullptr;
        ISensorStateListener* m_pNext = nullptr;
        ISensorStateListener* m_pAdded = nullptr;
        int m_Calls = 0;
    } remover;
    RecordingListener removed;
    remover.m_pUnit = &m_Unit;
    remover.m_pNext = &removed;
    remover.m_pAdded = &m_Listener;
    m_Unit.RegisterSensorStateListener(&remover);
    m_Unit.RegisterSensorStateListener(&removed);

    Process(FanZeroAsserts);
    EXPECT_EQ(1, remover.m_Calls);
    EXPECT_TRUE(removed.Events().empty()) << "removed before its turn in the pass";
    EXPECT_TRUE(m_Listener.Events().empty()) << "added during the pass: first told of the next change";

    Process(FanZeroDeasserts);
    EXPECT_EQ(1, remover.m_Calls);
    // The first change, to Critical, is absent because m_Listener joined during that pass; it sees
    // only the second.
    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00020000, "Ok", 16}}), m_Listener.Events());
}

// "Unregister, then destroy" is safe: unregistering waits for the listener's call in progress
// on the notifying thread.
TEST_F(ListenerTest, UnregisterWaitsForTheCallInProgress)
{
    struct Slow : ISensorStateListener
    {
        explicit Slow(LogCapture& log) : m_Log(log) {}
        void SensorStateChanged(unsigned long, std::string&, unsigned long) override
        {
            // Tells the test thread that the call is running, so that unregistering starts in the
            // middle of it.
            m_bEntered = true;
            // Stay in the call until the other thread is inside UnregisterSensorStateListener.
            for (int i = 0; i < 5000 && !m_Log.Contains("CIOUnit::UnregisterSensorStateListener"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The log line shows only that the other thread has entered the method. The extra time
            // lets a version that does not wait return before m_bFinished is set, which the test
            // would then notice.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_bFinished = true;
        }
        LogCapture& m_Log;
        // Both flags are set on the notifying thread and read on the test thread, hence atomic.
        std::atomic<bool> m_bEntered{false};
        std::atomic<bool> m_bFinished{false};
    } slow(m_Log);
    m_Unit.RegisterSensorStateListener(&slow);

    const _SVCP_PACKET packet = Reply(FanZeroAsserts, -1, 1);
    std::thread notifier([&] { m_Unit.ProcessAlerts(&packet); });
    // The wait is bounded at 5000 rounds of a millisecond or more, so a call that never comes ends
    // in a failure and not in a hang.
    for (int i = 0; i < 5000 && !slow.m_bEntered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(slow.m_bEntered);

    m_Unit.UnregisterSensorStateListener(&slow);
    // Has to be read before the join: once the notifier has ended, the flag is set whether or not
    // unregistering waited.
    const bool finishedWhenReturned = slow.m_bFinished;
    notifier.join();

    EXPECT_TRUE(finishedWhenReturned);
}
}
