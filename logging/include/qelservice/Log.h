#ifndef QELSERVICE_LOG_H
#define QELSERVICE_LOG_H

#include <qelservice/Export.h>
#include <wchar.h>

enum _LOG_LEVEL
{
    LOG_OFF = 0,
    LOG_ERROR = 1,
    LOG_INFO = 2,
    LOG_DEBUG = 3,
    LOG_TRACE = 4
};

// printf-style; texts longer than 1023 characters are cut.
QEL_EXPORT void Log(_LOG_LEVEL level, char const* format, ...) __attribute__((format(printf, 2, 3)));
// The text is written as given, unformatted and uncut.
QEL_EXPORT void LogQuick(_LOG_LEVEL level, char const* text);
// Wide printf-style; the result is converted to the locale's multibyte encoding.
QEL_EXPORT void WLog(_LOG_LEVEL level, wchar_t const* format, ...);

#endif
