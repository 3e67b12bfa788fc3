/*
 * Formats log messages as logfmt or JSON lines and hands them to a sink. Write drops what is below
 * the threshold, takes the time from the injected clock and lets Line build the text; Line is
 * static and depends on its arguments alone. The two name tables serve the lookups by name, and
 * the level table also prints the level. No lock is taken here, so a sink shared by threads must
 * stand concurrent calls.
 */
#include "LogWriter.h"

#include "TextRepair.h"

#include <cstdio>
#include <ctime>

namespace qelsp
{
namespace
{
const std::pair<const char*, LogLevel> Levels[] = {
    {"debug", LogLevel::Debug}, {"info", LogLevel::Info}, {"warn", LogLevel::Warn}, {"error", LogLevel::Error}};
const std::pair<const char*, LogFormat> Formats[] = {{"logfmt", LogFormat::Logfmt}, {"json", LogFormat::Json}};

const char* NameOf(LogLevel level)
{
    for (const auto& [name, value] : Levels)
        if (value == level)
            return name;
    return "info";
}

std::string Timestamp(LogWriter::Clock::time_point time)
{
    // Milliseconds since the epoch are split into whole seconds for the calendar and a rest for
    // the fraction: 1500 gives 1970-01-01T00:00:01.500Z.
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(sinceEpoch % 1000));
    return text;
}

// The text between quotes, escaped as Go's strconv.Quote and JSON both read it: the quote, the
// backslash and control characters; other characters as they are, with bytes that are no UTF-8
// (a firmware's sensor name) made U+FFFD, so that every line stays valid JSON.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : ValidUtf8(text))
    {
        // Where char is signed, the bytes of a multi-byte character are negative and would pass
        // for control characters in the test against 0x20.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7f)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        }
        else
            out += c;
    }
    return out;
}

// logfmt quotes a value that is empty or holds a space, '=', a quote or a control character.
std::string LogfmtValue(const std::string& value)
{
    // A backslash alone does not force quotes and then stays single; within quotes it is doubled.
    // An empty value is written as "".
    bool plain = !value.empty();
    for (const char c : value)
        plain = plain && static_cast<unsigned char>(c) > ' ' && c != '=' && c != '"' && c != 0x7f;
    return plain ? ValidUtf8(value) : "\"" + Escaped(value) + "\"";
}
}

LogWriter::LogWriter(LogLevel threshold, LogFormat format, Sink sink, Now now)
    : m_Threshold(threshold), m_Format(format), m_Sink(std::move(sink)), m_Now(std::move(now))
{
}

void LogWriter::Write(LogLevel level, const std::string& message, const Fields& fields) const
{
    // Relies on LogLevel being declared from least to most severe. A dropped message costs neither
    // a clock reading nor any formatting.
    if (level < m_Threshold)
        return;
    m_Sink(Line(m_Format, m_Now(), level, message, fields));
}

std::string LogWriter::Line(LogFormat format, Clock::time_point time, LogLevel level, const std::string& message,
                            const Fields& fields)
{
    // The fixed fields lead and the caller's follow in their order; a key given twice appears
    // twice.
    Fields all = {{"ts", Timestamp(time)}, {"level", NameOf(level)}, {"msg", message}};
    all.insert(all.end(), fields.begin(), fields.end());
    std::string line;
    for (const auto& [key, value] : all)
    {
        // An empty line marks the first field, which opens the object instead of adding a comma.
        // JSON values are all strings, so a field of 5 is written "5". In logfmt the key goes out
        // unquoted and unescaped, so it must hold no space or '='.
        if (format == LogFormat::Json)
            line += (line.empty() ? "{\"" : ",\"") + Escaped(key) + "\":\"" + Escaped(value) + "\"";
        else
            line += (line.empty() ? "" : " ") + key + "=" + LogfmtValue(value);
    }
    return line + (format == LogFormat::Json ? "}\n" : "\n");
}

// The match is exact and case-sensitive: "warn" is found, "WARN" and "warning" give none.
std::optional<LogLevel> LogWriter::LevelNamed(const std::string& name)
{
    for (const auto& [text, level] : Levels)
        if (name == text)
            return level;
    return std::nullopt;
}

std::optional<LogFormat> LogWriter::FormatNamed(const std::string& name)
{
    for (const auto& [text, format] : Formats)
        if (name == text)
            return format;
    return std::nullopt;
}
}
