/*
 * Checks the text a log record produces: time, process and thread id, level name and message. Most
 * tests go through Line(), which builds a record and returns its finished line. The time cannot be
 * fixed in advance, so the tests read the clock before and after a line and accept either second.
 * Two tests watch for stale values when lines follow one another, one across a change of second
 * and one across a fork.
 */
#include "LogRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Line(_LOG_LEVEL level, std::string text)
{
    LogRecord record(level, text);
    std::string line;
    record.GetLogLine(line);
    return line;
}

// Read from the same clock as the record: time() may use a coarser clock that lags behind it
// across a second boundary.
std::string LocalSecond()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char text[32];
    strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

TEST(LogRecordTest, LineHasTimeProcessThreadLevelAndText)
{
    std::string const before = LocalSecond();
    std::string const line = Line(LOG_INFO, "CService::Initialise - text");
    std::string const after = LocalSecond();

    char ids[64];
    // The ids are padded to at least eight hex digits. A thread id may be longer, which is why the
    // pattern below asks for eight or more there.
    snprintf(ids, sizeof ids, "\tP[%08x] T[%08lx]\t", static_cast<unsigned int>(getpid()),
             static_cast<unsigned long>(pthread_self()));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match,
                                 std::regex("(\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d)\\.\\d{3}"
                                            "(\\tP\\[[0-9a-f]{8}\\] T\\[[0-9a-f]{8,}\\]\\t)"
                                            "Info \\tCService::Initialise - text\\r\\n")))
        << line;
    // The second may change between the two readings of the clock, so the line may carry either of
    // them.
    EXPECT_TRUE(match[1] == before || match[1] == after) << match[1] << " vs " << before;
    EXPECT_EQ(match[2], ids);
}

// Lines of one thread share the text of their second; a line of the next second has its own.
TEST(LogRecordTest, ALineOfTheNextSecondHasItsOwnTime)
{
    // The first 19 characters are the date and time down to the second, "dd/mm/yyyy hh:mm:ss",
    // without the milliseconds.
    std::string const earlier = Line(LOG_INFO, "x").substr(0, 19);
    while (LocalSecond() == earlier)
        usleep(5000);
    std::string const before = LocalSecond();
    std::string const later = Line(LOG_INFO, "x").substr(0, 19);
    std::string const after = LocalSecond();
    EXPECT_NE(later, earlier);
    EXPECT_TRUE(later == before || later == after) << later << " vs " << before;
}

// Shorter names are filled with blanks to keep the columns aligned. For level 7 the two tabs
// around the name follow each other directly, but the message is still there.
TEST(LogRecordTest, LevelNamesAreFiveCharactersAndUnknownLevelsEmpty)
{
    struct
    {
        int level;
        const char* field;
    } const cases[] = {{0, "\tOff  \t"}, {1, "\tError\t"}, {2, "\tInfo \t"},
                       {3, "\tDebug\t"}, {4, "\tTrace\t"}, {7, "]\t\tx\r\n"}};
    for (auto const& c : cases)
    {
        std::string const line = Line(static_cast<_LOG_LEVEL>(c.level), "x");
        EXPECT_NE(line.find(c.field), std::string::npos) << c.level << ": " << line;
    }
}

TEST(LogRecordTest, BuildersAppendToWhatIsThere)
{
    std::string text = "t";
    LogRecord record(LOG_ERROR, text);
    std::string line = "kept:";
    record.GetLevelString(line);
    record.GetPidString(line);
    // No tab stands between the level and the process id, so the builders add only their own part
    // and the separators come from GetLogLine().
    EXPECT_EQ(line.rfind("kept:ErrorP[", 0), 0u) << line;
}

// The process id is remembered between records: a forked child, which keeps the parent's memory,
// must still stamp its own.
TEST(LogRecordTest, ForkedChildStampsItsOwnProcessId)
{
    // Has to come before the fork, so that the parent's id is already remembered in the memory the
    // child takes over.
    std::string const parentLine = Line(LOG_INFO, "parent");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t const child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        std::string const line = Line(LOG_INFO, "child");
        ssize_t const written = write(pipeEnds[1], line.data(), line.size());
        // The child leaves with _exit so that it neither runs the remaining tests nor flushes
        // output buffers inherited from the parent. An EXPECT in the child would not reach the
        // parent, so the line goes through the pipe instead.
        _exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    // With the parent's write end closed, read() reports the end of the data instead of waiting
    // forever if the child writes nothing.
    close(pipeEnds[1]);
    char buffer[256] = "";
    // One byte is left free, so the zero-filled buffer stays a terminated string.
    ssize_t const length = read(pipeEnds[0], buffer, sizeof buffer - 1);
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(length, 0);

    char ids[2][32];
    snprintf(ids[0], sizeof ids[0], "\tP[%08x] ", static_cast<unsigned int>(getpid()));
    snprintf(ids[1], sizeof ids[1], "\tP[%08x] ", static_cast<unsigned int>(child));
    EXPECT_NE(parentLine.find(ids[0]), std::string::npos) << parentLine;
    EXPECT_NE(std::string(buffer).find(ids[1]), std::string::npos) << buffer;
}
}
