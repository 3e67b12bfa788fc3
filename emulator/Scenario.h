#ifndef QEL_EMU_SCENARIO_H
#define QEL_EMU_SCENARIO_H

#include "SensorKind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::emu {

class ServiceProcessorModel;

// One timed change of the service processor's state.
struct ScenarioEvent
{
    enum class Action
    {
        SetReading,
        SetLedWord,
        QueueAlertFrame
    };

    unsigned atMs = 0;
    Action action = Action::SetReading;
    SensorKind kind = SensorKind::Voltage;
    std::size_t index = 0;
    unsigned raw = 0;
    std::uint16_t ledWord = 0;
    std::vector<std::uint8_t> frame;

    void ApplyTo(ServiceProcessorModel& processor) const;
};

// Timed events a person writes in TOML, in the units of the profiles:
//   [[event]]
//   at = 1.0            # seconds from the start
//   fan = "CPU Fan"     # or voltage = / temperature =, by description or by position
//   rpm = 0             # volts = for voltages, celsius = for temperatures
// or `led_word = 0x0005`, or `alert_frame = [0x07, 0xA4, ...]`. Optionally the events play
// again and again:
//   [repeat]
//   every = 10.0        # seconds from one start of the events to the next
//   times = 3           # how often they play in all; forever when left out
class Scenario
{
public:
    // Sensors are named as in `terminal`, the processor the scenario plays on. Throws
    // EmulatorError naming `origin` and the place of the fault.
    static Scenario Parse(const std::string& toml, const std::string& origin, const ServiceProcessorModel& terminal);

    // In the order they happen; events at the same time keep their written order.
    const std::vector<ScenarioEvent>& Events() const { return m_Events; }
    // 0 when the events play once.
    unsigned RepeatEveryMs() const { return m_RepeatEveryMs; }
    // How often the events play in all; 0 for ever.
    unsigned Times() const { return m_Times; }

private:
    std::vector<ScenarioEvent> m_Events;
    unsigned m_RepeatEveryMs = 0;
    unsigned m_Times = 1;
};

}  // namespace qel::emu

#endif
