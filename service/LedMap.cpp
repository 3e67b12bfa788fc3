/*
 * Turns the 16-bit LED state word into the on/off flags of the mapped LEDs, and judges from tick
 * counts whether the states are due for another read.
 */
#include "LedMap.h"

#include "CacheUtils.h"

#include <qelservice/Log.h>

namespace
{
// The state word has one bit per LED.
constexpr std::size_t MaxLeds = 16;
}

CLedMap::CLedMap() : m_LastReadTime(CCacheUtils::GetTickCount())
{
    LogQuick(LOG_DEBUG, "CLedMap Constructed");
}

CLedMap::~CLedMap()
{
    LogQuick(LOG_DEBUG, "CLedMap destroyed");
}

void CLedMap::UpdateStates(unsigned short stateWord)
{
    // A rejected map keeps every LED's previous state.
    if (m_Map.size() > MaxLeds)
    {
        LogQuick(LOG_ERROR, "CLedMap::UpdateStates - Internal Error - too many LEDs in Map");
        return;
    }
    // A state word of 0x0005 lights an LED with BitMap 0x0004 and puts out one with 0x0002.
    for (auto& entry : m_Map)
        entry.second.m_bOn = (entry.second.m_Info.BitMap & stateWord) != 0;
}

void CLedMap::UpdateLastReadTime()
{
    m_LastReadTime = CCacheUtils::GetTickCount();
}

bool CLedMap::NeedsUpdate(unsigned long interval) const
{
    return CCacheUtils::NeedsReading(m_LastReadTime, CCacheUtils::GetTickCount(), interval);
}
