#ifndef QEL_LOGHANDLER_H
#define QEL_LOGHANDLER_H

#include <qelservice/Log.h>

class LogRecord;

// Receives every record at or below its level. The Logger reads GetLevel() once, when the handler
// is put in place, and filters by that copy, so a handler must fix its level when it is
// constructed.
class LogHandler
{
public:
    virtual ~LogHandler() = default;
    virtual void Log(LogRecord& record) = 0;
    virtual _LOG_LEVEL GetLevel() = 0;
};

#endif
