#include "LogRecord.h"

#include <algorithm>
#include <atomic>
#include <cstring>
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
const size_t LevelNameLength = 5;

// Appends prefix, then the value in lower-case digits of the base (10 or 16) zero-padded to at
// least minimum digits (at most 8), as "%0*u" and "%0*lx" print it, then the suffix (at most one
// character), in one append: each append of a std::string is a call into the C++ library. The
// base is a constant of the code, so that the divisions become shifts and multiplications.
template <unsigned int base>
void AppendNumber(std::string& line, const char* prefix, size_t prefixLength, unsigned long value, int minimum,
                  const char* suffix)
{
    const size_t PrefixRoom = 64;
    char text[PrefixRoom + 3 * sizeof value + 1];
    size_t const suffixLength = std::strlen(suffix);
    char* const end = text + sizeof text - suffixLength;
    std::memcpy(end, suffix, suffixLength);
    char* first = end;
    do
    {
        *--first = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    while (end - first < minimum)
        *--first = '0';
    prefixLength = std::min(prefixLength, PrefixRoom);
    first -= prefixLength;
    std::memcpy(first, prefix, prefixLength);
    line.append(first, text + sizeof text);
}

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
    // Most lines fall in the same second as the line before them on their thread, and a second's
    // local time is fixed (localtime_r reads the time zone once; a process that makes the C
    // library read a new one gets it from its next second on), so each thread keeps the text of
    // its last second. Trivially destructible: the library can still be unloaded while threads
    // that logged live on.
    struct SecondText
    {
        time_t second;
        bool valid;
        size_t length;
        char text[64];
    };
    static thread_local SecondText last = {0, false, 0, ""};
    if (!last.valid || last.second != m_Time.time)
    {
        struct tm local;
        last.length = 0;
        // localtime_r: records are made on many threads at once.
        if (localtime_r(&m_Time.time, &local) != nullptr)
            last.length = strftime(last.text, sizeof last.text, "%d/%m/%Y %H:%M:%S.", &local);
        last.second = m_Time.time;
        last.valid = true;
    }
    AppendNumber<10>(line, last.text, last.length, m_Time.millitm, 3, "");
}

void LogRecord::GetPidString(std::string& line)
{
    AppendNumber<16>(line, "P[", 2, static_cast<unsigned int>(m_ProcessId), 8, "]");
}

void LogRecord::GetTidString(std::string& line)
{
    // pthread_t is an unsigned long: eight digits on the 32-bit target, the whole id on 64-bit.
    AppendNumber<16>(line, "T[", 2, static_cast<unsigned long>(m_ThreadId), 8, "]");
}

void LogRecord::GetLevelString(std::string& line)
{
    int const index = m_Level;
    if (index >= LOG_OFF && index <= LOG_TRACE)
        line.append(LevelNames[index], LevelNameLength);
}
