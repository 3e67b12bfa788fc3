// The sample installed as /etc/ulmo-sp/log.conf, read by the libraries' own configuration code:
// it must give the settings docs/log-configuration.md states, and each of them must come from
// a line of the sample, not from a default that a broken line would leave in place.
#include "FileLogHandler.h"
#include "LogRecord.h"
#include "logging/LogTestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const std::string Sample = QEL_LOG_SAMPLE;

// What the documentation says the sample sets.
const _LOG_LEVEL DocumentedLevel = LOG_INFO;
const std::string DocumentedFileName = "/var/log/ulmo-sp/ulmo-sp.log";
const long DocumentedMaxLength = 10485760;

// The handler appends to the file the sample names, a system path a test cannot write. The
// test is linked with --wrap=fopen: while a redirection is set, every open for appending is
// recorded and sent to the test's own file instead. Only the test's thread opens files then.
struct AppendRedirection
{
    bool active = false;
    std::string target;
    std::vector<std::string> requested;
};
AppendRedirection Redirection;
}

extern "C" FILE* __real_fopen(const char* path, const char* mode);
extern "C" FILE* __wrap_fopen(const char* path, const char* mode)
{
    if (Redirection.active && std::strcmp(mode, "a+") == 0)
    {
        Redirection.requested.push_back(path);
        return __real_fopen(Redirection.target.c_str(), mode);
    }
    return __real_fopen(path, mode);
}

namespace
{
class Redirected
{
public:
    explicit Redirected(const std::string& target)
    {
        Redirection = AppendRedirection{true, target, {}};
    }
    ~Redirected() { Redirection.active = false; }
    std::vector<std::string> Requested() const { return Redirection.requested; }
};

std::unique_ptr<FileLogHandler> ReadConfiguration(const TempDir& dir, const std::string& text)
{
    WriteFile(dir.Path("log.conf"), text);
    OutputCapture out(stdout, dir.Path("construct.out"));
    OutputCapture err(stderr, dir.Path("construct.err"));
    return std::make_unique<FileLogHandler>(dir.Path("log.conf"));
}

// Logs one Error record, which every level but 0 keeps; returns what reached standard error.
std::string LogOneRecord(FileLogHandler& handler, const TempDir& dir)
{
    OutputCapture err(stderr, dir.Path("log.err"));
    std::string text = "the record";
    LogRecord record(LOG_ERROR, text);
    handler.Log(record);
    return err.Stop();
}

void MakeFileOfSize(const std::string& path, long size)
{
    WriteFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Read alone, and read after lines that set every key to something else: the second shows
// that the sample itself sets each documented value.
struct Reading
{
    const char* name;
    std::string before;
};

void PrintTo(const Reading& reading, std::ostream* out)
{
    *out << reading.name;
}

class LogSampleTest : public ::testing::TestWithParam<Reading>
{
protected:
    std::string Configuration() const { return GetParam().before + ReadFile(Sample); }
    TempDir m_Dir;
};

TEST_P(LogSampleTest, SetsTheDocumentedLevelFileAndLimit)
{
    std::unique_ptr<FileLogHandler> handler = ReadConfiguration(m_Dir, Configuration());
    EXPECT_EQ(handler->GetLevel(), DocumentedLevel);

    // Just below the limit a line is still written, to the documented file and not to the
    // console; once the file has reached the limit nothing more is.
    std::string const file = m_Dir.Path("redirected.log");
    MakeFileOfSize(file, DocumentedMaxLength - 1);
    Redirected redirected(file);
    EXPECT_EQ(LogOneRecord(*handler, m_Dir), "");
    EXPECT_EQ(redirected.Requested(), std::vector<std::string>{DocumentedFileName});
    long const grown = FileSize(file);
    EXPECT_GT(grown, DocumentedMaxLength - 1);
    LogOneRecord(*handler, m_Dir);
    EXPECT_EQ(FileSize(file), grown);
}

TEST_P(LogSampleTest, WritesNothingToAFileAlreadyAtTheLimit)
{
    std::unique_ptr<FileLogHandler> handler = ReadConfiguration(m_Dir, Configuration());
    std::string const file = m_Dir.Path("redirected.log");
    MakeFileOfSize(file, DocumentedMaxLength);
    Redirected redirected(file);
    EXPECT_EQ(LogOneRecord(*handler, m_Dir), "");
    EXPECT_EQ(FileSize(file), DocumentedMaxLength);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, LogSampleTest,
    ::testing::Values(Reading{"Alone", ""},
                      Reading{"AfterOtherValues", "Level=4\nFileName=/elsewhere.log\nMaxLength=4096\n"}));

// The file has no comment syntax: a line is a comment only by having no "=". Every other line
// must be one of the settings, so that no explanation can be read as one.
TEST(LogSampleTextTest, EveryLineIsACommentOrASetting)
{
    std::istringstream lines(ReadFile(Sample));
    std::string line;
    int settings = 0;
    while (std::getline(lines, line))
    {
        if (line.find('=') == std::string::npos)
            continue;
        ++settings;
        std::string const key = line.substr(0, line.find('='));
        EXPECT_TRUE(key == "FileName" || key == "Level" || key == "MaxLength" || key == "IsConsole") << line;
        EXPECT_EQ(line.find_first_of(" \t\r"), std::string::npos) << "blanks would become part of the value: " << line;
    }
    EXPECT_EQ(settings, 3);
}
}
