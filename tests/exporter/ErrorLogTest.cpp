// The HTTP server's error log: whole lines, at most a bound an interval, the rest counted.
#include "ErrorLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using qelsp::ErrorLog;

// The sink and the clock given to the log hold a pointer to this object, so it must stay in place
// and outlive the log. Time stands still unless a test moves `now`.
struct Recorded
{
    std::vector<std::string> lines;
    ErrorLog::Clock::time_point now{};

    ErrorLog Log()
    {
        return ErrorLog("srv: ", ErrorLog::Bound{3, std::chrono::seconds(10)},
                        [this](const std::string& line) { lines.push_back(line); }, [this] { return now; });
    }
};

TEST(ErrorLogTest, WritesTheBoundAnIntervalThenCountsTheRest)
{
    // Declared outside the inner block so that it is still there when the log's destructor writes
    // its last count.
    Recorded recorded;
    {
        ErrorLog log = recorded.Log();
        for (int i = 0; i < 10; ++i)
            log.Write("line " + std::to_string(i) + "\n");
        EXPECT_EQ(recorded.lines, (std::vector<std::string>{"srv: line 0\n", "srv: line 1\n", "srv: line 2\n"}));

        // 9 s falls short of the 10 s interval, and 1 s more completes it. Ten lines less the
        // three written leave 7 to report.
        recorded.now += std::chrono::seconds(9);
        log.Flush();
        EXPECT_EQ(recorded.lines.size(), 3u) << "the interval is not over";
        recorded.now += std::chrono::seconds(1);
        log.Flush();
        ASSERT_EQ(recorded.lines.size(), 4u);
        EXPECT_EQ(recorded.lines[3], "srv: 7 more suppressed\n");

        // Four lines are already recorded, so three more make 7 and the fourth write is over the
        // bound. These come without a line feed, yet are recorded with one.
        log.Write("next");
        log.Write("and");
        log.Write("more");
        log.Write("left out");
        EXPECT_EQ(recorded.lines.size(), 7u);
        EXPECT_EQ(recorded.lines[4], "srv: next\n");
    }
    // Stopping tells what the last interval left out.
    ASSERT_EQ(recorded.lines.size(), 8u);
    EXPECT_EQ(recorded.lines[7], "srv: 1 more suppressed\n");
}

TEST(ErrorLogTest, AQuietIntervalWritesNoCount)
{
    Recorded recorded;
    {
        ErrorLog log = recorded.Log();
        log.Write("one");
        // Nothing was held back, so this flush past the interval must add no line.
        recorded.now += std::chrono::seconds(30);
        log.Flush();
        log.Write("two");
    }
    EXPECT_EQ(recorded.lines, (std::vector<std::string>{"srv: one\n", "srv: two\n"}));
}
}
