/*
 * Reads a version string from a file and maps its first two characters to a model name through a
 * fixed table. Failure is an empty string in both steps, so an unreadable file ends as an empty
 * model.
 */
#include "TerminalIdentity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qelsp
{
namespace
{
// DMI strings are at most 255 bytes; anything longer is not a version.
const size_t LongestVersion = 256;

struct Family
{
    const char* prefix;
    const char* model;
};

const Family Families[] = {
    {"84", "Tessaly Entry"},
    {"85", "Tessaly Value/Performance"},
    {"86", "Tessaly Q7"},
    {"8D", "Brodin"},
    {"X9", "Morvath Premium"},
};
}

std::string ReadBiosVersion(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    char buffer[LongestVersion];
    size_t length = 0;
    // A read may return less than asked, so this repeats until end of file, an error or a full
    // buffer.
    while (length < sizeof buffer)
    {
        const ssize_t got = read(fd, buffer + length, sizeof buffer - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
    }
    close(fd);
    std::string version(buffer, length);
    version = version.substr(0, version.find('\n'));
    while (!version.empty() && (version.back() == ' ' || version.back() == '\t' || version.back() == '\r'))
        version.pop_back();
    return version;
}

std::string ModelOfBiosVersion(const std::string& biosVersion)
{
    // compare clamps to the string's length, so "" or "8" matches no prefix and does not throw.
    for (const Family& family : Families)
        if (biosVersion.compare(0, 2, family.prefix) == 0)
            return family.model;
    return "";
}
}
