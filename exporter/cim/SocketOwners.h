#ifndef QELSP_EXPORTER_SOCKETOWNERS_H
#define QELSP_EXPORTER_SOCKETOWNERS_H

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelsp
{
// An IPv6 address (IPv4 as ::ffff:a.b.c.d) and a port: one end of a TCP socket.
struct SocketEnd
{
    std::array<unsigned char, 16> address{};
    std::uint16_t port = 0;

    // nullopt for an address that is neither IPv4 nor IPv6.
    static std::optional<SocketEnd> Of(const sockaddr& address);
    bool IsLoopback() const;
    bool IsWildcard() const;
};

// Who owns the TCP sockets of this machine's network namespace, from the kernel's tables
// (/proc/self/net/tcp and tcp6). SO_PEERCRED does not serve TCP; these tables do, and stay
// readable without privilege and under ProtectProc=invisible or ProcSubset=pid, where other
// users' processes cannot be seen. Sockets no process holds any longer (closed, in TIME_WAIT)
// carry no owner there and are never taken for one.
class SocketOwners
{
public:
    // tables: the files to read, IPv4 first; the default is this process's own.
    explicit SocketOwners(std::vector<std::string> tables = {"/proc/self/net/tcp", "/proc/self/net/tcp6"});

    // The owner of the connected socket whose own end is `local` and whose other end is
    // `remote` (a wildcard remote address: any address on remote's port); nullopt when no
    // socket held by a process has those ends, or two held by different users do.
    std::optional<uid_t> ConnectedOwner(const SocketEnd& local, const SocketEnd& remote) const;
    // The owner of the sockets listening on this port at one of these addresses or at a
    // wildcard address; nullopt when none listens there, or sockets of different users do.
    std::optional<uid_t> ListeningOwner(std::uint16_t port, const std::vector<SocketEnd>& addresses) const;

private:
    struct Entry;
    template <typename Match>
    std::optional<uid_t> OwnerOf(Match match) const;

    const std::vector<std::string> m_Tables;
};
}

#endif
