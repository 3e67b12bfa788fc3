/*
 * Renders a terminal snapshot in the Prometheus text format. The result of the service start comes
 * first; sensors and LEDs follow only while the service is up. A family's samples must stand
 * together below its header, so there is one pass over all sensors for each sensor family, with a
 * callback that picks the samples. Writer escapes every label value as it writes it, so the other
 * functions pass raw text.
 */
#include "MetricsText.h"

#include "ServiceCodes.h"
#include "TextRepair.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace qelsp
{
namespace
{
struct Label
{
    // Not copied, so it must outlive the label; the names used here are string literals.
    const char* name;
    std::string value;
};
using Labels = std::vector<Label>;

// One family per kind of reading, so that each carries its unit in its name.
struct KindFamilies
{
    SensorKind kind;
    const char* value;
    const char* valueHelp;
    const char* threshold;
    const char* thresholdHelp;
};

// The order here is the order of output. A sensor whose kind has no row gets neither reading nor
// thresholds, only the state families.
const KindFamilies Families[] = {
    {SensorKind::Voltage, "qelsp_voltage_volts", "Voltage reading of a sensor, in volts.",
     "qelsp_voltage_threshold_volts", "Threshold of a voltage sensor given by the firmware, in volts."},
    {SensorKind::Fan, "qelsp_fan_speed_rpm", "Fan speed reading of a sensor, in revolutions per minute.",
     "qelsp_fan_speed_threshold_rpm", "Threshold of a fan speed sensor given by the firmware, in revolutions per minute."},
    {SensorKind::Temperature, "qelsp_temperature_celsius", "Temperature reading of a sensor, in degrees Celsius.",
     "qelsp_temperature_threshold_celsius", "Threshold of a temperature sensor given by the firmware, in degrees Celsius."},
};


// The shortest text that reads back as the same double; the format's own words for the rest.
std::string Number(double value)
{
    // Handled apart because to_chars would write "nan" and "inf", which are not the format's
    // spelling.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Ample for the shortest form of a double, so the result's error code is not looked at. Unlike
    // printf, to_chars ignores the locale and never writes a decimal comma. 3.3 gives "3.3".
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars adds no terminator; the length comes from result.ptr.
    return std::string(text, result.ptr);
}

// Appends in the order of the calls, so a family's samples must follow its header directly. Help
// texts are written unescaped and must therefore contain no line break or backslash.
class Writer
{
public:
    void Family(const char* name, const char* type, const char* help)
    {
        m_Text.append("# HELP ").append(name).append(" ").append(help).append("\n");
        m_Text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }

    // Labels name="A" and handle="00000001" with the value 1 give
    // qelsp_led_lit{name="A",handle="00000001"} 1; without labels the braces are left out.
    void Sample(const char* name, const Labels& labels, const std::string& value)
    {
        m_Text.append(name);
        if (!labels.empty())
        {
            m_Text.push_back('{');
            for (size_t i = 0; i < labels.size(); ++i)
            {
                if (i != 0)
                    m_Text.push_back(',');
                m_Text.append(labels[i].name).append("=\"").append(EscapeLabelValue(labels[i].value)).append("\"");
            }
            m_Text.push_back('}');
        }
        m_Text.append(" ").append(value).append("\n");
    }

    // Moves the text out, so it is the last call on a Writer.
    std::string Take() { return std::move(m_Text); }

private:
    std::string m_Text;
};

// The handle keeps sensors of the same name apart, which would otherwise produce the same series
// twice.
Labels SensorLabels(const SensorSnapshot& sensor)
{
    return {{"name", sensor.name}, {"handle", HandleLabel(sensor.handle)}, {"kind", SensorKindLabel(sensor.kind)}};
}

// A family's header and the samples its sensors give; nothing at all when none gives one.
void SensorFamily(Writer& out, const std::vector<SensorSnapshot>& sensors, const char* name, const char* type,
                  const char* help, const std::function<void(const SensorSnapshot&, Labels&, std::vector<std::pair<Labels, std::string>>&)>& samples)
{
    // Collected before anything is written, because the header comes first and depends on whether
    // there are samples.
    std::vector<std::pair<Labels, std::string>> all;
    for (const SensorSnapshot& sensor : sensors)
    {
        Labels labels = SensorLabels(sensor);
        samples(sensor, labels, all);
    }
    if (all.empty())
        return;
    out.Family(name, type, help);
    for (const auto& sample : all)
        out.Sample(name, sample.first, sample.second);
}

void StartResult(Writer& out, const TerminalSnapshot& snapshot)
{
    out.Family("qelsp_up", "gauge", "1 when the collector worked: the service library started, or every read of the collector succeeded in this scrape.");
    out.Sample("qelsp_up", {{"collector", "service"}}, snapshot.serviceUp ? "1" : "0");
    if (snapshot.serviceUp)
    {
        // One failed read sets its collector to 0; with no sensors or LEDs at all the value stays
        // 1. While the service is down neither line appears, as nothing was read.
        bool sensorsOk = true, ledsOk = true;
        for (const SensorSnapshot& sensor : snapshot.sensors)
            sensorsOk = sensorsOk && sensor.readOk;
        for (const LedSnapshot& led : snapshot.leds)
            ledsOk = ledsOk && led.readOk;
        out.Sample("qelsp_up", {{"collector", "sensors"}}, sensorsOk ? "1" : "0");
        out.Sample("qelsp_up", {{"collector", "leds"}}, ledsOk ? "1" : "0");
    }
    out.Family("qelsp_service_start_code", "gauge", "SERVICE_CODE of the last start-up attempt of the service library; 0 once started.");
    // The label follows the code, so a different result appears as a different series.
    out.Sample("qelsp_service_start_code", {{"result", ServiceCodeLabel(snapshot.startCode)}},
               std::to_string(static_cast<unsigned long>(snapshot.startCode)));
    out.Family("qelsp_service_start_attempts_total", "counter", "Start-up attempts of the service library since the exporter started.");
    out.Sample("qelsp_service_start_attempts_total", {}, std::to_string(snapshot.startAttempts));
    out.Family("qelsp_terminal_info", "gauge", "The exporter's version, the terminal's BIOS version and model, as labels.");
    // The value is a constant 1; the information is in the labels.
    out.Sample("qelsp_terminal_info",
               {{"exporter_version", snapshot.exporterVersion}, {"bios_version", snapshot.biosVersion}, {"model", snapshot.model}},
               "1");
}

// A failed read leaves a gap in the value family for this scrape. The thresholds are still
// written, since they were read when the service started.
void Sensors(Writer& out, const std::vector<SensorSnapshot>& sensors)
{
    using Samples = std::vector<std::pair<Labels, std::string>>;
    for (const KindFamilies& family : Families)
    {
        SensorFamily(out, sensors, family.value, "gauge", family.valueHelp,
                     [&](const SensorSnapshot& sensor, Labels& labels, Samples& all) {
                         if (sensor.kind == family.kind && sensor.readOk)
                             all.emplace_back(labels, Number(sensor.value));
                     });
        SensorFamily(out, sensors, family.threshold, "gauge", family.thresholdHelp,
                     [&](const SensorSnapshot& sensor, Labels& labels, Samples& all) {
                         if (sensor.kind != family.kind)
                             return;
                         for (const ThresholdValue& threshold : sensor.thresholds)
                         {
                             // A copy for each threshold, so that the labels do not pile up: a
                             // sensor with two thresholds gives two samples that differ in this
                             // label.
                             Labels withKind = labels;
                             withKind.push_back({"threshold", ThresholdLabel(threshold.kind)});
                             all.emplace_back(withKind, Number(threshold.value));
                         }
                     });
    }
    SensorFamily(out, sensors, "qelsp_sensor_state", "gauge",
                 "1 for the state the service processor last reported for the sensor, 0 for its other possible states.",
                 [](const SensorSnapshot& sensor, Labels& labels, Samples& all) {
                     // With the possible states OK and Failed and a reported state Unknown, the
                     // samples are OK 0, Failed 0 and Unknown 1. An empty state adds none and
                     // leaves all at 0.
                     std::vector<std::string> states = sensor.possibleStates;
                     // A state the firmware did not list is still the one reported.
                     if (!sensor.state.empty() && std::find(states.begin(), states.end(), sensor.state) == states.end())
                         states.push_back(sensor.state);
                     for (const std::string& state : states)
                     {
                         Labels withState = labels;
                         withState.push_back({"state", state});
                         all.emplace_back(withState, state == sensor.state ? "1" : "0");
                     }
                 });
    SensorFamily(out, sensors, "qelsp_sensor_state_changes_total", "counter",
                 "State changes of the sensor the service library reported since the exporter started.",
                 [](const SensorSnapshot& sensor, Labels& labels, Samples& all) {
                     // Written at zero too, so that the first change shows as an increase.
                     all.emplace_back(labels, std::to_string(sensor.stateChanges));
                 });
}

void Leds(Writer& out, const std::vector<LedSnapshot>& leds)
{
    // The header is written only if at least one LED could be read; unreadable ones are left out
    // rather than shown as unlit.
    bool any = false;
    for (const LedSnapshot& led : leds)
        any = any || led.readOk;
    if (!any)
        return;
    out.Family("qelsp_led_lit", "gauge", "1 when the LED is lit.");
    for (const LedSnapshot& led : leds)
        if (led.readOk)
            out.Sample("qelsp_led_lit", {{"name", led.name}, {"handle", HandleLabel(led.handle)}}, led.lit ? "1" : "0");
}
}

// Makes the text valid UTF-8, which the format requires, then escapes backslash, quote and line
// break. A single pass over the characters keeps the added backslashes from being escaped again:
// Fan "A" becomes Fan \"A\".
std::string EscapeLabelValue(const std::string& value)
{
    const std::string valid = ValidUtf8(value);
    std::string escaped;
    escaped.reserve(valid.size());
    for (const char c : valid)
    {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// The texts are part of the series' identity, so changing one breaks existing queries. The empty
// text is only for a value outside the enumeration.
const char* SensorKindLabel(SensorKind kind)
{
    switch (kind)
    {
    case SensorKind::Voltage:
        return "voltage";
    case SensorKind::Fan:
        return "fan";
    case SensorKind::Temperature:
        return "temperature";
    }
    return "";
}

// The same rules hold as for SensorKindLabel.
const char* ThresholdLabel(ThresholdKind kind)
{
    switch (kind)
    {
    case ThresholdKind::LowerNonCritical:
        return "lower_non_critical";
    case ThresholdKind::UpperNonCritical:
        return "upper_non_critical";
    case ThresholdKind::LowerCritical:
        return "lower_critical";
    case ThresholdKind::UpperCritical:
        return "upper_critical";
    case ThresholdKind::LowerFatal:
        return "lower_fatal";
    case ThresholdKind::UpperFatal:
        return "upper_fatal";
    }
    return "";
}

std::string ServiceCodeLabel(SERVICE_CODE code)
{
    const std::string name = ServiceCodeName(code);
    // A label value stays one word, and tells one unknown code from another.
    if (name.compare(0, 3, "SC_") != 0)
        return "SC_UNKNOWN_CODE_" + std::to_string(static_cast<unsigned long>(code));
    return name;
}

// Hexadecimal, padded to at least eight digits: 0x1a gives 0000001a. A larger handle is written in
// full, and 24 bytes hold the 16 digits of a 64-bit one.
std::string HandleLabel(unsigned long handle)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08lx", handle);
    return text;
}

std::string RenderMetrics(const TerminalSnapshot& snapshot)
{
    Writer out;
    StartResult(out, snapshot);
    // While the service is down the metrics end with the start result, so sensor series stop
    // instead of showing old values.
    if (snapshot.serviceUp)
    {
        Sensors(out, snapshot.sensors);
        Leds(out, snapshot.leds);
    }
    return out.Take();
}
}
