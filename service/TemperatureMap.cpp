/*
 * Holds temperature readings and states by SMBIOS index, with one alert bit map and one last-read
 * tick shared by the whole kind.
 */
#include "TemperatureMap.h"

#include "CacheUtils.h"

#include <qelservice/Log.h>

// The construction tick stands in for a last read, so the first interval runs from here although
// nothing has been read yet.
CTemperatureMap::CTemperatureMap() : m_LastReadTime(CCacheUtils::GetTickCount())
{
    LogQuick(LOG_DEBUG, "CTemperatureMap Constructed");
}

CTemperatureMap::~CTemperatureMap()
{
    LogQuick(LOG_DEBUG, "CTemperatureMap Destroyed");
}

bool CTemperatureMap::HasTemperature(unsigned short smbiosIndex) const
{
    return m_Map.count(smbiosIndex) != 0;
}

unsigned short CTemperatureMap::GetAlertBitMap() const
{
    return m_AlertBitMap;
}

void CTemperatureMap::SetAlertBitMap(unsigned short alertBitMap)
{
    m_AlertBitMap = alertBitMap;
}

void CTemperatureMap::UpdateReading(unsigned short smbiosIndex, unsigned long reading)
{
    StoreSensorReading(m_Map, "CTemperatureMap", smbiosIndex, reading);
}

void CTemperatureMap::UpdateState(unsigned short smbiosIndex, const std::string& state, unsigned long reading)
{
    StoreSensorState(m_Map, "CTemperatureMap", smbiosIndex, state, reading);
}

// Restarts the interval for the whole kind; UpdateReading and UpdateState do not touch the tick.
void CTemperatureMap::UpdateLastReadTime()
{
    m_LastReadTime = CCacheUtils::GetTickCount();
}

bool CTemperatureMap::NeedsUpdate(unsigned long interval) const
{
    return CCacheUtils::NeedsReading(m_LastReadTime, CCacheUtils::GetTickCount(), interval);
}
