/*
 * Counts state changes per sensor and keeps a bounded list of the latest ones. Sensors are
 * addressed by their position in the list given at construction, which m_Changes and m_LastStates
 * share. The listener callback writes and the getters return copies, all under m_Lock.
 */
#include "StateChangeLog.h"

#include "UnitFormat.h"

#include <utility>

namespace qelsp
{
// The sizes come from m_Sensors, not from the moved-from parameter, so m_Sensors has to be
// declared before the other two.
StateChangeLog::StateChangeLog(std::vector<ListenedSensor> sensors)
    : m_Sensors(std::move(sensors)), m_Changes(m_Sensors.size(), 0), m_LastStates(m_Sensors.size())
{
}

void StateChangeLog::SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading)
{
    const auto now = std::chrono::system_clock::now();
    for (size_t i = 0; i < m_Sensors.size(); ++i)
    {
        const ListenedSensor& sensor = m_Sensors[i];
        // A handle that matches no sensor is ignored; with duplicate handles only the first entry
        // counts.
        if (sensor.handle != handle)
            continue;
        StateChangeRecord record;
        record.time = now;
        record.handle = handle;
        record.name = sensor.name;
        record.kind = sensor.kind;
        record.state = state;
        // The reading travels as the library's signed integer in an unsigned long.
        record.value = ScaledValue(static_cast<std::int32_t>(reading), sensor.unitModifier);
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_Changes[i];
        m_LastStates[i] = state;
        m_Recent.push_back(std::move(record));
        // Drops the oldest record, so m_Recent stays ordered by arrival and never exceeds
        // RecentLimit once the lock is released.
        if (m_Recent.size() > RecentLimit)
            m_Recent.pop_front();
        return;
    }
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
