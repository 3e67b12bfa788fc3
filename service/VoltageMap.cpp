/*
 * Holds voltage readings and states by SMBIOS index; a single tick times the reads of all of them
 * together.
 */
#include "VoltageMap.h"

#include "CacheUtils.h"

#include <qelservice/Log.h>

CVoltageMap::CVoltageMap() : m_LastReadTime(CCacheUtils::GetTickCount())
{
    LogQuick(LOG_DEBUG, "CVoltageMap Constructed");
}

CVoltageMap::~CVoltageMap()
{
    LogQuick(LOG_DEBUG, "CVoltageMap Destroyed");
}

bool CVoltageMap::HasVoltage(unsigned short smbiosIndex) const
{
    return m_Map.count(smbiosIndex) != 0;
}

unsigned short CVoltageMap::GetAlertBitMap() const
{
    return m_AlertBitMap;
}

// Replaces the whole bit map rather than merging into it, so bits absent from the new value are
// dropped.
void CVoltageMap::SetAlertBitMap(unsigned short alertBitMap)
{
    m_AlertBitMap = alertBitMap;
}

void CVoltageMap::UpdateReading(unsigned short smbiosIndex, unsigned long reading)
{
    StoreSensorReading(m_Map, "CVoltageMap", smbiosIndex, reading);
}

void CVoltageMap::UpdateState(unsigned short smbiosIndex, const std::string& state, unsigned long reading)
{
    StoreSensorState(m_Map, "CVoltageMap", smbiosIndex, state, reading);
}

void CVoltageMap::UpdateLastReadTime()
{
    m_LastReadTime = CCacheUtils::GetTickCount();
}

// Only compares ticks: the answer stays the same kind until UpdateLastReadTime is called after a
// read.
bool CVoltageMap::NeedsUpdate(unsigned long interval) const
{
    return CCacheUtils::NeedsReading(m_LastReadTime, CCacheUtils::GetTickCount(), interval);
}
