#ifndef QEL_EMU_TERMINALPROFILE_H
#define QEL_EMU_TERMINALPROFILE_H

#include "SensorKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::emu {

// One sensor. Firmware values are in SMBIOS units (millivolts, tenths of a degree Celsius, rpm;
// resolution in tenths of a millivolt or thousandths of a degree, accuracy in hundredths of a
// percent); unset means the firmware states none. The reading is in the processor's raw units.
struct ProfileSensor
{
    std::string description;       // the component's description: the name the library publishes
    std::string probeDescription;  // the probe's own description, overridden by the component's
    std::optional<int> nominal;
    std::optional<int> minimum;
    std::optional<int> maximum;
    std::optional<int> resolution;
    std::optional<int> tolerance;
    std::optional<int> accuracy;
    std::optional<int> lowerNonCritical;
    std::optional<int> upperNonCritical;
    std::optional<int> lowerCritical;
    std::optional<int> upperCritical;
    std::optional<int> lowerNonRecoverable;
    std::optional<int> upperNonRecoverable;
    unsigned reading = 0;
};

struct ProfileLed
{
    std::string description;
    std::uint16_t mask = 0;
    bool lit = false;
};

// A terminal as a person describes it in TOML, in volts, degrees Celsius and rpm. Sensors are
// listed per kind in the order of their position in the processor's replies.
struct TerminalProfile
{
    std::string biosVendor;
    std::string biosVersion;
    std::string biosReleaseDate;
    std::string processorDescription;
    std::uint32_t portBase = 0;
    std::vector<std::string> otherDevices;  // management devices listed before the processor
    std::vector<ProfileSensor> voltages;
    std::vector<ProfileSensor> fans;
    std::vector<ProfileSensor> temperatures;
    std::vector<ProfileLed> leds;

    // Throws EmulatorError naming `origin` and the place of the fault.
    static TerminalProfile Parse(const std::string& toml, const std::string& origin);

    const std::vector<ProfileSensor>& Sensors(SensorKind kind) const;
    std::uint16_t LedWord() const;
    // The firmware's SMBIOS table describing this terminal; throws EmulatorError when it would
    // not fit the driver's 8096 bytes.
    std::vector<std::uint8_t> BuildSmbios() const;
};

}  // namespace qel::emu

#endif
