#ifndef QELSP_EXPORTER_LISTENSOCKET_H
#define QELSP_EXPORTER_LISTENSOCKET_H

#include <sys/socket.h>

#include <stdexcept>
#include <string>

namespace qelsp
{
// An address the exporter cannot listen on, or a malformed one; what() says which and why.
class ListenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ListenAddress
{
    std::string host;  // empty: every address; brackets of an IPv6 address removed
    std::string port;

    // "[HOST]:PORT": ":9741", "127.0.0.1:9741", "[::1]:9741", "localhost:0". Throws ListenError.
    static ListenAddress Parse(const std::string& text);
};

// A listening TCP socket on the address (both IPv6 and IPv4 for every address, where the host
// has IPv6). Throws ListenError naming the address and the system's reason.
int OpenListeningSocket(const ListenAddress& address);

// "127.0.0.1:9741", "[::]:9741": where the socket listens, port 0 resolved.
std::string BoundAddress(int socket);

// "127.0.0.1", "::1": the host of an IPv4 or IPv6 socket address, numeric; "?" for another kind.
std::string NumericHost(const sockaddr& address);
}

#endif
