/*
 * Turns the CIM instances of the sensor and LED classes into one reading sorted by handle.
 * FromInstances drives it: SortedSensors and then SortedLeds convert instances through Sensor and
 * Led, and ByHandle gives the order and refuses duplicates. The helpers throw Refused at the first
 * value they can't accept, and FromInstances catches it, so one bad instance discards the whole
 * reading. The Thresholds table serves twice, for the property names to ask for and for reading
 * the values, which keeps the two in step.
 */
#include "CimReading.h"

#include "MetricsText.h"
#include "TextRepair.h"
#include "UnitFormat.h"
#include "ZebClasses.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <numeric>

namespace qelsp
{
namespace
{
using cimxml::CimInstance;
using cimxml::CimProperty;

// An instance the reading refuses, and why.
struct Refused
{
    // Handed on unchanged as the text of the SourceError, so it has to name the instance itself
    // where there is one.
    std::string text;
};

struct SensorType
{
    std::uint16_t sensorType;
    std::uint16_t baseUnits;
    SensorKind kind;
};

// A type missing here makes Sensor leave the instance out, while a listed type with another unit
// refuses the reading: SensorType 5 with BaseUnits 19 is a fan, but with BaseUnits 2 it is an
// error.
const SensorType SensorTypes[] = {
    {3, 5, SensorKind::Voltage},
    {5, 19, SensorKind::Fan},
    {2, 2, SensorKind::Temperature},
};

struct ThresholdProperty
{
    ThresholdKind kind;
    const char* name;
};

// In the order of ThresholdKind, the order in which the device source lists them.
const ThresholdProperty Thresholds[] = {
    {ThresholdKind::LowerNonCritical, "LowerThresholdNonCritical"},
    {ThresholdKind::UpperNonCritical, "UpperThresholdNonCritical"},
    {ThresholdKind::LowerCritical, "LowerThresholdCritical"},
    {ThresholdKind::UpperCritical, "UpperThresholdCritical"},
    {ThresholdKind::LowerFatal, "LowerThresholdFatal"},
    {ThresholdKind::UpperFatal, "UpperThresholdFatal"},
};

// AlarmState of an LED: 1 off, 2 lit steadily, 3 flashing; anything else tells nothing.
const std::uint16_t AlarmOff = 1;
const std::uint16_t AlarmSteady = 2;
const std::uint16_t AlarmAlternating = 3;

// No unit of a sensor needs a larger power of ten; a larger one is no reading of ours.
const std::int64_t LargestUnitModifier = 18;

std::string Where(const CimInstance& instance)
{
    return "instance at " + instance.where.Describe() + ": ";
}

// Refuses a property that is absent, NULL or an array; an empty string passes. The result is a
// reference to the property's own value, so it must not outlive the instance.
const std::string& Text(const CimInstance& instance, const char* name)
{
    const CimProperty* property = instance.Find(name);
    if (!property || property->isNull || property->isArray)
        throw Refused{Where(instance) + "no " + name};
    return property->value;
}

// The property `name` (found already: null when the instance has none) as an integer from least
// to most.
std::int64_t Integer(const CimInstance& instance, const char* name, const CimProperty* property, std::int64_t least,
                     std::int64_t most)
{
    // A missing property and one that doesn't hold an integer end in the same refusal, "is no
    // integer".
    const std::optional<std::int64_t> value = property ? property->AsInteger() : std::nullopt;
    if (!value)
        throw Refused{Where(instance) + name + " is no integer"};
    // Both bounds are allowed values.
    if (*value < least || *value > most)
        throw Refused{Where(instance) + name + " " + std::to_string(*value) + " is out of range"};
    return *value;
}

std::int64_t Integer(const CimInstance& instance, const char* name, std::int64_t least, std::int64_t most)
{
    return Integer(instance, name, instance.Find(name), least, most);
}

// The cast loses nothing, because Integer has refused whatever lies outside 32 bits.
std::int32_t Int32(const CimInstance& instance, const char* name, const CimProperty* property)
{
    return static_cast<std::int32_t>(Integer(instance, name, property, std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max()));
}

// The handle from DeviceID, and the firmware's description: Name without its "(DeviceID)".
unsigned long HandleAndName(const CimInstance& instance, std::string& description)
{
    const std::string& deviceId = Text(instance, "DeviceID");
    // The cast to unsigned char is needed because isxdigit is undefined for negative char values.
    if (deviceId.size() != 8 ||
        !std::all_of(deviceId.begin(), deviceId.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw Refused{Where(instance) + "DeviceID " + QuotedExcerpt(deviceId) + " is not eight hexadecimal digits"};
    const std::string& name = Text(instance, "Name");
    // With DeviceID "0000001A" the Name "Fan 1(0000001A)" gives the description "Fan 1" and the
    // handle 26. The comparison is exact: lower-case digits in just one of the two are refused,
    // and a space before the bracket stays in the description.
    const std::string suffix = "(" + deviceId + ")";
    // The length is tested first, since the unsigned subtraction would wrap for a Name shorter
    // than the suffix.
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        throw Refused{Where(instance) + "Name " + QuotedExcerpt(name) + " does not end in " + suffix};
    description = name.substr(0, name.size() - suffix.size());
    // Eight hexadecimal digits are at most FFFFFFFF, which fits even a 32-bit unsigned long, so
    // stoul has no reason to throw.
    return std::stoul(deviceId, nullptr, 16);
}

// The sensor, unless its type has no metric (nullopt).
std::optional<SensorSnapshot> Sensor(const CimInstance& instance, ListenedSensor& identity)
{
    SensorSnapshot sensor;
    sensor.handle = HandleAndName(instance, sensor.name);
    const std::int64_t type = Integer(instance, "SensorType", 0, std::numeric_limits<std::uint16_t>::max());
    const auto known = std::find_if(std::begin(SensorTypes), std::end(SensorTypes),
                                    [&](const SensorType& entry) { return entry.sensorType == type; });
    // DeviceID and Name have been checked by now, so a malformed one refuses the reading even for
    // a type that would be left out here.
    if (known == std::end(SensorTypes))
        return std::nullopt;
    const std::int64_t baseUnits = Integer(instance, "BaseUnits", 0, std::numeric_limits<std::uint16_t>::max());
    if (baseUnits != known->baseUnits)
        throw Refused{Where(instance) + "BaseUnits " + std::to_string(baseUnits) + " does not suit SensorType " +
                      std::to_string(type)};
    const auto modifier = static_cast<std::int32_t>(Integer(instance, "UnitModifier", -LargestUnitModifier, LargestUnitModifier));
    sensor.kind = known->kind;
    sensor.readOk = true;
    // The reading and the thresholds share one modifier, which keeps them comparable. Unlike a
    // threshold, CurrentReading may not be missing.
    sensor.value = ScaledValue(Int32(instance, "CurrentReading", instance.Find("CurrentReading")), modifier);
    for (const ThresholdProperty& threshold : Thresholds)
    {
        // Left out, or NULL: the firmware gives none.
        const CimProperty* property = instance.Find(threshold.name);
        // Int32 would refuse a missing property, hence the test before it. A threshold that is
        // present but not a 32-bit integer still refuses the reading.
        if (property && !property->isNull)
            sensor.thresholds.push_back({threshold.kind, ScaledValue(Int32(instance, threshold.name, property), modifier)});
    }
    // NULL elements are skipped, so a position in possibleStates need not match the position in
    // the property's array.
    if (const CimProperty* states = instance.Find("PossibleStates"); states && !states->isNull)
        for (const std::optional<std::string>& state : states->values)
            if (state)
                sensor.possibleStates.push_back(*state);
    sensor.state = Text(instance, "CurrentState");
    // Filled in on this path alone: after nullopt the caller finds nothing of use in identity.
    identity = {sensor.handle, sensor.name, sensor.kind, modifier};
    return sensor;
}

LedSnapshot Led(const CimInstance& instance)
{
    LedSnapshot led;
    led.handle = HandleAndName(instance, led.name);
    const std::int64_t state = Integer(instance, "AlarmState", 0, std::numeric_limits<std::uint16_t>::max());
    // An unknown state is not refused but marks the LED as not read: 3 gives readOk and lit, 1
    // gives readOk and not lit, 0 gives neither.
    led.readOk = state == AlarmOff || state == AlarmSteady || state == AlarmAlternating;
    led.lit = state == AlarmSteady || state == AlarmAlternating;
    return led;
}

// The positions of the handles in ascending order; refused when two are equal.
std::vector<size_t> ByHandle(const std::vector<unsigned long>& handles)
{
    // Holds positions, not handles: for the handles 30, 10, 20 the result is 1, 2, 0.
    std::vector<size_t> order(handles.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return handles[a] < handles[b]; });
    // Sorting has made equal handles neighbours, so comparing each with the one before finds every
    // duplicate. Starting at 1 also covers an empty list.
    for (size_t i = 1; i < order.size(); ++i)
        if (handles[order[i]] == handles[order[i - 1]])
            throw Refused{"two instances of handle " + HandleLabel(handles[order[i]])};
    return order;
}

// The three vectors run in parallel, one index meaning one sensor, so they must be filled and
// reordered together.
CimReading SortedSensors(const std::vector<CimInstance>& instances)
{
    CimReading found;
    for (const CimInstance& instance : instances)
    {
        ListenedSensor identity;
        if (std::optional<SensorSnapshot> sensor = Sensor(instance, identity))
        {
            found.sensors.push_back(std::move(*sensor));
            found.identities.push_back(std::move(identity));
            // Read from the instance again because sensor.name has lost its "(DeviceID)".
            found.instanceNames.push_back(Text(instance, "Name"));
        }
    }
    std::vector<unsigned long> handles;
    for (const SensorSnapshot& sensor : found.sensors)
        handles.push_back(sensor.handle);
    CimReading sorted;
    for (const size_t i : ByHandle(handles))
    {
        // Moving out of found is possible because each position occurs once in the order.
        sorted.sensors.push_back(std::move(found.sensors[i]));
        sorted.identities.push_back(std::move(found.identities[i]));
        sorted.instanceNames.push_back(std::move(found.instanceNames[i]));
    }
    return sorted;
}

// Handles are compared among the LEDs alone, so an LED and a sensor with the same handle are not
// refused.
std::vector<LedSnapshot> SortedLeds(const std::vector<CimInstance>& instances)
{
    std::vector<LedSnapshot> found;
    std::vector<unsigned long> handles;
    for (const CimInstance& instance : instances)
    {
        found.push_back(Led(instance));
        handles.push_back(found.back().handle);
    }
    std::vector<LedSnapshot> sorted;
    for (const size_t i : ByHandle(handles))
        sorted.push_back(std::move(found[i]));
    return sorted;
}
}

namespace
{
std::vector<std::string> NamesOf(const std::vector<cimxml::PropertyRequirement>& required)
{
    std::vector<std::string> names;
    for (const cimxml::PropertyRequirement& requirement : required)
        names.emplace_back(requirement.name);
    return names;
}
}

// Built at the first call and kept until the program ends, so callers may hold the reference. A
// new row in Thresholds is asked for here and read by Sensor without further change.
const std::vector<std::string>& CimReading::SensorProperties()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = NamesOf(cimxml::ZebClasses::SensorRequirements());
        for (const ThresholdProperty& threshold : Thresholds)
            all.emplace_back(threshold.name);
        return all;
    }();
    return names;
}

const std::vector<std::string>& CimReading::LedProperties()
{
    static const std::vector<std::string> names = NamesOf(cimxml::ZebClasses::LedRequirements());
    return names;
}

std::optional<CimReading> CimReading::FromInstances(const std::vector<cimxml::CimInstance>& sensors,
                                                    const std::vector<cimxml::CimInstance>& leds, SourceError& error)
{
    // Follows the class being read, so that the handler below can name it: it must change before
    // SortedLeds runs.
    const char* className = cimxml::ZebClasses::kSensor;
    try
    {
        CimReading reading = SortedSensors(sensors);
        className = cimxml::ZebClasses::kLed;
        reading.leds = SortedLeds(leds);
        return reading;
    }
    catch (const Refused& refused)
    {
        // The error is written on refusal only; after success it still holds what the caller put
        // there.
        error = {"document", 0, className, refused.text};
        return std::nullopt;
    }
}
}
