// Hostile clients against qelsp-exporter as it ships, on the emulated terminal: each attack comes
// from 127.0.0.1 while genuine scrapes come from 127.0.0.2 and must all be served, with the
// exporter's descriptors and memory bounded during the attack, its descriptors given back after
// it, and its error log short.
#include "DaemonProcess.h"
#include "HttpClient.h"
#include "support/OpenDescriptors.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string Exporter = QELSP_EXPORTER_PATH;
const std::string Emulator = QELSVCP_EMU_PATH;
const char* const Hostile = "127.0.0.1";
const char* const Genuine = "127.0.0.2";
const std::string LogPrefix = "msg=\"HTTP: ";
using Clock = std::chrono::steady_clock;

// The shipped bounds these attacks meet: connections in all, and the error log's lines an
// interval, with room for the intervals a run spans and their "more suppressed" lines.
const size_t ConnectionLimit = 64;
const size_t LogLinesAtMost = 100;
// Far more than the socket buffers hold: a server that reads a body it will not take gets this far.
const size_t BodyBytesAtMost = 64u << 20;

size_t ResidentKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

bool SendAll(int fd, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();)
    {
        const ssize_t done = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (done <= 0)
            return false;
        sent += static_cast<size_t>(done);
    }
    return true;
}

// True once the server has closed its end (or reset it); waits at most timeoutMs.
bool ClosedByServer(int fd, int timeoutMs)
{
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) <= 0)
        return false;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
    {
    }
    return got == 0 || errno != EAGAIN;
}

// One attack: runs from Hostile, sets ready once it holds what it holds, and returns what it saw
// the server do wrong ("" when nothing).
struct HostileClient
{
    const char* what;
    std::function<std::string(unsigned port, std::atomic<bool>& ready)> run;
};

void PrintTo(const HostileClient& client, std::ostream* out)
{
    *out << client.what;
}

// Connections that each send the request line, then one header line a second and never the end
// of the headers: more than the server takes in all. The server refuses what is past its bound
// for one address and cuts the rest at its deadline for a whole request, although none is idle.
std::string SlowHeaders(unsigned port, std::atomic<bool>& ready)
{
    std::vector<int> held;
    for (size_t i = 0; i < ConnectionLimit + 16; ++i)
    {
        const int fd = ConnectLoopback(port, Hostile);
        SendAll(fd, "GET /metrics HTTP/1.1\r\n");
        held.push_back(fd);
    }
    ready = true;
    const auto limit = Clock::now() + std::chrono::seconds(40);
    std::vector<int> open = held;
    for (unsigned line = 0; !open.empty() && Clock::now() < limit; ++line)
    {
        std::vector<int> still;
        for (const int fd : open)
            if (!ClosedByServer(fd, 0) && SendAll(fd, "X-Line-" + std::to_string(line) + ": 1\r\n"))
                still.push_back(fd);
        open.swap(still);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (const int fd : held)
        close(fd);
    return open.empty() ? "" : std::to_string(open.size()) + " connections still held after 40 s";
}

// A POST of 10^12 bytes: answered 405 at once, and the body never read.
std::string HugeBody(unsigned port, std::atomic<bool>& ready)
{
    const int fd = ConnectLoopback(port, Hostile);
    SendAll(fd, "POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000000\r\n\r\n");
    ready = true;
    pollfd wait{fd, POLLIN, 0};
    std::string verdict;
    char reply[256] = {};
    if (poll(&wait, 1, 15000) <= 0 || recv(fd, reply, sizeof reply - 1, 0) <= 0)
        verdict = "no answer before the body";
    else if (std::string(reply).rfind("HTTP/1.1 405", 0) != 0)
        verdict = std::string("answered ") + reply;
    const std::string chunk(1 << 16, 'x');
    size_t sent = 0;
    while (sent < BodyBytesAtMost && SendAll(fd, chunk))
        sent += chunk.size();
    close(fd);
    if (verdict.empty() && sent >= BodyBytesAtMost)
        verdict = "the body was read: " + std::to_string(sent) + " bytes taken";
    return verdict;
}

// Two Content-Length headers hiding a second request: refused whole, the second never answered.
std::string DuplicateContentLength(unsigned port, std::atomic<bool>& ready)
{
    ready = true;
    const std::string hidden = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string reply = Exchange(port,
                                       "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                                       "Content-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
                                       Hostile);
    if (Count(reply, "HTTP/1.1 ") != 1 || ParseResponse(reply).status != 400)
        return "answered: " + reply.substr(0, 200);
    return "";
}

// Requests the server complains of, from four clients at once, each on a connection of its own.
std::string BadRequestFlood(unsigned port, std::atomic<bool>& ready)
{
    ready = true;
    std::atomic<unsigned> refused{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < 4; ++client)
        clients.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                if (ParseResponse(Exchange(port, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon\r\n\r\n", Hostile)).status == 400)
                    ++refused;
        });
    for (std::thread& client : clients)
        client.join();
    return refused == 4000 ? "" : std::to_string(refused) + " of 4000 refused with 400";
}

const HostileClient Attacks[] = {
    {"slow headers", &SlowHeaders},
    {"huge body", &HugeBody},
    {"duplicate Content-Length", &DuplicateContentLength},
    {"bad request flood", &BadRequestFlood},
};

HttpResponse GenuineScrape(unsigned port)
{
    return ParseResponse(
        Exchange(port, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", Genuine));
}

class HostileClients : public ::testing::TestWithParam<HostileClient>
{
};

TEST_P(HostileClients, GenuineScrapesGetThroughAndResourcesStayBounded)
{
    const HostileClient& attack = GetParam();
    DaemonProcess exporter({Emulator, "--", Exporter, "--source=device", "--web.listen-address=127.0.0.1:0"});
    ASSERT_TRUE(exporter.WaitForError("service library started")) << exporter.Errors();
    const unsigned port = exporter.ListeningPort();
    ASSERT_EQ(GenuineScrape(port).status, 200);
    const size_t descriptors = OpenDescriptorsOf(exporter.Pid());
    const size_t resident = ResidentKib(exporter.Pid());

    std::atomic<bool> ready{false};
    std::string verdict;
    std::thread attacker([&] { verdict = attack.run(port, ready); });
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int scrape = 0; scrape < 5; ++scrape)
        EXPECT_EQ(GenuineScrape(port).status, 200) << attack.what << ": scrape " << scrape;
    EXPECT_LE(OpenDescriptorsOf(exporter.Pid()), descriptors + ConnectionLimit) << attack.what;
    EXPECT_LT(ResidentKib(exporter.Pid()), resident + 64 * 1024) << attack.what;
    attacker.join();
    EXPECT_EQ(verdict, "") << attack.what;

    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (OpenDescriptorsOf(exporter.Pid()) > descriptors && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(OpenDescriptorsOf(exporter.Pid()), descriptors) << attack.what;
    EXPECT_EQ(GenuineScrape(port).status, 200) << attack.what;
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Wait(), 0) << exporter.Errors();
    EXPECT_LE(Count(exporter.Errors(), LogPrefix), LogLinesAtMost) << exporter.Errors().substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileClients, ::testing::ValuesIn(Attacks),
                         [](const ::testing::TestParamInfo<HostileClient>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// The flood's log: whole lines (no line holds the prefix twice, as two threads' writes
// interleaved would make), and the lines left out counted.
TEST(HostileClientLog, AFloodIsCountedNotWritten)
{
    DaemonProcess exporter({Emulator, "--", Exporter, "--source=device", "--web.listen-address=127.0.0.1:0"});
    ASSERT_TRUE(exporter.WaitForError("service library started")) << exporter.Errors();
    const unsigned port = exporter.ListeningPort();
    std::atomic<bool> ready{false}, done{false};
    std::thread flood([&] {
        EXPECT_EQ(BadRequestFlood(port, ready), "");
        done = true;
    });
    exporter.CollectErrorsUntil(done);
    flood.join();
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Wait(), 0);
    const std::string& log = exporter.Errors();
    EXPECT_LE(Count(log, LogPrefix), LogLinesAtMost) << log.substr(0, 4000);
    EXPECT_NE(log.find(" more suppressed\"\n"), std::string::npos) << log.substr(0, 4000);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(Count(line, LogPrefix), 1u) << line;
}
}
