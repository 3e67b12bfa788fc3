/*
 * Turns a sensor's description and raw integer values into display text and JSON. Two constant
 * tables drive it: one maps sensor type numbers to names, the other lists the thresholds, so the
 * text and the JSON cover the same set. Raw values are converted with the sensor's own
 * UnitModifier, for readings and thresholds alike.
 */
#include "SensorFormat.h"

#include "UnitFormat.h"

namespace qelsp
{
namespace
{
struct Kind
{
    uint16_t sensorType;
    const char* name;
};

const Kind Kinds[] = {
    {2, "temperature"},
    {3, "voltage"},
    {5, "fan"},
};

// The label serves the text and the key the JSON. The field is a pointer to member, so one entry
// can read its threshold from any sensor's information.
struct Threshold
{
    const char* label;
    const char* key;
    int32_t CSensorInformation::*field;
};

// Lowest first, as an operator reads a scale.
const Threshold Thresholds[] = {
    {"LF", "lower_fatal", &CSensorInformation::LowerThresholdFatal},
    {"LC", "lower_critical", &CSensorInformation::LowerThresholdCritical},
    {"LNC", "lower_non_critical", &CSensorInformation::LowerThresholdNonCritical},
    {"UNC", "upper_non_critical", &CSensorInformation::UpperThresholdNonCritical},
    {"UC", "upper_critical", &CSensorInformation::UpperThresholdCritical},
    {"UF", "upper_fatal", &CSensorInformation::UpperThresholdFatal},
};
}

// Type 5 gives "fan"; a number not in the table, such as 4, gives "other", never null.
const char* SensorKindName(uint16_t sensorType)
{
    for (const Kind& kind : Kinds)
        if (kind.sensorType == sensorType)
            return kind.name;
    return "other";
}

std::string QuantityText(const CSensorInformation& information, int32_t value)
{
    return FormatQuantity(value, information.BaseUnits, information.UnitModifier);
}

std::string ThresholdsText(const CSensorInformation& information)
{
    std::string text;
    for (const Threshold& threshold : Thresholds)
    {
        const int32_t value = information.*threshold.field;
        // Skipped before the separator is added, so gaps leave no stray commas: with only LC and
        // UC given, the text has two entries and one comma.
        if (!HasValue(value))
            continue;
        if (!text.empty())
            text += ", ";
        text += std::string(threshold.label) + " " + QuantityText(information, value);
    }
    return text;
}

nlohmann::json ThresholdsJson(const CSensorInformation& information)
{
    // Made an object explicitly, so a sensor without thresholds gives {} and not null. The
    // library's default object sorts its keys by name, so the table's order shows only in the
    // text.
    nlohmann::json thresholds = nlohmann::json::object();
    for (const Threshold& threshold : Thresholds)
    {
        const int32_t value = information.*threshold.field;
        if (HasValue(value))
            thresholds[threshold.key] = ScaledValue(value, information.UnitModifier);
    }
    return thresholds;
}

nlohmann::json SensorValueJson(const CSensorInformation& information, int32_t reading)
{
    // The scaled number and the text both derive from the integer kept in reading_raw, so the
    // three describe the same reading.
    return {
        {"kind", SensorKindName(information.SensorType)},
        {"description", information.Description},
        {"unit", UnitSymbol(information.BaseUnits)},
        {"base_units", information.BaseUnits},
        {"unit_modifier", information.UnitModifier},
        {"reading", ScaledValue(reading, information.UnitModifier)},
        {"reading_raw", reading},
        {"reading_text", QuantityText(information, reading)},
    };
}
}
