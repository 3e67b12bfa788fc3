#include "ToolRun.h"

#include "SmbiosBuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
const std::string Qelsp = QELSP_PATH;

ToolResult Qel(std::vector<std::string> args)
{
    ToolRun run;
    run.argv = std::move(args);
    run.argv.insert(run.argv.begin(), Qelsp);
    return RunTool(run);
}

TEST(QelspTool, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"sensor"},
        {"sensors", "--jsn"},
        {"sensors", "extra"},
        {"sensors", "--json=yes"},
        {"sensors", "--json", "--json"},
        {"leds", "-j"},
        {"watch", "--count"},
        {"watch", "--count", "0"},
        {"watch", "--count", "-1"},
        {"watch", "--count", "2x"},
        {"watch", "--count", "99999999999999999999"},
        {"watch", "--duration", "0"},
        {"watch", "--duration", "-5"},
        {"watch", "--duration=nan"},
        {"watch", "--duration", "1e3"},
        {"monitor", "--json"},
        {"smbios", "--file"},
    };
    for (const std::vector<std::string>& line : lines)
    {
        const ToolResult result = Qel(line);
        std::string shown;
        for (const std::string& arg : line)
            shown += " " + arg;
        EXPECT_EQ(result.exitStatus, 2) << "qelsp" << shown << "\n" << result.err;
        EXPECT_EQ(result.out, "") << "qelsp" << shown;
        EXPECT_NE(result.err, "") << "qelsp" << shown;
    }
}

TEST(QelspTool, EveryCommandHasHelp)
{
    const ToolResult top = Qel({"--help"});
    EXPECT_EQ(top.exitStatus, 0);
    for (const char* command : {"sensors", "leds", "watch", "monitor", "smbios"})
    {
        EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
        for (const char* flag : {"--help", "-h"})
        {
            const ToolResult help = Qel({command, flag});
            EXPECT_EQ(help.exitStatus, 0) << command;
            EXPECT_EQ(help.out.rfind(std::string("Usage: qelsp ") + command, 0), 0u) << command << "\n" << help.out;
            EXPECT_NE(help.out.find("Exit status"), std::string::npos) << command;
        }
    }
}

TEST(QelspTool, WithoutTheDriverSaysWhatToCheck)
{
    if (access("/dev/qelsvcp", F_OK) == 0)
        GTEST_SKIP() << "this machine has a /dev/qelsvcp";
    for (const char* command : {"sensors", "leds", "watch", "monitor", "smbios"})
    {
        const ToolResult result = Qel({command});
        EXPECT_EQ(result.exitStatus, 1) << command;
        // Only the message: none of the library's log reaches the console.
        EXPECT_EQ(result.out, "") << command;
        EXPECT_NE(result.err.find("SC_DRIVER_OPEN_FAILED (6)"), std::string::npos) << command << "\n" << result.err;
        EXPECT_NE(result.err.find("/dev/qelsvcp cannot be opened"), std::string::npos) << command;
    }
}

std::vector<unsigned char> SmallTerminal()
{
    using namespace qel::smbios;
    SmbiosBuilder table;
    BiosInformation bios;
    bios.version = "X9.02";
    table.AddBiosInformation(bios);
    ManagementDevice device;
    device.description = "Orvex ZEB Service Processor";
    const uint16_t chip = table.AddManagementDevice(device);
    TemperatureProbe probe;
    ManagementDeviceComponent component;
    component.description = "CPU";
    component.managementDeviceHandle = chip;
    component.componentHandle = table.AddTemperatureProbe(probe);
    table.AddComponent(component);
    OemLed led;
    led.bitMap = 1;
    led.description = "Power";
    table.AddLed(led);
    table.AddEnd();
    return table.Build();
}

TEST(QelspTool, DecodesATableFile)
{
    const TemporaryFile table(SmallTerminal());
    const ToolResult good = Qel({"smbios", "--file", table.Path()});
    EXPECT_EQ(good.exitStatus, 0) << good.err;
    EXPECT_NE(good.out.find("Model:        Morvath Premium"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("Start-up would succeed with 1 sensor(s) and 1 LED(s)."), std::string::npos) << good.out;

    const TemporaryFile empty({});
    for (const std::string& path : {empty.Path(), empty.Path() + ".missing"})
    {
        const ToolResult bad = Qel({"smbios", "--file=" + path});
        EXPECT_EQ(bad.exitStatus, 1) << path;
        EXPECT_EQ(bad.err.rfind("qelsp smbios: ", 0), 0u) << bad.err;
        EXPECT_NE(bad.err.find(path), std::string::npos) << bad.err;
    }
}
}
