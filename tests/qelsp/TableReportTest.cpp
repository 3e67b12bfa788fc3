/*
 * Builds small SMBIOS tables in memory and checks the status code and text that qelsp::TableReport
 * gives for them. A test adjusts a Terminal, Build() turns it into table bytes, and Decode() loads
 * those into a CRawSmbios, runs the report and returns its code with the text written. The default
 * Terminal describes a table with which start-up would succeed, so a test changes just the fields
 * its case needs. Expected lines are looked up as parts of the whole text, which is printed on a
 * failure.
 */
#include "RawSmbios.h"
#include "TableReport.h"

#include "SmbiosBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace qel::smbios;

// A small terminal: another management device before the service processor, a voltage, a fan
// and a temperature tied to the service processor, and two LEDs.
struct Terminal
{
    std::string biosVersion = "8D.31.07";
    std::string serviceProcessor = "Orvex ZEB Service Processor";
    // Without the two devices, owner in Build() is kNoHandle and the components refer to no
    // device.
    bool withDevices = true;
    bool componentsOnOtherDevice = false;
    bool secondVoltageAtIndexZero = false;
    std::string fanName = "CPU Fan";
    int leds = 2;
};

std::vector<uint8_t> Build(const Terminal& terminal)
{
    SmbiosBuilder table;
    BiosInformation bios;
    bios.vendor = "Orvex Systems";
    bios.version = terminal.biosVersion;
    table.AddBiosInformation(bios);

    uint16_t other = kNoHandle, chip = kNoHandle;
    if (terminal.withDevices)
    {
        ManagementDevice device;
        device.description = "Orvex LPC Super I/O Hardware Monitor";
        other = table.AddManagementDevice(device);
        // The same object is added again with its description and address changed. The good-table
        // test looks for handle 0x0002, which this second device gets, so a record added ahead of
        // it would alter the expected text.
        device.description = terminal.serviceProcessor;
        device.address = 0x2B0;
        chip = table.AddManagementDevice(device);
    }
    const uint16_t owner = terminal.componentsOnOtherDevice ? other : chip;

    auto attach = [&](const std::string& description, uint16_t sensor, uint16_t thresholds) {
        ManagementDeviceComponent component;
        component.description = description;
        component.managementDeviceHandle = owner;
        component.componentHandle = sensor;
        component.thresholdHandle = thresholds;
        table.AddComponent(component);
    };

    VoltageProbe core;
    core.description = "VCORE";
    core.minimumValue = 0;
    core.maximumValue = 2550;
    core.nominalValue = 1200;
    ThresholdData coreLimits;
    coreLimits.lowerCritical = 1080;
    coreLimits.upperCritical = 1320;
    // C++ leaves open which of the two Add calls runs first, so the handles of the probe and its
    // thresholds may swap. The expected lines stop at the word "handle" and pass either way.
    attach("CPU Core", table.AddVoltageProbe(core), table.AddThresholds(coreLimits));

    if (terminal.secondVoltageAtIndexZero)
    {
        // oemDefined is left as it was for VCORE, so both voltage probes have index 0, which is
        // the clash the duplicate test needs.
        core.description = "VCC3";
        attach("+3.3V", table.AddVoltageProbe(core), kNoHandle);
    }

    CoolingDevice fan;
    fan.nominalSpeed = 3200;
    ThresholdData fanLimits;
    fanLimits.lowerCritical = 800;
    attach(terminal.fanName, table.AddCoolingDevice(fan), table.AddThresholds(fanLimits));

    TemperatureProbe cpu;
    cpu.description = "CPU Die";
    cpu.oemDefined = 0x00000102;  // index 2
    cpu.nominalValue = 450;
    attach("CPU", table.AddTemperatureProbe(cpu), kNoHandle);

    // Two names, so leds may be 0, 1 or 2.
    const char* ledNames[] = {"Power", "Fan Fault"};
    for (int i = 0; i < terminal.leds; ++i)
    {
        OemLed led;
        // The bits are three apart: the first LED gets 0x0001 and the second 0x0008.
        led.bitMap = static_cast<uint16_t>(1u << (3 * i));
        led.description = ledNames[i];
        table.AddLed(led);
    }
    table.AddEnd();
    return table.Build();
}

struct Report
{
    SERVICE_CODE code;
    std::string text;
};

Report Decode(const Terminal& terminal)
{
    std::vector<uint8_t> bytes = Build(terminal);
    CRawSmbios raw;
    // bytes stays alive until the function returns, so the pointer is valid throughout Run()
    // whether or not CRawSmbios copies the data.
    raw.SetRawData(bytes.data(), bytes.size());
    std::ostringstream out;
    qelsp::TableReport report(raw, out);
    const SERVICE_CODE code = report.Run();
    return {code, out.str()};
}

TEST(QelspSmbios, ReportsWhatStartUpFindsInAGoodTable)
{
    const Report report = Decode(Terminal());
    EXPECT_EQ(report.code, SC_OK);
    // The figures follow from Build(): 2550 mV is 2.550 V and 450 tenths of a degree is 45.0 °C.
    // Line breaks inside an entry tie a sensor's line to the detail line right after it.
    for (const char* line : {
             "  Version:      \"8D.31.07\"",
             "  Model:        Brodin, service processor at port 0x2b0",
             "Management devices (type 34): 2",
             "\"Orvex ZEB Service Processor\"  type 0x02, address 0x000002b0, address type 0x02  <- the service processor",
             "(type 35 components of handle 0x0002): 3\n  voltage     index 0   handle ",
             "\"CPU Core\"\n      min 0.000 V, max 2.550 V, nominal 1.200 V; thresholds: LC 1.080 V, UC 1.320 V\n",
             "\"CPU Fan\"\n      nominal 3200 RPM; thresholds: LC 800 RPM\n",
             "  temperature index 2   handle ",
             "\"CPU\"\n      nominal 45.0 °C; thresholds: none\n",
             "LEDs (type 128): 2",
             "  bit map 0x0008  handle ",
             "Start-up would succeed with 3 sensor(s) and 2 LED(s).",
         })
        EXPECT_NE(report.text.find(line), std::string::npos) << "missing: " << line << "\n" << report.text;
    // Only the service processor is marked, not the device listed before it.
    EXPECT_EQ(report.text.find("<- the service processor"), report.text.rfind("<- the service processor"));
}

struct FailureCase
{
    const char* name;
    std::function<void(Terminal&)> change;
    SERVICE_CODE code;
    const char* verdict;
};

TEST(QelspSmbios, NamesTheFirstStepThatWouldFail)
{
    // The order of the checks matters here. Without devices there is no service processor and no
    // tied sensor either, yet the missing management device is what gets named. A verdict may be
    // just the beginning of the reported line, since it is searched for as a part of the text.
    const FailureCase cases[] = {
        {"no management device", [](Terminal& t) { t.withDevices = false; }, SC_DISCOVERY_FAILED,
         "SC_DISCOVERY_FAILED (3): the table holds no management device (type 34)."},
        {"unknown model", [](Terminal& t) { t.biosVersion = "87.01"; }, SC_UNSUPPORTED_SYSTEM,
         "SC_UNSUPPORTED_SYSTEM (7): the BIOS version names no supported model."},
        // Start-up refuses the model before it looks for the service processor.
        {"unknown model and no service processor",
         [](Terminal& t) {
             // Either change alone would stop start-up: the lower-case d makes the model unknown,
             // and the trailing space breaks the exact match of the description.
             t.biosVersion = "8d.31";
             t.serviceProcessor = "Orvex ZEB Service Processor ";
         },
         SC_UNSUPPORTED_SYSTEM, "SC_UNSUPPORTED_SYSTEM (7)"},
        {"description in other letter case", [](Terminal& t) { t.serviceProcessor = "Orvex ZEB service processor"; },
         SC_NO_SERVICE_PROCESSOR, "SC_NO_SERVICE_PROCESSOR (5): no management device is described exactly as"},
        {"sensors tied to the other device", [](Terminal& t) { t.componentsOnOtherDevice = true; },
         SC_DISCOVERY_FAILED, "SC_DISCOVERY_FAILED (3): no component (type 35) ties a sensor to the service processor."},
        {"no LED", [](Terminal& t) { t.leds = 0; }, SC_DISCOVERY_FAILED,
         "SC_DISCOVERY_FAILED (3): the table holds no LED record (type 128)."},
    };
    for (const FailureCase& c : cases)
    {
        // A new Terminal per case keeps one change from leaking into the next.
        Terminal terminal;
        c.change(terminal);
        const Report report = Decode(terminal);
        EXPECT_EQ(report.code, c.code) << c.name;
        EXPECT_NE(report.text.find(std::string("Start-up would fail with ") + c.verdict), std::string::npos)
            << c.name << "\n" << report.text;
    }
}

TEST(QelspSmbios, PointsOutASensorTheLibraryWouldDropAsADuplicate)
{
    Terminal terminal;
    terminal.secondVoltageAtIndexZero = true;
    const Report report = Decode(terminal);
    EXPECT_EQ(report.code, SC_OK);
    EXPECT_NE(report.text.find("\"+3.3V\"\n      min 0.000 V, max 2.550 V, nominal 1.200 V; thresholds: none\n"
                               "      note: an earlier voltage sensor has index 0; the library keeps that one only"),
              std::string::npos)
        << report.text;
    // The table has four components, but the second voltage probe at index 0 is left out of the
    // count, so 3 sensors remain and the code is still SC_OK.
    EXPECT_NE(report.text.find("Start-up would succeed with 3 sensor(s)"), std::string::npos) << report.text;
}

TEST(QelspSmbios, PointsOutTheFanTheEntryModelDoesNotList)
{
    Terminal terminal;
    terminal.fanName = "Chassis Fan";
    terminal.biosVersion = "84.10";
    const Report entry = Decode(terminal);
    EXPECT_NE(entry.text.find("\"Chassis Fan\"\n      nominal 3200 RPM; thresholds: LC 800 RPM\n"
                              "      note: the library does not list this fan on this model"),
              std::string::npos)
        << entry.text;
    EXPECT_NE(entry.text.find("Start-up would succeed with 2 sensor(s)"), std::string::npos) << entry.text;

    // The table is the same apart from the version. With 84 the fan is shown but not counted,
    // giving 2 sensors; with 85 it counts, giving 3.
    terminal.biosVersion = "85.10";
    const Report other = Decode(terminal);
    EXPECT_EQ(other.text.find("does not list this fan"), std::string::npos) << other.text;
    EXPECT_NE(other.text.find("Start-up would succeed with 3 sensor(s)"), std::string::npos) << other.text;
}
}
