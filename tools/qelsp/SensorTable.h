#ifndef QELSP_SENSORTABLE_H
#define QELSP_SENSORTABLE_H

#include <qelservice/Service.h>

#include <nlohmann/json.hpp>

#include <map>
#include <ostream>
#include <vector>

namespace qelsp
{
struct SensorRow
{
    unsigned long handle = 0;
    CSensorInformation information;
    CSensorReading reading;
};

using SensorCatalog = std::map<unsigned long, CSensorInformation>;

// Every sensor the library enumerates, in its order, described and read now. Stops at the
// first failing call and returns its code.
SERVICE_CODE CollectSensors(CService& service, std::vector<SensorRow>& rows);
// The descriptions alone, by handle.
SERVICE_CODE CollectSensorCatalog(CService& service, SensorCatalog& catalog);

// One line per sensor under a heading: handle, description, reading, state, thresholds.
void PrintSensorTable(std::ostream& out, const std::vector<SensorRow>& rows);

// {"sensors": [...]}: each sensor's handle, state and thresholds beside the keys of
// SensorValueJson.
nlohmann::json SensorsJson(const std::vector<SensorRow>& rows);
}

#endif
