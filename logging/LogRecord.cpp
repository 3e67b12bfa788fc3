#include "LogRecord.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <utility>

namespace
{
// Stamps the record the way ftime does (seconds and milliseconds; the C library no longer fills
// the time zone fields, so they stay zero). ftime itself is deprecated.
void StampTime(struct timeb& time)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time.time = now.tv_sec;
    time.millitm = static_cast<unsigned short>(now.tv_nsec / 1000000);
    time.timezone = 0;
    time.dstflag = 0;
}

const char* const LevelNames[] = {"Off  ", "Error", "Info ", "Debug", "Trace"};

// getpid is a system call on every record otherwise. The id changes only in the child of a fork,
// where the handler registered below forgets it before the child runs on; 0 is never a pid.
std::atomic<pid_t> g_ProcessId{0};

void ForgetProcessId()
{
    g_ProcessId.store(0, std::memory_order_relaxed);
}

pid_t ProcessId()
{
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetProcessId);
    (void)registered;
    pid_t id = g_ProcessId.load(std::memory_order_relaxed);
    if (id == 0)
    {
        id = getpid();
        g_ProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}
}

LogRecord::LogRecord(_LOG_LEVEL level, std::string& text) : LogRecord(level, std::string(text))
{
}

LogRecord::LogRecord(_LOG_LEVEL level, std::string&& text)
    : m_Level(level), m_Text(std::move(text)), m_Time(), m_ThreadId(pthread_self()), m_ProcessId(ProcessId())
{
    StampTime(m_Time);
}

void LogRecord::GetLogLine(std::string& line)
{
    line.reserve(line.size() + 128);
    GetTimeString(line);
    line += '\t';
    GetPidString(line);
    line += ' ';
    GetTidString(line);
    line += '\t';
    GetLevelString(line);
    line += '\t';
    line += m_Text;
    line += "\r\n";
}

void LogRecord::GetTimeString(std::string& line)
{
    struct tm local;
    char text[64] = "";
    // localtime_r: records are made on many threads at once.
    if (localtime_r(&m_Time.time, &local) != nullptr)
        strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S.", &local);
    line += text;
    snprintf(text, sizeof text, "%03hu", m_Time.millitm);
    line += text;
}

void LogRecord::GetPidString(std::string& line)
{
    char text[32];
    snprintf(text, sizeof text, "P[%08x]", static_cast<unsigned int>(m_ProcessId));
    line += text;
}

void LogRecord::GetTidString(std::string& line)
{
    // pthread_t is an unsigned long: eight digits on the 32-bit target, the whole id on 64-bit.
    char text[32];
    snprintf(text, sizeof text, "T[%08lx]", static_cast<unsigned long>(m_ThreadId));
    line += text;
}

void LogRecord::GetLevelString(std::string& line)
{
    int const index = m_Level;
    if (index >= LOG_OFF && index <= LOG_TRACE)
        line += LevelNames[index];
}
