#ifndef QELSP_CIMXML_ZEBCLASSES_H
#define QELSP_CIMXML_ZEBCLASSES_H

#include "PropertyRequirement.h"

#include <vector>

namespace qelsp::cimxml
{
// What a reader of our provider's classes needs of each instance: the properties the provider
// always fills, with the types its class definitions give them.
struct ZebClasses
{
    static constexpr const char* kSensor = "ZEB_SpNumericSensor";
    static constexpr const char* kLed = "ZEB_LedAlarmDevice";
    static constexpr const char* kAlert = "ZEB_SpNumericSensorAlert";

    static const std::vector<PropertyRequirement>& SensorRequirements();
    static const std::vector<PropertyRequirement>& LedRequirements();
    static const std::vector<PropertyRequirement>& AlertRequirements();
};
}

#endif
