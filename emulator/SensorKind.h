#ifndef QEL_EMU_SENSORKIND_H
#define QEL_EMU_SENSORKIND_H

#include <cstdint>
#include <optional>
#include <string>

namespace qel::emu {

// Numbered as the service library numbers its handle map types.
enum class SensorKind
{
    Voltage = 1,
    Fan = 2,
    Temperature = 3
};

constexpr SensorKind kAllKinds[] = {SensorKind::Voltage, SensorKind::Fan, SensorKind::Temperature};

std::optional<SensorKind> KindFromNumber(int number);
const char* KindName(SensorKind kind);  // "voltage", "fan", "temperature"
// Type code of the kind's read and alert replies.
std::uint8_t KindFrameType(SensorKind kind);
// Bytes per reading in a reply: one for temperatures, two (big-endian) otherwise.
unsigned KindValueWidth(SensorKind kind);
// The largest raw reading the processor can report for the kind.
unsigned MaxRawReading(SensorKind kind);
// A raw reading in the units of the SMBIOS values (millivolts, tenths of a degree Celsius, rpm).
int ReadingInFirmwareUnits(SensorKind kind, unsigned raw);

// A person's units (volts, degrees Celsius, rpm) converted. Each throws EmulatorError naming
// `what` when the value does not fit the field.
unsigned RawReadingFromUnits(SensorKind kind, double value, const std::string& what);
int FirmwareValueFromUnits(SensorKind kind, double value, const std::string& what);

}  // namespace qel::emu

#endif
