// Timed events played against the emulated terminal, stepped or in real time.

#include "EmulatorTestSupport.h"

#include <chrono>
#include <fstream>
#include <thread>

using namespace emutest;

namespace {

// Plays timed changes of fans, voltages, temperatures, LEDs and alert frames on the emulated
// terminal and checks the readings and alerts that follow. A test loads a scenario, built in or
// written to a temporary file, then moves its clock forward by hand in milliseconds, so events can
// be pinned to the exact millisecond; the last test lets the clock run by itself and polls. Each
// advance adds to the time already passed since loading and returns how many events fell due, so
// the size and order of the steps matter.
class Scenarios : public EmulatorTest
{
protected:
    std::string WriteScenario(const std::string& name, const std::string& toml)
    {
        const std::string path = testing::TempDir() + "qelemu-" + name + ".toml";
        // The stream is a temporary, closed at the end of this statement, so the text is written
        // out before the path is returned. A second call with the same name overwrites the file.
        std::ofstream(path) << toml;
        return path;
    }
};

TEST_F(Scenarios, FanStopsAtOneSecondAndRecoversAtThree)
{
    emulator->LoadScenario("fan-stops");
    // The two steps meet at 1000 ms: 999 leaves the events at 1 s undone, and 1 more performs
    // both, the fan's stop and the LED change.
    EXPECT_EQ(emulator->AdvanceScenario(999), 0);
    EXPECT_EQ(emulator->AdvanceScenario(1), 2);
    EXPECT_EQ(emulator->Reading(QELEMU_FAN, 0), 0u);
    EXPECT_EQ(emulator->LedWord(), 0x0009u);
    EXPECT_EQ(emulator->AlertMap(QELEMU_FAN), 0x0001u);

    EXPECT_EQ(emulator->AdvanceScenario(1999), 0);
    EXPECT_EQ(emulator->AdvanceScenario(1), 2);
    EXPECT_EQ(emulator->Reading(QELEMU_FAN, 0), 3150u);
    EXPECT_EQ(emulator->LedWord(), 0x0001u);
    EXPECT_EQ(emulator->AlertMap(QELEMU_FAN), 0u);
    EXPECT_EQ(emulator->PendingAlerts(), 2u) << "one as it stopped, one as it recovered";
    EXPECT_EQ(emulator->AdvanceScenario(60000), 0);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_SCENARIO_EVENTS), 4u);
}

TEST_F(Scenarios, EventsHappenInTimeOrderWhateverTheirWrittenOrder)
{
    emulator->LoadScenario(WriteScenario("order", R"(
        [[event]]
        at = 0.5
        voltage = 3
        volts = 12.34
        [[event]]
        at = 0.2
        temperature = "Power Supply"
        celsius = 77
        [[event]]
        at = 0.2
        led_word = 0x0014
        [[event]]
        at = 0.5
        alert_frame = [0x07, 0xA4, 0x00, 0x02, 0x1E, 0x28, 0x32, 0xE2]
    )"));
    // Both events at 0.2 s fall due here, though one at 0.5 s is written before them.
    EXPECT_EQ(emulator->AdvanceScenario(200), 2);
    EXPECT_EQ(emulator->Reading(QELEMU_TEMPERATURE, 2), 77u);
    EXPECT_EQ(emulator->LedWord(), 0x0014u);
    EXPECT_EQ(emulator->Reading(QELEMU_VOLTAGE, 3), 1197u);
    EXPECT_EQ(emulator->AdvanceScenario(300), 2);
    EXPECT_EQ(emulator->Reading(QELEMU_VOLTAGE, 3), 1234u);
    // Only the written frame waits here; the temperature, LED and voltage changes queued no alert
    // of their own.
    EXPECT_EQ(emulator->PendingAlerts(), 1u);
    const Exchanged alert = Exchange(fd, QELEMU_FRAME_ALERT_POLL);
    EXPECT_EQ(alert.Reply(), (std::vector<std::uint8_t>{0x07, 0xA4, 0x00, 0x02, 0x1E, 0x28, 0x32, 0xE2}));
}

TEST_F(Scenarios, RepeatingEventsPlayInRoundsUntilTheirCountIsDone)
{
    const char* const events = R"(
        [[event]]
        at = 0.0
        fan = "CPU Fan"
        rpm = 0
        [[event]]
        at = 0.1
        fan = "CPU Fan"
        rpm = 3150
    )";
    emulator->LoadScenario(WriteScenario("rounds", std::string(events) + "[repeat]\nevery = 0.25\ntimes = 3\n"));
    EXPECT_EQ(emulator->AdvanceScenario(0), 1);
    EXPECT_EQ(emulator->AdvanceScenario(100), 1);
    EXPECT_EQ(emulator->AdvanceScenario(149), 0) << "the second round begins at 250 ms";
    EXPECT_EQ(emulator->AdvanceScenario(1), 1);
    EXPECT_EQ(emulator->Reading(QELEMU_FAN, 0), 0u);
    // 250 ms have passed so far, which leaves the recovery at 350 ms and round three at 500 and
    // 600 ms: 3 events.
    EXPECT_EQ(emulator->AdvanceScenario(60000), 3) << "the rest of round two and all of round three, then nothing";
    EXPECT_EQ(emulator->Reading(QELEMU_FAN, 0), 3150u);
    EXPECT_EQ(emulator->PendingAlerts(), 6u);

    emulator->LoadScenario(WriteScenario("forever", std::string(events) + "[repeat]\nevery = 0.2\n"));
    // Loading starts the clock at 0 again. Rounds begin every 200 ms, so 599999 ms hold 3000
    // rounds of 2 events; one millisecond more would begin another round and stop the fan.
    EXPECT_EQ(emulator->AdvanceScenario(10 * 60 * 1000 - 1), 6000) << "ten changes a second for ten minutes";
    EXPECT_EQ(emulator->Reading(QELEMU_FAN, 0), 3150u);

    emulator->LoadScenario("fan-cycles");
    EXPECT_EQ(emulator->AdvanceScenario(9999), 0);
    // This reaches 29999 ms: the stop at 10 s and the recovery at 12 s, two events each, with the
    // next stop one millisecond away.
    EXPECT_EQ(emulator->AdvanceScenario(20000), 4);
    EXPECT_EQ(emulator->AdvanceScenario(2001), 4) << "the second stop at 30 s and recovery at 32 s";
}

TEST_F(Scenarios, MistakesAreRefusedWithTheirPlace)
{
    struct Case
    {
        const char* toml;
        const char* told;
    };
    const Case cases[] = {
        {"[[event]]\nat = 1\nfan = \"Roof Fan\"\nrpm = 0\n", "no such fan"},
        {"[[event]]\nat = 1\nfan = 3\nrpm = 0\n", "no such fan"},
        {"[[event]]\nat = 1\nfan = \"CPU Fan\"\n", "needs both `fan` and `rpm`"},
        {"[[event]]\nfan = \"CPU Fan\"\nrpm = 0\n", "needs its time"},
        {"[[event]]\nat = -1\nled_word = 1\n", "needs its time"},
        {"[[event]]\nat = 1\nled_word = 1\nfan = 0\nrpm = 0\n", "exactly one thing"},
        {"[[event]]\nat = 1\nvoltage = 0\nvolts = 700\n", "volts is out of range"},
        {"[[event]]\nat = 1\nalert_frame = []\n", "1 to 64 bytes"},
        {"[[event]]\nat = 1\nalert_frame = [256]\n", "integer from 0 to 255"},
        {"[[event]]\nat = 1\nled = 1\n", "unknown key \"led\""},
        {"[[event]]\nat = 1\nled_word = 1\n[repeat]\nevery = 1\n", "later than the last event (at 1 s)"},
        {"[[event]]\nat = 1\nled_word = 1\n[repeat]\ntimes = 2\n", "repeat needs `every`"},
        {"[[event]]\nat = 1\nled_word = 1\n[repeat]\nevery = 2\ntimes = 0\n", "integer from 1 to 1000000"},
        {"[[event]]\nat = 1\nled_word = 1\n[repeat]\nevery = 2\nuntil = 3\n", "unknown key \"until\""},
        {"repeat = 2\n[[event]]\nat = 1\nled_word = 1\n", "[repeat] must be a table"},
        {"[repeat]\nevery = 2\n", "nothing to repeat"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.toml);
        EXPECT_THROW(emulator->LoadScenario(WriteScenario("mistake", c.toml)), std::runtime_error);
        EXPECT_NE(EmulatorControl::LastError().find(c.told), std::string::npos) << EmulatorControl::LastError();
    }
    EXPECT_THROW(emulator->LoadScenario("fan-starts"), std::runtime_error);
    EXPECT_NE(EmulatorControl::LastError().find("built-in: fan-cycles, fan-stops"), std::string::npos);
    // -1 sets this apart from 0, which means a loaded scenario with nothing due.
    EXPECT_EQ(emulator->AdvanceScenario(10), -1) << "nothing loaded";
    EXPECT_THROW(emulator->PlayScenario(), std::runtime_error);
}

TEST_F(Scenarios, PlaysInRealTime)
{
    emulator->LoadScenario(WriteScenario("realtime", R"(
        [[event]]
        at = 0.0
        fan = "Chassis Fan"
        rpm = 100
        [[event]]
        at = 0.05
        fan = "Chassis Fan"
        rpm = 2400
    )"));
    emulator->PlayScenario();
    // Waits about 5 s at most (500 times 10 ms) and ends as soon as both events are counted, so a
    // player that never gets there fails the checks below instead of hanging the test.
    for (int i = 0; i < 500 && emulator->Count(QELEMU_COUNT_SCENARIO_EVENTS) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_SCENARIO_EVENTS), 2u);
    EXPECT_EQ(emulator->Reading(QELEMU_FAN, 1), 2400u);
    EXPECT_EQ(emulator->PendingAlerts(), 2u);
}

}  // namespace
