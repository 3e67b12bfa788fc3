/*
 * Maps CIM types to and from their names, and checks the text of a value against its type. One
 * table, indexed by the enumerator's own value, gives each type its name and, for the integers,
 * its range. Values come in through NormaliseCimValue, which trims the text where white space has
 * no meaning and hands it to the checker for the type. The checkers share one convention: an empty
 * string means the value is good, anything else is the reason it is not.
 */
#include "CimType.h"

#include "CimName.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace qelsp::cimxml
{
namespace
{
struct TypeEntry
{
    CimType type;
    const char* name;
    // Range of the integer types; unused for the others.
    long double minimum;
    // long double serves signed and unsigned ranges alike, so a negative value can be compared
    // with an unsigned range without wrapping.
    long double maximum;
};

// T must be the C++ type that matches the CIM type, as the range comes from T alone.
template <typename T>
constexpr TypeEntry Integer(CimType type, const char* name)
{
    return {type, name, static_cast<long double>(std::numeric_limits<T>::min()),
            static_cast<long double>(std::numeric_limits<T>::max())};
}

// The rows must stand in the order of the CimType enumerators, because EntryOf uses the enumerator
// as an index. A row out of place would give a type the name and range of another.
constexpr TypeEntry kTypes[] = {
    {CimType::Boolean, "boolean", 0, 0},
    {CimType::String, "string", 0, 0},
    {CimType::Char16, "char16", 0, 0},
    {CimType::DateTime, "datetime", 0, 0},
    Integer<std::uint8_t>(CimType::Uint8, "uint8"),
    Integer<std::int8_t>(CimType::Sint8, "sint8"),
    Integer<std::uint16_t>(CimType::Uint16, "uint16"),
    Integer<std::int16_t>(CimType::Sint16, "sint16"),
    Integer<std::uint32_t>(CimType::Uint32, "uint32"),
    Integer<std::int32_t>(CimType::Sint32, "sint32"),
    Integer<std::uint64_t>(CimType::Uint64, "uint64"),
    Integer<std::int64_t>(CimType::Sint64, "sint64"),
    {CimType::Real32, "real32", 0, 0},
    {CimType::Real64, "real64", 0, 0},
    {CimType::Reference, "reference", 0, 0},
};

const TypeEntry& EntryOf(CimType type)
{
    return kTypes[static_cast<std::size_t>(type)];
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Text of white space only ends up empty: begin runs to the end, and the second loop then has
// nothing to do.
void Trim(std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    // In place: a value read from a document is trimmed once per property, and most need none.
    text.erase(end);
    // The tail has to go first, since erasing the front would shift the text and make end wrong.
    // For " 42 " begin is 1 and end is 3: erase(3) leaves " 42", then erase(0, 1) leaves "42".
    text.erase(0, begin);
}

std::string CheckInteger(const TypeEntry& entry, const std::string& text)
{
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Catches both empty text (0 == 0) and a sign with nothing after it (1 == 1).
    if (i == text.size())
        return "not a decimal integer";
    for (std::size_t j = i; j < text.size(); ++j)
        if (!IsDigit(text[j]))
            return "not a decimal integer";
    // More digits than any 64-bit number has cannot be in range, however they start.
    if (text.size() - i > 20)
        return std::string("out of range for ") + entry.name;
    // Up to 18 digits are exact in a long long; only longer ones need the slow conversion.
    long double value;
    if (text.size() - i <= 18)
    {
        long long magnitude = 0;
        for (std::size_t j = i; j < text.size(); ++j)
            magnitude = magnitude * 10 + (text[j] - '0');
        // The sign is applied after the digits are summed, so "-0" becomes 0 and passes even for
        // an unsigned type.
        value = static_cast<long double>(text[0] == '-' ? -magnitude : magnitude);
    }
    else
        value = std::strtold(text.c_str(), nullptr);
    // For sint8, "-129" has three digits, gives -129 and falls below the minimum of -128; "127"
    // equals the maximum and passes.
    if (value < entry.minimum || value > entry.maximum)
        return std::string("out of range for ") + entry.name;
    return {};
}

// Checks the form only; the size of the number is not compared with what real32 or real64 can
// hold.
std::string CheckReal(const std::string& text)
{
    static const char* const kSpecial[] = {"INF", "-INF", "+INF", "NaN"};
    for (const char* special : kSpecial)
        if (CimNamesEqual(text, special))
            return {};
    // [sign] digits [. digits] [e [sign] digits], with at least one digit before the exponent.
    std::size_t i = 0;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "-"
    // do not.
    std::size_t digits = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return "not a real number";
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        std::size_t exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return "not a real number";
    }
    // Anything left over makes the text invalid: "1.5x" stops with i at 3 of 4 characters.
    return i == text.size() ? std::string() : "not a real number";
}

// yyyymmddhhmmss.mmmmmmsutc (a time stamp, s '+' or '-', utc offset in minutes) or
// ddddddddhhmmss.mmmmmm:000 (an interval); any digit may be '*' where a field is not significant.
std::string CheckDateTime(const std::string& text)
{
    // The length test comes first because the fixed positions 14 and 21 used below exist only in
    // text of 25 characters.
    if (text.size() != 25 || text[14] != '.')
        return "not a CIM datetime (25 characters: yyyymmddhhmmss.mmmmmmsutc)";
    const char sign = text[21];
    if (sign != '+' && sign != '-' && sign != ':')
        return "not a CIM datetime (sign of the UTC offset)";
    if (sign == ':' && text.compare(22, 3, "000") != 0)
        return "not a CIM datetime (an interval ends in :000)";
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 14 && i != 21 && !IsDigit(text[i]) && text[i] != '*')
            return "not a CIM datetime (digits expected)";
    return {};
}

// One UTF-16 code unit: one character of the Basic Multilingual Plane (the text is valid UTF-8).
std::string CheckChar16(const std::string& text)
{
    const auto lead = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
    // The first byte of a UTF-8 character tells how many bytes it has. Four-byte characters lie
    // outside the Basic Multilingual Plane and need two UTF-16 units, hence the refusal of length
    // 4. Example: the bytes C3 A9 give length 2, which matches the size, so they pass; "ab" gives
    // length 1 against size 2 and fails.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (text.empty() || length == 4 || text.size() != length)
        return "not a single char16 character";
    return {};
}
}

std::optional<CimType> CimTypeFromName(std::string_view name)
{
    for (const TypeEntry& entry : kTypes)
        if (NameIs(entry.name, name))
            return entry.type;
    return std::nullopt;
}

const char* CimTypeName(CimType type)
{
    return EntryOf(type).name;
}

bool IsIntegerType(CimType type)
{
    // Relies on the integer enumerators standing together from Uint8 to Sint64; a new integer type
    // has to be placed between these two.
    return type >= CimType::Uint8 && type <= CimType::Sint64;
}

// The text is changed in place, and stays trimmed even when the value is then refused.
std::string NormaliseCimValue(CimType type, std::string& text)
{
    if (type == CimType::String)
        return {};
    if (type == CimType::Char16)
        return CheckChar16(text);
    Trim(text);
    if (IsIntegerType(type))
        return CheckInteger(EntryOf(type), text);
    switch (type)
    {
    case CimType::Boolean:
        // The letter case is left as it came, so readers of the kept value must compare it without
        // regard to case, as AsBoolean does.
        return CimNamesEqual(text, "TRUE") || CimNamesEqual(text, "FALSE") ? std::string()
                                                                           : "not TRUE or FALSE";
    case CimType::DateTime:
        return CheckDateTime(text);
    case CimType::Real32:
    case CimType::Real64:
        return CheckReal(text);
    // Only Reference gets here, as the other types have been dealt with above.
    default:
        return "a reference is no plain value";
    }
}
}
