#include "QuietLog.h"

#include <qelservice/Log.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qelsp
{
namespace
{
// Points descriptor at /dev/null for its lifetime, then puts it back.
class Silenced
{
public:
    explicit Silenced(int descriptor) : m_Descriptor(descriptor), m_Saved(dup(descriptor))
    {
        if (m_Saved < 0)
            return;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
        {
            dup2(null, m_Descriptor);
            close(null);
        }
    }
    ~Silenced()
    {
        if (m_Saved < 0)
            return;
        dup2(m_Saved, m_Descriptor);
        close(m_Saved);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    int m_Descriptor;
    int m_Saved;
};
}

void StartLogQuietly()
{
    std::fflush(stdout);
    std::fflush(stderr);
    Silenced output(STDOUT_FILENO);
    Silenced errors(STDERR_FILENO);
    // The first call creates the handler whatever its level and text; a null text writes nothing.
    LogQuick(LOG_OFF, nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
}
}
