/*
 * Compares the MOF text printed for instances and single values with literal expectations. One
 * large instance covers the value kinds and the layout, including arrays, references and a nested
 * instance. A table of single values then covers the escapes inside string and character literals.
 */
#include "qelbroker/MofPrinter.h"

#include <gtest/gtest.h>

using qel::broker::InstanceRecord;
using qel::broker::MofPrinter;
using qel::broker::PathRecord;
using qel::broker::Value;

TEST(MofPrinter, PrintsEveryKindOfValueInMofSyntax)
{
    InstanceRecord detail;
    detail.path = PathRecord("root/test", "Test_Detail");
    detail.properties.Set("Level", Value::Unsigned(CMPI_uint8, 2));

    InstanceRecord sensor;
    // The key belongs to the path and does not show in the output, whose heading carries the class
    // name alone.
    sensor.path = PathRecord("root/test", "Test_Sensor").AddKey("Name", Value::Chars("Fan"));
    // The quotes, the backslash and the newline each need an escape in the printed literal.
    sensor.properties.Set("Name", Value::Chars("Fan \"A\"\\1\n"));
    sensor.properties.Set("CurrentReading", Value::Signed(CMPI_sint32, -3312));
    sensor.properties.Set("BaseUnits", Value::Unsigned(CMPI_uint16, 19));
    sensor.properties.Set("IsLinear", Value::Boolean(true));
    sensor.properties.Set("Ratio", Value::Real(CMPI_real64, 0.25));
    // Must come out as 2.0, since a plain 2 would read as an integer.
    sensor.properties.Set("Whole", Value::Real(CMPI_real32, 2));
    sensor.properties.Set("Initial", Value::Char16('Q'));
    sensor.properties.Set("PossibleStates", Value::Array(CMPI_chars, {Value::Chars("Ok"), Value::Chars("Critical")}));
    // A null element keeps its place in the list as NULL, whereas the empty array below prints as
    // {}.
    sensor.properties.Set("Levels", Value::Array(CMPI_uint8, {Value::Unsigned(CMPI_uint8, 1), Value::Null(CMPI_uint8)}));
    sensor.properties.Set("None", Value::Array(CMPI_uint8, {}));
    sensor.properties.Set("Taken", Value::DateTime(0, false));
    sensor.properties.Set("Missing", Value::Null(CMPI_sint32));
    // The quote in the key is escaped twice. The path text holds Id="o\"1", and printing that as a
    // string literal escapes its quotes and its backslash once more.
    sensor.properties.Set("Owner", Value::Ref(PathRecord("root/test", "Test_Owner").AddKey("Id", Value::String("o\"1"))));
    sensor.properties.Set("Detail", Value::Embedded(detail));

    // Properties appear in the order they were set, and the nested instance is indented one step
    // further with its own closing brace.
    EXPECT_EQ(MofPrinter::Print(sensor),
              "instance of Test_Sensor\n"
              "{\n"
              "    Name = \"Fan \\\"A\\\"\\\\1\\n\";\n"
              "    CurrentReading = -3312;\n"
              "    BaseUnits = 19;\n"
              "    IsLinear = TRUE;\n"
              "    Ratio = 0.25;\n"
              "    Whole = 2.0;\n"
              "    Initial = 'Q';\n"
              "    PossibleStates = {\"Ok\", \"Critical\"};\n"
              "    Levels = {1, NULL};\n"
              "    None = {};\n"
              "    Taken = \"19700101000000.000000+000\";\n"
              "    Missing = NULL;\n"
              "    Owner = \"root/test:Test_Owner.Id=\\\"o\\\\\\\"1\\\"\";\n"
              "    Detail = instance of Test_Detail\n"
              "    {\n"
              "        Level = 2;\n"
              "    };\n"
              "};\n");
}

TEST(MofPrinter, EscapesWhatALiteralCannotHoldPlainly)
{
    // Control characters without a short escape become four hex digits, so byte 1 prints as
    // \x0001. The two UTF-8 bytes of the accented letter pass through unchanged. A single quote is
    // escaped in a character literal but not in a string.
    const std::pair<Value, const char*> cases[] = {
        {Value::Chars("tab\there\r\b\f"), "\"tab\\there\\r\\b\\f\""},
        {Value::Chars(std::string("\x01 and \x7f", 7)), "\"\\x0001 and \\x007F\""},
        {Value::Chars("caf\xc3\xa9 it's"), "\"caf\xc3\xa9 it's\""},
        {Value::Char16('\''), "'\\''"},
        {Value::Char16(0x263a), "'\\x263A'"},
        {Value::String("\"\\"), "\"\\\"\\\\\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MofPrinter::PrintValue(c.first), c.second);
    }
}
