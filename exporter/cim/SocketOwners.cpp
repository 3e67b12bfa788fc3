/*
 * Reads the kernel's TCP tables line by line and reduces the matching sockets to one owning user.
 * Addresses from the tables and from sockaddr are both brought to the same 16-byte form, so IPv4
 * and IPv6 ends compare as plain arrays. ConnectedOwner and ListeningOwner supply only the
 * condition; OwnerOf does the reading, skips unusable lines and settles disagreement. The tables
 * are read afresh on each call, and one that cannot be opened counts as empty.
 */
#include "SocketOwners.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

namespace qelsp
{
namespace
{
const char ListenState[] = "0A";

// "0100007F" or four such words: as the kernel prints the address's 32-bit words in this
// machine's byte order; read back the same way they are its bytes again.
bool ParseAddress(const std::string& hex, std::array<unsigned char, 16>& address)
{
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    address = {};
    const size_t words = hex.size() / 8;
    // An IPv4 address fills the last four bytes, after the FF FF that marks it as mapped. On a
    // little-endian machine "0100007F" is copied as 7F 00 00 01, which is 127.0.0.1.
    const size_t at = words == 1 ? 12 : 0;
    if (words == 1)
        address[10] = address[11] = 0xFF;
    for (size_t i = 0; i < words; ++i)
    {
        const std::uint32_t word = static_cast<std::uint32_t>(std::stoul(hex.substr(i * 8, 8), nullptr, 16));
        std::memcpy(address.data() + at + i * 4, &word, 4);
    }
    return true;
}

// Reads "ADDRESS:PORT" in hexadecimal. Unlike the address, the port is printed as a plain number,
// so it needs no byte swap: "1765" is 5989. Exactly four digits keep it within 16 bits. On false,
// end may be partly filled and must not be used.
bool ParseEnd(const std::string& text, SocketEnd& end)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.size() - colon - 1 != 4 || !ParseAddress(text.substr(0, colon), end.address))
        return false;
    const std::string port = text.substr(colon + 1);
    if (port.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    end.port = static_cast<std::uint16_t>(std::stoul(port, nullptr, 16));
    return true;
}

bool SameAddress(const SocketEnd& a, const SocketEnd& b)
{
    return a.address == b.address;
}
}

// The reference must refer to storage as large as its family needs, such as a sockaddr_storage,
// because the casts read past a bare sockaddr for IPv6. Ports are turned to host order here to
// match those parsed from the tables.
std::optional<SocketEnd> SocketEnd::Of(const sockaddr& address)
{
    SocketEnd end;
    if (address.sa_family == AF_INET6)
    {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(end.address.data(), &in6.sin6_addr, 16);
        end.port = ntohs(in6.sin6_port);
        return end;
    }
    if (address.sa_family == AF_INET)
    {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
        end.address[10] = end.address[11] = 0xFF;
        std::memcpy(end.address.data() + 12, &in4.sin_addr, 4);
        end.port = ntohs(in4.sin_port);
        return end;
    }
    return std::nullopt;
}

bool SocketEnd::IsLoopback() const
{
    static const std::array<unsigned char, 16> ipv6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const bool mappedIpv4 = std::all_of(address.begin(), address.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                            address[10] == 0xFF && address[11] == 0xFF;
    return address == ipv6Loopback || (mappedIpv4 && address[12] == 127);
}

bool SocketEnd::IsWildcard() const
{
    static const std::array<unsigned char, 16> ipv6Any{};
    static const std::array<unsigned char, 16> ipv4Any{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    return address == ipv6Any || address == ipv4Any;
}

// One line of a table: "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
struct SocketOwners::Entry
{
    SocketEnd local;
    SocketEnd remote;
    std::string state;
    uid_t uid = 0;
    unsigned long long inode = 0;

    static std::optional<Entry> Parse(const std::string& line)
    {
        // Split by hand: a busy machine has thousands of lines, and each connecting peer has
        // them read.
        std::string_view fields[10];
        size_t count = 0;
        for (size_t at = line.find_first_not_of(' '); at != std::string::npos && count < 10;
             at = line.find_first_not_of(' ', at))
        {
            // At the last field find gives npos, and min turns that into the line's end.
            const size_t end = std::min(line.find(' ', at), line.size());
            fields[count++] = std::string_view(line).substr(at, end - at);
            at = end;
        }
        Entry entry;
        // A socket without a holder is dropped here, before the costlier parsing of its addresses.
        if (count < 10 || fields[9] == "0" || !ParseEnd(std::string(fields[1]), entry.local) ||
            !ParseEnd(std::string(fields[2]), entry.remote))
            return std::nullopt;
        const std::string uid(fields[7]), inode(fields[9]);
        // Digits alone, and few enough of them, mean that stoull below cannot throw.
        if (uid.find_first_not_of("0123456789") != std::string::npos ||
            inode.find_first_not_of("0123456789") != std::string::npos || uid.size() > 10)
            return std::nullopt;
        const unsigned long long owner = std::stoull(uid);
        if (owner > static_cast<uid_t>(-1))
            return std::nullopt;
        entry.state = std::string(fields[3]);
        entry.uid = static_cast<uid_t>(owner);
        // Only zero or not zero matters for the inode, so one too long to convert becomes 1.
        // Nineteen digits still fit in 64 bits.
        entry.inode = inode.size() > 19 ? 1 : std::stoull(inode);
        return entry;
    }
};

SocketOwners::SocketOwners(std::vector<std::string> tables) : m_Tables(std::move(tables))
{
}

// Matches may be several as long as they agree: owners 0 and 0 give 0, while 0 and 1000 give
// nullopt. Once set, ambiguous stays set, so the order of the lines does not matter.
template <typename Match>
std::optional<uid_t> SocketOwners::OwnerOf(Match match) const
{
    std::optional<uid_t> owner;
    bool ambiguous = false;
    for (const std::string& table : m_Tables)
    {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line))
        {
            const std::optional<Entry> entry = Entry::Parse(line);
            // Inode 0: no process holds the socket any more, and the table shows it as root's.
            if (!entry || entry->inode == 0 || !match(*entry))
                continue;
            ambiguous = ambiguous || (owner && *owner != entry->uid);
            owner = entry->uid;
        }
    }
    return ambiguous ? std::nullopt : owner;
}

std::optional<uid_t> SocketOwners::ConnectedOwner(const SocketEnd& local, const SocketEnd& remote) const
{
    return OwnerOf([&](const Entry& entry) {
        // The listening socket is left out, as it is not an end of a connection. The remote port
        // must match even when the remote address is a wildcard.
        return entry.state != ListenState && SameAddress(entry.local, local) && entry.local.port == local.port &&
               entry.remote.port == remote.port && (remote.IsWildcard() || SameAddress(entry.remote, remote));
    });
}

std::optional<uid_t> SocketOwners::ListeningOwner(std::uint16_t port, const std::vector<SocketEnd>& addresses) const
{
    return OwnerOf([&](const Entry& entry) {
        return entry.state == ListenState && entry.local.port == port &&
               (entry.local.IsWildcard() ||
                std::any_of(addresses.begin(), addresses.end(),
                            [&](const SocketEnd& address) { return SameAddress(entry.local, address); }));
    });
}
}
