#ifndef QELSP_EXPORTER_PEERFILTER_H
#define QELSP_EXPORTER_PEERFILTER_H

#include <sys/socket.h>

#include <array>
#include <string>
#include <vector>

namespace qelsp
{
// The peers whose export requests the listener takes: any loopback address, and the addresses of
// the object manager's host, resolved once when made. IPv4 peers on an IPv6 socket (::ffff:a.b.c.d)
// count as the IPv4 address they are.
class PeerFilter
{
public:
    // objectManagerUrl: "http[s]://HOST[:PORT][/PATH]"; a host that does not resolve adds nothing.
    explicit PeerFilter(const std::string& objectManagerUrl);

    bool Allows(const sockaddr& peer) const;

    // The host of a URL, brackets of an IPv6 address removed; empty when it has none.
    static std::string HostOf(const std::string& url);

private:
    using Address = std::array<unsigned char, 16>; // IPv6, IPv4 mapped

    std::vector<Address> m_Hosts;
};
}

#endif
