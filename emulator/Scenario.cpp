/*
 * Turns a scenario's TOML text into events sorted by time, each checked against the given
 * terminal, and carries out single events on a service processor. Scenario::Parse reads the events
 * first, sorts them, and only then reads the repeat, whose interval is measured against the last
 * event. The code after a failed check relies on Fail not returning.
 */
#include "Scenario.h"

#include "EmulatorError.h"
#include "Frame.h"
#include "ServiceProcessorModel.h"
#include "TomlFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel::emu {

namespace {

using namespace tomlfields;

// The key naming the sensor and the key of its value, per kind.
struct ReadingKeys
{
    SensorKind kind;
    const char* sensor;
    const char* value;
};
constexpr ReadingKeys kReadingKeys[] = {
    {SensorKind::Voltage, "voltage", "volts"},
    {SensorKind::Fan, "fan", "rpm"},
    {SensorKind::Temperature, "temperature", "celsius"},
};

// With a day as the limit, the largest time is 86,400,000 ms, which fits a 32-bit unsigned.
constexpr double kLongestScenarioSeconds = 24.0 * 3600.0;
constexpr long kMostRepetitions = 1000000;

// Rounds to the nearest millisecond: 1.2346 s gives 1235. Callers check the range first, since a
// negative value would wrap in the cast.
unsigned Milliseconds(double seconds)
{
    return static_cast<unsigned>(std::lround(seconds * 1000.0));
}

std::size_t SensorIndex(const ReadingKeys& keys, const toml::value& sensor, const ServiceProcessorModel& terminal)
{
    std::optional<std::size_t> index;
    if (sensor.is_integer())
        index = static_cast<std::size_t>(Integer(sensor, 0, 0xFF));
    else if (sensor.is_string())
        index = terminal.IndexOf(keys.kind, sensor.as_string().str);
    else
        Fail(sensor, std::string("name the ") + keys.sensor + " by its description or its position");
    // Covers both ways of naming: an unknown description gives no index, and a position the
    // terminal does not have gives no reading.
    if (!index || !terminal.Reading(keys.kind, *index))
        Fail(sensor, std::string("the terminal has no such ") + keys.sensor);
    return *index;
}

ScenarioEvent ParseEvent(const toml::value& entry, const ServiceProcessorModel& terminal)
{
    RequireKnownKeys(entry, {"at", "voltage", "volts", "fan", "rpm", "temperature", "celsius", "led_word", "alert_frame"});
    ScenarioEvent event;
    const std::optional<double> at = Number(entry, "at");
    // Written as a negated range so that NaN, which TOML can express, fails too.
    if (!at || !(*at >= 0 && *at <= kLongestScenarioSeconds))
        Fail(entry, "an event needs its time `at`, in seconds from the start");
    event.atMs = Milliseconds(*at);

    // Counts what the entry asks for. Later actions overwrite event.action, so the count is what
    // reveals a second one.
    int actions = 0;
    for (const ReadingKeys& keys : kReadingKeys)
    {
        const toml::value* sensor = Find(entry, keys.sensor);
        const std::optional<double> value = Number(entry, keys.value);
        if (sensor == nullptr && !value)
            continue;
        if (sensor == nullptr || !value)
            Fail(entry, std::string("a ") + keys.sensor + " event needs both `" + keys.sensor + "` and `" + keys.value + "`");
        ++actions;
        event.action = ScenarioEvent::Action::SetReading;
        event.kind = keys.kind;
        event.index = SensorIndex(keys, *sensor, terminal);
        // The conversion is not given the TOML value, so its error is raised again at that value
        // to tell where it stands.
        try
        {
            event.raw = RawReadingFromUnits(keys.kind, *value, keys.value);
        }
        catch (const EmulatorError& error)
        {
            Fail(*Find(entry, keys.value), error.what());
        }
    }
    if (const toml::value* word = Find(entry, "led_word"))
    {
        ++actions;
        event.action = ScenarioEvent::Action::SetLedWord;
        event.ledWord = static_cast<std::uint16_t>(Integer(*word, 0, 0xFFFF));
    }
    if (const toml::value* frame = Find(entry, "alert_frame"))
    {
        ++actions;
        event.action = ScenarioEvent::Action::QueueAlertFrame;
        if (!frame->is_array() || frame->as_array().empty() || frame->as_array().size() > Frame::kMaxLength)
            Fail(*frame, "alert_frame must list 1 to 64 bytes");
        // Bytes go in as listed, with no checksum added or checked here, so a scenario can
        // describe a malformed frame.
        for (const toml::value& byte : frame->as_array())
            event.frame.push_back(static_cast<std::uint8_t>(Integer(byte, 0, 0xFF)));
    }
    // An entry with only `at` gives 0, and one with a fan reading and led_word gives 2; both are
    // refused.
    if (actions != 1)
        Fail(entry, "an event does exactly one thing: a reading, led_word or alert_frame");
    return event;
}

struct Repetition
{
    unsigned everyMs;
    unsigned times;
};

// A round must not begin before the last event of the one before: rounds never overlap, so the
// events keep their order.
Repetition ParseRepeat(const toml::value& repeat, unsigned lastEventMs)
{
    RequireKnownKeys(repeat, {"every", "times"});
    const std::optional<double> every = Number(repeat, "every");
    // Compared after rounding, as that is what gets stored: with the last event at 2 s, 2.0004 s
    // is refused and 2.001 s accepted. An interval that rounds to 0 is refused too, so everyMs is
    // at least 1.
    if (!every || !(*every > 0 && *every <= kLongestScenarioSeconds) || Milliseconds(*every) <= lastEventMs)
    {
        char last[32];
        std::snprintf(last, sizeof last, "%g", lastEventMs / 1000.0);
        Fail(repeat, std::string("repeat needs `every`, in seconds, later than the last event (at ") + last + " s)");
    }
    const long times = Integer(repeat, "times", 1, kMostRepetitions, 0);
    return {Milliseconds(*every), static_cast<unsigned>(times)};
}

}  // namespace

void ScenarioEvent::ApplyTo(ServiceProcessorModel& processor) const
{
    switch (action)
    {
    case Action::SetReading:
        processor.SetReading(kind, index, raw);  // a terminal without that sensor ignores it
        break;
    case Action::SetLedWord:
        processor.SetLedWord(ledWord);
        break;
    case Action::QueueAlertFrame:
        processor.QueueAlertFrame(frame);
        break;
    }
}

Scenario Scenario::Parse(const std::string& toml, const std::string& origin, const ServiceProcessorModel& terminal)
{
    // Qualified, since plain Parse would mean this member function.
    const toml::value root = tomlfields::Parse(toml, origin);
    RequireKnownKeys(root, {"event", "repeat"});
    Scenario scenario;
    for (const toml::value& entry : TableArray(root, "event"))
        scenario.m_Events.push_back(ParseEvent(entry, terminal));
    // Stable, so events at the same millisecond keep their order in the file.
    std::stable_sort(scenario.m_Events.begin(), scenario.m_Events.end(),
                     [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.atMs < b.atMs; });
    if (const toml::value* repeat = Find(root, "repeat"))
    {
        if (scenario.m_Events.empty())
            Fail(*repeat, "a scenario without events has nothing to repeat");
        // back() is the latest event only because the list is sorted by now.
        const Repetition repetition = ParseRepeat(RequireTable(*repeat, "[repeat]"), scenario.m_Events.back().atMs);
        scenario.m_RepeatEveryMs = repetition.everyMs;
        scenario.m_Times = repetition.times;
    }
    return scenario;
}

}  // namespace qel::emu
