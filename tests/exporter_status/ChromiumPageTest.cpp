// The status page as Debian's Chromium shows it on a phone and on a desktop, through the same
// check script that can be pointed at a running exporter.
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

// The page in frames as wide as a small phone (320 px), a phone (390 px) and a desktop (1280 px)
// (headless Chromium's window is never narrower than 500 px), with a script of the test's own (the page runs none)
// that writes what Chromium laid out into the DOM: "layout WIDTH: fact=value ... ." per frame.
const char MeasureLayout[] = R"js(<script>
function measure(frame) {
  const page = frame.contentDocument;
  const rows = [...page.querySelectorAll('.pf > table > tbody > tr')];
  const top = (e) => e.getBoundingClientRect().top;
  const problems = rows.filter((r) => r.classList.contains('alert')).map(top);
  const others = rows.filter((r) => !r.classList.contains('alert')).map(top);
  const times = [...page.querySelectorAll('time .t')];
  const box = (e) => e.closest('td, dd').getBoundingClientRect();
  const border = (id) => {
    const style = frame.contentWindow.getComputedStyle(page.querySelector('#' + id + ' .led'));
    return style.borderTopWidth + '-' + style.borderTopStyle;
  };
  const facts = {
    'problem-rows': problems.length,
    'problems-first': Math.max(...problems) < Math.min(...others, top(page.getElementById('sensors'))),
    'times': times.length,
    'times-wrapped': times.filter((t) => t.getClientRects().length !== 1).length,
    'times-overflowing': times.filter((t) => t.getBoundingClientRect().right > box(t).right + 0.5).length,
    'links-without-row': [...page.querySelectorAll('.summary a')].filter((a) => !page.querySelector(a.getAttribute('href'))).length,
    'fault-led-border': border('led-00040008'),
    'power-led-border': border('led-00040001'),
  };
  const out = document.createElement('pre');
  out.textContent = 'layout ' + frame.contentWindow.innerWidth + ': ' +
                    Object.entries(facts).map(([k, v]) => k + '=' + v).join(' ') + ' .';
  document.body.append(out);
}
addEventListener('load', () => document.querySelectorAll('iframe').forEach(measure));
</script>)js";

// The page as an iframe's srcdoc: same origin as the measuring script, parsed as the page itself.
std::string Frame(const std::string& page, int width, int height)
{
    std::string quoted;
    for (const char c : page)
        quoted += c == '&' ? std::string("&amp;") : c == '"' ? std::string("&quot;") : std::string(1, c);
    return "<iframe width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" srcdoc=\"" +
           quoted + "\"></iframe>";
}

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

    // The page's screenshots, then its layout measured (in a folder of its own).
    int CheckLayout(const qelsp::TerminalSnapshot& snapshot)
    {
        const int status = Check(snapshot, {});
        if (status != 0)
            return status;
        const std::string page = qelsp::StatusPage::Render(snapshot, "/metrics");
        std::ofstream(m_Dir + "/measured.html") << "<!DOCTYPE html><html><body>" << Frame(page, 320, 568)
                                                << Frame(page, 390, 844) << Frame(page, 1280, 900) << MeasureLayout
                                                << "</body></html>";
        return CheckPage("file://" + m_Dir + "/measured.html", m_Dir + "/measured", {});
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
    UseTimeZone(CentralEuropeanTime);
    const int status = Check(DefaultTerminalSnapshot(), {});
    if (status == NoChromium)
        GTEST_SKIP() << "no chromium on this machine";
    ASSERT_EQ(status, 0) << "see " << m_Dir << "/chromium.log";

    const std::string text = ReadFile(m_Dir + "/text.txt");
    for (const char* expected : {
             "Model Brodin", "BIOS version 8D.31.07",
             "As of 2026-12-18 14:40:00 CET 2026-12-18T13:40:00Z",
             "Needs attention 1 sensor is not Ok: CPU Fan: Critical at 0 RPM",
             "CPU Fan 0 RPM Critical",
             "Chassis Fan 2380 RPM Ok",
             "CPU Core 1.21 V Ok Non-critical Critical Fatal Lower 1.14 V 1.08 V 0.96 V Upper 1.26 V 1.32 V 1.44 V",
             "CPU 47.0 °C Ok",
             "Power Lit", "Fan Fault Off",
             "CPU Fan 2026-12-18 14:38:25 CET 2026-12-18T13:38:25Z 1 min 35 s ago Critical 0 RPM",
             "This page does not reload itself",
             "Prometheus metrics (/metrics)",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << "\nin: " << text;

    const std::string dom = ReadFile(m_Dir + "/dom.html");
    EXPECT_NE(dom.find("<a href=\"/metrics\">"), std::string::npos);
    EXPECT_NE(dom.find("<meta name=\"viewport\""), std::string::npos);

    EXPECT_EQ(dom.find("http-equiv=\"refresh\""), std::string::npos);
    EXPECT_EQ(PngSize(ReadFile(m_Dir + "/phone.png")), std::make_pair(390ul, 844ul));
    EXPECT_EQ(PngSize(ReadFile(m_Dir + "/desktop.png")), std::make_pair(1280ul, 900ul));
}

// A stopped CPU fan, a hot CPU and the Fan Fault LED lit: on a phone the three rows come right
// after the summary, on a desktop they stay in their tables; no time wraps or spills out of its
// cell; every link of the summary has its row; the lit Fan Fault has a border the lit Power lacks.
TEST_F(ChromiumPage, ProblemsFirstOnAPhoneTimesWholeFaultLedsApart)
{
    UseTimeZone(CentralEuropeanTime);
    qelsp::TerminalSnapshot snapshot = DefaultTerminalSnapshot();
    snapshot.sensors[8].state = "Critical";
    snapshot.sensors[8].value = 88.5;
    snapshot.leds[3].lit = true;
    const int status = CheckLayout(snapshot);
    if (status == NoChromium)
        GTEST_SKIP() << "no chromium on this machine";
    ASSERT_EQ(status, 0) << "see " << m_Dir << "/chromium.log";

    const std::string dom = ReadFile(m_Dir + "/measured/dom.html");
    for (const char* width : {"320", "390", "1280"})
    {
        const std::string expected = std::string("layout ") + width + ": problem-rows=3 problems-first=" +
                                     (std::string(width) != "1280" ? "true" : "false") +
                                     " times=4 times-wrapped=0 times-overflowing=0 links-without-row=0 "
                                     "fault-led-border=2px-solid power-led-border=0px-none .";
        EXPECT_NE(dom.find(expected), std::string::npos) << expected << "\nin: " << dom.substr(std::min(dom.size(), dom.find("<pre>")));
    }
}

TEST_F(ChromiumPage, ReloadsItselfOnlyWhenAsked)
{
    const std::string page = qelsp::StatusPage::Render(DefaultTerminalSnapshot(), "/metrics", {{"refresh", "45"}});
    std::ofstream(m_Dir + "/page.html") << page;
    const int status = CheckPage("file://" + m_Dir + "/page.html", m_Dir, {"This page reloads itself every 45 s. Stop reloading"});
    if (status == NoChromium)
        GTEST_SKIP() << "no chromium on this machine";
    ASSERT_EQ(status, 0) << "see " << m_Dir << "/chromium.log";
    const std::string dom = ReadFile(m_Dir + "/dom.html");
    EXPECT_NE(dom.find("<meta http-equiv=\"refresh\" content=\"45\">"), std::string::npos);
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
