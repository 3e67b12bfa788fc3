/*
 * Keeps a change count and last state per sensor, plus a bounded history of recent changes. The
 * library's callback finds the sensor by handle, scales the reading and hands both to Record,
 * which callers with an already scaled value use directly. Record updates everything under one
 * lock; the getters take the same lock and return copies.
 */
#include "StateChangeLog.h"

#include "UnitFormat.h"

#include <utility>

namespace qelsp
{
StateChangeLog::StateChangeLog(std::vector<ListenedSensor> sensors, Announce announce)
    : m_Sensors(std::move(sensors)), m_Announce(std::move(announce)), m_Changes(m_Sensors.size(), 0), m_LastStates(m_Sensors.size())
{
}

void StateChangeLog::SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading)
{
    const auto now = std::chrono::system_clock::now();
    // The first sensor with the handle takes the change; a handle that is not in the list is
    // ignored.
    for (size_t i = 0; i < m_Sensors.size(); ++i)
        if (m_Sensors[i].handle == handle)
        {
            // The reading travels as the library's signed integer in an unsigned long.
            Record(i, state, ScaledValue(static_cast<std::int32_t>(reading), m_Sensors[i].unitModifier), now);
            return;
        }
}

void StateChangeLog::Record(size_t index, const std::string& state, double value, std::chrono::system_clock::time_point time)
{
    if (index >= m_Sensors.size())
        return;
    const ListenedSensor& sensor = m_Sensors[index];
    StateChangeRecord record;
    record.time = time;
    record.handle = sensor.handle;
    record.name = sensor.name;
    record.kind = sensor.kind;
    record.state = state;
    record.value = value;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_Changes[index];
        m_LastStates[index] = state;
        m_Recent.push_back(record);
        if (m_Recent.size() > RecentLimit)
            m_Recent.pop_front();
    }
    // The lock is released by now, so the callback may call Changes or Recent without deadlocking
    // on the non-recursive mutex.
    if (m_Announce)
        m_Announce(record);
}

std::uint64_t StateChangeLog::Changes(size_t index) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return index < m_Changes.size() ? m_Changes[index] : 0;
}

std::string StateChangeLog::LastState(size_t index) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return index < m_LastStates.size() ? m_LastStates[index] : std::string();
}

std::vector<StateChangeRecord> StateChangeLog::Recent() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return std::vector<StateChangeRecord>(m_Recent.begin(), m_Recent.end());
}
}
