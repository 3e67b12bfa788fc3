#ifndef QEL_TESTS_CLOSEDPORT_H
#define QEL_TESTS_CLOSEDPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// A loopback TCP port the system picks, bound but never listening while the object lives: every
// connection to it is refused, and no other program can bind it meanwhile (no SO_REUSEADDR), so
// tests beside ours cannot turn "nobody there" into an answer. Let go, it is a port found free
// just before, for a program that must bind its port itself.
class ClosedPort
{
public:
    ClosedPort() : m_Socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Socket < 0 || bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            if (m_Socket >= 0)
                close(m_Socket);
            throw std::runtime_error("no loopback port to be had");
        }
        m_Port = ntohs(address.sin_port);
    }
    ~ClosedPort() { close(m_Socket); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    unsigned Port() const { return m_Port; }

private:
    int m_Socket;
    unsigned m_Port = 0;
};

#endif
