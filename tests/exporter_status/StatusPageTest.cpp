#include "DefaultTerminal.h"
#include "StatusPage.h"
#include "TextRepair.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qelsp;

namespace
{
std::string Render(const TerminalSnapshot& snapshot)
{
    return StatusPage::Render(snapshot, "/metrics");
}

// What a reader sees: tags dropped, the non-breaking space as a space, whitespace collapsed.
std::string VisibleText(const std::string& html)
{
    std::string text;
    bool inTag = false;
    for (size_t at = 0; at < html.size(); ++at)
    {
        if (html.compare(at, 7, "<style>") == 0)
            at = html.find("</style>", at);
        const char c = html[at];
        if (c == '<' || c == '>')
        {
            inTag = c == '<';
            text += ' ';
        }
        else if (!inTag)
            text += c;
    }
    for (size_t at; (at = text.find("&#160;")) != std::string::npos;)
        text.replace(at, 6, " ");
    std::string collapsed;
    for (const char c : text)
        if (!(c == ' ' && (collapsed.empty() || collapsed.back() == ' ')))
            collapsed += c;
    return collapsed;
}

SensorSnapshot OneSensor(const char* name, SensorKind kind, double value, const char* state = "Ok")
{
    SensorSnapshot sensor;
    sensor.name = name;
    sensor.kind = kind;
    sensor.readOk = true;
    sensor.value = value;
    sensor.state = state;
    return sensor;
}

TerminalSnapshot WithSensors(std::vector<SensorSnapshot> sensors)
{
    TerminalSnapshot snapshot = DefaultTerminalSnapshot();
    snapshot.sensors = std::move(sensors);
    snapshot.recentChanges.clear();
    return snapshot;
}

// The state badge in the row of the named sensor.
std::string BadgeOf(const std::string& page, const std::string& name)
{
    const size_t row = page.find("<th scope=\"row\">" + name + "</th>");
    const size_t badge = page.find("<span class=\"state", row);
    if (row == std::string::npos || badge == std::string::npos)
        return "";
    return page.substr(badge, page.find("</span>", badge) - badge);
}

std::string ShapeOf(const std::string& badge)
{
    const size_t start = badge.find("<svg");
    return start == std::string::npos ? "" : badge.substr(start, badge.find("</svg>") - start);
}

using Placement = std::function<void(TerminalSnapshot&, std::string&, const std::string&)>;

TEST(StatusPage, EscapesAndRepairsEveryTextFromOutside)
{
    struct Case
    {
        std::string in, out;
    };
    const Case texts[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"Fan & \"PSU\" 'A'", "Fan &amp; &quot;PSU&quot; &#39;A&#39;"},
        {"45\xB0" "C", "45\xEF\xBF\xBD" "C"},
        {"CPU\x01" "Fan\x7F", "CPU\xEF\xBF\xBD" "Fan\xEF\xBF\xBD"},
    };
    const std::pair<const char*, Placement> places[] = {
        {"model", [](TerminalSnapshot& s, std::string&, const std::string& t) { s.model = t; }},
        {"BIOS version", [](TerminalSnapshot& s, std::string&, const std::string& t) { s.biosVersion = t; }},
        {"exporter version", [](TerminalSnapshot& s, std::string&, const std::string& t) { s.exporterVersion = t; }},
        {"sensor name", [](TerminalSnapshot& s, std::string&, const std::string& t) { s.sensors[0].name = t; }},
        {"sensor state", [](TerminalSnapshot& s, std::string&, const std::string& t) { s.sensors[0].state = t; }},
        {"LED name", [](TerminalSnapshot& s, std::string&, const std::string& t) { s.leds[0].name = t; }},
        {"change name", [](TerminalSnapshot& s, std::string&, const std::string& t) { s.recentChanges[0].name = t; }},
        {"change state", [](TerminalSnapshot& s, std::string&, const std::string& t) { s.recentChanges[0].state = t; }},
        {"telemetry path", [](TerminalSnapshot&, std::string& path, const std::string& t) { path = t; }},
        {"object manager's failure", [](TerminalSnapshot& s, std::string&, const std::string& t) {
             s.serviceUp = false;
             s.sourceError = qelsp::SourceError{"cim", 1, "ZEB_SpNumericSensor", t};
         }},
    };
    for (const auto& [where, place] : places)
        for (const Case& text : texts)
        {
            TerminalSnapshot snapshot = DefaultTerminalSnapshot();
            std::string path = "/metrics";
            place(snapshot, path, text.in);
            const std::string page = StatusPage::Render(snapshot, path);
            EXPECT_NE(page.find(text.out), std::string::npos) << where << ": " << text.out;
            EXPECT_EQ(page.find(text.in), std::string::npos) << where << ": " << text.in;
            EXPECT_EQ(ValidUtf8(page), page) << where;
        }
}

TEST(StatusPage, NotStartedShowsTheStartUpResultAndNoStaleSensors)
{
    struct Case
    {
        SERVICE_CODE code;
        const char* shown;
    };
    const Case cases[] = {
        {SC_DRIVER_OPEN_FAILED, "Start-up result SC_DRIVER_OPEN_FAILED (code 6) Attempts 4 What to check: the driver node /dev/qelsvcp cannot be opened"},
        {SC_UNSUPPORTED_SYSTEM, "Start-up result SC_UNSUPPORTED_SYSTEM (code 7) Attempts 4 What to check: the BIOS names no supported model"},
        {static_cast<SERVICE_CODE>(42), "Start-up result unknown code (code 42) Attempts 4 The exporter keeps trying"},
    };
    for (const Case& c : cases)
    {
        TerminalSnapshot snapshot = DefaultTerminalSnapshot();  // sensors left from before must not show
        snapshot.serviceUp = false;
        snapshot.startCode = c.code;
        snapshot.startAttempts = 4;
        const std::string page = Render(snapshot);
        const std::string text = VisibleText(page);
        EXPECT_NE(text.find("The service library has not started"), std::string::npos) << text;
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_NE(page.find("<a href=\"/metrics\">"), std::string::npos);
        EXPECT_EQ(page.find("<table"), std::string::npos);
        EXPECT_EQ(text.find("CPU Fan"), std::string::npos);
        EXPECT_EQ(text.find("Power Supply"), std::string::npos);
    }
}

TEST(StatusPage, AnObjectManagerThatDoesNotAnswerIsShownWithWhyAndNoStaleSensors)
{
    TerminalSnapshot snapshot = DefaultTerminalSnapshot();
    snapshot.source = "cim";
    snapshot.serviceUp = false;
    snapshot.sourceError = qelsp::SourceError{"transport", 28, "ZEB_LedAlarmDevice", "transport error 28: Timeout was reached"};
    const std::string text = VisibleText(Render(snapshot));
    EXPECT_NE(text.find("Read from the CIM object manager"), std::string::npos) << text;
    EXPECT_NE(text.find("The object manager does not answer Reading ZEB_LedAlarmDevice Failure transport (code 28) "
                        "transport error 28: Timeout was reached"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("has not started"), std::string::npos);
    EXPECT_EQ(text.find("CPU Fan"), std::string::npos);
}

TEST(StatusPage, EachStateHasItsWordAndItsOwnShape)
{
    const std::string page = Render(WithSensors({OneSensor("A", SensorKind::Fan, 3000, "Ok"),
                                                 OneSensor("B", SensorKind::Fan, 0, "Critical"),
                                                 OneSensor("C", SensorKind::Fan, 0, "Degraded"),
                                                 OneSensor("D", SensorKind::Fan, 0, "")}));
    const std::pair<const char*, const char*> rows[] = {{"A", "Ok"}, {"B", "Critical"}, {"C", "Degraded"}, {"D", "Unknown"}};
    for (const auto& [name, word] : rows)
    {
        EXPECT_NE(VisibleText(BadgeOf(page, name)).find(word), std::string::npos) << name;
        EXPECT_NE(ShapeOf(BadgeOf(page, name)), "") << name;
    }
    EXPECT_NE(ShapeOf(BadgeOf(page, "A")), ShapeOf(BadgeOf(page, "B")));
    EXPECT_NE(ShapeOf(BadgeOf(page, "A")), ShapeOf(BadgeOf(page, "C")));
    EXPECT_NE(ShapeOf(BadgeOf(page, "B")), ShapeOf(BadgeOf(page, "C")));
    // States other than Ok and Critical share the neutral look.
    EXPECT_EQ(ShapeOf(BadgeOf(page, "C")), ShapeOf(BadgeOf(page, "D")));
}

TEST(StatusPage, ReadingsInTheirUnitWithTheServiceProcessorsPrecision)
{
    struct Case
    {
        SensorKind kind;
        double value;
        const char* shown;
    };
    const Case cases[] = {
        {SensorKind::Voltage, 1.21, "1.21 V"},       {SensorKind::Voltage, 3.312, "3.312 V"},
        {SensorKind::Voltage, 12, "12.00 V"},        {SensorKind::Voltage, -0.0001, "0.00 V"},
        {SensorKind::Temperature, 47, "47.0 °C"},    {SensorKind::Temperature, -5.5, "-5.5 °C"},
        {SensorKind::Fan, 0, "0 RPM"},               {SensorKind::Fan, 2380.4, "2380 RPM"},
    };
    for (const Case& c : cases)
    {
        const std::string text = VisibleText(Render(WithSensors({OneSensor("S", c.kind, c.value)})));
        EXPECT_NE(text.find(std::string("S ") + c.shown + " Ok"), std::string::npos) << c.shown << " in " << text;
    }

    SensorSnapshot unread = OneSensor("S", SensorKind::Voltage, 0);
    unread.readOk = false;
    const std::string text = VisibleText(Render(WithSensors({unread})));
    EXPECT_NE(text.find("S no reading Ok"), std::string::npos) << text;
    EXPECT_NE(text.find("1 sensor could not be read: S"), std::string::npos) << text;
}

TEST(StatusPage, ThresholdsOnlyThoseTheFirmwareGivesInTheirPlace)
{
    using T = ThresholdKind;
    SensorSnapshot partial = OneSensor("Partial", SensorKind::Voltage, 5);
    partial.thresholds = {{T::UpperCritical, 5.5}, {T::LowerFatal, 4}, {T::LowerNonCritical, 4.75}};
    SensorSnapshot lowerOnly = OneSensor("LowerOnly", SensorKind::Fan, 2000);
    lowerOnly.thresholds = {{T::LowerCritical, 600}};
    const SensorSnapshot none = OneSensor("None", SensorKind::Temperature, 40);

    const std::string text = VisibleText(Render(WithSensors({partial, lowerOnly, none})));
    EXPECT_NE(text.find("Partial 5.00 V Ok Non-critical Critical Fatal Lower 4.75 V — 4.00 V Upper — 5.50 V — Fans"), std::string::npos) << text;
    EXPECT_NE(text.find("LowerOnly 2000 RPM Ok Critical Lower 600 RPM Temperatures"), std::string::npos) << text;
    EXPECT_NE(text.find("None 40.0 °C Ok none given"), std::string::npos) << text;
}

// The ids the page's "#..." links point at, and how often each id is given.
std::vector<std::pair<std::string, size_t>> LinkTargets(const std::string& page)
{
    std::vector<std::pair<std::string, size_t>> targets;
    for (size_t at = 0; (at = page.find("href=\"#", at)) != std::string::npos; ++at)
    {
        const std::string id = page.substr(at + 7, page.find('"', at + 7) - at - 7);
        size_t given = 0;
        for (size_t found = 0; (found = page.find("id=\"" + id + "\"", found)) != std::string::npos; ++found)
            ++given;
        targets.emplace_back(id, given);
    }
    return targets;
}

TEST(StatusPage, SummaryNamesEachProblemWithItsReadingAndLinksToItsRow)
{
    EXPECT_NE(VisibleText(Render(WithSensors({OneSensor("A", SensorKind::Fan, 1), OneSensor("B", SensorKind::Fan, 1)})))
                  .find("All 2 sensors Ok"),
              std::string::npos);

    TerminalSnapshot snapshot = DefaultTerminalSnapshot();
    snapshot.sensors[8].state = "Critical";  // CPU temperature
    snapshot.sensors[8].value = 88.5;
    snapshot.sensors[1].readOk = false;  // +3.3V, Ok at its last alert
    snapshot.sensors[2].readOk = false;  // +5V, Critical and now unread
    snapshot.sensors[2].state = "Critical";
    snapshot.leds[3].lit = true;  // Fan Fault
    const std::string page = Render(snapshot);
    const std::string text = VisibleText(page);
    EXPECT_NE(text.find("Needs attention 3 sensors are not Ok: +5V: Critical, no reading CPU Fan: Critical at 0 RPM "
                        "CPU: Critical at 88.5 °C 2 sensors could not be read: +3.3V +5V "
                        "1 fault LED is lit: Fan Fault Sensors"),
              std::string::npos)
        << text;
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"sensor-00020003", 1}, {"sensor-00030001", 1}, {"sensor-00010001", 1},
        {"sensor-00020002", 1}, {"sensor-00020003", 1}, {"led-00040008", 1}};
    EXPECT_EQ(LinkTargets(page), expected);
    for (const char* row : {"sensor-00020003", "sensor-00030001", "sensor-00010001", "sensor-00020002", "led-00040008"})
        EXPECT_NE(page.find(std::string("<tr id=\"") + row + "\" class=\"alert\">"), std::string::npos) << row;
    EXPECT_NE(page.find("<tr id=\"led-00040001\">"), std::string::npos) << "Power lit is no problem";
}

TEST(StatusPage, ALitFaultLedDiffersFromALitPowerLedInShapeWordAndBorder)
{
    struct Case
    {
        const char* name;
        bool fault;
    };
    const Case cases[] = {
        {"Fan Fault", true},         {"Over Temperature", true}, {"Service Required", true},
        {"PSU FAILURE", true},       {"Check-Drawer", true},     {"Power", false},
        {"Disk Activity", false},    {"Turnover", false},        {"Faultless", false},
    };
    for (const Case& c : cases)
    {
        TerminalSnapshot snapshot = DefaultTerminalSnapshot();
        snapshot.leds = {{0x40001, "Power", true, true}, {0x40002, c.name, true, true}, {0x40004, "Off LED", true, false}};
        const std::string page = Render(snapshot);
        const size_t row = page.find("<tr id=\"led-00040002\"");
        const size_t end = page.find("</tr>", row);
        ASSERT_NE(row, std::string::npos) << c.name;
        const std::string state = page.substr(row, end - row);
        const std::string power = page.substr(page.find("<tr id=\"led-00040001\""), state.size());
        EXPECT_EQ(state.find("class=\"alert\"") != std::string::npos, c.fault) << c.name;
        EXPECT_EQ(VisibleText(state).find(" Lit FAULT ") != std::string::npos, c.fault) << c.name << VisibleText(state);
        EXPECT_EQ(state.find("led fault") != std::string::npos, c.fault) << c.name;  // the bordered badge
        EXPECT_EQ(ShapeOf(state) != ShapeOf(power), c.fault) << c.name;
        EXPECT_EQ(VisibleText(page).find("1 fault LED is lit") != std::string::npos, c.fault) << c.name;
    }
    TerminalSnapshot off = DefaultTerminalSnapshot();  // Fan Fault off
    EXPECT_NE(VisibleText(Render(off)).find("Fan Fault Off"), std::string::npos);
    EXPECT_EQ(Render(off).find("FAULT"), std::string::npos);
}

TEST(StatusPage, RefreshesOnlyWhenAskedWithinBounds)
{
    struct Case
    {
        const char* value;  // nullptr: no refresh argument
        unsigned seconds;   // 0: no refresh
        const char* note;
    };
    const char* const off = "This page does not reload itself: reload it to update it, or reload it every 30 s .";
    const char* const invalid = "The refresh asked for is not a whole number of seconds from 10 to 3600 s, so this page "
                                "does not reload itself";
    const Case cases[] = {
        {nullptr, 0, off},
        {"30", 30, "This page reloads itself every 30 s. Stop reloading ."},
        {"0", 0, off},
        {"010", 10, "This page reloads itself every 10 s. Stop"},
        {"3600", 3600, "every 3600 s. Stop"},
        {"1", 10, "This page reloads itself every 10 s (refresh takes from 10 to 3600 s). Stop reloading ."},
        {"999999", 3600, "every 3600 s (refresh takes from 10 to 3600 s)"},
        {"1000000", 0, invalid},
        {"", 0, invalid},
        {"30s", 0, invalid},
        {"-5", 0, invalid},
        {"+30", 0, invalid},
        {" 30", 0, invalid},
        {"3e1", 0, invalid},
        {"\"><script>", 0, invalid},
    };
    // The helper's text has a space wherever a tag was: "30 s ." is "30 s." on the screen.
    for (const Case& c : cases)
    {
        StatusPage::Query query = {{"other", "1"}};
        if (c.value != nullptr)
            query["refresh"] = c.value;
        const std::string page = StatusPage::Render(DefaultTerminalSnapshot(), "/metrics", query);
        const size_t meta = page.find("<meta http-equiv=\"refresh\"");
        if (c.seconds == 0)
            EXPECT_EQ(meta, std::string::npos) << c.value;
        else
        {
            EXPECT_EQ(page.substr(meta, page.find('>', meta) + 1 - meta),
                      "<meta http-equiv=\"refresh\" content=\"" + std::to_string(c.seconds) + "\">");
            EXPECT_LT(meta, page.find("</head>"));
        }
        EXPECT_NE(VisibleText(page).find(c.note), std::string::npos) << (c.value ? c.value : "none") << VisibleText(page);
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_NE(page.find(c.seconds == 0 ? "<a href=\"?refresh=30\">" : "<a href=\"?\">"), std::string::npos);
    }
}

TEST(StatusPage, TimesInTheLocalZoneBesideUtc)
{
    struct Case
    {
        const char* zone;
        long secondsLater;  // than the default snapshot
        const char* asOf;
    };
    const Case cases[] = {
        {CentralEuropeanTime, 0, "As of 2026-12-18 14:40:00 CET 2026-12-18T13:40:00Z"},
        {CentralEuropeanTime, -150 * 86400, "As of 2026-07-21 15:40:00 CEST 2026-07-21T13:40:00Z"},
        {"UTC0", 0, "As of 2026-12-18 13:40:00 UTC 2026-12-18T13:40:00Z"},
        {"<-03>3", 0, "As of 2026-12-18 10:40:00 -03 2026-12-18T13:40:00Z"},
    };
    for (const Case& c : cases)
    {
        UseTimeZone(c.zone);
        TerminalSnapshot snapshot = DefaultTerminalSnapshot();
        snapshot.taken += std::chrono::seconds(c.secondsLater);
        const std::string page = Render(snapshot);
        EXPECT_NE(VisibleText(page).find(c.asOf), std::string::npos) << c.zone << ": " << VisibleText(page);
    }
    UseTimeZone(CentralEuropeanTime);
    const std::string page = Render(DefaultTerminalSnapshot());
    EXPECT_NE(page.find("<time datetime=\"2026-12-18T13:38:25Z\"><span class=\"t\">2026-12-18 14:38:25 CET</span> "
                        "<span class=\"t utc\">2026-12-18T13:38:25Z</span></time>"),
              std::string::npos);
}

TEST(StatusPage, ChangesNewestFirstWithTheirLocalAndUtcTimeAndAge)
{
    UseTimeZone(CentralEuropeanTime);
    TerminalSnapshot snapshot = DefaultTerminalSnapshot();
    const std::pair<long, const char*> ages[] = {
        {3 * 86400 + 4 * 3600 + 59, "2026-12-15 10:39:01 CET 2026-12-15T09:39:01Z 3 d 4 h ago"},
        {2 * 3600 + 3 * 60 + 7, "2026-12-18 12:36:53 CET 2026-12-18T11:36:53Z 2 h 3 min ago"},
        {125, "2026-12-18 14:37:55 CET 2026-12-18T13:37:55Z 2 min 5 s ago"},
        {5, "2026-12-18 14:39:55 CET 2026-12-18T13:39:55Z 5 s ago"},
        {-3, "2026-12-18 14:40:03 CET 2026-12-18T13:40:03Z 0 s ago"},  // the clock went back between change and snapshot
    };
    snapshot.recentChanges.clear();
    for (const auto& [secondsBefore, shown] : ages)
    {
        StateChangeRecord change;
        change.time = snapshot.taken - std::chrono::seconds(secondsBefore);
        change.name = shown;  // tells the rows apart
        change.kind = SensorKind::Fan;
        change.state = "Ok";
        change.value = 2000;
        snapshot.recentChanges.push_back(change);  // oldest first, as the collector keeps them
    }
    const std::string text = VisibleText(Render(snapshot));
    size_t previous = std::string::npos;
    for (const auto& [secondsBefore, shown] : ages)
    {
        const size_t at = text.find(std::string(shown) + " " + shown + " Ok 2000 RPM");
        ASSERT_NE(at, std::string::npos) << shown << " in " << text;
        if (previous != std::string::npos)
        {
            EXPECT_LT(at, previous) << shown << " should come before the older change";
        }
        previous = at;
    }
    EXPECT_NE(Render(snapshot).find("<time datetime=\"2026-12-18T13:37:55Z\">"), std::string::npos);

    snapshot.recentChanges.clear();
    EXPECT_NE(VisibleText(Render(snapshot)).find("No state changes since the exporter started."), std::string::npos);
}

TEST(StatusPage, FetchesNothingAndRunsNothing)
{
    TerminalSnapshot down = DefaultTerminalSnapshot();
    down.serviceUp = false;
    for (const TerminalSnapshot& snapshot : {DefaultTerminalSnapshot(), down})
    {
        const std::string page = Render(snapshot);
        EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
        for (const char* outside : {"<script", "src=", "<link", "url(", "@import", "http:", "https:", "//", "onload="})
            EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
}
}
