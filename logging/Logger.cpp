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
// Logger ever creates a handler. Nothing outside Log.cpp calls the Logger directly. As a second
// line of defence the log file is opened for appending and each line goes out in one write, so
// two writers of the same file (two processes, or two handlers should they ever exist) never
// interleave within a line.

namespace
{
// g_Lock serialises the handler's creation, every write through it and every change of
// g_Handler. g_Handler is read without the lock (acquire) so that a record above the level
// costs no lock; g_ConfigPath is guarded by g_Lock.
std::mutex g_Lock;
std::atomic<LogHandler*> g_Handler{nullptr};
std::string g_ConfigPath;

LogHandler* HandlerLocked()
{
    LogHandler* handler = g_Handler.load(std::memory_order_relaxed);
    if (handler == nullptr)
    {
        std::fputs("Logger created\n", stdout);
        handler = g_ConfigPath.empty() ? new FileLogHandler() : new FileLogHandler(g_ConfigPath);
        g_Handler.store(handler, std::memory_order_release);
    }
    return handler;
}
}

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
    return g_Handler.exchange(handler, std::memory_order_acq_rel);
}

void Logger::SetConfigPathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_ConfigPath = path;
}
