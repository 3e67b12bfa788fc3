#ifndef QEL_INTERNALSENSOR_H
#define QEL_INTERNALSENSOR_H

#include <qelservice/Service.h>

#include <map>
#include <string>

// The cache's record of one sensor: its description and what changes at run time.
class CInternalSensor
{
public:
    std::string m_State = "Ok";
    unsigned long m_Reading = 0;
    CSensorInformation m_Info;
};

// The records of one kind of sensor, by SMBIOS index.
using CInternalSensorMap = std::map<unsigned short, CInternalSensor>;

// The storing steps that the voltage, fan and temperature maps share; mapName ("CFanMap") leads
// every log line. An index without a record is logged and ignored: the service processor may
// report more sensors than the firmware describes.
void StoreSensorReading(CInternalSensorMap& records, const char* mapName, unsigned short smbiosIndex,
                        unsigned long reading);
void StoreSensorState(CInternalSensorMap& records, const char* mapName, unsigned short smbiosIndex,
                      const std::string& state, unsigned long reading);

#endif
