#ifndef QELSP_EXPORTER_ERRORLOG_H
#define QELSP_EXPORTER_ERRORLOG_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace qelsp
{
// The HTTP server's error log. A client can make the server complain at every request, so the
// log takes at most a bound of lines an interval and counts the rest, telling how many in one
// "N more suppressed" line once the interval is over: a flood never drowns the daemon's other
// messages in the journal. Each line goes to the sink whole, so lines of several connection
// threads never interleave.
class ErrorLog
{
public:
    using Clock = std::chrono::steady_clock;
    // Takes one whole line, its line feed included.
    using Sink = std::function<void(const std::string& line)>;
    using Now = std::function<Clock::time_point()>;

    struct Bound
    {
        std::size_t lines = 20;
        Clock::duration interval = std::chrono::seconds(10);
    };

    ErrorLog(std::string prefix, Bound bound, Sink sink, Now now = &Clock::now);
    // Tells the lines suppressed so far.
    ~ErrorLog();

    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // The message without its prefix; a line feed at its end is dropped, one is added.
    void Write(const std::string& message);
    // Writes the count of suppressed lines once their interval is over.
    void Flush();

    // Standard error, one write(2) a line.
    static Sink StandardError();

private:
    void StartIntervalIfOver(Clock::time_point now);
    std::string SuppressedLine() const;
    void Emit(const std::string& message);

    const std::string m_Prefix;
    const Bound m_Bound;
    const Sink m_Sink;
    const Now m_Now;
    // m_Lock guards the interval's start and counts, and orders the sink's lines.
    std::mutex m_Lock;
    Clock::time_point m_IntervalStart;
    std::size_t m_Written = 0;
    std::size_t m_Suppressed = 0;
};
}

#endif
