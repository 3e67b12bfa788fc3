/*
 * Lets a bounded number of lines through to the sink in each interval and counts the rest. Writing
 * and flushing both first close an interval that is over; no timer runs here, so a pending count
 * waits for the next call or the destructor. With a bound of 20, 25 messages in one interval give
 * 20 lines and later "5 more suppressed".
 */
#include "ErrorLog.h"

#include <unistd.h>

#include <cerrno>

namespace qelsp
{
ErrorLog::ErrorLog(std::string prefix, Bound bound, Sink sink, Now now)
    : m_Prefix(std::move(prefix)), m_Bound(bound), m_Sink(std::move(sink)), m_Now(std::move(now)),
      m_IntervalStart(m_Now())
{
}

ErrorLog::~ErrorLog()
{
    if (m_Suppressed != 0)
        Emit(SuppressedLine());
}

void ErrorLog::Write(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    StartIntervalIfOver(m_Now());
    if (m_Written >= m_Bound.lines)
    {
        ++m_Suppressed;
        return;
    }
    ++m_Written;
    Emit(!message.empty() && message.back() == '\n' ? message.substr(0, message.size() - 1) : message);
}

void ErrorLog::Flush()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    StartIntervalIfOver(m_Now());
}

void ErrorLog::StartIntervalIfOver(Clock::time_point now)
{
    if (now - m_IntervalStart < m_Bound.interval)
        return;
    // This line goes out before the counts are reset and does not use up one of the new interval's
    // lines.
    if (m_Suppressed != 0)
        Emit(SuppressedLine());
    m_IntervalStart = now;
    m_Written = 0;
    m_Suppressed = 0;
}

std::string ErrorLog::SuppressedLine() const
{
    return std::to_string(m_Suppressed) + " more suppressed";
}

void ErrorLog::Emit(const std::string& message)
{
    // Write and Flush call this with m_Lock held, so a sink that called back into this log would
    // deadlock.
    m_Sink(m_Prefix + message + "\n");
}

ErrorLog::Sink ErrorLog::StandardError()
{
    return [](const std::string& line) {
        // One call: a pipe or the journal's stream takes a short line whole.
        while (write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR)
        {
        }
    };
}
}
