/*
 * Turns a [HOST]:PORT text into a listening TCP socket, and socket addresses back into text. Parse
 * splits and checks the text, OpenListeningSocket resolves it and tries the results in turn until
 * one binds and listens, and BoundAddress asks the system where a socket ended up. Failures to
 * parse, resolve or listen surface as ListenError; the descriptor returned is the caller's to
 * close.
 */
#include "ListenSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qelsp
{
namespace
{
const int Backlog = 128;

// Puts back the brackets Parse removed, for error messages: host ::1 and port 9741 give
// [::1]:9741.
std::string Describe(const ListenAddress& address)
{
    return (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) + ":" + address.port;
}

bool ValidPort(const std::string& port)
{
    // These checks come first so that std::stoul meets digits alone and cannot overflow; 65536
    // passes them and fails on the range.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoul(port) <= 65535;
}

// A socket bound to one of the resolved addresses and listening, or -1 with errno set.
int Listen(const addrinfo& candidate)
{
    const int fd = socket(candidate.ai_family, candidate.ai_socktype | SOCK_CLOEXEC, candidate.ai_protocol);
    if (fd < 0)
        return -1;
    const int on = 1, off = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Every address: one IPv6 socket takes IPv4 clients too.
    if (candidate.ai_family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (bind(fd, candidate.ai_addr, candidate.ai_addrlen) != 0 || listen(fd, Backlog) != 0)
    {
        // close may overwrite errno, from which the caller reads why bind or listen failed.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
}

ListenAddress ListenAddress::Parse(const std::string& text)
{
    // The last colon starts the port, as an IPv6 host holds colons itself: [::1]:9741 splits into
    // [::1] and 9741. A bare ::1 splits into ":" and "1" and is refused below for the colon left
    // in its host.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        throw ListenError("listen address '" + text + "' has no port: give [HOST]:PORT, e.g. :9741");
    ListenAddress address{text.substr(0, colon), text.substr(colon + 1)};
    if (!ValidPort(address.port))
        throw ListenError("listen address '" + text + "': the port must be a number from 0 to 65535");
    if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    else if (address.host.find(':') != std::string::npos)
        throw ListenError("listen address '" + text + "': write an IPv6 address in brackets, e.g. [::1]:9741");
    return address;
}

int OpenListeningSocket(const ListenAddress& address)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    // A null node with AI_PASSIVE resolves to the wildcard address, here the IPv6 one, whose
    // socket Listen opens to IPv4 as well.
    hints.ai_family = address.host.empty() ? AF_INET6 : AF_UNSPEC;
    addrinfo* found = nullptr;
    int resolved = getaddrinfo(address.host.empty() ? nullptr : address.host.c_str(), address.port.c_str(), &hints, &found);
    if (resolved != 0 && address.host.empty())
    {
        // A host without IPv6: every IPv4 address then.
        hints.ai_family = AF_INET;
        resolved = getaddrinfo(nullptr, address.port.c_str(), &hints, &found);
    }
    if (resolved != 0)
        throw ListenError("cannot resolve listen address " + Describe(address) + ": " + gai_strerror(resolved));

    int error = 0;
    int fd = -1;
    for (const addrinfo* candidate = found; candidate != nullptr && fd < 0; candidate = candidate->ai_next)
    {
        fd = Listen(*candidate);
        // Each failure replaces the one before, so the message below gives the last candidate's
        // reason.
        if (fd < 0)
            error = errno;
    }
    freeaddrinfo(found);
    // The IPv6 wildcard can resolve although the system offers no IPv6 sockets. The retry names a
    // host, so it cannot come back here and recurses once at most.
    if (fd < 0 && address.host.empty() && error == EAFNOSUPPORT)
        return OpenListeningSocket(ListenAddress{"0.0.0.0", address.port});
    if (fd < 0)
        throw ListenError("cannot listen on " + Describe(address) + ": " + std::strerror(error));
    return fd;
}

std::string BoundAddress(int socket)
{
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return "?";
    const std::string host = NumericHost(reinterpret_cast<const sockaddr&>(bound));
    if (bound.ss_family == AF_INET6)
        return "[" + host + "]:" + std::to_string(ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port));
    return host + ":" + std::to_string(ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port));
}

std::string NumericHost(const sockaddr& address)
{
    // Sized for the longer IPv6 form. An IPv4 client of a dual-stack socket has an IPv6 address
    // here and shows as ::ffff:127.0.0.1.
    char host[INET6_ADDRSTRLEN] = "?";
    if (address.sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, host, sizeof host);
    else if (address.sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, host, sizeof host);
    return host;
}
}
