/*
 * Checks the Prometheus text that RenderMetrics makes of a TerminalSnapshot, and the escaping of
 * the label values in it. The render tests fill a snapshot in memory, render it, and look series
 * up by their exact written form through SampleValue and HasFamily. StartedTerminal hands out a
 * fresh snapshot of a healthy terminal, which a test may then alter, so no state passes from one
 * test to the next. A series that is missing gives an empty optional, which equals no number, so
 * the comparison fails instead of reading a zero.
 */
#include "MetricsText.h"
#include "MetricsScan.h"

#include <gtest/gtest.h>

namespace
{
// One row of the escaping table: the text printed on failure, the raw bytes as the firmware gives
// them, and the label value expected, without its surrounding quotes. The last two are std::string
// because one row has a NUL in the middle, where a C string would end.
struct EscapeCase
{
    const char* what;
    std::string firmware;
    std::string label;
};

// Invalid bytes become U+FFFD (EF BF BD), one for each longest piece that could still have begun a
// valid sequence. E2 84 at the end is such a beginning and gives one; ED A0 80 gives three,
// because A0 can never follow ED, so each byte stands alone.
TEST(LabelValue, IsEscapedAndMadeValidUtf8)
{
    // A literal is split after a hex escape where a hex digit follows: without the split in
    // "L\xFC" "fter" the f would be read as part of the escape.
    const EscapeCase cases[] = {
        {"plain", "CPU Fan", "CPU Fan"},
        {"double quote", "5\" Bay", "5\\\" Bay"},
        {"backslash", "C:\\Fan", "C:\\\\Fan"},
        {"line feed", "Fan\nRear", "Fan\\nRear"},
        {"all three", "\\\"\n", "\\\\\\\"\\n"},
        {"valid non-ASCII kept", "Lüfter \xE2\x84\x83 \xF0\x9F\x8C\xA1", "Lüfter \xE2\x84\x83 \xF0\x9F\x8C\xA1"},
        {"Latin-1 byte", "L\xFC" "fter", "L\xEF\xBF\xBD" "fter"},
        {"stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"truncated sequence at the end", "fan\xE2\x84", "fan\xEF\xBF\xBD"},
        {"overlong encoding of a quote", "\xC0\xA2", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"invalid byte before an escape", "\xFF\"", "\xEF\xBF\xBD\\\""},
        {"empty", "", ""},
        {"tab and NUL pass through", std::string("a\tb\0c", 5), std::string("a\tb\0c", 5)},
    };
    for (const EscapeCase& test : cases)
        EXPECT_EQ(qelsp::EscapeLabelValue(test.firmware), test.label) << test.what;
}

// Returns a new snapshot by value, so each test may change its own copy. It holds one fan and one
// LED, with no voltage sensor and no upper threshold, which lets a test check that those stay out
// of the text.
qelsp::TerminalSnapshot StartedTerminal()
{
    qelsp::TerminalSnapshot snapshot;
    snapshot.exporterVersion = "1.0";
    snapshot.biosVersion = "8D.31.07";
    snapshot.model = "Brodin";
    snapshot.startCode = SC_OK;
    snapshot.serviceUp = true;
    snapshot.startAttempts = 1;
    qelsp::SensorSnapshot fan;
    fan.handle = 0x20000;
    // A quote, a line feed and a byte that is not UTF-8 in one name, so a series that skipped the
    // escaping would not match.
    fan.name = "Rear \"Fan\"\n\xFF";
    fan.kind = qelsp::SensorKind::Fan;
    fan.readOk = true;
    fan.value = 3150;
    fan.thresholds = {{qelsp::ThresholdKind::LowerCritical, 800}};
    fan.possibleStates = {"Ok", "Critical"};
    fan.state = "Critical";
    fan.stateChanges = 3;
    snapshot.sensors.push_back(fan);
    qelsp::LedSnapshot led;
    led.handle = 0x40001;
    led.name = "Power";
    led.readOk = true;
    led.lit = true;
    snapshot.leds.push_back(led);
    return snapshot;
}

TEST(Metrics, CarryEscapedFirmwareNamesInEverySeriesOfTheSensor)
{
    const std::string text = qelsp::RenderMetrics(StartedTerminal());
    // The closing brace is left off so that each lookup can add its own labels, such as threshold
    // or state, before closing the set. The handle 0x20000 is written as eight hex digits,
    // 00020000.
    const std::string labels = "{name=\"Rear \\\"Fan\\\"\\n\xEF\xBF\xBD\",handle=\"00020000\",kind=\"fan\"";
    EXPECT_EQ(SampleValue(text, "qelsp_fan_speed_rpm" + labels + "}"), 3150) << text;
    EXPECT_EQ(SampleValue(text, "qelsp_fan_speed_threshold_rpm" + labels + ",threshold=\"lower_critical\"}"), 800);
    EXPECT_EQ(SampleValue(text, "qelsp_sensor_state" + labels + ",state=\"Critical\"}"), 1);
    EXPECT_EQ(SampleValue(text, "qelsp_sensor_state" + labels + ",state=\"Ok\"}"), 0);
    EXPECT_EQ(SampleValue(text, "qelsp_sensor_state_changes_total" + labels + "}"), 3);
    EXPECT_EQ(SampleValue(text, "qelsp_led_lit{name=\"Power\",handle=\"00040001\"}"), 1);
    EXPECT_EQ(SampleValue(text, "qelsp_terminal_info{exporter_version=\"1.0\",bios_version=\"8D.31.07\",model=\"Brodin\",source=\"device\"}"), 1);
    // No family of a kind the terminal lacks, and no threshold the firmware left out.
    EXPECT_FALSE(HasFamily(text, "qelsp_voltage_volts"));
    EXPECT_FALSE(HasFamily(text, "qelsp_voltage_threshold_volts"));
    EXPECT_EQ(text.find("upper_critical"), std::string::npos);
}

TEST(Metrics, LeaveOutReadingsThatFailedAndSayWhichCollectorFailed)
{
    qelsp::TerminalSnapshot snapshot = StartedTerminal();
    // One failed sensor is enough to turn the whole sensors collector to 0, while the LEDs keep
    // their 1.
    snapshot.sensors[0].readOk = false;
    const std::string text = qelsp::RenderMetrics(snapshot);
    EXPECT_EQ(SampleValue(text, "qelsp_up{collector=\"sensors\"}"), 0);
    EXPECT_EQ(SampleValue(text, "qelsp_up{collector=\"leds\"}"), 1);
    EXPECT_FALSE(HasFamily(text, "qelsp_fan_speed_rpm"));
    // What does not need the reading stays: thresholds, the state the alerts left, the count.
    EXPECT_TRUE(HasFamily(text, "qelsp_fan_speed_threshold_rpm"));
    EXPECT_TRUE(HasFamily(text, "qelsp_sensor_state"));
    EXPECT_TRUE(HasFamily(text, "qelsp_sensor_state_changes_total"));
}

TEST(Metrics, OfAServiceThatDidNotStartAreTheStartResultAlone)
{
    qelsp::TerminalSnapshot snapshot;
    snapshot.exporterVersion = "1.0";
    snapshot.startCode = SC_NO_SERVICE_PROCESSOR;
    snapshot.startAttempts = 4;
    const std::string text = qelsp::RenderMetrics(snapshot);
    // The whole text is compared, so the order of the families, their HELP lines and the absence
    // of the sensors and leds collectors are all fixed here. A change of wording in the renderer
    // has to be made here too.
    EXPECT_EQ(text,
              "# HELP qelsp_up 1 when the collector worked: the service library started (or the object manager "
              "answered the last read), or every read of the collector succeeded in this scrape.\n"
              "# TYPE qelsp_up gauge\n"
              "qelsp_up{collector=\"service\"} 0\n"
              "# HELP qelsp_service_start_code SERVICE_CODE of the last start-up attempt of the service library; 0 "
              "once started.\n"
              "# TYPE qelsp_service_start_code gauge\n"
              "qelsp_service_start_code{result=\"SC_NO_SERVICE_PROCESSOR\"} 5\n"
              "# HELP qelsp_service_start_attempts_total Start-up attempts of the service library since the "
              "exporter started.\n"
              "# TYPE qelsp_service_start_attempts_total counter\n"
              "qelsp_service_start_attempts_total 4\n"
              "# HELP qelsp_terminal_info The exporter's version, the terminal's BIOS version and model, and what "
              "it reads (source), as labels.\n"
              "# TYPE qelsp_terminal_info gauge\n"
              "qelsp_terminal_info{exporter_version=\"1.0\",bios_version=\"\",model=\"\",source=\"device\"} 1\n");
}

TEST(Metrics, NumbersReadBackExactly)
{
    qelsp::TerminalSnapshot snapshot = StartedTerminal();
    // Values such as 3.312 have no exact binary form, so printing too many digits would show here.
    const std::pair<double, const char*> cases[] = {{3.312, "3.312"}, {1.21, "1.21"}, {-0.5, "-0.5"}, {0, "0"}, {12000, "12000"}};
    for (const auto& [value, text] : cases)
    {
        snapshot.sensors[0].value = value;
        const std::string metrics = qelsp::RenderMetrics(snapshot);
        // The brace right after the kind rules out the threshold and state series, which carry one
        // more label. The count of state changes has the same labels as the speed, but its value 3
        // is none of the cases. The line feed at the end rejects extra digits.
        EXPECT_NE(metrics.find("kind=\"fan\"} " + std::string(text) + "\n"), std::string::npos) << text;
    }
}

TEST(ServiceCode, IsNamedOrMarkedUnknown)
{
    EXPECT_EQ(qelsp::ServiceCodeLabel(SC_DRIVER_OPEN_FAILED), "SC_DRIVER_OPEN_FAILED");
    // 77 is no named code, so the number itself has to survive in the label.
    EXPECT_EQ(qelsp::ServiceCodeLabel(static_cast<SERVICE_CODE>(77)), "SC_UNKNOWN_CODE_77");
}
}
