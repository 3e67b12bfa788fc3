/*
 * Keeps the fan records, their alert bits and the time of the last read, and hands changes of
 * readings and states to storing functions shared with the other sensor maps.
 */
#include "FanMap.h"

#include "CacheUtils.h"

#include <qelservice/Log.h>

CFanMap::CFanMap() : m_LastReadTime(CCacheUtils::GetTickCount())
{
    LogQuick(LOG_DEBUG, "CFanMap Constructed");
}

CFanMap::~CFanMap()
{
    LogQuick(LOG_DEBUG, "CFanMap Destroyed");
}

bool CFanMap::HasFan(unsigned short smbiosIndex) const
{
    return m_Map.count(smbiosIndex) != 0;
}

unsigned short CFanMap::GetAlertBitMap() const
{
    return m_AlertBitMap;
}

void CFanMap::SetAlertBitMap(unsigned short alertBitMap)
{
    m_AlertBitMap = alertBitMap;
}

void CFanMap::UpdateReading(unsigned short smbiosIndex, unsigned long reading)
{
    StoreSensorReading(m_Map, "CFanMap", smbiosIndex, reading);
}

void CFanMap::UpdateState(unsigned short smbiosIndex, const std::string& state, unsigned long reading)
{
    StoreSensorState(m_Map, "CFanMap", smbiosIndex, state, reading);
}

// Storing a reading leaves the time alone, so the caller stamps it once after a whole reply, and
// NeedsUpdate measures its interval from there.
void CFanMap::UpdateLastReadTime()
{
    m_LastReadTime = CCacheUtils::GetTickCount();
}

bool CFanMap::NeedsUpdate(unsigned long interval) const
{
    return CCacheUtils::NeedsReading(m_LastReadTime, CCacheUtils::GetTickCount(), interval);
}
