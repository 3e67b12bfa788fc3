#ifndef QEL_TEMPERATUREMAP_H
#define QEL_TEMPERATUREMAP_H

#include "InternalSensor.h"

#include <string>

// The temperature sensors of the cache. Only CDataCache uses it, under the cache's lock.
class CTemperatureMap
{
public:
    CTemperatureMap();
    ~CTemperatureMap();
    CTemperatureMap(const CTemperatureMap&) = delete;
    CTemperatureMap& operator=(const CTemperatureMap&) = delete;

    bool HasTemperature(unsigned short smbiosIndex) const;
    unsigned short GetAlertBitMap() const;
    void SetAlertBitMap(unsigned short alertBitMap);
    void UpdateReading(unsigned short smbiosIndex, unsigned long reading);
    void UpdateState(unsigned short smbiosIndex, const std::string& state, unsigned long reading);
    void UpdateLastReadTime();
    bool NeedsUpdate(unsigned long interval) const;

    CInternalSensorMap m_Map;
    // Bit i stands for the sensor with SMBIOS index i.
    unsigned short m_AlertBitMap = 0;
    // Tick count of the last completed read of this kind.
    unsigned long m_LastReadTime;
};

#endif
