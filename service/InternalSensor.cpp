/*
 * Writes new readings and states into records that already exist in a sensor map. Both storing
 * functions look the record up through FindRecord, so an unknown index changes nothing.
 */
#include "InternalSensor.h"

#include <qelservice/Log.h>

namespace
{
// The record under exactly this index, or null after logging that the map has none.
CInternalSensor* FindRecord(CInternalSensorMap& records, const char* mapName, const char* operation,
                            unsigned short smbiosIndex)
{
    // Uses find because operator[] would insert a default record for a missing index.
    const auto found = records.find(smbiosIndex);
    if (found != records.end())
        return &found->second;
    Log(LOG_DEBUG, "%s::%s - cannot find SmbiosIndex %d in Map", mapName, operation, smbiosIndex);
    return nullptr;
}
}

void StoreSensorReading(CInternalSensorMap& records, const char* mapName, unsigned short smbiosIndex,
                        unsigned long reading)
{
    Log(LOG_TRACE, "%s::UpdateReading(%d,%d)", mapName, smbiosIndex, static_cast<int>(reading));
    // The state is left alone, so a critical sensor stays critical through ordinary reads.
    if (CInternalSensor* record = FindRecord(records, mapName, "UpdateReading", smbiosIndex))
        record->m_Reading = reading;
}

void StoreSensorState(CInternalSensorMap& records, const char* mapName, unsigned short smbiosIndex,
                      const std::string& state, unsigned long reading)
{
    Log(LOG_TRACE, "%s::UpdateState(%d,%s,%d)", mapName, smbiosIndex, state.c_str(), static_cast<int>(reading));
    if (CInternalSensor* record = FindRecord(records, mapName, "UpdateState", smbiosIndex))
    {
        // State and reading are replaced together, so the record holds the reading that came with
        // the change.
        record->m_State = state;
        record->m_Reading = reading;
    }
}
