#include "LogRecord.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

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
}

LogRecord::LogRecord(_LOG_LEVEL level, std::string& text)
    : m_Level(level), m_Text(text), m_Time(), m_ThreadId(pthread_self()), m_ProcessId(getpid())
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
