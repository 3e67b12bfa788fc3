/*
 * Converts sensor values between a person's units, raw steps and SMBIOS units, driven by one
 * constant set of traits per kind. Conversions from a person's units multiply by the kind's
 * factors, then round and check the range in one shared helper, which throws when the result does
 * not fit.
 */
#include "SensorKind.h"

#include "EmulatorError.h"

#include <cmath>

namespace qel::emu {

namespace {

struct KindTraits
{
    const char* name;
    std::uint8_t frameType;
    unsigned valueWidth;
    unsigned maxRaw;
    double rawPerUnit;       // raw steps per volt, degree or rpm
    int firmwarePerRaw;      // SMBIOS units per raw step
    int firmwareMin;         // temperatures are signed in SMBIOS, the others are not
    int firmwareMax;
};

const KindTraits& Traits(SensorKind kind)
{
    static const KindTraits voltage{"voltage", 0xA6, 2, 0xFFFF, 100.0, 10, 0, 0xFFFF};
    static const KindTraits fan{"fan", 0xA2, 2, 0xFFFF, 1.0, 1, 0, 0xFFFF};
    static const KindTraits temperature{"temperature", 0xA4, 1, 0xFF, 1.0, 10, -0x8000, 0x7FFF};
    switch (kind)
    {
    case SensorKind::Voltage: return voltage;
    case SensorKind::Fan: return fan;
    // Temperature shares the final return, so a value outside the enum also yields temperature
    // traits.
    case SensorKind::Temperature: break;
    }
    return temperature;
}

long Rounded(double value, long lowest, long highest, const std::string& what)
{
    const double rounded = std::round(value);
    // Checked before the cast, as converting an out-of-range double to long is undefined; NaN and
    // infinity fail here too.
    if (!std::isfinite(rounded) || rounded < lowest || rounded > highest)
        throw EmulatorError(what + " is out of range");
    return static_cast<long>(rounded);
}

}  // namespace

std::optional<SensorKind> KindFromNumber(int number)
{
    for (SensorKind kind : kAllKinds)
        if (static_cast<int>(kind) == number)
            return kind;
    return std::nullopt;
}

const char* KindName(SensorKind kind) { return Traits(kind).name; }
std::uint8_t KindFrameType(SensorKind kind) { return Traits(kind).frameType; }
unsigned KindValueWidth(SensorKind kind) { return Traits(kind).valueWidth; }
unsigned MaxRawReading(SensorKind kind) { return Traits(kind).maxRaw; }

int ReadingInFirmwareUnits(SensorKind kind, unsigned raw)
{
    // The largest product is 0xFFFF * 10 = 655350, for voltage, so int holds it when raw is within
    // the kind's maximum.
    return static_cast<int>(raw) * Traits(kind).firmwarePerRaw;
}

unsigned RawReadingFromUnits(SensorKind kind, double value, const std::string& what)
{
    const KindTraits& traits = Traits(kind);
    return static_cast<unsigned>(Rounded(value * traits.rawPerUnit, 0, traits.maxRaw, what));
}

int FirmwareValueFromUnits(SensorKind kind, double value, const std::string& what)
{
    const KindTraits& traits = Traits(kind);
    // Rounding happens once, after both factors, so 36.6 degrees gives 366 here but raw step 37.
    const double firmware = value * traits.rawPerUnit * traits.firmwarePerRaw;
    return static_cast<int>(Rounded(firmware, traits.firmwareMin, traits.firmwareMax, what));
}

}  // namespace qel::emu
