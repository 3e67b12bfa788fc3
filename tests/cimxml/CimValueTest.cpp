// Values are checked against their CIM type when read, so that readers can convert them without
// checks of their own: the edges of each integer range, the datetime forms, and the white space
// that is data in strings only.
#include "CimProperty.h"
#include "CimType.h"

#include <gtest/gtest.h>

using namespace qelsp::cimxml;

namespace
{
struct ValueCase
{
    CimType type;
    const char* text;
    const char* kept; // nullptr: refused
};

const ValueCase kValues[] = {
    {CimType::Uint8, "255", "255"},
    {CimType::Uint8, "256", nullptr},
    {CimType::Uint8, "-1", nullptr},
    {CimType::Sint8, "-128", "-128"},
    {CimType::Sint8, "-129", nullptr},
    {CimType::Uint16, " 65535\n", "65535"},
    {CimType::Uint16, "65536", nullptr},
    {CimType::Sint32, "-2147483648", "-2147483648"},
    {CimType::Sint32, "2147483648", nullptr},
    {CimType::Uint32, "4294967295", "4294967295"},
    {CimType::Sint64, "-9223372036854775808", "-9223372036854775808"},
    {CimType::Sint64, "9223372036854775808", nullptr},
    {CimType::Uint64, "18446744073709551615", "18446744073709551615"},
    {CimType::Uint64, "18446744073709551616", nullptr},
    {CimType::Uint64, "000000000000000000000000001", nullptr}, // no 64-bit number is written so long
    {CimType::Sint32, "12a", nullptr},
    {CimType::Sint32, "0x10", nullptr},
    {CimType::Sint32, "", nullptr},
    {CimType::Sint32, "-", nullptr},
    {CimType::Boolean, "true", "true"},
    {CimType::Boolean, " FALSE ", "FALSE"},
    {CimType::Boolean, "1", nullptr},
    {CimType::Real64, "-1.5e-3", "-1.5e-3"},
    {CimType::Real32, "NaN", "NaN"},
    {CimType::Real64, "1e", nullptr},
    {CimType::Real64, ".", nullptr},
    {CimType::DateTime, "20261218135012.123456+060", "20261218135012.123456+060"},
    {CimType::DateTime, "00000001132312.000000:000", "00000001132312.000000:000"}, // an interval
    {CimType::DateTime, "2026121813****.******+000", "2026121813****.******+000"},
    {CimType::DateTime, "00000001132312.000000:060", nullptr},
    {CimType::DateTime, "20261218135012.123456Z000", nullptr},
    {CimType::DateTime, "2026-12-18T13:50:12Z", nullptr},
    {CimType::String, " kept as it is\n", " kept as it is\n"},
    {CimType::Char16, "\xC3\xA9", "\xC3\xA9"},
    {CimType::Char16, "ab", nullptr},
    {CimType::Char16, "\xF0\x9F\x98\x80", nullptr}, // outside the BMP: two UTF-16 code units
};
}

TEST(CimValueTest, EachTypeKeepsOnlyItsValues)
{
    for (const ValueCase& valueCase : kValues)
    {
        std::string text = valueCase.text;
        const std::string problem = NormaliseCimValue(valueCase.type, text);
        SCOPED_TRACE(std::string(CimTypeName(valueCase.type)) + " \"" + valueCase.text + "\"");
        if (valueCase.kept)
        {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(text, valueCase.kept);
        }
        else
            EXPECT_NE(problem, "");
    }
}

TEST(CimValueTest, IntegersAndBooleansConvert)
{
    CimProperty property;
    property.isNull = false;
    property.type = CimType::Sint64;
    property.value = "-9223372036854775808";
    EXPECT_EQ(property.AsInteger(), INT64_MIN);
    property.type = CimType::Uint64;
    property.value = "18446744073709551615"; // valid, but past what AsInteger gives
    EXPECT_EQ(property.AsInteger(), std::nullopt);
    property.type = CimType::String;
    property.value = "5";
    EXPECT_EQ(property.AsInteger(), std::nullopt);
    property.type = CimType::Boolean;
    property.value = "False";
    EXPECT_EQ(property.AsBoolean(), false);
    property.isNull = true;
    EXPECT_EQ(property.AsBoolean(), std::nullopt);
}
