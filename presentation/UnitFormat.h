#ifndef QELSP_PRESENTATION_UNITFORMAT_H
#define QELSP_PRESENTATION_UNITFORMAT_H

#include <cstdint>
#include <string>

namespace qelsp
{
// The library's "no value" in a numeric field of a sensor description.
constexpr int32_t NoValue = INT32_MIN;

inline bool HasValue(int32_t value)
{
    return value != NoValue;
}

// "V", "°C" or "RPM" for the base-unit codes the library uses; empty for any other code.
const char* UnitSymbol(uint16_t baseUnits);

// The integer value times ten to the power of unitModifier, written out exactly: 3312 and -3
// give "3.312", 450 and -1 give "45.0", 2400 and 0 give "2400".
std::string FormatNumber(int32_t value, int32_t unitModifier);

// FormatNumber followed by the unit: "3.312 V", "45.0 °C", "2400 RPM".
std::string FormatQuantity(int32_t value, uint16_t baseUnits, int32_t unitModifier);

// The same number as a double, for JSON.
double ScaledValue(int32_t value, int32_t unitModifier);
}

#endif
