// Destroying a CService while its polling thread works: the thread ends first, a listener call
// under way finishes before anything it might touch goes, and nothing is polled or told after.
#include "ServiceFixture.h"

#include "support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace
{
using namespace e2e;

const std::vector<std::uint8_t> FanZeroAsserts = Frame(0xA2, {0x00, 0x01, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30});
const std::vector<std::uint8_t> FanZeroDeasserts = Frame(0xA2, {0x00, 0x00, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30});

class ServiceLifetimeTest : public ServiceTest
{
protected:
    // Position of the first line that begins with the text; the number of lines when none does.
    std::size_t Position(const std::vector<std::string>& lines, const std::string& text)
    {
        return static_cast<std::size_t>(
            std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(text, 0) == 0; }) -
            lines.begin());
    }

    LogCapture m_Log;
};

TEST_F(ServiceLifetimeTest, DestroyingWhileAlertsFlowStopsPollingBeforeTheDeviceCloses)
{
    RecordingListener listener; // left registered: destruction forgets it
    Service().RegisterSensorStateListener(&listener);
    for (int i = 0; i < 10; ++i)
        Emulator().QueueAlertFrame(i % 2 == 0 ? FanZeroAsserts : FanZeroDeasserts);
    ASSERT_TRUE(WaitFor([&] { return !listener.Events().empty(); }));

    m_pService.reset();

    const unsigned long polls = Exchanges(0xA1);
    const std::size_t events = listener.Events().size();
    EXPECT_EQ(1u, Emulator().Count(QELEMU_COUNT_CLOSES));
    const std::vector<std::string> lines = m_Log.Lines();
    const std::size_t threadExit = Position(lines, "ReadThread exit, id=0x");
    ASSERT_LT(threadExit, lines.size());
    EXPECT_LT(threadExit, Position(lines, "CIOUnit::CloseIoDevice - Closed device /dev/qelsvcp"));
    EXPECT_LT(Position(lines, "CIOUnit Destroyed"), Position(lines, "CService destroyed"));
    EXPECT_EQ("CService destroyed", lines.back());

    LetThePollingThreadRun();
    EXPECT_EQ(polls, Exchanges(0xA1)) << "no poll after destruction";
    EXPECT_EQ(events, listener.Events().size()) << "nobody told after destruction";
}

// The listener stays in its call until the destroying thread has switched polling off and is
// stopping the polling thread.
class BlockingListener : public ISensorStateListener
{
public:
    explicit BlockingListener(const LogCapture& log) : m_Log(log) {}

    void SensorStateChanged(unsigned long, std::string&, unsigned long) override
    {
        ++m_Calls;
        m_bEntered = true;
        WaitFor([&] { return m_Log.Contains("CPollingThread::Terminate entered"); });
        // Give a destructor that does not wait the chance to get ahead of this call.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_bFinished = true;
    }

    const LogCapture& m_Log;
    std::atomic<int> m_Calls{0};
    std::atomic<bool> m_bEntered{false};
    std::atomic<bool> m_bFinished{false};
};

TEST_F(ServiceLifetimeTest, DestructionWaitsForTheListenerCallUnderWay)
{
    BlockingListener listener(m_Log);
    Service().RegisterSensorStateListener(&listener);
    Emulator().QueueAlertFrame(FanZeroAsserts);
    Emulator().QueueAlertFrame(FanZeroDeasserts); // would be the next call, were polling to go on
    ASSERT_TRUE(WaitFor([&] { return listener.m_bEntered.load(); }));

    m_pService.reset();

    EXPECT_TRUE(listener.m_bFinished) << "the call ended before the service was gone";
    const std::vector<std::string> lines = m_Log.Lines();
    EXPECT_LT(Position(lines, "ReadThread exit, id=0x"), Position(lines, "CIOUnit Destroyed"));
    LetThePollingThreadRun();
    EXPECT_EQ(1, listener.m_Calls.load());
    EXPECT_EQ(1u, Emulator().PendingAlerts()) << "the second alert was never fetched";
}
}
