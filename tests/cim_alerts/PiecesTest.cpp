// The small parts of the alert listener: which peers it takes, and how it logs what it refuses.
#include "PeerFilter.h"
#include "RateLimitedLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

using qelsp::PeerFilter;
using qelsp::RateLimitedLog;

namespace
{
// The address as a socket gives it: IPv4 in a sockaddr_in, anything with a colon in a sockaddr_in6.
sockaddr_storage Peer(const std::string& address)
{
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
}

TEST(PeerFilterTest, LoopbackAndTheObjectManagersHostOnly)
{
    const struct
    {
        const char* url;
        const char* peer;
        bool allowed;
    } cases[] = {
        {"http://localhost:5988", "127.0.0.1", true},
        {"http://localhost:5988", "127.8.9.10", true},
        {"http://localhost:5988", "::1", true},
        {"http://localhost:5988", "::ffff:127.0.0.1", true}, // IPv4 on an IPv6 socket
        {"http://localhost:5988", "192.0.2.7", false},
        {"http://localhost:5988", "::", false},
        {"http://localhost:5988", "::2", false},
        {"http://192.0.2.7:5988/cimom", "192.0.2.7", true},
        {"http://192.0.2.7:5988/cimom", "::ffff:192.0.2.7", true},
        {"http://192.0.2.7:5988/cimom", "192.0.2.8", false},
        {"https://[2001:db8::5]:5989", "2001:db8::5", true},
        {"https://[2001:db8::5]:5989", "2001:db8::6", false},
        {"not a URL", "192.0.2.7", false},
        {"not a URL", "127.0.0.1", true},
    };
    for (const auto& each : cases)
    {
        const sockaddr_storage peer = Peer(each.peer);
        EXPECT_EQ(PeerFilter(each.url).Allows(reinterpret_cast<const sockaddr&>(peer)), each.allowed)
            << each.url << " from " << each.peer;
    }
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    EXPECT_FALSE(PeerFilter("http://localhost").Allows(unix));
}

TEST(PeerFilterTest, HostOfAUrl)
{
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
    const RateLimitedLog::Clock::time_point start{};
    const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
    log.Event("first", at(1000));
    log.Event("second", at(1001));
    log.Event("third", at(1059));
    log.Event("fourth", at(1060));
    log.Event("fifth", at(1061));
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
    log.Event("a\nforged line\r\x1b[31m\x7f \xC3");
    log.Event(std::string(10000, 'x'), RateLimitedLog::Clock::now() + std::chrono::hours(1));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "refused: a?forged line??[31m? \xEF\xBF\xBD"); // U+FFFD for the cut-off byte
    EXPECT_EQ(lines[1], "refused: " + std::string(300, 'x') + "...");
}
