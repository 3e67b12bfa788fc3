#ifndef QELSP_EXPORTER_LOGWRITER_H
#define QELSP_EXPORTER_LOGWRITER_H

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelsp
{
enum class LogLevel
{
    Debug,
    Info,
    Warn,
    Error
};

enum class LogFormat
{
    Logfmt,
    Json
};

// The exporter's log, in the form Prometheus's own exporters write theirs: logfmt
// (ts=... level=info msg="...") or one JSON object a line, a timestamp in RFC 3339 UTC with
// milliseconds. Lines below the threshold are dropped; every line goes to the sink whole, in one
// call, so lines of several threads never interleave.
class LogWriter
{
public:
    using Clock = std::chrono::system_clock;
    // Takes one whole line, its line feed included.
    using Sink = std::function<void(const std::string& line)>;
    using Now = std::function<Clock::time_point()>;
    using Fields = std::vector<std::pair<std::string, std::string>>;

    LogWriter(LogLevel threshold, LogFormat format, Sink sink, Now now = &Clock::now);

    void Write(LogLevel level, const std::string& message, const Fields& fields = {}) const;

    // The line of one message, its line feed included.
    static std::string Line(LogFormat format, Clock::time_point time, LogLevel level, const std::string& message,
                            const Fields& fields);

    static std::optional<LogLevel> LevelNamed(const std::string& name);
    static std::optional<LogFormat> FormatNamed(const std::string& name);

private:
    const LogLevel m_Threshold;
    const LogFormat m_Format;
    const Sink m_Sink;
    const Now m_Now;
};
}

#endif
