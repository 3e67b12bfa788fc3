/*
 * Starts the service once and keeps copies of the handles it enumerates, so a benchmark can pick a
 * sensor by kind without asking again.
 */
#include "RunningService.h"

#include <stdexcept>
#include <string>

RunningService::RunningService()
{
    const SERVICE_CODE code = m_Service.Initialise();
    if (code != SC_OK)
        throw std::runtime_error("CService::Initialise returned " + std::to_string(code));
    CSensorHandleList sensors;
    CLedHandleList leds;
    m_Service.EnumerateSensorHandles(sensors);
    m_Service.EnumerateLedHandles(leds);
    m_SensorHandles.assign(sensors.begin(), sensors.end());
    m_LedHandles.assign(leds.begin(), leds.end());
    if (m_SensorHandles.empty() || m_LedHandles.empty())
        throw std::runtime_error("the terminal has no sensors or no LEDs");
}

unsigned long RunningService::FirstSensorOfType(unsigned long mapType) const
{
    // The high bits hold the map type and the low 16 the index: 0x20005 >> 16 is 2, index 5.
    for (unsigned long handle : m_SensorHandles)
        if (handle >> 16 == mapType)
            return handle;
    throw std::runtime_error("no sensor of map type " + std::to_string(mapType));
}
