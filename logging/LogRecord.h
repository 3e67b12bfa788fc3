#ifndef QEL_LOGRECORD_H
#define QEL_LOGRECORD_H

#include <qelservice/Log.h>

#include <pthread.h>
#include <sys/timeb.h>
#include <sys/types.h>

#include <string>
#include <utility>

// One message with the moment, process and thread that made it.
class LogRecord
{
public:
    LogRecord(_LOG_LEVEL level, std::string& text);
    // Takes the text over instead of copying it.
    LogRecord(_LOG_LEVEL level, std::string&& text);
    virtual ~LogRecord() = default;

    _LOG_LEVEL GetLevel() const { return m_Level; }
    const std::string& GetText() const { return m_Text; }
    // Hands the text over, leaving the record's empty; for reuse of its storage.
    std::string ReleaseText() { return std::move(m_Text); }

    // Each appends its part of the log line to the given string.
    void GetLogLine(std::string& line);
    void GetTimeString(std::string& line);
    void GetPidString(std::string& line);
    void GetTidString(std::string& line);
    void GetLevelString(std::string& line);

private:
    _LOG_LEVEL m_Level;
    std::string m_Text;
    struct timeb m_Time;
    pthread_t m_ThreadId;
    pid_t m_ProcessId;
};

#endif
