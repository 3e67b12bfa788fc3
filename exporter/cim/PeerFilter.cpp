#include "PeerFilter.h"

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace qelsp
{
namespace
{
using Address = std::array<unsigned char, 16>;

std::optional<Address> Normalised(const sockaddr& address)
{
    Address normalised{};
    if (address.sa_family == AF_INET6)
    {
        std::memcpy(normalised.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
        return normalised;
    }
    if (address.sa_family == AF_INET)
    {
        normalised[10] = normalised[11] = 0xFF;
        std::memcpy(normalised.data() + 12, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
        return normalised;
    }
    return std::nullopt;
}

bool IsLoopback(const Address& address)
{
    static const Address ipv6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const bool mappedIpv4 = std::all_of(address.begin(), address.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                            address[10] == 0xFF && address[11] == 0xFF;
    return address == ipv6Loopback || (mappedIpv4 && address[12] == 127);
}
}

PeerFilter::PeerFilter(const std::string& objectManagerUrl)
{
    const std::string host = HostOf(objectManagerUrl);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return;
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next)
        if (const std::optional<Address> address = Normalised(*each->ai_addr))
            m_Hosts.push_back(*address);
    freeaddrinfo(found);
}

bool PeerFilter::Allows(const sockaddr& peer) const
{
    const std::optional<Address> address = Normalised(peer);
    return address && (IsLoopback(*address) || std::find(m_Hosts.begin(), m_Hosts.end(), *address) != m_Hosts.end());
}

std::string PeerFilter::HostOf(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    std::string authority = url.substr(scheme + 3, url.find_first_of("/?#", scheme + 3) - (scheme + 3));
    authority.erase(0, authority.rfind('@') + 1);
    if (!authority.empty() && authority.front() == '[')
    {
        const size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}
}
