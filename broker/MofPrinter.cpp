/*
 * Turns instance records and single values into MOF text. The public functions start a string and
 * the private ones append to it, so one buffer serves a whole recursion. PrintValue calls itself
 * for array elements and PrintInstance for embedded instances, which in turn prints its properties
 * through PrintValue, with depth carrying the indent level. Strings, references and date-times all
 * pass through Quote, and so through Escape.
 */
#include "qelbroker/MofPrinter.h"

#include "DateTimeText.h"

#include <charconv>
#include <cstdio>

namespace qel::broker {

namespace {

const char* const kIndent = "    ";

void Indent(std::string& out, unsigned depth)
{
    for (unsigned i = 0; i < depth; ++i) {
        out += kIndent;
    }
}

// Shortest text that reads back the same number, always with a fraction or exponent, as MOF
// real literals need.
std::string RealText(double number)
{
    char text[64];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out. No
    // terminator is written, which is why the string is built up to written.ptr.
    const auto written = std::to_chars(text, text + sizeof text, number);
    std::string result(text, written.ptr);
    // 3 becomes 3.0, while 0.5 and 1e+30 stay as they are. The n in the set catches inf and nan,
    // which must not gain a fraction.
    if (result.find_first_of(".eEn") == std::string::npos) {
        result += ".0";
    }
    return result;
}

// One character inside a MOF string literal (a UTF-8 byte, which passes through from 0x80 on)
// or character literal (a UCS-2 character, written in hex from 0x7f on).
void Escape(std::string& out, unsigned character, char quote)
{
    switch (character) {
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    // Only the quote that encloses the literal needs a backslash: an apostrophe inside a string
    // passes unchanged.
    if (character == static_cast<unsigned char>(quote)) {
        out += '\\';
        out += quote;
    } else if (character < 0x20 || character == 0x7f || (quote == '\'' && character > 0x7f)) {
        char hex[8];
        // Code 1 gives \x0001. A MOF hex escape takes up to four digits, so padding to four keeps
        // a following letter such as A from being read as part of the code. With the terminator
        // this fills 7 of the 8 characters.
        std::snprintf(hex, sizeof hex, "\\x%04X", character);
        out += hex;
    } else {
        out += static_cast<char>(character);
    }
}

}  // namespace

std::string MofPrinter::Print(const InstanceRecord& instance)
{
    std::string out;
    PrintInstance(out, instance, 0);
    // The final semicolon belongs to the top level only; an embedded instance is closed by the
    // semicolon of the property that holds it.
    out += ";\n";
    return out;
}

std::string MofPrinter::PrintValue(const Value& value)
{
    std::string out;
    PrintValue(out, value, 0);
    return out;
}

std::string MofPrinter::Quote(const std::string& text)
{
    std::string out = "\"";
    for (const char character : text) {
        // Where char is signed, the cast keeps bytes from 0x80 on in the range 0x80 to 0xff
        // instead of extending their sign.
        Escape(out, static_cast<unsigned char>(character), '"');
    }
    return out + "\"";
}

void MofPrinter::PrintInstance(std::string& out, const InstanceRecord& instance, unsigned depth)
{
    // This line is not indented because an embedded instance starts right after its property's
    // equals sign.
    out += "instance of " + instance.ClassName() + "\n";
    Indent(out, depth);
    out += "{\n";
    for (const NamedValues::Entry& property : instance.properties) {
        Indent(out, depth + 1);
        out += property.first + " = ";
        // The raised depth matters for embedded instances: at depth 0 the properties stand at 4
        // spaces, and an instance inside one of them has its braces at 4 and its properties at 8.
        PrintValue(out, property.second, depth + 1);
        out += ";\n";
    }
    Indent(out, depth);
    out += "}";
}

void MofPrinter::PrintValue(std::string& out, const Value& value, unsigned depth)
{
    // Tested before the type, because a null value can carry a type too and has no content for the
    // accessors below.
    if (value.IsNull()) {
        out += "NULL";
        return;
    }
    switch (Value::KindOf(value.Type())) {
    case Value::Kind::Array: {
        out += "{";
        // Empty for the first element and a comma afterwards, so 1 and 2 give {1, 2} and an empty
        // array gives {}.
        const char* separator = "";
        for (const Value& element : value.Elements()) {
            out += separator;
            PrintValue(out, element, depth);
            separator = ", ";
        }
        out += "}";
        return;
    }
    case Value::Kind::Boolean:
        out += value.AsBoolean() ? "TRUE" : "FALSE";
        return;
    case Value::Kind::Char16:
        out += "'";
        Escape(out, static_cast<unsigned>(value.AsUnsigned()), '\'');
        out += "'";
        return;
    case Value::Kind::Unsigned:
        out += std::to_string(value.AsUnsigned());
        return;
    case Value::Kind::Signed:
        out += std::to_string(value.AsSigned());
        return;
    case Value::Kind::Real:
        out += RealText(value.AsReal());
        return;
    case Value::Kind::Text:
        out += Quote(value.Text());
        return;
    case Value::Kind::DateTime:
        out += Quote(DateTimeText::Format(value.AsUnsigned(), value.IsInterval()));
        return;
    case Value::Kind::Ref:
        out += Quote(value.Path().ToString());
        return;
    case Value::Kind::Instance:
        PrintInstance(out, value.Instance(), depth);
        return;
    default:
        // Kinds not handled above look the same as a null value in the text.
        out += "NULL";
        return;
    }
}

}  // namespace qel::broker
