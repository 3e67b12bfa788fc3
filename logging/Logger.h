#ifndef QEL_LOGGER_H
#define QEL_LOGGER_H

#include <qelservice/Log.h>

#include <atomic>
#include <string>

class LogHandler;

// Owns the process-wide handler: created by the first logging call, released only when the
// library is unloaded or the process ends.
class Logger
{
public:
    // Lock-free once the handler exists.
    static LogHandler* GetInstance();
    // The current handler's level, creating the handler on the first call. Once it exists this is
    // one atomic load, so a record above the level is dropped without a call or a lock.
    static _LOG_LEVEL GetLevel()
    {
        // Relaxed: a record that is dropped reads nothing else, and one that is kept reaches the
        // handler only through Write, under the lock.
        const int level = s_Level.load(std::memory_order_relaxed);
        return level != NoHandler ? static_cast<_LOG_LEVEL>(level) : CreateHandler();
    }
    // Makes a record of the text (up to its first NUL) and passes it to the current handler, both
    // under the facility's one lock.
    static void Write(_LOG_LEVEL level, const char* text, std::size_t length);

    // Test seams, deliberately internal: both are hidden symbols and read no environment, so
    // nothing outside the library can redirect a root process's log with them. The shipped
    // handler always reads the fixed configuration path.
    //
    // Installs a handler the caller keeps owning (null: create the default one on the next call)
    // and returns the previous one, to be put back later. Handlers the facility created stay its
    // own until the library is unloaded.
    static LogHandler* SetHandlerForTesting(LogHandler* handler);
    // The configuration file that the next created handler reads; empty restores the fixed path.
    static void SetConfigPathForTesting(const std::string& path);

    // Drops every record of levels 1 to 4 from now on. Caller holds the facility's lock.
    static void CloseLevelLocked();

private:
    static constexpr int NoHandler = -1;
    // The level of the handler in place, or NoHandler before one is created. Written under the
    // facility's lock wherever the handler is created or replaced; read without it.
    static std::atomic<int> s_Level;

    static _LOG_LEVEL CreateHandler();
    // The handler, created first if there is none. Caller holds the facility's lock.
    static LogHandler* HandlerLocked();
    // Puts the handler (or none) in place with its level. Caller holds the facility's lock.
    static void InstallLocked(LogHandler* handler);
};

#endif
