#include "SystemdNotice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qelsp
{
namespace
{
// The socket address NOTIFY_SOCKET names, or false (with the reason in why) for a name that is
// neither an absolute path nor an abstract name, or too long for an AF_UNIX address.
bool NotifyAddress(const char* name, sockaddr_un& address, socklen_t& length, const char*& why)
{
    const size_t size = std::strlen(name);
    if (name[0] != '/' && name[0] != '@')
    {
        why = "NOTIFY_SOCKET is neither an absolute path nor an abstract socket name";
        return false;
    }
    if (size >= sizeof address.sun_path)
    {
        why = "NOTIFY_SOCKET is too long for a socket address";
        return false;
    }
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name, size);
    // An abstract name starts with a NUL byte and is exactly as long as its text; a path is
    // terminated by the zeroed rest of sun_path.
    if (name[0] == '@')
        address.sun_path[0] = '\0';
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size + (name[0] == '/' ? 1 : 0));
    return true;
}
}

std::string NotifySystemd(const char* state)
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || *name == '\0')
        return "";
    const auto failure = [state](const char* why) { return std::string("cannot tell systemd ") + state + ": " + why; };
    sockaddr_un address;
    socklen_t length = 0;
    const char* why = nullptr;
    if (!NotifyAddress(name, address, length, why))
        return failure(why);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure(std::strerror(errno));
    const ssize_t sent = sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length);
    const int reason = errno;
    close(fd);
    return sent < 0 ? failure(std::strerror(reason)) : "";
}
}
