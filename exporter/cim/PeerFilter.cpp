/*
 * Turns the object manager's URL into a port and a list of addresses, then judges peers by them.
 * LearnObjectManager looks up who listens on that port and stores the user; Refusal compares a
 * local peer's user with it, and any other peer's address with the list. Until a user has been
 * learnt, a peer with a known local owner is refused.
 */
#include "PeerFilter.h"

#include <netdb.h>

#include <algorithm>
#include <cstdlib>

namespace qelsp
{
namespace
{
std::string Authority(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    std::string authority = url.substr(scheme + 3, url.find_first_of("/?#", scheme + 3) - (scheme + 3));
    authority.erase(0, authority.rfind('@') + 1);
    return authority;
}
}

PeerFilter::PeerFilter(const std::string& objectManagerUrl, SocketOwners owners)
    : m_Owners(std::move(owners)), m_Port(PortOf(objectManagerUrl))
{
    const std::string host = HostOf(objectManagerUrl);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // On failure m_Hosts stays empty, so no peer can pass by its address.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return;
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next)
        if (const std::optional<SocketEnd> address = SocketEnd::Of(*each->ai_addr))
            m_Hosts.push_back(*address);
    freeaddrinfo(found);
}

std::optional<std::string> PeerFilter::Refusal(const sockaddr& peer, const sockaddr& listener) const
{
    const std::optional<SocketEnd> from = SocketEnd::Of(peer);
    const std::optional<SocketEnd> to = SocketEnd::Of(listener);
    if (!from || !to)
        return "not an IP peer";
    // The peer's end goes first because the socket looked up is the connecting process's own: its
    // local end is the peer's address, its remote end the listener's.
    if (const std::optional<uid_t> owner = m_Owners.ConnectedOwner(*from, *to))
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_ObjectManagerUser)
            return "a process of uid " + std::to_string(*owner) + " on this machine, and the object manager's user is not known yet";
        if (*owner != *m_ObjectManagerUser)
            return "a process of uid " + std::to_string(*owner) + " on this machine, not the object manager's (uid " +
                   std::to_string(*m_ObjectManagerUser) + ")";
        return std::nullopt;
    }
    // A loopback address says only that the peer is on this machine, so it must not pass by
    // matching an object manager host that resolves to loopback.
    if (from->IsLoopback())
        return "a loopback peer whose socket no one process holds";
    // Only addresses are compared; a client's port differs from the one in the URL.
    const bool host = std::any_of(m_Hosts.begin(), m_Hosts.end(),
                                  [&](const SocketEnd& address) { return address.address == from->address; });
    if (!host)
        return "not the object manager's address";
    return std::nullopt;
}

std::optional<uid_t> PeerFilter::LearnObjectManager()
{
    // The tables are read before the lock is taken, so Refusal does not wait for that.
    std::optional<uid_t> owner = m_Owners.ListeningOwner(m_Port, m_Hosts);
    std::lock_guard<std::mutex> lock(m_Lock);
    if (owner)
        m_ObjectManagerUser = owner;
    return owner;
}

std::string PeerFilter::HostOf(const std::string& url)
{
    const std::string authority = Authority(url);
    if (!authority.empty() && authority.front() == '[')
    {
        const size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

std::uint16_t PeerFilter::PortOf(const std::string& url)
{
    const std::string authority = Authority(url);
    // The search for the port starts after the bracket: in "[::1]:5989" the colons of the address
    // are passed over.
    const size_t close = authority.find(']');
    const size_t colon = authority.find(':', close == std::string::npos ? 0 : close);
    if (colon == std::string::npos)
        return url.compare(0, 8, "https://") == 0 ? 5989 : url.compare(0, 7, "http://") == 0 ? 5988 : 0;
    const std::string digits = authority.substr(colon + 1);
    // Five digits at most keep strtoul far from overflow; 65536 to 99999 are turned away below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long port = std::strtoul(digits.c_str(), nullptr, 10);
    return port > 65535 ? 0 : static_cast<std::uint16_t>(port);
}
}
