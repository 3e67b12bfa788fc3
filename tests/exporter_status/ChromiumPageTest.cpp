// The status page as Debian's Chromium shows it on a phone, through the same check script that
// can be pointed at a running exporter.
#include "DefaultTerminal.h"
#include "StatusPage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace
{
const int NoChromium = 77;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the check script to its end (it bounds each browser run itself) and gives its exit status.
int CheckPage(const std::string& url, const std::string& outdir, const std::vector<std::string>& expects)
{
    std::vector<std::string> args = {CHECK_PAGE_IN_CHROMIUM};
    for (const std::string& text : expects)
        args.insert(args.end(), {"--expect", text});
    args.insert(args.end(), {url, outdir});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0)
    {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The page of the default terminal written into the build tree, where its screenshot stays too.
class ChromiumPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = std::string(CHROMIUM_OUTPUT_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(std::system(("mkdir -p '" + m_Dir + "'").c_str()), 0);
    }

    int Check(const qelsp::TerminalSnapshot& snapshot, const std::vector<std::string>& expects)
    {
        std::ofstream(m_Dir + "/page.html") << qelsp::StatusPage::Render(snapshot, "/metrics");
        return CheckPage("file://" + m_Dir + "/page.html", m_Dir, expects);
    }

    std::string m_Dir;
};

// Width and height from the PNG's header chunk (big-endian, at bytes 16 and 20).
std::pair<unsigned long, unsigned long> PngSize(const std::string& png)
{
    auto word = [&png](size_t at) {
        unsigned long value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(png[at + i]);
        return value;
    };
    return png.size() >= 24 && png.compare(12, 4, "IHDR") == 0 ? std::make_pair(word(16), word(20))
                                                              : std::make_pair(0ul, 0ul);
}

TEST_F(ChromiumPage, ShowsTheTerminalOnAPhone)
{
    const int status = Check(DefaultTerminalSnapshot(), {});
    if (status == NoChromium)
        GTEST_SKIP() << "no chromium on this machine";
    ASSERT_EQ(status, 0) << "see " << m_Dir << "/chromium.log";

    const std::string text = ReadFile(m_Dir + "/text.txt");
    for (const char* expected : {
             "Model Brodin", "BIOS version 8D.31.07",
             "Needs attention 1 sensor is not Ok: CPU Fan: Critical",
             "CPU Fan 0 RPM Critical",
             "Chassis Fan 2380 RPM Ok",
             "CPU Core 1.21 V Ok Non-critical Critical Fatal Lower 1.14 V 1.08 V 0.96 V Upper 1.26 V 1.32 V 1.44 V",
             "CPU 47.0 °C Ok",
             "Power Lit", "Fan Fault Off",
             "CPU Fan 2026-12-18T13:38:25Z 1 min 35 s ago Critical 0 RPM",
             "Prometheus metrics (/metrics)",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << "\nin: " << text;

    const std::string dom = ReadFile(m_Dir + "/dom.html");
    EXPECT_NE(dom.find("<a href=\"/metrics\">"), std::string::npos);
    EXPECT_NE(dom.find("<meta name=\"viewport\""), std::string::npos);

    const std::string png = ReadFile(m_Dir + "/phone.png");
    EXPECT_EQ(PngSize(png), std::make_pair(390ul, 844ul));
}

TEST_F(ChromiumPage, ShowsWhyTheLibraryDidNotStart)
{
    qelsp::TerminalSnapshot snapshot = DefaultTerminalSnapshot();
    snapshot.serviceUp = false;
    snapshot.startCode = SC_DRIVER_OPEN_FAILED;
    snapshot.startAttempts = 3;
    snapshot.sensors.clear();
    snapshot.leds.clear();
    snapshot.recentChanges.clear();
    const int status = Check(snapshot, {"The service library has not started",
                                        "Start-up result SC_DRIVER_OPEN_FAILED (code 6) Attempts 3",
                                        "Prometheus metrics (/metrics)"});
    if (status == NoChromium)
        GTEST_SKIP() << "no chromium on this machine";
    EXPECT_EQ(status, 0) << "see " << m_Dir << "/chromium.log";
}

TEST_F(ChromiumPage, CheckFailsWhenAnExpectedTextIsMissing)
{
    const int status = Check(DefaultTerminalSnapshot(), {"Model Brodin", "Fan Fault Lit"});
    if (status == NoChromium)
        GTEST_SKIP() << "no chromium on this machine";
    EXPECT_EQ(status, 1);
}
}
