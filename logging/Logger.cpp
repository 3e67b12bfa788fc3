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
// GetInstance, s_Level by GetLevel. g_ConfigPath is guarded by g_Lock.
std::mutex g_Lock;
std::atomic<LogHandler*> g_Handler{nullptr};
std::string g_ConfigPath;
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
    HandlerLocked()->Log(record);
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
        handler = g_ConfigPath.empty() ? new FileLogHandler() : new FileLogHandler(g_ConfigPath);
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
