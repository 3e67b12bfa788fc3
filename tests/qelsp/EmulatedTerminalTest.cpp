/*
 * Runs the qelsp program beneath the emulator and checks its JSON output, its watch and monitor
 * commands and what it says about a BIOS it does not support. OnTerminal() builds each command
 * line from a profile, an optional scenario and the tool's arguments; RunTool() carries it out and
 * returns exit status and both streams. Results are expected on standard output, and progress and
 * errors on standard error. The expected readings and counts are those of the default profile, so
 * a change there has to be matched here.
 */
#include "ToolRun.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const std::string Qelsp = QELSP_PATH;
const std::string Emulator = QELSVCP_EMU_PATH;
const std::string DefaultProfile = QELSP_DEFAULT_PROFILE;

// The default terminal with another BIOS version.
std::vector<unsigned char> ProfileWithBiosVersion(const std::string& version)
{
    std::ifstream file(DefaultProfile);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string from = "version = \"8D.31.07\"";
    const size_t at = text.find(from);
    // The search is for the exact spelling in the profile, blanks included. If the profile
    // changes, throwing here shows the cause, where an unaltered copy would make the test fail for
    // no visible reason.
    if (at == std::string::npos)
        throw std::runtime_error("no BIOS version in " + DefaultProfile);
    text.replace(at, from.size(), "version = \"" + version + "\"");
    return std::vector<unsigned char>(text.begin(), text.end());
}

class QelspOnEmulatedTerminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Emulator.empty() || access(Emulator.c_str(), X_OK) != 0)
            GTEST_SKIP() << "the emulator is not built";
    }

    // qelsp with the arguments on the default emulated terminal, playing the scenario if any.
    static ToolRun OnTerminal(const std::vector<std::string>& args, const std::string& scenario = "",
                              const std::string& profile = "default")
    {
        ToolRun run;
        // The profile may be the name of a built-in one, such as "default", or the path of a file,
        // as the BIOS test passes it.
        run.argv = {Emulator, "--profile", profile};
        if (!scenario.empty())
            run.argv.insert(run.argv.end(), {"--scenario", scenario});
        run.argv.insert(run.argv.end(), {"--", Qelsp});
        run.argv.insert(run.argv.end(), args.begin(), args.end());
        return run;
    }

    // Compares the whole description, so "CPU" finds the temperature sensor and not "CPU Core" or
    // "CPU Fan". The pointer leads into the list given, which must outlive it; nullptr means that
    // nothing matched.
    static const nlohmann::json* Find(const nlohmann::json& list, const std::string& description)
    {
        for (const nlohmann::json& item : list)
            if (item["description"] == description)
                return &item;
        return nullptr;
    }
};

TEST_F(QelspOnEmulatedTerminal, SensorsAsJson)
{
    const ToolResult result = RunTool(OnTerminal({"sensors", "--json"}));
    // Stops the test before parsing, as the output of a failed run need not be JSON and parse()
    // would throw.
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The whole of standard output is the document: the library's log stays off the console.
    const nlohmann::json document = nlohmann::json::parse(result.out);
    const nlohmann::json& sensors = document.at("sensors");
    ASSERT_EQ(sensors.size(), 11u) << result.out;

    const nlohmann::json* core = Find(sensors, "CPU Core");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ((*core)["kind"], "voltage");
    EXPECT_EQ((*core)["unit"], "V");
    // The raw reading is in thousandths of the unit here, 1210 for 1.210 V, while the thresholds
    // below are in volts.
    EXPECT_EQ((*core)["reading_raw"], 1210);
    EXPECT_EQ((*core)["reading_text"], "1.210 V");
    EXPECT_EQ((*core)["state"], "Ok");
    EXPECT_EQ((*core)["thresholds"].size(), 6u);
    EXPECT_DOUBLE_EQ((*core)["thresholds"]["lower_fatal"].get<double>(), 0.96);

    // The battery has lower thresholds only: the upper ones are absent, not null.
    const nlohmann::json* battery = Find(sensors, "CMOS Battery");
    ASSERT_NE(battery, nullptr);
    // Comparing whole objects also fails on a surplus key, which looking up the two values one by
    // one would miss.
    EXPECT_EQ((*battery)["thresholds"], nlohmann::json({{"lower_critical", 2.5}, {"lower_non_critical", 2.7}}));

    const nlohmann::json* fan = Find(sensors, "Chassis Fan");
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ((*fan)["reading_text"], "2380 RPM");
    const nlohmann::json* cpu = Find(sensors, "CPU");
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ((*cpu)["reading_text"], "47.0 °C");
    EXPECT_EQ((*cpu)["handle"].get<std::string>().size(), 8u);
}

TEST_F(QelspOnEmulatedTerminal, LedsAsJson)
{
    const ToolResult result = RunTool(OnTerminal({"leds", "--json"}));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Makes a copy and not a reference, because the parsed document is a temporary that is gone at
    // the end of this statement.
    const nlohmann::json leds = nlohmann::json::parse(result.out).at("leds");
    ASSERT_EQ(leds.size(), 5u);
    const nlohmann::json* power = Find(leds, "Power");
    const nlohmann::json* fault = Find(leds, "Fan Fault");
    ASSERT_NE(power, nullptr);
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ((*power)["lit"], true);
    EXPECT_EQ((*fault)["lit"], false);
    EXPECT_EQ((*fault)["bit_map"], 8);
}

// Expects one complete JSON document on each line. An empty or broken line makes parse() throw,
// which GoogleTest reports as a failure of the test.
std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST_F(QelspOnEmulatedTerminal, WatchSeesTheFanStopAndRecover)
{
    // The duration only bounds a broken run; the count ends a good one.
    const ToolResult result = RunTool(OnTerminal({"watch", "--json", "--count", "2", "--duration", "30"}, "fan-stops"));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<nlohmann::json> changes = JsonLines(result.out);
    // Must stop the test on a mismatch, since the lines below index both entries.
    ASSERT_EQ(changes.size(), 2u) << result.out;
    EXPECT_EQ(changes[0]["description"], "CPU Fan");
    EXPECT_EQ(changes[0]["state"], "Critical");
    EXPECT_EQ(changes[0]["reading_text"], "0 RPM");
    EXPECT_EQ(changes[1]["description"], "CPU Fan");
    EXPECT_EQ(changes[1]["state"], "Ok");
    EXPECT_EQ(changes[1]["reading_raw"], 3150);
    // Both changes must carry the same handle, which ties the recovery to the sensor that stopped.
    EXPECT_EQ(changes[0]["handle"], changes[1]["handle"]);
    EXPECT_NE(changes[0]["time"].get<std::string>().find('T'), std::string::npos);
    EXPECT_NE(result.err.find("done after 2 state changes"), std::string::npos) << result.err;
}

TEST_F(QelspOnEmulatedTerminal, WatchEndsCleanlyOnSignals)
{
    for (int signal : {SIGINT, SIGTERM})
    {
        ToolRun run = OnTerminal({"watch", "--duration", "30"});
        // The signal is held back until this text shows that watch has begun; sent earlier, it
        // could hit the program during start-up.
        run.signalWhenErrorHas = "for state changes";
        run.signal = signal;
        const ToolResult result = RunTool(run);
        ASSERT_TRUE(result.signalSent) << result.err;
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // No scenario runs, so the count is 0, and the message has to name the very signal that
        // was sent.
        EXPECT_NE(result.err.find(signal == SIGINT ? "stopped by SIGINT after 0 state changes"
                                                   : "stopped by SIGTERM after 0 state changes"),
                  std::string::npos)
            << result.err;
    }
}

TEST_F(QelspOnEmulatedTerminal, WatchFailsWhenTheCountIsNotReachedInTime)
{
    // Nothing changes on the terminal without a scenario, so the half second runs out with 0 of 1
    // seen. That has to end with 1, so that a script can tell it from a count that was reached.
    const ToolResult result = RunTool(OnTerminal({"watch", "--count", "1", "--duration", "0.5"}));
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("saw 0 of 1 state change before the time ran out"), std::string::npos) << result.err;
}

TEST_F(QelspOnEmulatedTerminal, MonitorShowsTheTableThenTheChanges)
{
    const ToolResult result = RunTool(OnTerminal({"monitor", "--count", "2", "--duration", "30"}, "fan-stops"));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string& out = result.out;
    const size_t table = out.find("CPU Fan");
    const size_t critical = out.find("Critical");
    // The search starts at "Critical" because the first table already shows sensors that are Ok;
    // from the beginning it would find one of those. The blanks on both sides match the state as a
    // column of its own.
    const size_t ok = out.find("  Ok  ", critical);
    const size_t after = out.find("Sensors now");
    ASSERT_NE(table, std::string::npos) << out;
    ASSERT_NE(critical, std::string::npos) << out;
    ASSERT_NE(ok, std::string::npos) << out;
    ASSERT_NE(after, std::string::npos) << out;
    // Together the three comparisons demand the order table, stop, recovery, closing table. They
    // mean something only because the ASSERTs above have ruled out npos, the largest value of its
    // type.
    EXPECT_LT(table, critical);
    EXPECT_LT(critical, ok);
    EXPECT_LT(ok, after);
    EXPECT_NE(out.find("Fan Fault"), std::string::npos);
}
TEST_F(QelspOnEmulatedTerminal, SmbiosThroughTheDriverTellsWhyTheLibraryWouldNotStart)
{
    const ToolResult good = RunTool(OnTerminal({"smbios"}));
    EXPECT_EQ(good.exitStatus, 0) << good.err;
    EXPECT_NE(good.out.find("Start-up would succeed with 11 sensor(s) and 5 LED(s)."), std::string::npos) << good.out;

    // Differs from the default terminal in the version alone, "87.31.07" for "8D.31.07". The
    // object stays in scope for both runs below, which read the profile through its path.
    const TemporaryFile unknownModel(ProfileWithBiosVersion("87.31.07"));
    const ToolResult decoded = RunTool(OnTerminal({"smbios"}, "", unknownModel.Path()));
    // smbios still prints what it decoded, with the verdict on standard output, and tells of the
    // unsupported model by exit status 1.
    EXPECT_EQ(decoded.exitStatus, 1) << decoded.err;
    EXPECT_NE(decoded.out.find("  Version:      \"87.31.07\"\n"), std::string::npos) << decoded.out;
    EXPECT_NE(decoded.out.find("  Model:        none supported"), std::string::npos) << decoded.out;
    EXPECT_NE(decoded.out.find("Start-up would fail with SC_UNSUPPORTED_SYSTEM (7)"), std::string::npos) << decoded.out;

    // The same terminal seen through a command that needs the library: nothing on standard output,
    // and the reason on standard error with the code that smbios foretold.
    const ToolResult refused = RunTool(OnTerminal({"sensors"}, "", unknownModel.Path()));
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("qelsp sensors: cannot start the service library: SC_UNSUPPORTED_SYSTEM (7): the BIOS "
                               "names no supported model"),
              std::string::npos)
        << refused.err;
}
}
