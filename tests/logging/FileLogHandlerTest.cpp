/*
 * Checks through real files how the log handler reads its configuration, where it sends lines and
 * when it stops writing. Each test works in a TempDir of its own: a configuration is written
 * there, the handler is built from it, records are passed to Log(), and the log file or the
 * captured console is compared with what was expected. The handler reads the configuration while
 * it is constructed, so the file has to be complete before that. The two tests at the end build
 * the handler themselves because its console messages are what they look at.
 */
#include "FileLogHandler.h"
#include "LogRecord.h"
#include "LogTestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Replaces each "@" with the test's directory.
std::string InDir(const TempDir& dir, std::string text)
{
    // The search goes on behind the inserted directory, so an "@" in the directory's own name is
    // not replaced again, which would never end.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.Root().size()))
        text.replace(at, 1, dir.Root());
    return text;
}

// Reads the configuration with its console messages kept out of the test's output.
std::unique_ptr<FileLogHandler> MakeHandler(const TempDir& dir, const std::string& config)
{
    WriteFile(dir.Path("log.conf"), InDir(dir, config));
    // Both captures last until the handler has been built and end when the function returns, so a
    // test can start its own capture of stderr afterwards.
    OutputCapture out(stdout, dir.Path("construct.out"));
    OutputCapture err(stderr, dir.Path("construct.err"));
    return std::make_unique<FileLogHandler>(dir.Path("log.conf"));
}

// The string the record is built from stays alive until Log() has returned. The default level is
// Error.
void Write(FileLogHandler& handler, const std::string& text, _LOG_LEVEL level = LOG_ERROR)
{
    std::string copy = text;
    LogRecord record(level, copy);
    handler.Log(record);
}

struct ConfigCase
{
    const char* name;
    std::string config;
    _LOG_LEVEL level;
    // The file (in the test's directory) that receives the lines, or "stderr".
    std::string target;
};

void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigTest : public ::testing::TestWithParam<ConfigCase>
{
};

TEST_P(ConfigTest, SetsLevelAndWhereLinesGo)
{
    // The level is only asked for through GetLevel(). Log() itself does not hold the record back,
    // as the LevelZero case shows, where an error line reaches the file although the level is Off.
    ConfigCase const& c = GetParam();
    TempDir dir;
    std::unique_ptr<FileLogHandler> handler = MakeHandler(dir, c.config);
    EXPECT_EQ(handler->GetLevel(), c.level);

    OutputCapture err(stderr, dir.Path("log.err"));
    Write(*handler, "the record text");
    std::string const console = err.Stop();
    if (c.target == "stderr")
    {
        // Only the end of the line is compared, because the time and the process and thread ids
        // before it change from run to run.
        EXPECT_NE(console.find("\tError\tthe record text\r\n"), std::string::npos) << console;
    }
    else
    {
        // A line for the file must not appear on the console as well.
        EXPECT_EQ(console, "");
        EXPECT_NE(ReadFile(dir.Path(c.target)).find("\tError\tthe record text\r\n"), std::string::npos);
    }
}

const std::string LogFile = "FileName=@/app.log\n";

// Levels 0 to 4 are accepted, and a value that is refused leaves the earlier one in force: Level=3
// followed by Level=5 stays at Debug. Keys have to match exactly, blanks and case included. Only
// the newline ends a line, so a carriage return becomes part of a file name, whereas a number
// simply ends before it: "Level=3\r" is still 3. IsConsole can be turned on but not off again by a
// later line.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigTest,
    ::testing::Values(
        ConfigCase{"Defaults", LogFile, LOG_INFO, "app.log"},
        ConfigCase{"LaterLineWins", LogFile + "Level=4\nLevel=1\n", LOG_ERROR, "app.log"},
        ConfigCase{"LevelAboveFourIgnored", LogFile + "Level=3\nLevel=5\n", LOG_DEBUG, "app.log"},
        ConfigCase{"LevelNotANumberIgnored", LogFile + "Level=3\nLevel=high\n", LOG_DEBUG, "app.log"},
        ConfigCase{"LevelNegativeIgnored", LogFile + "Level=3\nLevel=-1\n", LOG_DEBUG, "app.log"},
        ConfigCase{"LevelEmptyIgnored", LogFile + "Level=3\nLevel=\n", LOG_DEBUG, "app.log"},
        ConfigCase{"BlankBeforeEqualsIsPartOfKey", LogFile + "Level =4\n", LOG_INFO, "app.log"},
        ConfigCase{"KeyCaseMatters", LogFile + "level=4\n", LOG_INFO, "app.log"},
        ConfigCase{"NumberAfterBlanksAndBeforeText", LogFile + "Level=  4 # all\n", LOG_TRACE, "app.log"},
        ConfigCase{"LevelZero", LogFile + "Level=0\n", LOG_OFF, "app.log"},
        ConfigCase{"CarriageReturnStaysInValue", "FileName=@/app.log\r\nLevel=3\r\n", LOG_DEBUG, "app.log\r"},
        ConfigCase{"LastLineWithoutNewline", "Level=1\nFileName=@/last.log", LOG_ERROR, "last.log"},
        ConfigCase{"EmptyFileNameKeepsPath", LogFile + "FileName=\n", LOG_INFO, "app.log"},
        ConfigCase{"FileNameKeepsFurtherEquals", "FileName=@/a=b.log\n", LOG_INFO, "a=b.log"},
        ConfigCase{"LinesWithoutKeySkipped", "=Level=4\nLevel\n\n" + LogFile + "Other=1\n", LOG_INFO, "app.log"},
        // Read in pieces, the tail of this line would pass for a line of its own.
        ConfigCase{"LongLineReadWhole", LogFile + "Other=" + std::string(20000, 'x') + "Level=4\n", LOG_INFO,
                   "app.log"},
        ConfigCase{"ConsoleTrue", LogFile + "IsConsole=true\n", LOG_INFO, "stderr"},
        ConfigCase{"ConsoleUpperT", LogFile + "IsConsole=T\n", LOG_INFO, "stderr"},
        ConfigCase{"ConsoleOne", LogFile + "IsConsole=1\n", LOG_INFO, "stderr"},
        ConfigCase{"ConsoleYesLeavesOff", LogFile + "IsConsole=yes\n", LOG_INFO, "app.log"},
        ConfigCase{"ConsoleZeroLeavesOff", LogFile + "IsConsole=0\n", LOG_INFO, "app.log"},
        ConfigCase{"ConsoleEmptyLeavesOff", LogFile + "IsConsole=\n", LOG_INFO, "app.log"},
        ConfigCase{"ConsoleCannotBeSwitchedOff", LogFile + "IsConsole=1\nIsConsole=false\n", LOG_INFO, "stderr"},
        ConfigCase{"ConsoleKeyWithLeadingBlank", LogFile + " IsConsole=1\n", LOG_INFO, "app.log"}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

// True when a file already holding `size` bytes still receives a line.
bool AcceptsLineAtSize(const std::string& maxLengthLines, long size)
{
    TempDir dir;
    WriteFile(dir.Path("app.log"), "");
    // Sets the size without writing the data, which keeps the 10 MB case cheap. truncate() does
    // not create a file, hence the empty one written first.
    EXPECT_EQ(truncate(dir.Path("app.log").c_str(), size), 0);
    std::unique_ptr<FileLogHandler> handler = MakeHandler(dir, LogFile + maxLengthLines);
    Write(*handler, "probe");
    // Growth of any amount means that the line was written; a refused line leaves the size exactly
    // as it was.
    return FileSize(dir.Path("app.log")) > size;
}

struct LimitCase
{
    const char* name;
    const char* lines;
    // The first file size at which a line is refused, not the last one at which it is accepted.
    long limit;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class LimitTest : public ::testing::TestWithParam<LimitCase>
{
};

// Tests both sides of the boundary: with a limit of 4096 a file of 4095 bytes still takes a line
// and one of 4096 does not.
TEST_P(LimitTest, WritesBelowTheLimitOnly)
{
    LimitCase const& c = GetParam();
    EXPECT_TRUE(AcceptsLineAtSize(c.lines, c.limit - 1));
    EXPECT_FALSE(AcceptsLineAtSize(c.lines, c.limit));
}

// The default is 10 * 1024 * 1024 bytes. A number below 4096 is raised to 4096 and not ignored:
// after 8192, a later 100 gives 4096. Text that is no number does leave the earlier value.
INSTANTIATE_TEST_SUITE_P(
    MaxLength, LimitTest,
    ::testing::Values(LimitCase{"Default", "", 10485760}, LimitCase{"RaisedToFloor", "MaxLength=100\n", 4096},
                      LimitCase{"AtFloor", "MaxLength=4096\n", 4096}, LimitCase{"AboveFloor", "MaxLength=5000\n", 5000},
                      LimitCase{"LaterLineWins", "MaxLength=8192\nMaxLength=100\n", 4096},
                      LimitCase{"NotANumberIgnored", "MaxLength=5000\nMaxLength=lots\n", 5000},
                      LimitCase{"BlanksAndCarriageReturn", "MaxLength= 5000\r\n", 5000}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(FileLogHandlerTest, LastLineMayPassTheLimitThenFileLoggingStopsForGood)
{
    TempDir dir;
    WriteFile(dir.Path("app.log"), std::string(4000, 'a'));
    std::unique_ptr<FileLogHandler> handler = MakeHandler(dir, LogFile + "MaxLength=4096\n");

    std::string text(150, 'b');
    LogRecord record(LOG_ERROR, text);
    std::string line;
    // The expected line comes from the same record that is logged next, so its time and ids agree
    // with what the handler writes.
    record.GetLogLine(line);
    // 4000 bytes are below the limit of 4096, so the line is admitted. It has to be longer than
    // the remaining 96 bytes for the file to pass the limit, here by the whole rest of the line
    // and without being cut.
    ASSERT_GT(line.size(), 96u);
    handler->Log(record);
    EXPECT_EQ(ReadFile(dir.Path("app.log")), std::string(4000, 'a') + line);

    Write(*handler, "dropped");
    EXPECT_EQ(FileSize(dir.Path("app.log")), static_cast<long>(4000 + line.size()));

    // Emptying the file does not bring logging back.
    ASSERT_EQ(truncate(dir.Path("app.log").c_str(), 0), 0);
    // With 0 bytes in the file a look at the size alone would admit this line, so the handler has
    // to remember that it stopped.
    Write(*handler, "dropped too");
    EXPECT_EQ(FileSize(dir.Path("app.log")), 0);
}

// The size is asked of the file before every line, so lines that another process appended after
// the file was opened count too.
TEST(FileLogHandlerTest, AnotherWritersLinesCountTowardsTheLimit)
{
    TempDir dir;
    std::unique_ptr<FileLogHandler> handler = MakeHandler(dir, LogFile + "MaxLength=4096\n");
    Write(*handler, "first");
    long const mine = FileSize(dir.Path("app.log"));
    ASSERT_GT(mine, 0);
    // Fills the file to exactly 4096 bytes. A handler that counted only its own output would stand
    // at "mine" and write again. The stream is a temporary, so it is flushed and closed before the
    // next line is logged.
    std::ofstream(dir.Path("app.log"), std::ios::binary | std::ios::app) << std::string(4096 - mine, 'o');

    Write(*handler, "dropped");
    EXPECT_EQ(FileSize(dir.Path("app.log")), 4096);
}

TEST(FileLogHandlerTest, AppendsToAnExistingFile)
{
    TempDir dir;
    WriteFile(dir.Path("app.log"), "earlier\r\n");
    std::unique_ptr<FileLogHandler> handler = MakeHandler(dir, LogFile);
    Write(*handler, "one");
    Write(*handler, "two");
    std::string const content = ReadFile(dir.Path("app.log"));
    size_t const one = content.find("\tone\r\n");
    EXPECT_EQ(content.rfind("earlier\r\n", 0), 0u);
    ASSERT_NE(one, std::string::npos);
    // Searching from the position of the first line on proves the order as well as the presence of
    // the second.
    EXPECT_NE(content.find("\ttwo\r\n", one), std::string::npos);
}

TEST(FileLogHandlerTest, FileThatCannotBeOpenedIsTriedAgainWithTheNextLine)
{
    TempDir dir;
    std::unique_ptr<FileLogHandler> handler = MakeHandler(dir, "FileName=@/later/app.log\n");
    // The directory does not exist yet, so opening fails. Unlike reaching the limit, this must not
    // end file logging for good.
    Write(*handler, "lost");
    ASSERT_FALSE(FileExists(dir.Path("later/app.log")));

    ASSERT_EQ(mkdir(dir.Path("later").c_str(), 0700), 0);
    Write(*handler, "kept");
    std::string const content = ReadFile(dir.Path("later/app.log"));
    EXPECT_NE(content.find("\tkept\r\n"), std::string::npos);
    // The line that could not be written is dropped, not kept for later.
    EXPECT_EQ(content.find("lost"), std::string::npos);
}

TEST(FileLogHandlerTest, ReadingTheConfigurationIsAnnounced)
{
    TempDir dir;
    WriteFile(dir.Path("log.conf"), "Level=3\n");
    OutputCapture out(stdout, dir.Path("out"));
    OutputCapture err(stderr, dir.Path("err"));
    FileLogHandler handler(dir.Path("log.conf"));
    // The exact text matters here, and so does the stream: the read size goes to stdout, the
    // opened path to stderr.
    EXPECT_EQ(out.Stop(), "readsize=0\n");
    EXPECT_EQ(err.Stop(), "opened " + dir.Path("log.conf") + "\n");
    EXPECT_EQ(handler.GetLevel(), LOG_DEBUG);
}

TEST(FileLogHandlerTest, MissingConfigurationKeepsDefaultsSilently)
{
    TempDir dir;
    OutputCapture out(stdout, dir.Path("out"));
    OutputCapture err(stderr, dir.Path("err"));
    FileLogHandler handler(dir.Path("absent.conf"));
    EXPECT_EQ(out.Stop(), "");
    EXPECT_EQ(err.Stop(), "");
    // The same level as with a configuration that does not set one.
    EXPECT_EQ(handler.GetLevel(), LOG_INFO);
}
}
