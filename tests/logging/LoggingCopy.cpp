// One of two shared libraries that each carry a whole copy of the logging facility, as the two
// product libraries do.
#include <qelservice/Export.h>
#include <qelservice/Log.h>

#include "Logger.h"

#define QEL_JOIN(a, b) a##b
#define QEL_NAME(copy, name) QEL_JOIN(copy, name)

// Points this copy's Logger at the test's configuration, then logs through the exported name.
extern "C" QEL_EXPORT void QEL_NAME(QEL_COPY, _Log)(const char* configPath, const char* text)
{
    Logger::SetConfigPathForTesting(configPath);
    Log(LOG_ERROR, "%s", text);
}
