#ifndef QELSP_SENSORFORMAT_H
#define QELSP_SENSORFORMAT_H

#include <qelservice/Service.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qelsp
{
// "voltage", "fan", "temperature" from the CIM sensor type; "other" for any other type.
const char* SensorKindName(uint16_t sensorType);

// A value of this sensor in its unit, "3.312 V".
std::string QuantityText(const CSensorInformation& information, int32_t value);

// The thresholds the firmware gives, lowest first: "LC 1.080 V, LNC 1.140 V, UNC 1.260 V".
// Labels: LF/LC/LNC lower fatal (non-recoverable), critical, non-critical; UNC/UC/UF upper.
// Empty when there are none.
std::string ThresholdsText(const CSensorInformation& information);

// The same as an object of numbers in the sensor's unit, keyed lower_fatal, lower_critical,
// lower_non_critical, upper_non_critical, upper_critical, upper_fatal; only those given.
nlohmann::json ThresholdsJson(const CSensorInformation& information);

// The keys every sensor object shares: kind, description, unit, base_units, unit_modifier, and
// reading (number in the unit), reading_raw (the library's integer), reading_text.
nlohmann::json SensorValueJson(const CSensorInformation& information, int32_t reading);
}

#endif
