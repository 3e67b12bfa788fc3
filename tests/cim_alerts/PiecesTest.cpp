// The small parts of the alert listener: which peers it takes, and how it logs what it refuses.
#include "PeerFilter.h"
#include "RateLimitedLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <string>
#include <vector>

using qelsp::PeerFilter;
using qelsp::RateLimitedLog;

namespace
{
// The address as a socket gives it: IPv4 in a sockaddr_in, anything with a colon in a sockaddr_in6.
sockaddr_storage Peer(const std::string& address)
{
    // Zeroed, so the port is 0 unless the overload below sets it.
    sockaddr_storage storage{};
    if (address.find(':') == std::string::npos)
    {
        auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
        in4.sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &in4.sin_addr), 1) << address;
    }
    else
    {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr), 1) << address;
    }
    return storage;
}

// A table as the kernel writes /proc/net/tcp: addresses as their 32-bit words in this machine's
// byte order, ports in hexadecimal.
class SocketTable
{
public:
    // The process id keeps test programs running side by side apart, and the counter keeps tables
    // within one program apart.
    SocketTable() : m_Path(testing::TempDir() + "tcp-" + std::to_string(getpid()) + "-" + std::to_string(++s_Count)) {}
    ~SocketTable() { std::remove(m_Path.c_str()); }

    // "127.0.0.1:40000" and so on; remote "0.0.0.0:0" for a listening socket.
    SocketTable& Add(const std::string& local, const std::string& remote, const char* state, unsigned uid,
                     unsigned long inode)
    {
        // The states used here are 0A for listening, 01 for established and 06 for a connection in
        // TIME_WAIT, which the kernel shows with uid 0 and inode 0 whoever owned it.
        m_Lines += "   0: " + End(local) + " " + End(remote) + " " + state +
                   " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + " 0 " + std::to_string(inode) +
                   " 1 0000000000000000 100 0 0 10 0\n";
        // Writes the whole file again on each call. The temporary stream is closed at the end of
        // the statement, so the file is complete when Add returns, and a filter made earlier finds
        // the new rows when it next reads.
        std::ofstream(m_Path) << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                              << m_Lines;
        return *this;
    }
    qelsp::SocketOwners Owners() const { return qelsp::SocketOwners({m_Path}); }

private:
    static std::string End(const std::string& text)
    {
        const size_t colon = text.rfind(':');
        in_addr address{};
        EXPECT_EQ(inet_pton(AF_INET, text.substr(0, colon).c_str(), &address), 1) << text;
        std::uint32_t word = 0;
        std::memcpy(&word, &address, 4);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%08X:%04X", word, static_cast<unsigned>(std::stoul(text.substr(colon + 1))));
        return hex;
    }

    static inline int s_Count = 0;
    const std::string m_Path;
    std::string m_Lines;
};

sockaddr_storage Peer(const std::string& address, unsigned port)
{
    sockaddr_storage storage = Peer(address);
    // Serves IPv6 too, because the port lies at the same offset in sockaddr_in and sockaddr_in6.
    reinterpret_cast<sockaddr_in&>(storage).sin_port = htons(static_cast<std::uint16_t>(port));
    return storage;
}
}

// On this machine: the uid that holds the peer's socket against the object manager's listening
// socket's; elsewhere: the object manager's host's addresses.
TEST(PeerFilterTest, LocalPeersByTheirSocketsOwnerOthersByTheObjectManagersAddress)
{
    SocketTable table;
    table.Add("127.0.0.1:5988", "0.0.0.0:0", "0A", 0, 100)       // the object manager, as root
        .Add("127.0.0.1:40000", "127.0.0.1:15990", "01", 0, 200) // it posts an alert
        .Add("127.0.0.1:40001", "127.0.0.1:15990", "01", 65534, 201) // nobody does
        .Add("127.0.0.1:40002", "127.0.0.1:15990", "06", 0, 0)   // closed: shown as root's
        .Add("127.0.0.1:40003", "127.0.0.1:9741", "01", 0, 202); // root, to another listener
    // The listener's own end of the connection. A row counts as the peer's socket only if its
    // remote end is this address and port, which is why port 40003, connected to 9741, is refused
    // although root holds it.
    const sockaddr_storage listener = Peer("127.0.0.1", 15990);
    // For an object manager on this machine the table decides; for one elsewhere the address alone
    // does, so port 40009 is taken without a row in the table. An IPv4 address mapped into IPv6
    // must count as the plain one, and a URL that cannot be parsed matches no peer.
    const struct
    {
        const char* url;
        const char* peer;
        unsigned port;
        const char* refusal; // empty: taken
    } cases[] = {
        {"http://localhost:5988", "127.0.0.1", 40000, ""},
        {"http://localhost:5988", "127.0.0.1", 40001, "a process of uid 65534 on this machine, not the object manager's (uid 0)"},
        {"http://localhost:5988", "127.0.0.1", 40002, "a loopback peer whose socket no one process holds"},
        {"http://localhost:5988", "127.0.0.1", 40003, "a loopback peer whose socket no one process holds"},
        {"http://localhost:5988", "192.0.2.7", 40000, "not the object manager's address"},
        {"http://192.0.2.7:5988/cimom", "192.0.2.7", 40009, ""},
        {"http://192.0.2.7:5988/cimom", "::ffff:192.0.2.7", 40009, ""},
        {"http://192.0.2.7:5988/cimom", "192.0.2.8", 40009, "not the object manager's address"},
        {"https://[2001:db8::5]:5989", "2001:db8::5", 0, ""},
        {"https://[2001:db8::5]:5989", "2001:db8::6", 0, "not the object manager's address"},
        {"not a URL", "192.0.2.7", 40000, "not the object manager's address"},
    };
    for (const auto& each : cases)
    {
        qelsp::PeerFilter filter(each.url, table.Owners());
        // Has to come before Refusal for the localhost cases: until the object manager's user is
        // known, every local process is refused.
        filter.LearnObjectManager();
        const sockaddr_storage peer = Peer(each.peer, each.port);
        const std::optional<std::string> refusal =
            filter.Refusal(reinterpret_cast<const sockaddr&>(peer), reinterpret_cast<const sockaddr&>(listener));
        EXPECT_EQ(refusal.value_or(""), each.refusal) << each.url << " from " << each.peer << ":" << each.port;
    }
    // A peer that is neither IPv4 nor IPv6 is refused even though this filter has learnt nothing.
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    EXPECT_EQ(PeerFilter("http://localhost").Refusal(unix, reinterpret_cast<const sockaddr&>(listener)), "not an IP peer");
}

// Follows one filter while the table grows under it: no listener, then one, then two of different
// users. The table is read again each time, so no new filter is needed to notice a change.
TEST(PeerFilterTest, TheObjectManagersUserIsWhoeverAloneListensOnItsPort)
{
    const sockaddr_storage listener = Peer("127.0.0.1", 15990);
    const sockaddr_storage alert = Peer("127.0.0.1", 40000);
    const auto refusal = [&](const qelsp::PeerFilter& filter) {
        return filter.Refusal(reinterpret_cast<const sockaddr&>(alert), reinterpret_cast<const sockaddr&>(listener))
            .value_or("");
    };
    SocketTable table;
    // Only the peer's own socket so far. Its uid 0 is no help while nothing listens on port 5988
    // to compare it with.
    table.Add("127.0.0.1:40000", "127.0.0.1:15990", "01", 0, 200);
    PeerFilter filter("http://localhost:5988", table.Owners());
    EXPECT_EQ(filter.LearnObjectManager(), std::nullopt);
    EXPECT_EQ(refusal(filter), "a process of uid 0 on this machine, and the object manager's user is not known yet");

    table.Add("0.0.0.0:5988", "0.0.0.0:0", "0A", 0, 100); // every address
    EXPECT_EQ(filter.LearnObjectManager(), 0u);
    EXPECT_EQ(refusal(filter), "");

    // Another user listening on the port as well: no one can say which one posts.
    table.Add("127.0.0.1:5988", "0.0.0.0:0", "0A", 1000, 101);
    // No result when the listeners disagree, yet the uid learnt before is not cleared, so alerts
    // go on being taken. A filter that starts in this state has no earlier uid and refuses them.
    EXPECT_EQ(filter.LearnObjectManager(), std::nullopt);
    EXPECT_EQ(refusal(filter), "") << "the user found last is kept";
    PeerFilter fresh("http://localhost:5988", table.Owners());
    EXPECT_EQ(fresh.LearnObjectManager(), std::nullopt);
    EXPECT_NE(refusal(fresh), "");

    // Another port, or the default one of the scheme.
    EXPECT_EQ(PeerFilter("http://localhost:5989", table.Owners()).LearnObjectManager(), std::nullopt);
    // Without a port the scheme decides: 5988 for http, 5989 for https. The colons in "user:pw@"
    // and inside the brackets of an IPv6 address must not be taken for the start of a port. A port
    // above 65535 gives 0, as does text that is no URL.
    EXPECT_EQ(PeerFilter::PortOf("http://localhost"), 5988);
    EXPECT_EQ(PeerFilter::PortOf("https://user:pw@[::1]/cimom"), 5989);
    EXPECT_EQ(PeerFilter::PortOf("https://[::1]:15989/"), 15989);
    EXPECT_EQ(PeerFilter::PortOf("http://localhost:99999"), 0);
    EXPECT_EQ(PeerFilter::PortOf("not a URL"), 0);
}

TEST(PeerFilterTest, HostOfAUrl)
{
    // Brackets and user names are not part of the host. An unclosed bracket, a missing scheme and
    // a missing host each give an empty string, not a partial name.
    const struct
    {
        const char* url;
        const char* host;
    } cases[] = {
        {"http://localhost:5988", "localhost"},     {"https://om.example:5989/cimom?x", "om.example"},
        {"http://om.example", "om.example"},        {"http://[::1]:5988/", "::1"},
        {"http://user@om.example:5988", "om.example"}, {"http://[::1", ""},
        {"om.example:5988", ""},                    {"http://", ""},
    };
    for (const auto& each : cases)
        EXPECT_EQ(PeerFilter::HostOf(each.url), each.host) << each.url;
}

TEST(RateLimitedLogTest, FirstEventThenOneLinePerIntervalWithTheCountBetween)
{
    std::vector<std::string> lines;
    RateLimitedLog log("listener: refused", [&](const std::string& line) { lines.push_back(line); },
                       std::chrono::seconds(60));
    // Times are passed in, so the test covers 1000 seconds without waiting.
    const RateLimitedLog::Clock::time_point start{};
    const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
    log.Event("first", at(1000));
    log.Event("second", at(1001));
    log.Event("third", at(1059));
    // Exactly 60 seconds after the line at 1000, which is enough for a new one. It reports the
    // events at 1001 and 1059 as 2 more, and itself as the fourth in all.
    log.Event("fourth", at(1060));
    log.Event("fifth", at(1061));
    // The interval runs from the last line written, at 1060, so the event at 1061 was held back
    // and is the 1 more reported here.
    log.Event("sixth", at(2000));
    EXPECT_EQ(log.Count(), 6u);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "listener: refused: first",
                         "listener: refused: fourth (and 2 more since the last such line; 4 in all)",
                         "listener: refused: sixth (and 1 more since the last such line; 6 in all)",
                     }));
}

TEST(RateLimitedLogTest, PeerTextCannotBreakOrFloodALine)
{
    std::vector<std::string> lines;
    RateLimitedLog log("refused", [&](const std::string& line) { lines.push_back(line); });
    // Newline, carriage return, escape and DEL each become one question mark, so the text stays on
    // one line and cannot steer a terminal. The final byte starts a two-byte UTF-8 character that
    // never ends.
    log.Event("a\nforged line\r\x1b[31m\x7f \xC3");
    // Dated an hour ahead so that the interval has passed; otherwise this event would only be
    // counted and no second line written. Of its 10000 characters 300 are kept, followed by dots.
    log.Event(std::string(10000, 'x'), RateLimitedLog::Clock::now() + std::chrono::hours(1));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "refused: a?forged line??[31m? \xEF\xBF\xBD"); // U+FFFD for the cut-off byte
    EXPECT_EQ(lines[1], "refused: " + std::string(300, 'x') + "...");
}

