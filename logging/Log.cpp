#include <qelservice/Log.h>

#include "Logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

// The three functions reach the handler only through the Logger (see Logger.cpp). A record
// above the handler's level is dropped before any formatting, allocation, lock or call.

namespace
{
const size_t BufferLength = 1024;

// The level is taken first: the first call creates the handler, whatever its text.
bool IsWanted(_LOG_LEVEL level, const void* text)
{
    return level <= Logger::GetLevel() && text != nullptr;
}
}

void Log(_LOG_LEVEL level, char const* format, ...)
{
    if (!IsWanted(level, format))
        return;
    char buffer[BufferLength];
    va_list arguments;
    va_start(arguments, format);
    int const length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // A failed conversion leaves the buffer undefined.
    if (length < 0)
        return;
    // What fitted, up to a NUL the format may have put in: like any C string, the text ends there.
    Logger::Write(level, buffer, std::strlen(buffer));
}

void LogQuick(_LOG_LEVEL level, char const* text)
{
    if (!IsWanted(level, text))
        return;
    Logger::Write(level, text, std::strlen(text));
}

void WLog(_LOG_LEVEL level, wchar_t const* format, ...)
{
    if (!IsWanted(level, format))
        return;
    wchar_t wide[BufferLength] = L"";
    va_list arguments;
    va_start(arguments, format);
    // Fails on a result that does not fit; what fitted is kept, cut at the buffer's end.
    std::vswprintf(wide, BufferLength, format, arguments);
    va_end(arguments);
    wide[BufferLength - 1] = L'\0';

    char text[BufferLength];
    const wchar_t* source = wide;
    std::mbstate_t state{};
    size_t const length = std::wcsrtombs(text, &source, BufferLength - 1, &state);
    if (length == static_cast<size_t>(-1))
        return;
    text[length] = '\0';
    Logger::Write(level, text, length);
}
