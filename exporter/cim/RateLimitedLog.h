#ifndef QELSP_EXPORTER_RATELIMITEDLOG_H
#define QELSP_EXPORTER_RATELIMITEDLOG_H

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace qelsp
{
// Lines about events a peer can cause at will (refused requests), logged without letting a flood
// fill the log: the first event's line, then at most one line per interval, which says how many
// events went unlogged before it. Every event is counted. Safe to share between threads.
class RateLimitedLog
{
public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string& line)>;

    // Each line is prefix + ": " + the event's text.
    RateLimitedLog(std::string prefix, Log log, Clock::duration interval = std::chrono::minutes(1));

    // text may come from the peer: it is cut to a line's length, made valid UTF-8, and control
    // characters become '?'.
    void Event(const std::string& text, Clock::time_point now = Clock::now());
    unsigned long Count() const;

private:
    const std::string m_Prefix;
    const Log m_Log;
    const Clock::duration m_Interval;

    mutable std::mutex m_Lock; // guards the three below
    unsigned long m_Count = 0;
    unsigned long m_Unlogged = 0;
    Clock::time_point m_LastLine;
};
}

#endif
