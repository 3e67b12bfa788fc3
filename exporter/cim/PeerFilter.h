#ifndef QELSP_EXPORTER_PEERFILTER_H
#define QELSP_EXPORTER_PEERFILTER_H

#include "SocketOwners.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qelsp
{
// The peers whose export requests the listener takes, decided when they connect. A peer on this
// machine (its socket is in the kernel's tables) must belong to the object manager's user: the
// owner of the socket listening on the object manager's port, learnt whenever the subscription's
// requests are about to go there. Any other peer must have an address of the object manager's
// host, resolved once when made. IPv4 peers on an IPv6 socket count as the IPv4 address they are.
class PeerFilter
{
public:
    // objectManagerUrl: "http[s]://HOST[:PORT][/PATH]"; a host that does not resolve adds nothing.
    explicit PeerFilter(const std::string& objectManagerUrl, SocketOwners owners = SocketOwners());

    // Why the peer may not post to the listener bound at `listener`; nullopt when it may.
    std::optional<std::string> Refusal(const sockaddr& peer, const sockaddr& listener) const;
    // Finds the user of the process listening on the object manager's port, and takes export
    // requests of local peers from that user from now on; returns it, or nullopt (the last one
    // found is kept) when no process of one user alone listens there.
    std::optional<uid_t> LearnObjectManager();

    // The host of a URL, brackets of an IPv6 address removed; empty when it has none.
    static std::string HostOf(const std::string& url);
    // The port of a URL: the one it names, else 5988 for http and 5989 for https; 0 when none.
    static std::uint16_t PortOf(const std::string& url);

private:
    const SocketOwners m_Owners;
    std::vector<SocketEnd> m_Hosts;
    std::uint16_t m_Port = 0;

    mutable std::mutex m_Lock; // guards m_ObjectManagerUser: learnt by one thread, read by another
    std::optional<uid_t> m_ObjectManagerUser;
};
}

#endif
