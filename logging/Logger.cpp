#include "Logger.h"

#include "FileLogHandler.h"
#include "LogHandler.h"
#include "LogRecord.h"

#include <atomic>
#include <cstdio>
#include <mutex>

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
// GetInstance, s_Level by GetLevel. g_ConfigPath, g_OwnsHandler and g_Closed are guarded by
// g_Lock.
std::mutex g_Lock;
std::atomic<LogHandler*> g_Handler{nullptr};
std::string g_ConfigPath;
// Whether g_Handler was made here (and so is deleted here) rather than installed by a test.
bool g_OwnsHandler = false;
// Set once the library is being unloaded or the process ends; records are dropped from then on.
bool g_Closed = false;

// An object manager unloads an idle provider and loads it again later, taking this copy of the
// facility with it: the handler and its open file are released when the library goes, so no
// load leaks one. Later records (from threads still running while the process exits) find the
// level at LOG_OFF or, under the lock, the facility closed, and are dropped.
struct CloseAtUnload
{
    ~CloseAtUnload()
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        LogHandler* const handler = g_Handler.load(std::memory_order_relaxed);
        g_Closed = true;
        g_Handler.store(nullptr, std::memory_order_release);
        Logger::CloseLevelLocked();
        if (g_OwnsHandler)
            delete handler;
        g_OwnsHandler = false;
    }
} g_CloseAtUnload;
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

void Logger::Write(LogRecord& record)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    if (!g_Closed)
        HandlerLocked()->Log(record);
}

LogHandler* Logger::SetHandlerForTesting(LogHandler* handler)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    LogHandler* const previous = g_Handler.load(std::memory_order_relaxed);
    InstallLocked(handler);
    g_OwnsHandler = false;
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
        handler = g_ConfigPath.empty() ? new FileLogHandler() : new FileLogHandler(g_ConfigPath);
        InstallLocked(handler);
        g_OwnsHandler = true;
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
