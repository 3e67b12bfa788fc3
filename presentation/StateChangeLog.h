#ifndef QELSP_PRESENTATION_STATECHANGELOG_H
#define QELSP_PRESENTATION_STATECHANGELOG_H

#include "TerminalSnapshot.h"

#include <qelservice/Service.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qelsp
{
// What the listener needs to know of a sensor to record its changes.
struct ListenedSensor
{
    unsigned long handle = 0;
    std::string name;
    SensorKind kind = SensorKind::Voltage;
    std::int32_t unitModifier = 0;
};

// The exporter's listener: counts each sensor's state changes, remembers the state the last one
// brought, and keeps the latest changes for the status page. Fed on the library's polling
// thread, read by scrapes.
class StateChangeLog : public ISensorStateListener
{
public:
    static const size_t RecentLimit = 32;
    // Told of each change once it is recorded, outside the lock; on the thread that brought it.
    using Announce = std::function<void(const StateChangeRecord& change)>;

    explicit StateChangeLog(std::vector<ListenedSensor> sensors, Announce announce = {});

    void SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading) override;
    // A change of the sensor at this position of the constructor's list, whose time and reading
    // (in the base unit) the caller knows: an alert through an object manager.
    void Record(size_t index, const std::string& state, double value, std::chrono::system_clock::time_point time);

    // Changes counted for the sensor at this position of the constructor's list.
    std::uint64_t Changes(size_t index) const;
    // The state the latest change brought; empty when none came yet.
    std::string LastState(size_t index) const;
    // Oldest first, at most RecentLimit.
    std::vector<StateChangeRecord> Recent() const;

private:
    const std::vector<ListenedSensor> m_Sensors;  // fixed at construction
    const Announce m_Announce;
    // m_Lock guards the three members below: written by the polling thread, read by scrapes.
    mutable std::mutex m_Lock;
    std::vector<std::uint64_t> m_Changes;
    std::vector<std::string> m_LastStates;
    std::deque<StateChangeRecord> m_Recent;
};
}

#endif
