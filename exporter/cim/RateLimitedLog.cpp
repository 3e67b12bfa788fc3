/*
 * Decides under the lock whether an event gets a line and composes it there, then logs it after
 * the lock is released.
 */
#include "RateLimitedLog.h"

#include "TextRepair.h"

namespace qelsp
{
namespace
{
const size_t MaxTextLength = 300;

std::string Printable(const std::string& text)
{
    // Cut before the repair, since the cut may split a multi-byte character.
    std::string printable = ValidUtf8(text.substr(0, MaxTextLength));
    for (char& c : printable)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    if (text.size() > MaxTextLength)
        printable += "...";
    return printable;
}
}

RateLimitedLog::RateLimitedLog(std::string prefix, Log log, Clock::duration interval)
    : m_Prefix(std::move(prefix)), m_Log(std::move(log)), m_Interval(interval)
{
}

void RateLimitedLog::Event(const std::string& text, Clock::time_point now)
{
    std::string line;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_Count;
        // The first event passes whatever m_LastLine holds. With a one-minute interval and events
        // at 0, 10, 20 and 70 seconds, the first and last are logged, the last with "2 more" and
        // "4 in all".
        if (m_Count > 1 && now - m_LastLine < m_Interval)
        {
            ++m_Unlogged;
            return;
        }
        line = m_Prefix + ": " + Printable(text);
        if (m_Unlogged > 0)
            line += " (and " + std::to_string(m_Unlogged) + " more since the last such line; " +
                    std::to_string(m_Count) + " in all)";
        m_Unlogged = 0;
        m_LastLine = now;
    }
    // Outside the lock, so a slow log does not hold up other threads' events.
    m_Log(line);
}

unsigned long RateLimitedLog::Count() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Count;
}
}
