#ifndef QEL_FANMAP_H
#define QEL_FANMAP_H

#include "InternalSensor.h"

#include <string>

// The fan sensors of the cache. Only CDataCache uses it, under the cache's lock.
class CFanMap
{
public:
    CFanMap();
    ~CFanMap();
    CFanMap(const CFanMap&) = delete;
    CFanMap& operator=(const CFanMap&) = delete;

    bool HasFan(unsigned short smbiosIndex) const;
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
