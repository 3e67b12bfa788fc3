#ifndef QEL_BENCHMARKS_RUNNINGSERVICE_H
#define QEL_BENCHMARKS_RUNNINGSERVICE_H

#include "support/EmulatorControl.h"

#include <qelservice/Service.h>

#include <vector>

// A service started on the emulated terminal's default profile, polling for alerts, as the
// provider holds it after its start-up; with the handles it enumerates.
class RunningService
{
public:
    // Throws std::runtime_error when the emulator is missing or start-up fails.
    RunningService();

    CService& Service() { return m_Service; }
    EmulatorControl& Emulator() { return m_Emulator; }
    const std::vector<unsigned long>& SensorHandles() const { return m_SensorHandles; }
    const std::vector<unsigned long>& LedHandles() const { return m_LedHandles; }
    // The first enumerated sensor handle of that kind (a qelemu_kind: handle map types share its numbers).
    unsigned long FirstSensorOfType(unsigned long mapType) const;

private:
    // Constructed first, so the terminal is back at its start-up state before the service opens
    // it, and reset again only after the service has stopped its polling thread.
    EmulatorControl m_Emulator;
    CService m_Service;
    std::vector<unsigned long> m_SensorHandles;
    std::vector<unsigned long> m_LedHandles;
};

#endif
