// The I/O unit against the emulated driver: request numbers and packets on the wire, exchanges
// counted by the driver, the polling thread, and replies the driver spoils on purpose.
#include "IoFixture.h"
#include "Ioctl.h"
#include "PacketRecorder.h"
#include "PollingThread.h"
#include "RawSmbios.h"
#include "support/EmulatorControl.h"
#include "support/WaitFor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{
constexpr unsigned long PortBase = 0x2B0; // the default emulated terminal's
constexpr unsigned long F = CCacheUtils::MapTypeFan;
constexpr unsigned long T = CCacheUtils::MapTypeTemperature;
constexpr unsigned long V = CCacheUtils::MapTypeVoltage;

// Lets a few 100 ms passes of the polling thread go by.
void LetThePollingThreadRun()
{
    // Used mostly where nothing is supposed to happen, so there is no event to wait for. 350 ms
    // leaves room for about three passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
}

// Comes first and goes last, around everything the test builds on the emulated terminal.
struct EmulatorSession
{
    EmulatorSession()
    {
        if (EmulatorControl::Available())
            m_Emulator.emplace();
    }
    // The recorder's hook is static and would outlive the test. Clearing it here also covers a
    // test that an ASSERT left before it could do so itself.
    ~EmulatorSession() { PacketRecorder::SetReplyHook({}); }
    // Stays empty when there is no emulated terminal; SetUp then skips the test before anything
    // uses it.
    std::optional<EmulatorControl> m_Emulator;
};

// The order of the bases matters. They are built from left to right and destroyed in reverse, so
// the emulator is there before the fixture's unit opens the device and goes only after that unit
// is destroyed.
class DeviceTest : public EmulatorSession, public IoUnitTest
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so Emulator() is not called on an
        // empty optional.
        if (!m_Emulator)
            GTEST_SKIP() << "needs the emulated terminal";
        // The recorder is shared by the whole process and may still hold packets of an earlier
        // test.
        PacketRecorder::Clear();
    }

    EmulatorControl& Emulator() { return *m_Emulator; }
    unsigned long Exchanges(std::uint8_t type) { return Emulator().Count(QELEMU_COUNT_EXCHANGES, type); }
    // Opens the device, then reads each of the four kinds once. The unit's polling thread exists
    // from then on but sends no alert polls until StartPolling. A failed ASSERT leaves only this
    // helper, not the test.
    void StartUp(CIOUnit& unit)
    {
        ASSERT_EQ(SC_OK, unit.Initialise());
        ASSERT_TRUE(unit.InitServiceProcessor(PortBase));
    }
    // Ages all cached kinds at once, well past the read interval. The time is counted from Start
    // and not from now, so a second call moves nothing.
    void Stale() { m_Clock.Set(Start + 10 * CDataCache::ReadInterval); }
};

std::vector<std::uint8_t> TemperatureOneAsserts()
{
    return {0x07, 0xA4, 0x00, 0x02, 0x1E, 0x28, 0x32, 0xE2};
}

TEST_F(DeviceTest, EachWrapperIssuesItsOwnRequestNumber)
{
    // Only opens the device. The exchanges of a full start-up would already have raised one of the
    // counts that the loop expects to find at 0.
    ASSERT_EQ(SC_OK, m_Unit.Initialise());
    const int fd = m_Unit.GetFileDesc();
    _SVCP_PACKET packet = {};
    _PORT_PACKET port = {};
    _SVCP_STATISTICS statistics = {};
    _RAW_SMBIOS raw = {};
    // Each entry has the wrapper's name, the request number the driver has to see, and a call that
    // passes either a real structure or null.
    const std::vector<std::tuple<const char*, unsigned long, std::function<int(bool)>>> wrappers = {
        {"SvcpRequest", 0xC0607701, [&](bool arg) { return CIoctl::SvcpRequest(fd, arg ? &packet : nullptr); }},
        {"SvcpRequestResponse", 0xC0607702,
         [&](bool arg) { return CIoctl::SvcpRequestResponse(fd, arg ? &packet : nullptr); }},
        {"SvcpReadPrivatePortByte", 0xC0107703,
         [&](bool arg) { return CIoctl::SvcpReadPrivatePortByte(fd, arg ? &port : nullptr); }},
        {"SvcpWritePrivatePortByte", 0xC0107704,
         [&](bool arg) { return CIoctl::SvcpWritePrivatePortByte(fd, arg ? &port : nullptr); }},
        {"SvcpGetStatistics", 0xC0207705,
         [&](bool arg) { return CIoctl::SvcpGetStatistics(fd, arg ? &statistics : nullptr); }},
        {"SvcpGetRawSmbios", 0xDFA47706, [&](bool arg) { return CIoctl::SvcpGetRawSmbios(fd, arg ? &raw : nullptr); }},
    };
    for (const auto& [name, number, call] : wrappers)
    {
        // -22 is -EINVAL on Linux. The wrapper returns it by itself for a null pointer, as the
        // driver's count stays at 0.
        EXPECT_EQ(-22, call(false)) << name;
        EXPECT_EQ(0u, Emulator().Count(QELEMU_COUNT_REQUESTS, number)) << name << ": no driver call without a structure";
        // The result is ignored, since an empty structure need not succeed; what counts is that
        // exactly one request with this number arrived.
        call(true);
        EXPECT_EQ(1u, Emulator().Count(QELEMU_COUNT_REQUESTS, number)) << name;
    }
}

// Every packet: the three request bytes, AlertPoll for the alert poll only, the port base, and
// zero in every other byte.
TEST_F(DeviceTest, EveryPacketCarriesThreeRequestBytesAndZerosElsewhere)
{
    StartUp(m_Unit);
    m_Unit.StartPolling();
    ASSERT_TRUE(WaitFor([&] { return Exchanges(0xA1) >= 2; }));
    Stale();
    CSensorReading reading;
    m_Unit.ReadSensor(CCacheUtils::MakeHandle(V, 0), reading);

    const std::vector<_SVCP_PACKET> requests = PacketRecorder::Requests();
    // At least four reads from start-up, two alert polls and one more voltage read. This also
    // makes the range of five types below valid.
    ASSERT_GE(requests.size(), 7u);
    std::vector<std::uint8_t> types;
    for (const _SVCP_PACKET& sent : requests)
    {
        const std::uint8_t type = sent.Request.Buffer[1];
        types.push_back(type);
        _SVCP_PACKET expected;
        // memset and not an initialiser, because memcmp below compares padding bytes as well and
        // these must be zero too.
        std::memset(&expected, 0, sizeof expected);
        expected.Request.Buffer[0] = 0x02;
        expected.Request.Buffer[1] = type;
        // The checksum makes type and checksum add up to zero in a byte: for 0xA6 it is 0x5A, and
        // the sum is 0x100. The leading 2 counts these two bytes.
        expected.Request.Buffer[2] = static_cast<std::uint8_t>(0x100 - type);
        expected.Request.BufferLength = 3;
        expected.AlertPoll = type == 0xA1 ? 1 : 0;
        expected.PortBase = PortBase;
        EXPECT_EQ(0, std::memcmp(&expected, &sent, sizeof expected)) << "request type " << std::hex << int(type);
    }
    // Start-up reads the four kinds in this order, one exchange each, before any alert poll.
    EXPECT_EQ((std::vector<std::uint8_t>{0xA6, 0xA2, 0xA4, 0xED, 0xA1}),
              std::vector<std::uint8_t>(types.begin(), types.begin() + 5));
    EXPECT_EQ(2, std::count(types.begin(), types.end(), 0xA6)) << "the stale voltages were read again";
}

TEST_F(DeviceTest, PollingStartsOnlyWithStartPolling)
{
    RecordingListener listener;
    m_Unit.RegisterSensorStateListener(&listener);
    // Queued before start-up, so it would be fetched at once if the thread polled too early. It
    // must still be pending after the wait below.
    Emulator().QueueAlertFrame(TemperatureOneAsserts());

    StartUp(m_Unit);
    LetThePollingThreadRun();
    EXPECT_EQ(0u, Exchanges(0xA1));
    EXPECT_EQ(1u, Emulator().PendingAlerts());
    EXPECT_TRUE(listener.Events().empty());

    m_Unit.StartPolling();
    ASSERT_TRUE(WaitFor([&] { return !listener.Events().empty(); }));
    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00030001, "Critical", 400}}), listener.Events());
    // Polling goes on while nothing is pending.
    const unsigned long polls = Exchanges(0xA1);
    EXPECT_TRUE(WaitFor([&] { return Exchanges(0xA1) >= polls + 3; }));
    // The listener is a local and is destroyed before the fixture's unit, whose thread is still
    // polling, so it has to be taken out first.
    m_Unit.UnregisterSensorStateListener(&listener);
}

TEST_F(DeviceTest, DestroyingTheUnitStopsThePollingThreadFirst)
{
    // A unit of its own, because the test has to destroy it while the log and the emulator are
    // still there to be asked.
    auto unit = std::make_unique<CIOUnit>(&m_Cache);
    StartUp(*unit);
    unit->StartPolling();
    ASSERT_TRUE(WaitFor([&] { return Exchanges(0xA1) >= 1; }));

    unit.reset();

    const unsigned long polls = Exchanges(0xA1);
    EXPECT_EQ(1u, Emulator().Count(QELEMU_COUNT_CLOSES));
    const std::vector<std::string> lines = m_Log.Lines();
    // Gives the index of the first line that begins with the text, or the number of lines if there
    // is none. The ASSERT below rules out the second case for the thread's exit line.
    const auto position = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) == 0; }) -
               lines.begin();
    };
    ASSERT_LT(position("ReadThread exit, id=0x"), static_cast<long>(lines.size()));
    // The thread has to end before the device is closed; otherwise it could poll on a descriptor
    // that is closed or already reused.
    EXPECT_LT(position("ReadThread exit, id=0x"), position("CIOUnit::CloseIoDevice - Closed device /dev/qelsvcp"));
    EXPECT_LT(position("CIOUnit::CloseIoDevice - Closed device /dev/qelsvcp"), position("CIOUnit Destroyed"));
    LetThePollingThreadRun();
    EXPECT_EQ(polls, Exchanges(0xA1)) << "no poll after destruction";
}

TEST_F(DeviceTest, PollSwitchStopsAndResumesPollingWithoutStoppingTheThread)
{
    StartUp(m_Unit); // the unit's own thread stays idle
    {
        // A second polling thread on the same unit, which gives the test access to SetPoll.
        // Leaving the block destroys it, and that stops the thread.
        CPollingThread thread;
        ASSERT_TRUE(thread.Start(&m_Unit));
        EXPECT_TRUE(thread.IsStarted());
        thread.SetPoll(true);
        ASSERT_TRUE(WaitFor([&] { return Exchanges(0xA1) >= 2; }));

        thread.SetPoll(false);
        const unsigned long paused = Exchanges(0xA1);
        LetThePollingThreadRun();
        // SetPoll does not wait for the thread, so a pass that had already seen the old value may
        // add one exchange after the count was taken.
        EXPECT_LE(Exchanges(0xA1), paused + 1) << "at most the pass under way";

        thread.SetPoll(true);
        const unsigned long resumed = Exchanges(0xA1);
        EXPECT_TRUE(WaitFor([&] { return Exchanges(0xA1) >= resumed + 2; }));
    }
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "CPollingThread::Terminate - thread terminated"));
    const unsigned long stopped = Exchanges(0xA1);
    LetThePollingThreadRun();
    EXPECT_EQ(stopped, Exchanges(0xA1));
}

// With a period of an hour the stop can only come during the sleep, and Terminate can only return
// by cutting it short (a stop that waits it out fails the run at the hang guard). Exactly the
// first pass polls, and the thread's lines keep their order.
TEST_F(DeviceTest, StoppingCutsThePollingThreadsSleepShort)
{
    StartUp(m_Unit); // the unit's own thread stays idle and silent once it has said it started
    // Without this wait, the entry line of the unit's own thread could arrive after the Clear and
    // upset the exact count of lines below.
    ASSERT_TRUE(WaitFor([&] { return m_Log.Contains("ReadThread entry"); }));
    m_Log.Clear();
    {
        CPollingThread thread(std::chrono::hours(1));
        // Has to come before Start: if the first pass found polling off, the next chance would be
        // an hour away.
        thread.SetPoll(true); // so that the first pass, which runs at once, polls
        ASSERT_TRUE(thread.Start(&m_Unit));
        ASSERT_TRUE(WaitFor([&] { return Exchanges(0xA1) == 1; }));

        // Runs on another thread so that the test can give up on it after 30 seconds.
        auto stopped = std::async(std::launch::async, [&] { thread.Terminate(); });
        if (stopped.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        {
            std::fprintf(stderr, "Terminate is waiting out the polling thread's sleep\n");
            // A plain failure would not end the test here: the destructor of a future from
            // std::async waits for its task, and so for the whole hour.
            std::abort();
        }
        EXPECT_FALSE(thread.IsStarted());
        EXPECT_FALSE(thread.IsRunning());
    }
    // The thread that was woken from its sleep leaves without making another pass.
    EXPECT_EQ(1u, Exchanges(0xA1));

    std::vector<std::string> lines;
    for (const std::string& line : m_Log.Lines())
        if (line.find("CPollingThread") != std::string::npos || line.find("ReadThread") != std::string::npos)
            lines.push_back(line);
    // Three lines up to the start, two in either order, and six for stopping and destruction. The
    // checks below go by position and rely on this number.
    ASSERT_EQ(11u, lines.size());
    const std::string started = "CPollingThread::Start - Thread started id=";
    const auto startedAt = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(started, 0) == 0; });
    ASSERT_NE(lines.end(), startedAt);
    // The thread id differs from run to run, so it is taken from the log and then expected in the
    // entry, exit and join lines.
    const std::string id = startedAt->substr(started.size());
    // The new thread's entry line and Start's last one come in the order the scheduler chooses.
    std::vector<std::string> starting(lines.begin() + 3, lines.begin() + 5);
    // Sorting puts the line beginning with "CPollingThread" before the one beginning with
    // "ReadThread", whichever was logged first.
    std::sort(starting.begin(), starting.end());
    EXPECT_EQ((std::vector<std::string>{started + id, "ReadThread entry, id=" + id}), starting);
    EXPECT_EQ("CPollingThread Constructed", lines[0]);
    EXPECT_EQ("CPollingThread::SetPoll(1)", lines[1]);
    EXPECT_EQ(0u, lines[2].rfind("CPollingThread::Start - pIOUnit=0x", 0)) << lines[2];
    // The exit line comes before the join is reported, since the join returns only after the
    // thread has ended. The destructor finds the thread already stopped and adds only its own two
    // lines.
    EXPECT_EQ((std::vector<std::string>{"CPollingThread::Terminate entered", "ReadThread exit, id=" + id,
                                        "CPollingThread::Terminate - pthread_join(" + id + ", 0)...done rc=0x00000000",
                                        "CPollingThread::Terminate - thread terminated", "Destroying CPollingThread",
                                        "CPollingThread Destroyed"}),
              std::vector<std::string>(lines.begin() + 5, lines.end()));
}

TEST_F(DeviceTest, ReadsAreServedFromTheCacheWithinTheReadInterval)
{
    Emulator().SetReading(QELEMU_FAN, 0, 2400);
    Emulator().SetReading(QELEMU_FAN, 1, 2600);
    Emulator().SetReading(QELEMU_VOLTAGE, 0, 7000);  // tens of millivolts, kept to 16 bits
    Emulator().SetReading(QELEMU_TEMPERATURE, 2, 45);
    StartUp(m_Unit);
    EXPECT_EQ(1u, Exchanges(0xA2));

    CSensorReading first, second;
    EXPECT_EQ(SC_OK, m_Unit.ReadSensor(CCacheUtils::MakeHandle(F, 0), first));
    EXPECT_EQ(SC_OK, m_Unit.ReadSensor(CCacheUtils::MakeHandle(F, 1), second));
    EXPECT_EQ(1u, Exchanges(0xA2)) << "fresh from start-up";
    EXPECT_EQ(2400, first.CurrentReading);
    EXPECT_EQ("Ok", first.CurrentState);
    EXPECT_EQ(2600, second.CurrentReading);

    Emulator().SetReading(QELEMU_FAN, 0, 1800);
    // An age of exactly ReadInterval already counts as stale. The first read below fetches all
    // fans, and the second finds its fan fresh again.
    m_Clock.Set(Start + CDataCache::ReadInterval);
    EXPECT_EQ(SC_OK, m_Unit.ReadSensor(CCacheUtils::MakeHandle(F, 0), first));
    EXPECT_EQ(SC_OK, m_Unit.ReadSensor(CCacheUtils::MakeHandle(F, 1), second));
    EXPECT_EQ(2u, Exchanges(0xA2)) << "one exchange for the whole kind";
    EXPECT_EQ(1800, first.CurrentReading);

    CSensorReading voltage, temperature;
    EXPECT_EQ(SC_OK, m_Unit.ReadSensor(CCacheUtils::MakeHandle(V, 0), voltage));
    EXPECT_EQ(SC_OK, m_Unit.ReadSensor(CCacheUtils::MakeHandle(T, 2), temperature));
    // 7000 times ten is 70000, which leaves 4464 in 16 bits.
    EXPECT_EQ((7000 * 10) & 0xFFFF, voltage.CurrentReading);
    EXPECT_EQ(450, temperature.CurrentReading);

    CLedReading led;
    Emulator().SetLedWord(0x0004);
    EXPECT_EQ(SC_OK, m_Unit.ReadLed(CCacheUtils::MakeHandle(CCacheUtils::MapTypeLed, 4), led));
    EXPECT_TRUE(led.IsOn);
    // Once at start-up and once now. Each kind has its own age, so the fan, voltage and
    // temperature reads above did not refresh the LEDs.
    EXPECT_EQ(2u, Exchanges(0xED));
}

TEST_F(DeviceTest, HandleOfTheWrongKindIsRefusedWithoutAnExchange)
{
    StartUp(m_Unit);
    // With stale data, an accepted handle would need an exchange. The unchanged count below
    // therefore shows that the kind is checked first.
    Stale();
    const unsigned long before = Exchanges(0);
    CSensorReading reading;
    // Values that no read here would produce, so any write to the results of a refused call shows
    // up.
    reading.CurrentReading = 77;
    reading.CurrentState = "untouched";
    CLedReading led;
    led.IsOn = true;
    // The upper half gives the kind: 4 is the LEDs, 0 and 5 are not sensor kinds. For ReadLed
    // below, fan and voltage handles and kind 0 are refused in the same way.
    for (unsigned long handle : {0x00040001ul, 0x00000001ul, 0x00050001ul})
        EXPECT_EQ(SC_INVALID_HANDLE, m_Unit.ReadSensor(handle, reading)) << std::hex << handle;
    for (unsigned long handle : {0x00020001ul, 0x00010000ul, 0x00000004ul})
        EXPECT_EQ(SC_INVALID_HANDLE, m_Unit.ReadLed(handle, led)) << std::hex << handle;
    EXPECT_EQ(before, Exchanges(0));
    EXPECT_EQ(77, reading.CurrentReading);
    EXPECT_EQ("untouched", reading.CurrentState);
    EXPECT_TRUE(led.IsOn);

    // A fan the cache does not hold: the kind is read, the handle refused.
    EXPECT_EQ(SC_INVALID_HANDLE, m_Unit.ReadSensor(CCacheUtils::MakeHandle(F, 7), reading));
    EXPECT_EQ(77, reading.CurrentReading);
}

// A reply the driver spoiled is dropped without a log line, and the next read tries again.
class SpoiledReplyTest : public DeviceTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(SpoiledReplyTest, IsDroppedSilentlyAndReadAgain)
{
    Emulator().SetReading(QELEMU_FAN, 0, 2400);
    StartUp(m_Unit);
    Stale();
    Emulator().SetReading(QELEMU_FAN, 0, 1200);
    // Spoils just one fan exchange, so the read after it gets a good reply.
    Emulator().Fault(GetParam(), 0xA2, 1);
    m_Log.Clear();

    CSensorReading reading;
    // The failed exchange does not reach the caller: the handle is known, so the cached value is
    // returned with SC_OK.
    EXPECT_EQ(SC_OK, m_Unit.ReadSensor(CCacheUtils::MakeHandle(F, 0), reading));
    EXPECT_EQ(2400, reading.CurrentReading) << "the previous value stays";
    for (const LogCapture::Entry& entry : m_Log.Entries())
        EXPECT_NE(LOG_ERROR, entry.level) << entry.text;
    // A dropped reply does not count as a reading. The fans stay stale, so the next read tries
    // again although the clock has not moved.
    EXPECT_TRUE(m_Cache.FansNeedReading());

    EXPECT_EQ(SC_OK, m_Unit.ReadSensor(CCacheUtils::MakeHandle(F, 0), reading));
    // Start-up, the spoiled exchange and the repeated one.
    EXPECT_EQ(3u, Exchanges(0xA2));
    EXPECT_EQ(1200, reading.CurrentReading);
}

INSTANTIATE_TEST_SUITE_P(Faults, SpoiledReplyTest,
                         ::testing::Values(QELEMU_FAULT_BAD_CHECKSUM, QELEMU_FAULT_EXCHANGE_FAILS, QELEMU_FAULT_LENGTH_64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // A further fault added to the list needs its own case here. It would
                             // otherwise be named Length64 as well, and GoogleTest does not accept
                             // duplicate names.
                             switch (info.param)
                             {
                             case QELEMU_FAULT_BAD_CHECKSUM:
                                 return std::string("BadChecksum");
                             case QELEMU_FAULT_EXCHANGE_FAILS:
                                 return std::string("ExchangeFails");
                             default:
                                 return std::string("Length64");
                             }
                         });

TEST_F(DeviceTest, AlertPollUsesTheReplyOnlyWhenAnAlertWasReceived)
{
    RecordingListener listener;
    m_Unit.RegisterSensorStateListener(&listener);
    StartUp(m_Unit);

    m_Log.Clear();
    // Called directly on the test thread; the unit's own thread is idle because StartPolling was
    // not called.
    m_Unit.PollAlerts(); // nothing pending: silent
    EXPECT_TRUE(m_Log.Lines().empty());

    // Makes a hook that puts a valid alert frame into the reply to an alert poll and leaves other
    // packets alone. The two uses below differ only in AlertReceived, so that field alone decides
    // whether the frame is processed.
    const auto alertInResponse = [](std::uint32_t received) {
        return [received](_SVCP_PACKET& packet) {
            if (packet.AlertPoll == 0)
                return;
            const std::vector<std::uint8_t> frame = TemperatureOneAsserts();
            std::memcpy(packet.Response.Buffer, frame.data(), frame.size());
            packet.Response.BufferLength = static_cast<std::uint8_t>(frame.size());
            packet.AlertReceived = received;
        };
    };
    PacketRecorder::SetReplyHook(alertInResponse(0));
    m_Unit.PollAlerts();
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_EQ(0, m_Cache.GetTemperatureAlertMap());

    PacketRecorder::SetReplyHook(alertInResponse(1));
    m_Unit.PollAlerts();
    PacketRecorder::SetReplyHook({});
    EXPECT_EQ((std::vector<StateChangeEvent>{{0x00030001, "Critical", 400}}), listener.Events());
    m_Unit.UnregisterSensorStateListener(&listener);
}

TEST_F(DeviceTest, InvalidAlertReplyIsLoggedWithItsNewline)
{
    StartUp(m_Unit);
    // The polling thread says it has started in a line of its own, at a time of its choosing.
    ASSERT_TRUE(WaitFor([&] { return m_Log.Contains("ReadThread entry"); }));
    // Applies to a single alert poll, the one made below.
    Emulator().Fault(QELEMU_FAULT_SHORT_ALERT, 0xA1, 1);
    m_Log.Clear();

    m_Unit.PollAlerts();

    const std::vector<LogCapture::Entry> entries = m_Log.Entries();
    // The size is checked exactly: the reply must give one error line and no further message from
    // the alert code.
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(LOG_ERROR, entries[0].level);
    EXPECT_EQ("CIOUnit::PollAlerts - Invalid Response Packet\n", entries[0].text);
    EXPECT_EQ(0, m_Cache.GetFanAlertMap());
}

TEST_F(DeviceTest, RawSmbiosIsCopiedOut)
{
    const std::vector<std::uint8_t> table{0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x04, 0x01, 0x00, 0x00, 0x00};
    // Set before the request is made. The length copied out has to be that of this table, 12
    // bytes, and not the size of the whole structure.
    Emulator().SetSmbios(table);
    ASSERT_EQ(SC_OK, m_Unit.Initialise());
    CRawSmbios raw;
    ASSERT_TRUE(m_Unit.GetRawSmbios(raw));
    ASSERT_EQ(table.size(), raw.m_Length);
    EXPECT_EQ(0, std::memcmp(table.data(), raw.m_Bytes.get(), table.size()));
}

struct SmbiosFaultCase
{
    const char* name;
    int fault;
    // Text the error log must contain. It also tells where the fetch stopped: in the wrapper for a
    // failed request, or in the unit for a length it refuses.
    const char* error;
};

void PrintTo(const SmbiosFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class SmbiosFetchTest : public DeviceTest, public ::testing::WithParamInterface<SmbiosFaultCase>
{
};

TEST_P(SmbiosFetchTest, FailsWithoutTouchingTheCopy)
{
    ASSERT_EQ(SC_OK, m_Unit.Initialise());
    unsigned char previous[] = {1, 2, 3};
    CRawSmbios raw;
    // Gives the copy known contents, so that clearing or overwriting it on failure would be seen.
    raw.SetRawData(previous, sizeof previous);
    Emulator().Fault(GetParam().fault);

    EXPECT_FALSE(m_Unit.GetRawSmbios(raw));

    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, GetParam().error));
    // An ASSERT, because the next line reads the third byte and needs it to be there.
    ASSERT_EQ(3u, raw.m_Length);
    EXPECT_EQ(3, raw.m_Bytes[2]);
}

// The first case fails in the request itself. In the other two the request returns, and the unit
// turns down the reported length, 0 or 0x1fa1, before it copies anything.
INSTANTIATE_TEST_SUITE_P(
    Faults, SmbiosFetchTest,
    ::testing::Values(SmbiosFaultCase{"RequestFails", QELEMU_FAULT_SMBIOS_FAILS, "CIoctl::SvcpGetRawSmbios - failed 0xffffffff"},
                      SmbiosFaultCase{"LengthZero", QELEMU_FAULT_SMBIOS_LENGTH_ZERO,
                                      "CIOUnit::GetRawSmbios - Length 0x00000000 not valid"},
                      SmbiosFaultCase{"LengthBeyondTheStructure", QELEMU_FAULT_SMBIOS_LENGTH_HUGE,
                                      "CIOUnit::GetRawSmbios - Length 0x00001fa1 not valid"}),
    [](const ::testing::TestParamInfo<SmbiosFaultCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, FailedCloseStillForgetsTheDescriptor)
{
    ASSERT_EQ(SC_OK, m_Unit.Initialise());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "CIOUnit::InitialiseIoDevice - Opened device /dev/qelsvcp, desc=0x"));
    // The unit still holds the number, so its own close below fails with errno 9, which is EBADF
    // on Linux.
    ASSERT_EQ(0, close(m_Unit.GetFileDesc())); // behind the unit's back

    m_Unit.CloseIoDevice();

    // The descriptor is given up even though closing failed. If the unit kept the number, a later
    // close could hit a file that has been given the same number since.
    EXPECT_EQ(-1, m_Unit.GetFileDesc());
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "CIOUnit::CloseIoDevice - Close device /dev/qelsvcp failed, errno=0x00000009"));
}
}
