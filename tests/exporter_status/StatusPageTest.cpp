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

TEST(StatusPage, SummaryNamesWhatNeedsAttention)
{
    EXPECT_NE(VisibleText(Render(WithSensors({OneSensor("A", SensorKind::Fan, 1), OneSensor("B", SensorKind::Fan, 1)})))
                  .find("All 2 sensors Ok"),
              std::string::npos);
    const std::string text = VisibleText(Render(DefaultTerminalSnapshot()));
    EXPECT_NE(text.find("Needs attention 1 sensor is not Ok: CPU Fan: Critical"), std::string::npos) << text;
    EXPECT_EQ(text.find("sensors Ok"), std::string::npos);
}

TEST(StatusPage, ChangesNewestFirstWithTheirUtcTimeAndAge)
{
    TerminalSnapshot snapshot = DefaultTerminalSnapshot();
    const std::pair<long, const char*> ages[] = {
        {3 * 86400 + 4 * 3600 + 59, "2026-12-15T09:39:01Z 3 d 4 h ago"},
        {2 * 3600 + 3 * 60 + 7, "2026-12-18T11:36:53Z 2 h 3 min ago"},
        {125, "2026-12-18T13:37:55Z 2 min 5 s ago"},
        {5, "2026-12-18T13:39:55Z 5 s ago"},
        {-3, "2026-12-18T13:40:03Z 0 s ago"},  // the clock went back between change and snapshot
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
