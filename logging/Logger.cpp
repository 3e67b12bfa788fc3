#include "Logger.h"

#include "FileLogHandler.h"
#include "LogHandler.h"
#include "LogRecord.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Both libraries contain this facility, and libqelsvcprov is linked against libqelservice, so a
// process holds two copies of it. They stay one facility because Log, LogQuick and WLog are
// exported with default visibility from both and every call inside the libraries goes through
// those exported names (no -Bsymbolic, no internal aliases): ELF symbol interposition binds
// every call in the process to the first definition in the lookup order, and only that copy's
// Logger ever creates a handler or caches its level. Nothing outside Log.cpp calls the Logger
// directly. As a second
// line of defence the log file is opened for appending and each line goes out in one write, so
// two writers of the same file (two processes, or two handlers should they ever exist) never
// interleave within a line.

namespace
{
// g_Lock serialises the handler's creation, every write through it and every change of
// g_Handler and Logger::s_Level. Both are read without the lock: g_Handler (acquire) by
// GetInstance, s_Level by GetLevel. g_ConfigPath, g_Text and g_Facility are guarded by g_Lock.
std::mutex g_Lock;
std::atomic<LogHandler*> g_Handler{nullptr};
std::string g_ConfigPath;

// The storage of the last record's text, lent to the next record, so that a record costs no
// allocation once it has grown to fit a line. Storage grown by a longer text (LogQuick has no
// limit) is given back rather than kept.
std::string g_Text;
const std::size_t KeptTextCapacity = 4096;

// An object manager unloads an idle provider and loads it again later, taking this copy of the
// facility with it: the handlers made here (one in a process; tests that swap handlers may
// cause more) and their open files are released when the library goes, so no load leaks one.
// Records made later, by threads still running while the process exits, find the level at
// LOG_OFF or, under the lock, the facility closed, and are dropped.
struct Facility
{
    std::vector<std::unique_ptr<LogHandler>> created;
    bool closed = false;

    ~Facility()
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        closed = true;
        g_Handler.store(nullptr, std::memory_order_release);
        Logger::CloseLevelLocked();
        created.clear();
    }
} g_Facility;
}

std::atomic<int> Logger::s_Level{Logger::NoHandler};

LogHandler* Logger::GetInstance()
{
    LogHandler* handler = g_Handler.load(std::memory_order_acquire);
    if (handler != nullptr)
        return handler;
    std::lock_guard<std::mutex> lock(g_Lock);
    return HandlerLocked();
}

void Logger::Write(_LOG_LEVEL level, const char* text, std::size_t length)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    if (g_Facility.closed)
        return;
    g_Text.assign(text, length);
    LogRecord record(level, std::move(g_Text));
    HandlerLocked()->Log(record);
    g_Text = record.ReleaseText();
    if (g_Text.capacity() > KeptTextCapacity)
        std::string().swap(g_Text);
}

LogHandler* Logger::SetHandlerForTesting(LogHandler* handler)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    LogHandler* const previous = g_Handler.load(std::memory_order_relaxed);
    InstallLocked(handler);
    return previous;
}

void Logger::SetConfigPathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_ConfigPath = path;
}

_LOG_LEVEL Logger::CreateHandler()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return HandlerLocked()->GetLevel();
}

LogHandler* Logger::HandlerLocked()
{
    LogHandler* handler = g_Handler.load(std::memory_order_relaxed);
    if (handler == nullptr)
    {
        std::fputs("Logger created\n", stdout);
        g_Facility.created.push_back(g_ConfigPath.empty() ? std::make_unique<FileLogHandler>()
                                                          : std::make_unique<FileLogHandler>(g_ConfigPath));
        handler = g_Facility.created.back().get();
        InstallLocked(handler);
    }
    return handler;
}

// A handler fixes its level when it is constructed (LogHandler.h), so its level is read once here.
void Logger::InstallLocked(LogHandler* handler)
{
    g_Handler.store(handler, std::memory_order_release);
    s_Level.store(handler != nullptr ? handler->GetLevel() : NoHandler, std::memory_order_relaxed);
}

void Logger::CloseLevelLocked()
{
    s_Level.store(LOG_OFF, std::memory_order_relaxed);
}
