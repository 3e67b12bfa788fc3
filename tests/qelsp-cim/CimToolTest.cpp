/*
 * Runs the qelsp-cim program as a separate process and judges it by exit status, standard output
 * and standard error. The first tests start it directly through Cim() and cover usage errors,
 * help, a provider that cannot be loaded and a machine without the driver. The fixture's tests
 * start it beneath the emulator with a command line from OnTerminal(), and Succeeded() adds the
 * checks that a good run has to pass. Across the tests, status 0 stands for success, 1 for a
 * request that failed and 2 for a wrong command line. Tests whose programs are not built are
 * skipped.
 */
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
const std::string Tool = QELSP_CIM_PATH;
const std::string Emulator = QELSVCP_EMU_PATH;
const std::string Provider = QELSVCPROV_PATH;

const char* const Commands[] = {"enumerate-names", "enumerate", "get", "watch"};

// An empty path counts as not built. Read permission is what is asked for, as the file is a
// library to load and not a program to run.
bool ProviderBuilt()
{
    return !Provider.empty() && access(Provider.c_str(), R_OK) == 0;
}

std::string Shown(const std::vector<std::string>& args)
{
    std::string shown = "qelsp-cim";
    for (const std::string& arg : args)
        shown += " " + arg;
    return shown;
}

ToolResult Cim(const std::vector<std::string>& args)
{
    ToolRun run;
    run.argv = args;
    run.argv.insert(run.argv.begin(), Tool);
    return RunTool(run);
}

// getline drops the line ends, and a final newline adds no empty entry: "a\nb\n" gives two lines
// and an empty text gives none. The size can therefore be compared with a number of instances.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The MOF instances of an output, each from "instance of" to its closing "};".
std::vector<std::string> Instances(const std::string& mof)
{
    std::vector<std::string> instances;
    for (size_t at = mof.find("instance of "); at != std::string::npos; at = mof.find("instance of ", at + 1))
    {
        // The leading newline ties the match to a "};" at the start of a line, so an indented one
        // inside the body does not end the instance.
        const size_t end = mof.find("\n};\n", at);
        // The terminator is 4 characters long, so end + 4 takes in its last newline. In "instance
        // of X\n{\n};\n" it is found at 15, and the 19 characters taken are the whole text. An
        // instance that is never closed runs to the end of the output, so it still counts.
        instances.push_back(mof.substr(at, end == std::string::npos ? std::string::npos : end + 4 - at));
    }
    return instances;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(QelspCimTool, UsageErrorsExitWithTwo)
{
    // Each entry breaks the command line in its own way: no command, a misspelt one, a missing or
    // surplus operand, an operand after an option, an option without its value, given twice or
    // foreign to the command, and numbers that are zero, negative or followed by other text.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"enumerate-name"},
        {"enumerate"},
        {"enumerate-names", "ZEB_SpNumericSensor", "ZEB_LedAlarmDevice"},
        {"get", "ZEB_SpNumericSensor"},
        {"get", "ZEB_SpNumericSensor", "--namespace", "root/cimv2", "CPU Fan"},
        {"enumerate", "ZEB_SpNumericSensor", "--provider"},
        {"enumerate", "ZEB_SpNumericSensor", "--namespace", "a", "--namespace", "b"},
        {"enumerate", "ZEB_SpNumericSensor", "--count", "2"},
        {"watch", "ZEB_SpNumericSensorAlert"},
        {"watch", "--count", "0"},
        {"watch", "--count", "2x"},
        {"watch", "--duration", "-1"},
        {"watch", "--json"},
    };
    for (const std::vector<std::string>& line : lines)
    {
        // No emulator is involved, so status 2 must come from the arguments; a provider that
        // cannot do its work gives 1 in the tests below.
        const ToolResult result = Cim(line);
        EXPECT_EQ(result.exitStatus, 2) << Shown(line) << "\n" << result.err;
        EXPECT_EQ(result.out, "") << Shown(line);
        EXPECT_NE(result.err, "") << Shown(line);
    }
}

TEST(QelspCimTool, EveryCommandHasHelp)
{
    const ToolResult top = Cim({"--help"});
    EXPECT_EQ(top.exitStatus, 0);
    for (const char* command : Commands)
    {
        // The blanks on both sides keep "enumerate" from being found in the entry of
        // "enumerate-names".
        EXPECT_TRUE(Has(top.out, std::string("  ") + command + " ")) << command;
        // Help wins over missing operands.
        const ToolResult help = Cim({command, "--help"});
        EXPECT_EQ(help.exitStatus, 0) << command;
        // rfind with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest of the text.
        EXPECT_EQ(help.out.rfind(std::string("Usage: qelsp-cim ") + command, 0), 0u) << help.out;
        EXPECT_TRUE(Has(help.out, "--provider PATH")) << command;
        EXPECT_TRUE(Has(help.out, "Exit status")) << command;
    }
}

TEST(QelspCimTool, AProviderThatDoesNotLoadIsNamed)
{
    const std::string missing = "/nonexistent/libqelsvcprov.so.0";
    for (const char* command : Commands)
    {
        std::vector<std::string> line = {command};
        // Each command gets just the operands it requires, since a usage error would end with 2
        // before the provider matters: watch takes none, get needs a class and a name, and the
        // others need a class.
        if (std::string(command) != "watch")
            line.push_back("ZEB_SpNumericSensor");
        if (std::string(command) == "get")
            line.push_back("CPU Fan");
        line.insert(line.end(), {"--provider", missing});
        const ToolResult result = Cim(line);
        EXPECT_EQ(result.exitStatus, 1) << Shown(line);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(Has(result.err, "qelsp-cim " + std::string(command) + ": cannot load the provider: " + missing))
            << result.err;
        EXPECT_TRUE(Has(result.err, "check --provider")) << result.err;
    }
}

TEST(QelspCimTool, WithoutTheDriverTheProviderIsNotInitialised)
{
    if (!ProviderBuilt())
        GTEST_SKIP() << "the provider is not built";
    // With a real device node the provider might well initialise, and the failures expected below
    // would not come.
    if (access("/dev/qelsvcp", F_OK) == 0)
        GTEST_SKIP() << "this machine has a /dev/qelsvcp";
    // The two commands meet the missing driver at different calls, enumerate at enumInstances and
    // watch at authorizeFilter, yet both must report the same code and name the device.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"enumerate", "ZEB_SpNumericSensor"}, "qelsp-cim enumerate: enumInstances of root/cimv2:ZEB_SpNumericSensor failed"},
        {{"watch", "--duration", "30"}, "qelsp-cim watch: authorizeFilter for ZEB_SpNumericSensorAlert in root/cimv2 failed"},
    };
    for (const auto& [line, failure] : cases)
    {
        const ToolResult result = Cim(line);
        EXPECT_EQ(result.exitStatus, 1) << Shown(line) << "\n" << result.err;
        EXPECT_EQ(result.out, "") << Shown(line);
        EXPECT_TRUE(Has(result.err, failure + " with CMPI_RC_ERR_METHOD_NOT_AVAILABLE (16), no message: ")) << result.err;
        EXPECT_TRUE(Has(result.err, "/dev/qelsvcp")) << result.err;
    }
}

// Skips its tests unless both the emulator and the provider are there. The command lines built
// here carry no --provider, so the tool has to find the library without help.
class QelspCimOnEmulatedTerminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Emulator.empty() || access(Emulator.c_str(), X_OK) != 0)
            GTEST_SKIP() << "the emulator is not built";
        if (!ProviderBuilt())
            GTEST_SKIP() << "the provider is not built";
    }

    // qelsp-cim on the default emulated terminal, finding the provider by itself.
    static ToolRun OnTerminal(const std::vector<std::string>& args, const std::string& scenario = "")
    {
        ToolRun run;
        run.argv = {Emulator, "--profile", "default"};
        if (!scenario.empty())
            run.argv.insert(run.argv.end(), {"--scenario", scenario});
        // The "--" parts the emulator's own options from the command it runs, so an option such as
        // --count reaches the tool. With {"watch"} and "fan-stops" the line reads: emulator
        // --profile default --scenario fan-stops -- tool watch.
        run.argv.insert(run.argv.end(), {"--", Tool});
        run.argv.insert(run.argv.end(), args.begin(), args.end());
        return run;
    }

    static ToolResult Succeeded(const std::vector<std::string>& args, const std::string& scenario = "")
    {
        const ToolResult result = RunTool(OnTerminal(args, scenario));
        // EXPECT and not ASSERT, because GoogleTest allows ASSERT only in functions returning
        // void. After a failure the caller therefore still gets the result and goes on with it.
        EXPECT_EQ(result.exitStatus, 0) << Shown(args) << "\n" << result.err;
        // The provider's own diagnostics never mix with the results.
        EXPECT_FALSE(Has(result.out, "Logger created")) << result.out;
        EXPECT_FALSE(Has(result.err, "misuse")) << result.err;
        return result;
    }
};

TEST_F(QelspCimOnEmulatedTerminal, EnumerateNamesListsOnePathPerInstance)
{
    // The counts belong to the emulator's default profile and must follow it when sensors or LEDs
    // are added there.
    const std::vector<std::pair<std::string, size_t>> classes = {{"ZEB_SpNumericSensor", 11}, {"ZEB_LedAlarmDevice", 5}};
    for (const auto& [className, count] : classes)
    {
        const std::vector<std::string> paths = Lines(Succeeded({"enumerate-names", className}).out);
        EXPECT_EQ(paths.size(), count) << className;
        // A set drops duplicates, so it is smaller than the list as soon as two paths are equal.
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size()) << "names repeat";
        for (const std::string& path : paths)
            EXPECT_EQ(path.rfind("root/cimv2:" + className + ".Name=\"", 0), 0u) << path;
    }
}

TEST_F(QelspCimOnEmulatedTerminal, EnumeratePrintsEverySensorFreshlyRead)
{
    const std::vector<std::string> sensors = Instances(Succeeded({"enumerate", "ZEB_SpNumericSensor"}).out);
    ASSERT_EQ(sensors.size(), 11u);
    for (const std::string& sensor : sensors)
    {
        EXPECT_EQ(sensor.rfind("instance of ZEB_SpNumericSensor\n{\n", 0), 0u) << sensor;
        EXPECT_TRUE(Has(sensor, "    CurrentReading = ")) << sensor;
        EXPECT_TRUE(Has(sensor, "    CurrentState = \"Ok\";")) << sensor;
    }
    // Looking at the first instance also fixes the order of the output, in which the CPU Core
    // sensor leads.
    EXPECT_TRUE(Has(sensors[0], "    Name = \"CPU Core(")) << sensors[0];
    EXPECT_TRUE(Has(sensors[0], "    CurrentReading = 1210;")) << sensors[0];
}

TEST_F(QelspCimOnEmulatedTerminal, GetPrintsTheNamedInstance)
{
    // The full name goes on after "CPU Fan(", so it is taken from the tool's own listing instead
    // of being written out here.
    const std::string paths = Succeeded({"enumerate-names", "ZEB_SpNumericSensor"}).out;
    const std::string key = "Name=\"";
    const size_t from = paths.find(key + "CPU Fan(");
    ASSERT_NE(from, std::string::npos) << paths;
    // The key Name=" has 6 characters, so the name begins at from + 6 and reaches to the next
    // quotation mark.
    const size_t start = from + key.size();
    const std::string name = paths.substr(start, paths.find('"', start) - start);

    const std::vector<std::string> got = Instances(Succeeded({"get", "ZEB_SpNumericSensor", name}).out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Has(got[0], "    Name = \"" + name + "\";")) << got[0];
    EXPECT_TRUE(Has(got[0], "    CurrentReading = 3150;")) << got[0];
}

TEST_F(QelspCimOnEmulatedTerminal, RefusedRequestsNameTheCodeAndWhatToCheck)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string status;
        std::string advice;
    };
    // The last case is an existing class written in lower case: it is refused, so the spelling has
    // to match in case as well. The first asks for an unknown name in a valid class and gets the
    // general failure code.
    const std::vector<Case> cases = {
        {{"get", "ZEB_SpNumericSensor", "No Such Sensor"}, "CMPI_RC_ERR_FAILED (1)", "lists the names"},
        {{"enumerate", "ZEB_SpNumericSensor", "--namespace", "root/interop"}, "CMPI_RC_ERR_INVALID_NAMESPACE (3)",
         "check --namespace"},
        {{"enumerate-names", "zeb_spnumericsensor"}, "CMPI_RC_ERR_INVALID_CLASS (5)", "check the class name"},
    };
    for (const Case& refused : cases)
    {
        const ToolResult result = RunTool(OnTerminal(refused.args));
        EXPECT_EQ(result.exitStatus, 1) << Shown(refused.args) << "\n" << result.err;
        EXPECT_EQ(result.out, "") << Shown(refused.args);
        EXPECT_TRUE(Has(result.err, "failed with " + refused.status + ", no message: ")) << result.err;
        EXPECT_TRUE(Has(result.err, refused.advice)) << result.err;
    }
}

TEST_F(QelspCimOnEmulatedTerminal, WatchSeesTheFanStopAndRecover)
{
    // The duration only bounds a broken run; the count ends a good one.
    const ToolResult result = Succeeded({"watch", "--count", "2", "--duration", "30"}, "fan-stops");
    const std::vector<std::string> alerts = Instances(result.out);
    ASSERT_EQ(alerts.size(), 2u) << result.out;
    // The order matters: the fan's stop must be reported before its recovery.
    const char* const states[] = {"Critical", "Ok"};
    for (size_t i = 0; i < alerts.size(); ++i)
    {
        EXPECT_EQ(alerts[i].rfind("instance of ZEB_SpNumericSensorAlert\n{\n    Name = \"CPU Fan(", 0), 0u) << alerts[i];
        EXPECT_TRUE(Has(alerts[i], std::string("    CurrentState = \"") + states[i] + "\";")) << alerts[i];
        EXPECT_TRUE(Has(alerts[i], "    IndicationTime = \"")) << alerts[i];
    }
    EXPECT_TRUE(Has(result.err, "qelsp-cim watch: done after 2 indications")) << result.err;
}

TEST_F(QelspCimOnEmulatedTerminal, WatchEndsCleanlyOnSignals)
{
    for (int signal : {SIGINT, SIGTERM})
    {
        ToolRun run = OnTerminal({"watch", "--duration", "30"});
        // The signal waits for this message, so it arrives when watch is already waiting and not
        // during start-up.
        run.signalWhenErrorHas = "waiting for ZEB_SpNumericSensorAlert indications";
        run.signal = signal;
        const ToolResult result = RunTool(run);
        // Without a signal sent, the exit status and the messages below would say nothing about
        // signal handling, so the test stops here.
        ASSERT_TRUE(result.signalSent) << result.err;
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(Has(result.err, std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                        " after 0 indications"))
            << result.err;
        EXPECT_FALSE(Has(result.err, "misuse")) << result.err;
        // Being interrupted must not cut the shutdown short: the provider still has to be unloaded
        // without complaint.
        EXPECT_FALSE(Has(result.err, "cannot unload")) << result.err;
    }
}

TEST_F(QelspCimOnEmulatedTerminal, WatchFailsWhenTheCountIsNotReachedInTime)
{
    // No scenario is played, so no sensor changes and the half second passes without an
    // indication. A count that was asked for and missed is a failure, whereas a stop by signal
    // ends with 0.
    const ToolResult result = RunTool(OnTerminal({"watch", "--count", "1", "--duration", "0.5"}));
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Has(result.err, "saw 0 of 1 indication before the time ran out")) << result.err;
}
}
