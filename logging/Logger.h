#ifndef QEL_LOGGER_H
#define QEL_LOGGER_H

#include <string>

class LogHandler;
class LogRecord;

// Owns the process-wide handler: created by the first logging call, never destroyed.
class Logger
{
public:
    // Lock-free once the handler exists.
    static LogHandler* GetInstance();
    // Passes a record to the current handler under the facility's one lock.
    static void Write(LogRecord& record);

    // Test seams, deliberately internal: both are hidden symbols and read no environment, so
    // nothing outside the library can redirect a root process's log with them. The shipped
    // handler always reads the fixed configuration path.
    //
    // Installs a handler the caller keeps owning (null: create the default one on the next call)
    // and returns the previous one, which passes to the caller if the facility had created it.
    static LogHandler* SetHandlerForTesting(LogHandler* handler);
    // The configuration file that the next created handler reads; empty restores the fixed path.
    static void SetConfigPathForTesting(const std::string& path);
};

#endif
