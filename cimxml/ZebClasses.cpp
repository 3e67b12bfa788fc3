/*
 * Lists the properties expected of sensor, LED and alert instances, each with its name, CIM type
 * and a flag. Each list is built at the first call of its function and then shared by reference.
 */
#include "ZebClasses.h"

namespace qelsp::cimxml
{
const std::vector<PropertyRequirement>& ZebClasses::SensorRequirements()
{
    // A local static is initialised once even when threads call together, and the reference stays
    // valid until the program exits.
    static const std::vector<PropertyRequirement> required = {
        {"Name", CimType::String, false},         {"DeviceID", CimType::String, false},
        {"SensorType", CimType::Uint16, false},   {"CurrentState", CimType::String, false},
        {"PossibleStates", CimType::String, true}, {"CurrentReading", CimType::Sint32, false},
        {"BaseUnits", CimType::Uint16, false},    {"UnitModifier", CimType::Sint32, false},
    };
    return required;
}

const std::vector<PropertyRequirement>& ZebClasses::LedRequirements()
{
    // The alarm state is a Uint16 here, while the CurrentState of sensors and alerts is a String.
    static const std::vector<PropertyRequirement> required = {
        {"Name", CimType::String, false},
        {"DeviceID", CimType::String, false},
        {"AlarmState", CimType::Uint16, false},
    };
    return required;
}

const std::vector<PropertyRequirement>& ZebClasses::AlertRequirements()
{
    static const std::vector<PropertyRequirement> required = {
        {"Name", CimType::String, false},
        {"CurrentState", CimType::String, false},
        {"IndicationTime", CimType::DateTime, false},
    };
    return required;
}
}
