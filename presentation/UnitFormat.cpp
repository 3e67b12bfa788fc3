#include "UnitFormat.h"

#include <cmath>
#include <cstdlib>

namespace qelsp
{
namespace
{
// Beyond this the number is written as value and exponent rather than padded with zeros.
const int32_t LargestWrittenOutModifier = 9;

struct Unit
{
    uint16_t baseUnits;
    const char* symbol;
};

const Unit Units[] = {
    {2, "°C"},
    {5, "V"},
    {19, "RPM"},
};
}

const char* UnitSymbol(uint16_t baseUnits)
{
    for (const Unit& unit : Units)
        if (unit.baseUnits == baseUnits)
            return unit.symbol;
    return "";
}

std::string FormatNumber(int32_t value, int32_t unitModifier)
{
    if (std::abs(unitModifier) > LargestWrittenOutModifier)
        return std::to_string(value) + "e" + std::to_string(unitModifier);

    // Widened first: the magnitude of INT32_MIN does not fit 32 bits.
    std::string digits = std::to_string(std::llabs(static_cast<long long>(value)));
    if (unitModifier > 0 && value != 0)
        digits.append(static_cast<size_t>(unitModifier), '0');
    if (unitModifier < 0)
    {
        const size_t decimals = static_cast<size_t>(-unitModifier);
        if (digits.size() <= decimals)
            digits.insert(0, decimals + 1 - digits.size(), '0');
        digits.insert(digits.size() - decimals, ".");
    }
    return value < 0 ? "-" + digits : digits;
}

std::string FormatQuantity(int32_t value, uint16_t baseUnits, int32_t unitModifier)
{
    const std::string symbol = UnitSymbol(baseUnits);
    const std::string number = FormatNumber(value, unitModifier);
    return symbol.empty() ? number : number + " " + symbol;
}

double ScaledValue(int32_t value, int32_t unitModifier)
{
    // Dividing by an exact power of ten keeps 3312e-3 at the double nearest 3.312.
    const double power = std::pow(10.0, std::abs(unitModifier));
    return unitModifier < 0 ? value / power : value * power;
}
}
