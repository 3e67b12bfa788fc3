/*
 * Renders a TerminalSnapshot in the Prometheus text format, each family's HELP and TYPE lines
 * followed by its samples. RenderMetrics passes one Writer through the parts in turn and hands out
 * its text at the end. The start result is always written, sensors and LEDs only while the service
 * is up, and alert counts when the snapshot has them. Free text becomes a label only through
 * Label, which escapes it; label text put together by hand holds fixed words and formatted
 * numbers. A family is announced only when at least one sample follows.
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
// One family per kind of reading, so that each carries its unit in its name.
struct KindFamilies
{
    SensorKind kind;
    const char* value;
    const char* valueHelp;
    const char* threshold;
    const char* thresholdHelp;
};

// A sensor whose kind has no row here gets no value or threshold series, though its state and
// change count are still written.
const KindFamilies Families[] = {
    {SensorKind::Voltage, "qelsp_voltage_volts", "Voltage reading of a sensor, in volts.",
     "qelsp_voltage_threshold_volts", "Threshold of a voltage sensor given by the firmware, in volts."},
    {SensorKind::Fan, "qelsp_fan_speed_rpm", "Fan speed reading of a sensor, in revolutions per minute.",
     "qelsp_fan_speed_threshold_rpm", "Threshold of a fan speed sensor given by the firmware, in revolutions per minute."},
    {SensorKind::Temperature, "qelsp_temperature_celsius", "Temperature reading of a sensor, in degrees Celsius.",
     "qelsp_temperature_threshold_celsius", "Threshold of a temperature sensor given by the firmware, in degrees Celsius."},
};

// Appends the value between a label's double quotes. Most firmware text needs nothing done, and
// a scrape writes each name many times: that case is a plain copy.
void AppendLabelValue(std::string& out, const std::string& value)
{
    // Bytes from 0x80 up take the slow path as well, since they may be broken UTF-8 that needs
    // repair. "CPU Fan" is copied as it is, while a name containing a double quote goes through
    // EscapeLabelValue.
    for (const char c : value)
        if (c == '\\' || c == '"' || c == '\n' || (static_cast<unsigned char>(c) & 0x80) != 0)
        {
            out += EscapeLabelValue(value);
            return;
        }
    out += value;
}

// The shortest text that reads back as the same double; the format's own words for the rest.
void AppendNumber(std::string& out, double value)
{
    if (std::isnan(value))
        out += "NaN";
    else if (std::isinf(value))
        out += value > 0 ? "+Inf" : "-Inf";
    else
    {
        // The shortest form of a double needs at most 24 characters, so the buffer cannot run out
        // and the error code is not looked at.
        char text[64];
        // to_chars ignores the locale, so the decimal point stays a point. It writes no
        // terminating NUL, hence the append up to result.ptr.
        const auto result = std::to_chars(text, text + sizeof text, value);
        out.append(text, result.ptr);
    }
}

// Collects the whole page in one string. The caller must call Family before that family's samples
// and keep those samples together, as the format requires; nothing here checks it.
class Writer
{
public:
    Writer() { m_Text.reserve(16384); }

    void Family(const char* name, const char* type, const char* help)
    {
        // The help text goes out unescaped, so it must hold no line break or backslash.
        m_Text.append("# HELP ").append(name).append(" ").append(help).append("\n");
        m_Text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }

    // name{labels} value, labels already written as the format wants them (may be empty).
    void Sample(const char* name, const std::string& labels, const std::string& more, const std::string& value)
    {
        Open(name, labels, more);
        m_Text.append(value).push_back('\n');
    }
    // For measured values. Counts go through the text overload instead: as a double, 3000000 would
    // come out as 3e+06, and integers above 2^53 could lose digits.
    void Sample(const char* name, const std::string& labels, const std::string& more, double value)
    {
        Open(name, labels, more);
        AppendNumber(m_Text, value);
        m_Text.push_back('\n');
    }

    // Must be the last call, as it moves the text out of the writer.
    std::string Take() { return std::move(m_Text); }

private:
    // Joins the two label parts with a comma only when both are there: name="a" and state="OK"
    // give {name="a",state="OK"}. With neither, the braces are left out too.
    void Open(const char* name, const std::string& labels, const std::string& more)
    {
        m_Text.append(name);
        if (!labels.empty() || !more.empty())
        {
            m_Text.push_back('{');
            m_Text.append(labels);
            if (!labels.empty() && !more.empty())
                m_Text.push_back(',');
            m_Text.append(more).push_back('}');
        }
        m_Text.push_back(' ');
    }

    std::string m_Text;
};

std::string Label(const char* name, const std::string& value)
{
    std::string text = std::string(name) + "=\"";
    AppendLabelValue(text, value);
    return text + "\"";
}

// The handle keeps two sensors with the same name apart; without it they would write the same
// series twice.
std::string SensorLabels(const SensorSnapshot& sensor)
{
    return Label("name", sensor.name) + ",handle=\"" + HandleLabel(sensor.handle) + "\",kind=\"" +
           SensorKindLabel(sensor.kind) + "\"";
}

void StartResult(Writer& out, const TerminalSnapshot& snapshot)
{
    out.Family("qelsp_up", "gauge", "1 when the collector worked: the service library started (or the object manager answered the last read), or every read of the collector succeeded in this scrape.");
    out.Sample("qelsp_up", "collector=\"service\"", "", snapshot.serviceUp ? "1" : "0");
    // Without a service nothing was read, so these two samples are left out rather than reported
    // as 0.
    if (snapshot.serviceUp)
    {
        // One failed read turns its collector to 0. An empty list leaves it at 1, since nothing
        // failed.
        bool sensorsOk = true, ledsOk = true;
        for (const SensorSnapshot& sensor : snapshot.sensors)
            sensorsOk = sensorsOk && sensor.readOk;
        for (const LedSnapshot& led : snapshot.leds)
            ledsOk = ledsOk && led.readOk;
        out.Sample("qelsp_up", "collector=\"sensors\"", "", sensorsOk ? "1" : "0");
        out.Sample("qelsp_up", "collector=\"leds\"", "", ledsOk ? "1" : "0");
    }
    if (snapshot.sourceError)
    {
        const SourceError& error = *snapshot.sourceError;
        out.Family("qelsp_source_error", "gauge",
                   "1 while reading through the object manager fails: what failed (kind), its code, and the class being read.");
        out.Sample("qelsp_source_error",
                   Label("source", snapshot.source) + "," + Label("kind", error.kind) + ",code=\"" +
                       std::to_string(error.code) + "\"," + Label("class", error.className),
                   "", "1");
    }
    out.Family("qelsp_service_start_code", "gauge", "SERVICE_CODE of the last start-up attempt of the service library; 0 once started.");
    // The label follows the code, so a page holds one sample here and a new result starts a new
    // series.
    out.Sample("qelsp_service_start_code", Label("result", ServiceCodeLabel(snapshot.startCode)), "",
               std::to_string(static_cast<unsigned long>(snapshot.startCode)));
    out.Family("qelsp_service_start_attempts_total", "counter", "Start-up attempts of the service library since the exporter started.");
    out.Sample("qelsp_service_start_attempts_total", "", "", std::to_string(snapshot.startAttempts));
    out.Family("qelsp_terminal_info", "gauge",
               "The exporter's version, the terminal's BIOS version and model, and what it reads (source), as labels.");
    // The facts are in the labels; the value is a constant 1.
    out.Sample("qelsp_terminal_info",
               Label("exporter_version", snapshot.exporterVersion) + "," + Label("bios_version", snapshot.biosVersion) +
                   "," + Label("model", snapshot.model) + "," + Label("source", snapshot.source),
               "", "1");
}

// The states a sensor has a series for: those the firmware lists, and one it did not list but
// the processor reported.
std::vector<std::string> StatesOf(const SensorSnapshot& sensor)
{
    // Works on a copy, so the snapshot keeps the firmware's list. With possible states OK and
    // Failed and a reported state of Unknown, the result has three entries; an empty reported
    // state adds none, and then every listed state is written as 0.
    std::vector<std::string> states = sensor.possibleStates;
    if (!sensor.state.empty() && std::find(states.begin(), states.end(), sensor.state) == states.end())
        states.push_back(sensor.state);
    return states;
}

// Goes through all sensors once per family, not through all families once per sensor, because the
// samples of a family have to stand together.
void Sensors(Writer& out, const std::vector<SensorSnapshot>& sensors)
{
    // Built once and reused by every family; labels[i] belongs to sensors[i].
    std::vector<std::string> labels;
    for (const SensorSnapshot& sensor : sensors)
        labels.push_back(SensorLabels(sensor));
    // Asked before each announcement with the same condition as the loop that follows, so that no
    // family is left without samples.
    const auto any = [&](const std::function<bool(const SensorSnapshot&)>& has) {
        return std::any_of(sensors.begin(), sensors.end(), has);
    };

    for (const KindFamilies& family : Families)
    {
        // A sensor that could not be read has no sample, which shows as a gap instead of a made-up
        // value.
        if (any([&](const SensorSnapshot& s) { return s.kind == family.kind && s.readOk; }))
        {
            out.Family(family.value, "gauge", family.valueHelp);
            for (size_t i = 0; i < sensors.size(); ++i)
                if (sensors[i].kind == family.kind && sensors[i].readOk)
                    out.Sample(family.value, labels[i], "", sensors[i].value);
        }
        // Does not depend on readOk: thresholds are still written when the reading failed.
        if (any([&](const SensorSnapshot& s) { return s.kind == family.kind && !s.thresholds.empty(); }))
        {
            out.Family(family.threshold, "gauge", family.thresholdHelp);
            for (size_t i = 0; i < sensors.size(); ++i)
                if (sensors[i].kind == family.kind)
                    for (const ThresholdValue& threshold : sensors[i].thresholds)
                        out.Sample(family.threshold, labels[i],
                                   std::string("threshold=\"") + ThresholdLabel(threshold.kind) + "\"", threshold.value);
        }
    }
    // readOk is not asked here either, because the collector fills in the state of the last alert
    // when a read fails.
    if (any([](const SensorSnapshot& s) { return !StatesOf(s).empty(); }))
    {
        out.Family("qelsp_sensor_state", "gauge",
                   "1 for the state the service processor last reported for the sensor, 0 for its other possible states.");
        for (size_t i = 0; i < sensors.size(); ++i)
            for (const std::string& state : StatesOf(sensors[i]))
                out.Sample("qelsp_sensor_state", labels[i], Label("state", state), state == sensors[i].state ? "1" : "0");
    }
    if (!sensors.empty())
    {
        out.Family("qelsp_sensor_state_changes_total", "counter",
                   "State changes of the sensor the service library reported since the exporter started.");
        // Sensors at 0 are written too, so the series exists before the first change and the step
        // to 1 can be seen as an increase.
        for (size_t i = 0; i < sensors.size(); ++i)
            out.Sample("qelsp_sensor_state_changes_total", labels[i], "", std::to_string(sensors[i].stateChanges));
    }
}

void Leds(Writer& out, const std::vector<LedSnapshot>& leds)
{
    // none_of is true for an empty list, so this also covers a terminal without LEDs.
    if (std::none_of(leds.begin(), leds.end(), [](const LedSnapshot& led) { return led.readOk; }))
        return;
    out.Family("qelsp_led_lit", "gauge", "1 when the LED is lit.");
    for (const LedSnapshot& led : leds)
        if (led.readOk)
            out.Sample("qelsp_led_lit", Label("name", led.name) + ",handle=\"" + HandleLabel(led.handle) + "\"", "",
                       led.lit ? "1" : "0");
}

// Served whenever an alert listener runs, whether the reads work or not: counters do not pause.
void Indications(Writer& out, const IndicationCounts& counts)
{
    out.Family("qelsp_cim_indications_lost_total", "counter",
               "Alert indications the object manager numbered but never delivered to the exporter's listener.");
    out.Sample("qelsp_cim_indications_lost_total", "", "", std::to_string(counts.lost));
    out.Family("qelsp_cim_indications_refused_total", "counter",
               "Alert indications the listener did not count: delivered again (replayed), or with a time far from the exporter's clock (time).");
    out.Sample("qelsp_cim_indications_refused_total", "reason=\"replayed\"", "", std::to_string(counts.replayed));
    out.Sample("qelsp_cim_indications_refused_total", "reason=\"time\"", "", std::to_string(counts.outOfTime));
}
}

// Repairs the UTF-8 first and escapes afterwards, in one pass over the repaired text, so a
// backslash added here is not escaped again. The text a\b becomes a\\b, and a line break becomes a
// backslash and an n.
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

const char* SensorKindLabel(SensorKind kind)
{
    // Without a default case, compilers can warn when a new enumerator has no label. The return
    // after the switch is reached only by a value outside the enumerators.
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
    // A name without the SC_ prefix is taken to mean an unknown code: 77 would then become
    // SC_UNKNOWN_CODE_77.
    const std::string name = ServiceCodeName(code);
    // A label value stays one word, and tells one unknown code from another.
    if (name.compare(0, 3, "SC_") != 0)
        return "SC_UNKNOWN_CODE_" + std::to_string(static_cast<unsigned long>(code));
    return name;
}

std::string HandleLabel(unsigned long handle)
{
    // Holds the 16 hex digits of a 64-bit value and the NUL. Short handles are padded to eight
    // digits, so 0x1a becomes 0000001a.
    char text[24];
    std::snprintf(text, sizeof text, "%08lx", handle);
    return text;
}

std::string RenderMetrics(const TerminalSnapshot& snapshot)
{
    Writer out;
    StartResult(out, snapshot);
    // With the service down, the sensor and LED series are missing from the page instead of
    // repeating old values.
    if (snapshot.serviceUp)
    {
        Sensors(out, snapshot.sensors);
        Leds(out, snapshot.leds);
    }
    if (snapshot.indications)
        Indications(out, *snapshot.indications);
    return out.Take();
}
}
