// The emulator reached from code that knows nothing of it: a library loaded later with dlopen,
// and any program run through the qelsvcp-emu launcher.

#include "EmulatorTestSupport.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace emutest;

namespace {

class LoadedLater : public EmulatorTest
{
};

TEST_F(LoadedLater, ADlopenedLibrarysCallsReachTheEmulator)
{
    // Loaded in this process before the probe runs. The library sees this profile only if its
    // calls arrive at the same emulator.
    emulator->LoadProfile("entry");
    void* library = dlopen(QELEMU_DLOPEN_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Probe = int (*)(char*, unsigned);
    const auto probe = reinterpret_cast<Probe>(dlsym(library, "probe_bios_version"));
    ASSERT_NE(probe, nullptr);
    char version[64] = {};
    EXPECT_EQ(probe(version, sizeof version), 0);
    EXPECT_STREQ(version, "84.12.03");
    // One open is the fixture's, the other the probe's. The probe closes its own, hence the single
    // close.
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_OPENS), 2u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_CLOSES), 1u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_REQUESTS, SVCP_IOCTL_GET_RAW_SMBIOS), 1u);
    dlclose(library);
}

struct Finished
{
    int status = -1;
    std::string output;  // stdout and stderr
};

// The launcher path is quoted here, but the arguments go to the shell as they are, so callers must
// quote paths of their own. Standard error is merged in because mistakes are checked by their
// text.
Finished RunLauncher(const std::string& arguments)
{
    Finished run;
    const std::string command = std::string("'") + QELEMU_LAUNCHER + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, read);
    const int status = pclose(pipe);
    // A run that a signal ended, or that never started, keeps the status -1, which no exit code
    // can equal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string kProbe = std::string("'") + QELEMU_PROBE_TOOL + "'";

TEST(Launcher, RunsAProgramAgainstTheChosenTerminal)
{
    struct Case
    {
        std::string options;
        std::string output;
    };
    const std::string profile = testing::TempDir() + "qelemu-launcher.toml";
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the launcher reads it.
    std::ofstream(profile) << "[bios]\nversion = \"X9.LAUNCHED\"\n";
    // The first two cases show that the separator may be left out; the last two select a built-in
    // profile by name and a file by path.
    const Case cases[] = {
        {"--", "8D.31.07\n"},
        {"", "8D.31.07\n"},
        {"--profile entry --", "84.12.03\n"},
        {"--profile '" + profile + "' --", "X9.LAUNCHED\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        const Finished run = RunLauncher(c.options + " " + kProbe + " bios");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(Launcher, PlaysTheScenarioFromTheFirstOpen)
{
    const Finished run = RunLauncher("--scenario fan-stops -- " + kProbe + " alerts 2");
    EXPECT_EQ(run.status, 0) << run.output;
    // The probe prints the reply type and the two bytes after it. The first line has the lowest
    // bit set for the stopped CPU fan, and the second has it cleared once the fan runs again.
    EXPECT_EQ(run.output, "a2 0001\na2 0000\n");
}

TEST(Launcher, StartsTheScenarioOnceTheStartFileExists)
{
    const std::string scenario = testing::TempDir() + "qelemu-at-once.toml";
    std::ofstream(scenario) << "[[event]]\nat = 0.0\nfan = \"CPU Fan\"\nrpm = 0\n"
                               "[[event]]\nat = 0.05\nfan = \"CPU Fan\"\nrpm = 3150\n";
    const std::string startFile = testing::TempDir() + "qelemu-start-" + std::to_string(getpid());
    // A file left from an earlier run would start the scenario at once, and the probe would see an
    // alert too early.
    std::remove(startFile.c_str());
    // The probe opens the device, waits 300 ms, checks that no alert is pending and only then
    // creates the file. If the clock ran from the open, the events at 0.0 and 0.05 s would be due
    // by then and the probe would fail.
    const Finished run = RunLauncher("--scenario '" + scenario + "' --start-file '" + startFile + "' -- " + kProbe +
                                     " alerts 2 '" + startFile + "'");
    std::remove(startFile.c_str());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "a2 0001\na2 0000\n");
}

TEST(Launcher, AnswersHelpAndExplainsMistakes)
{
    struct Case
    {
        std::string arguments;
        int status;
        std::string told;
    };
    // Mistakes in the launcher's own arguments exit with 2, while a command that cannot be run
    // gives 127, as in a shell. The texts are searched for as parts of the output, so more may
    // surround them.
    const Case cases[] = {
        {"--help", 0, "Usage: qelsvcp-emu [--profile P] [--scenario S [--start-file F]] [--] COMMAND [ARGS...]"},
        {"--show-profile entry", 0, "version = \"84.12.03\""},
        {"--show-scenario fan-stops", 0, "fan = \"CPU Fan\""},
        {"--show-profile nosuch", 2, "no built-in profile \"nosuch\""},
        {"--profile nosuch -- true", 2, "no built-in profile \"nosuch\" (built-in: default, entry"},
        {"--scenario /nonexistent/s.toml -- true", 2, "cannot read the scenario file /nonexistent/s.toml"},
        {"--profile", 2, "--profile needs a value"},
        {"--verbose -- true", 2, "unknown option --verbose"},
        {"--profile entry", 2, "no command to run"},
        {"--start-file /tmp/go -- true", 2, "--start-file starts a scenario: give one with --scenario"},
        {"-- /nonexistent/program", 127, "cannot run /nonexistent/program"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const Finished run = RunLauncher(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.told), std::string::npos) << run.output;
    }
}

}  // namespace
