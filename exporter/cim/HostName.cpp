#include "HostName.h"

#include <unistd.h>

namespace qelsp
{
std::string HostName()
{
    // One byte kept for the terminating NUL, which gethostname may leave out when it truncates.
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}
}
