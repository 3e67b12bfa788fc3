/*
 * Checks what the logging calls write: level filtering, line layout, the cut at 1023 characters,
 * null and wide text, concurrent writers and the creation of the handler on first use. Tests of
 * the file format install a file handler over a temporary directory, let it go, then read the log
 * back. Tests of the text alone put a LogCapture in its place and look at the recorded entries.
 * The installed handler is shared by the threads of the process, so a test that replaces it also
 * puts the previous one back.
 */
#include <qelservice/Log.h>

#include "FileLogHandler.h"
#include "LogTestFiles.h"
#include "Logger.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Text after the last CRLF is left out, so a line without its ending does not count: from "a",
// CRLF, "b" only "a" comes back.
std::vector<std::string> SplitLines(const std::string& content)
{
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(content.substr(start, end - start));
    return lines;
}

// Installs a file handler read from the test's own configuration for the test's lifetime.
class InstalledHandler
{
public:
    InstalledHandler(const TempDir& dir, const std::string& extraLines)
    {
        // The configuration has to be on disk before the handler is built from it. What the
        // construction prints goes to files in the same directory, and both streams are restored
        // when the constructor returns.
        WriteFile(dir.Path("log.conf"), "FileName=" + dir.Path("app.log") + "\n" + extraLines);
        OutputCapture out(stdout, dir.Path("construct.out"));
        OutputCapture err(stderr, dir.Path("construct.err"));
        m_Handler = std::make_unique<FileLogHandler>(dir.Path("log.conf"));
        m_pPrevious = Logger::SetHandlerForTesting(m_Handler.get());
    }
    // The body runs before the members are destroyed, so the Logger has let go of the handler by
    // the time m_Handler deletes it.
    ~InstalledHandler() { Logger::SetHandlerForTesting(m_pPrevious); }

private:
    std::unique_ptr<FileLogHandler> m_Handler;
    LogHandler* m_pPrevious = nullptr;
};

TEST(LogTest, RecordsAboveTheHandlerLevelAreDropped)
{
    // The empty configuration expects records 1 and 2, so without a Level line Error and Info pass
    // while Debug and Trace do not. Level 0 lets none through.
    struct
    {
        const char* config;
        std::vector<std::string> written;
    } const cases[] = {{"", {"1", "2"}},
                       {"Level=0\n", {}},
                       {"Level=1\n", {"1"}},
                       {"Level=3\n", {"1", "2", "3"}},
                       {"Level=4\n", {"1", "2", "3", "4"}}};
    for (auto const& c : cases)
    {
        TempDir dir;
        {
            // The inner scope destroys the handler before the log is read back.
            InstalledHandler installed(dir, c.config);
            Log(LOG_ERROR, "%d", 1);
            LogQuick(LOG_INFO, "2");
            Log(LOG_DEBUG, "%d", 3);
            LogQuick(LOG_TRACE, "4");
        }
        std::vector<std::string> texts;
        // The text follows the last tab of a line, which works because these texts hold no tab
        // themselves.
        for (std::string const& line : SplitLines(ReadFile(dir.Path("app.log"))))
            texts.push_back(line.substr(line.rfind('\t') + 1));
        EXPECT_EQ(texts, c.written) << c.config;
        // ReadFile returns an empty string for a missing file and for an empty one alike, so the
        // absence of the file is checked separately.
        if (c.written.empty())
        {
            EXPECT_FALSE(FileExists(dir.Path("app.log"))) << "opened although nothing was written";
        }
    }
}

TEST(LogTest, LogCutsTheTextAt1023Characters)
{
    TempDir dir;
    {
        InstalledHandler installed(dir, "");
        Log(LOG_ERROR, "%s", std::string(2000, 'x').c_str());
    }
    std::string const content = ReadFile(dir.Path("app.log"));
    // regex_match has to cover the whole content, so this also proves that 2000 characters gave
    // one line with one CRLF and no remainder on a second line.
    ASSERT_TRUE(std::regex_match(content, std::regex("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}"
                                                     "\\tP\\[[0-9a-f]{8}\\] T\\[[0-9a-f]{8,}\\]\\tError\\t"
                                                     "x{1023}\\r\\n")))
        << content.substr(0, 80);
}

TEST(LogTest, LogFormatsAndLogQuickKeepsTheTextAsGiven)
{
    LogCapture capture;
    Log(LOG_INFO, "CDataCache::AddSensor - handle=0x%08lx, %s", 0x20005UL, "fan");
    LogQuick(LOG_DEBUG, "100% as given %s");
    // 3000 characters are well past the 1023 at which Log cuts, so finding them whole shows that
    // LogQuick does not share that limit.
    std::string const longText(3000, 'q');
    LogQuick(LOG_ERROR, longText.c_str());

    std::vector<LogCapture::Entry> const entries = capture.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, LOG_INFO);
    EXPECT_EQ(entries[0].text, "CDataCache::AddSensor - handle=0x00020005, fan");
    EXPECT_EQ(entries[1].level, LOG_DEBUG);
    EXPECT_EQ(entries[1].text, "100% as given %s");
    EXPECT_EQ(entries[2].text, longText);
}

// A NUL that the format puts in ends the text, as it ends every C string: no NUL reaches the file.
TEST(LogTest, LogEndsTheTextAtAFormattedNul)
{
    LogCapture capture;
    Log(LOG_INFO, "kept%cdropped", '\0');

    std::vector<LogCapture::Entry> const entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "kept");
}

TEST(LogTest, NullTextIsDropped)
{
    LogCapture capture;
    const char* none = nullptr;
    Log(LOG_ERROR, none);
    LogQuick(LOG_ERROR, none);
    WLog(LOG_ERROR, nullptr);
    // No record may arrive, not even one with empty text.
    EXPECT_TRUE(capture.Lines().empty());
}

// The tests run in the "C" locale, which has no multibyte form for characters beyond ASCII.
TEST(LogTest, WLogConvertsCutsAndDropsWhatCannotBeConverted)
{
    LogCapture capture;
    // In a wide format %ls takes a wide string and %s a narrow one.
    WLog(LOG_INFO, L"wide %d %ls %s", 42, L"text", "narrow");
    WLog(LOG_ERROR, L"caf\u00e9");
    WLog(LOG_ERROR, L"%ls", std::wstring(2000, L'w').c_str());

    std::vector<LogCapture::Entry> const entries = capture.Entries();
    // Three calls leave two entries. The text with the accented letter is dropped whole, so
    // entries[1] is the one cut from 2000 to 1023 characters.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, LOG_INFO);
    EXPECT_EQ(entries[0].text, "wide 42 text narrow");
    EXPECT_EQ(entries[1].text, std::string(1023, 'w'));
}

TEST(LogTest, ConcurrentWritersLoseNoLineAndSplitNone)
{
    int const workers = 8;
    int const perWorker = 250;
    TempDir dir;
    {
        // Trace records need level 4; at level 3 they would be dropped.
        InstalledHandler installed(dir, "Level=4\n");
        std::vector<std::thread> threads;
        for (int worker = 0; worker < workers; ++worker)
            threads.emplace_back([worker] {
                for (int line = 0; line < perWorker; ++line)
                    Log(LOG_TRACE, "worker %d line %d", worker, line);
            });
        // The threads must end before the scope does, since they log through the handler that the
        // scope destroys.
        for (std::thread& thread : threads)
            thread.join();
    }

    std::regex const pattern("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\tP\\[[0-9a-f]{8}\\] "
                             "T\\[[0-9a-f]{8,}\\]\\tTrace\\t(worker \\d+ line \\d+)");
    std::set<std::string> seen;
    std::vector<std::string> const lines = SplitLines(ReadFile(dir.Path("app.log")));
    for (std::string const& line : lines)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        seen.insert(match[1]);
    }
    // 8 workers times 250 lines give 2000. The line count shows that none is lost, the size of the
    // set that none stands there twice in place of another.
    EXPECT_EQ(lines.size(), static_cast<size_t>(workers * perWorker));
    EXPECT_EQ(seen.size(), static_cast<size_t>(workers * perWorker));
}

TEST(LogTest, FirstCallCreatesTheHandlerOnce)
{
    TempDir dir;
    std::string const config = dir.Path("log.conf");
    WriteFile(config, "FileName=" + dir.Path("app.log") + "\n");
    // With no handler installed, the next log call has to create one from the path set below.
    LogHandler* const previous = Logger::SetHandlerForTesting(nullptr);
    Logger::SetConfigPathForTesting(config);

    OutputCapture out(stdout, dir.Path("out"));
    OutputCapture err(stderr, dir.Path("err"));
    Log(LOG_ERROR, "first %s", "record");
    LogHandler* const created = Logger::GetInstance();
    LogHandler* const again = Logger::GetInstance();
    // Both streams are given back before the expectations, so that a failure message reaches the
    // console.
    std::string const stdoutText = out.Stop();
    std::string const stderrText = err.Stop();

    // Taking the handler out returns it, so it can be compared with the one GetInstance gave.
    LogHandler* const replaced = Logger::SetHandlerForTesting(previous);
    Logger::SetConfigPathForTesting("");

    // The creation message appears once in the exact text; a second creation would repeat it.
    EXPECT_EQ(stdoutText, "Logger created\nreadsize=0\n");
    EXPECT_EQ(stderrText, "opened " + config + "\n");
    EXPECT_EQ(created, again);
    EXPECT_EQ(replaced, created);
    EXPECT_NE(ReadFile(dir.Path("app.log")).find("\tError\tfirst record\r\n"), std::string::npos);
}

// While `inner` lives it takes the records in place of `outer`, so the two lines that `outer`
// holds at the end do not include the inner one.
TEST(LogCaptureTest, RecordsLevelsAndGivesThePreviousHandlerBack)
{
    LogCapture outer;
    {
        LogCapture inner;
        LogQuick(LOG_DEBUG, "CService::ReadSensor - inner");
        EXPECT_TRUE(inner.Contains(LOG_DEBUG, "ReadSensor"));
        EXPECT_FALSE(inner.Contains(LOG_ERROR, "ReadSensor"));
        inner.Clear();
        EXPECT_FALSE(inner.Contains("inner"));
    }
    LogQuick(LOG_ERROR, "outer one");
    LogQuick(LOG_ERROR, "outer two");
    EXPECT_EQ(outer.Count("outer"), 2u);
    EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"outer one", "outer two"}));
}
}
