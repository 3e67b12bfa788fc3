#ifndef QEL_TESTS_LOGCAPTURE_H
#define QEL_TESTS_LOGCAPTURE_H

#include "LogHandler.h"
#include "LogRecord.h"
#include "Logger.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The process's log handler while it lives: keeps every record (level and text) instead of
// writing it, and gives the previous handler back when it goes.
class LogCapture : public LogHandler
{
public:
    struct Entry
    {
        _LOG_LEVEL level;
        std::string text;
        std::thread::id thread; // the thread that logged it
    };

    LogCapture() : m_pPrevious(Logger::SetHandlerForTesting(this)) {}
    ~LogCapture() override { Logger::SetHandlerForTesting(m_pPrevious); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Log(LogRecord& record) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.push_back({record.GetLevel(), record.GetText(), std::this_thread::get_id()});
    }
    _LOG_LEVEL GetLevel() override { return LOG_TRACE; }

    std::vector<Entry> Entries() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> texts;
        for (Entry& entry : Entries())
            texts.push_back(std::move(entry.text));
        return texts;
    }
    // The texts the calling thread logged: a service's own threads (its polling thread starts
    // when it likes) cannot slip in between.
    std::vector<std::string> LinesOfThisThread() const
    {
        std::vector<std::string> texts;
        for (Entry& entry : Entries())
            if (entry.thread == std::this_thread::get_id())
                texts.push_back(std::move(entry.text));
        return texts;
    }
    // Number of records whose text contains the given text.
    std::size_t Count(const std::string& text) const
    {
        std::size_t count = 0;
        for (const Entry& entry : Entries())
            count += entry.text.find(text) != std::string::npos;
        return count;
    }
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    // True when a record of that level contains the text.
    bool Contains(_LOG_LEVEL level, const std::string& text) const
    {
        for (const Entry& entry : Entries())
            if (entry.level == level && entry.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.clear();
    }

private:
    LogHandler* const m_pPrevious;
    mutable std::mutex m_Mutex; // guards m_Entries
    std::vector<Entry> m_Entries;
};

#endif
