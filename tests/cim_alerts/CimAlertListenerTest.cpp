// The subscription against a fake object manager on loopback: made with the right three
// instances in the right namespace, made again when the object manager lost it or was away,
// a crashed run's instances replaced, everything removed at the end in the order the object
// manager needs; and alerts posted to the listener's URL reaching their owner.
#include "AlertTestSupport.h"
#include "FakeObjectManager.h"
#include "cimxml/TestData.h"
#include "exporter/HttpClient.h"
#include "support/ClosedPort.h"

#include "CimAlertListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

using qelsp::CimAlertListener;
using qelsp::cimxml::CimInstance;

namespace
{
const char* const Filter = "CIM_IndicationFilter";
const char* const Destination = "CIM_ListenerDestinationCIMXML";
const char* const Subscription = "CIM_IndicationSubscription";

std::string Value(const CimInstance& instance, const char* property)
{
    const qelsp::cimxml::CimProperty* found = instance.Find(property);
    return found ? found->value : "(none)";
}

class CimAlertListenerTest : public testing::Test
{
protected:
    std::unique_ptr<CimAlertListener> Listen(const FakeObjectManager& objectManager, std::string interop = "",
                                             std::string address = "127.0.0.1:0")
    {
        CimAlertListener::Settings settings;
        settings.client.url = objectManager.Url();
        settings.client.timeoutMs = 5000;
        settings.interopNamespace = std::move(interop);
        settings.listenAddress = std::move(address);
        settings.checkSeconds = 3600; // checked when the test says so
        return std::make_unique<CimAlertListener>(settings, m_Alerts.Sink(), m_Log.Sink());
    }

    // A listener configured with a port found free just before; on another should a program
    // beside us take it in between.
    std::unique_ptr<CimAlertListener> ListenOnAPortOfItsOwn(const FakeObjectManager& objectManager)
    {
        for (int attempt = 1;; ++attempt)
            try
            {
                const unsigned port = ClosedPort().Port(); // let go before the listener binds it
                return Listen(objectManager, "", "127.0.0.1:" + std::to_string(port));
            }
            catch (const std::runtime_error& error)
            {
                if (attempt == 3 || std::string(error.what()).find("Address already in use") == std::string::npos)
                    throw;
            }
    }

    // Once the line is logged (after `earlier` such lines), has the listener check three times
    // more, each check seen reaching the object manager or being hung up on, and expects the line
    // logged no more.
    void ExpectToldOnce(CimAlertListener& listener, const FakeObjectManager& objectManager, const std::string& line,
                        size_t earlier = 0)
    {
        ASSERT_TRUE(WaitFor([&] { return m_Log.Count(line) > earlier; })) << m_Log.Joined();
        for (int check = 0; check < 3; ++check)
        {
            const size_t before = objectManager.Calls().size() + objectManager.HungUp();
            listener.CheckNow();
            ASSERT_TRUE(WaitFor([&] { return objectManager.Calls().size() + objectManager.HungUp() > before; }));
        }
        EXPECT_EQ(m_Log.Count(line), earlier + 1) << m_Log.Joined();
    }

    void ExpectOneOfEach(const FakeObjectManager& objectManager, size_t count = 1)
    {
        for (const char* className : {Filter, Destination, Subscription})
            EXPECT_EQ(objectManager.Held(className).size(), count) << className << "\n" << m_Log.Joined();
    }

    Lines m_Log;
    Alerts m_Alerts;
};
}

TEST_F(CimAlertListenerTest, SubscribesWithTheThreeInstancesAndRemovesThemInOrder)
{
    FakeObjectManager objectManager("root/interop");
    auto listener = Listen(objectManager);
    ASSERT_TRUE(WaitFor([&] { return listener->Subscribed(); })) << m_Log.Joined();

    const std::vector<FakeObjectManager::Call> creates = objectManager.Calls("CreateInstance");
    ASSERT_EQ(creates.size(), 3u);
    for (const auto& create : creates)
        EXPECT_EQ(create.nameSpace, "root/interop");
    const CimInstance& filter = creates[0].instance;
    EXPECT_EQ(filter.className, Filter);
    EXPECT_EQ(Value(filter, "Query"), "SELECT * FROM ZEB_SpNumericSensorAlert");
    EXPECT_EQ(Value(filter, "QueryLanguage"), "WQL");
    EXPECT_EQ(Value(filter, "SourceNamespace"), "root/cimv2");
    const std::string name = Value(filter, "Name");
    EXPECT_EQ(name.rfind("qelsp-exporter:", 0), 0u) << name;

    const CimInstance& destination = creates[1].instance;
    EXPECT_EQ(destination.className, Destination);
    EXPECT_EQ(Value(destination, "Name"), name);
    EXPECT_EQ(Value(destination, "Destination"), listener->ListenerUrl());
    EXPECT_EQ(Value(destination, "PersistenceType"), "2");
    EXPECT_EQ(listener->ListenerUrl().rfind("http://127.0.0.1:", 0), 0u) << listener->ListenerUrl();

    // Joined by the names the object manager gave (system keys filled in: the fake checks them),
    // with host and namespace.
    const CimInstance& subscription = creates[2].instance;
    EXPECT_EQ(subscription.className, Subscription);
    EXPECT_EQ(Value(subscription, "SubscriptionState"), "2");
    for (const char* role : {"Filter", "Handler"})
    {
        const qelsp::cimxml::CimProperty* reference = subscription.Find(role);
        ASSERT_TRUE(reference && reference->reference) << role;
        EXPECT_EQ(reference->reference->nameSpace, "root/interop");
        EXPECT_FALSE(reference->reference->host.empty());
    }
    ExpectOneOfEach(objectManager);
    EXPECT_EQ(m_Log.Count("alerts: subscribed in root/interop as \"" + name + "\""), 1u) << m_Log.Joined();

    listener.reset();
    const std::vector<FakeObjectManager::Call> deletes = objectManager.Calls("DeleteInstance");
    ASSERT_EQ(deletes.size(), 3u);
    EXPECT_EQ(deletes[0].className, Subscription);
    EXPECT_EQ(deletes[1].className, Destination);
    EXPECT_EQ(deletes[2].className, Filter);
    ExpectOneOfEach(objectManager, 0);
    EXPECT_EQ(m_Log.Count("alerts: subscription removed"), 1u) << m_Log.Joined();
}

TEST_F(CimAlertListenerTest, InteropNamespaceConfiguredOrFound)
{
    const struct
    {
        const char* configured;
        const char* held;
        std::vector<std::string> tried;
    } cases[] = {
        {"", "root/interop", {"root/interop"}},
        {"", "root/PG_InterOp", {"root/interop", "root/PG_InterOp"}},
        {"root/PG_InterOp", "root/PG_InterOp", {"root/PG_InterOp"}},
        {"interop", "interop", {"interop"}},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(std::string(each.configured) + " / " + each.held);
        FakeObjectManager objectManager(each.held);
        auto listener = Listen(objectManager, each.configured);
        ASSERT_TRUE(WaitFor([&] { return listener->Subscribed(); })) << m_Log.Joined();
        std::vector<std::string> tried;
        for (const auto& create : objectManager.Calls("CreateInstance"))
            if (create.className == Filter)
                tried.push_back(create.nameSpace);
        EXPECT_EQ(tried, each.tried);
        ExpectOneOfEach(objectManager);
        for (const auto& create : objectManager.Calls("CreateInstance"))
        {
            if (create.className == Subscription)
            {
                EXPECT_EQ(create.instance.Find("Filter")->reference->nameSpace, each.held);
            }
        }
    }
    EXPECT_EQ(m_Log.Count("alerts: the object manager's interop namespace is root/PG_InterOp"), 1u) << m_Log.Joined();

    // Neither of the usual ones: said once, and nothing made.
    FakeObjectManager elsewhere("interop");
    auto listener = Listen(elsewhere);
    ExpectToldOnce(*listener, elsewhere, "alerts: cannot subscribe: finding the interop namespace: CIM error 3");
    EXPECT_FALSE(listener->Subscribed());
    EXPECT_NE(m_Log.Joined().find("root/interop: CIM error 3"), std::string::npos) << m_Log.Joined();
    EXPECT_NE(m_Log.Joined().find("root/PG_InterOp: CIM error 3"), std::string::npos) << m_Log.Joined();
    ExpectOneOfEach(elsewhere, 0);
}

TEST_F(CimAlertListenerTest, MadeAgainWhenTheObjectManagerLostIt)
{
    FakeObjectManager objectManager("root/interop");
    auto listener = Listen(objectManager);
    ASSERT_TRUE(WaitFor([&] { return listener->Subscribed(); })) << m_Log.Joined();

    // Checked, still there: nothing made, nothing said.
    const size_t linesBefore = m_Log.All().size();
    ExpectToldOnce(*listener, objectManager, "alerts: subscribed in root/interop");
    EXPECT_EQ(objectManager.Calls("CreateInstance").size(), 3u);
    EXPECT_EQ(objectManager.Calls("GetInstance").size(), 3u);
    EXPECT_EQ(m_Log.All().size(), linesBefore) << m_Log.Joined();

    objectManager.LoseSubscriptions();
    listener->CheckNow();
    ASSERT_TRUE(WaitFor([&] { return objectManager.Held(Subscription).size() == 1 && listener->Subscribed(); }))
        << m_Log.Joined();
    ExpectToldOnce(*listener, objectManager, "alerts: the object manager no longer has the subscription (CIM error 6");
    ExpectOneOfEach(objectManager);
    EXPECT_TRUE(listener->Subscribed());
    EXPECT_EQ(m_Log.Count("alerts: subscribed again in root/interop"), 1u) << m_Log.Joined();
}

TEST_F(CimAlertListenerTest, AnObjectManagerAwayIsToldOnceAndFoundAgain)
{
    const struct
    {
        const char* what;
        bool lostEverything;
        const char* back;
    } cases[] = {
        {"back with the subscription", false, "alerts: the object manager answers again and still has the subscription"},
        {"back without it", true, "alerts: subscribed again in root/interop"},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        const std::string away = "alerts: cannot check the subscription: checking the subscription: transport error 52";
        const size_t awayBefore = m_Log.Count(away);
        const size_t backBefore = m_Log.Count(each.back);
        FakeObjectManager objectManager("root/interop");
        auto listener = Listen(objectManager);
        ASSERT_TRUE(WaitFor([&] { return listener->Subscribed(); })) << m_Log.Joined();

        objectManager.HangUp(true);
        listener->CheckNow();
        ExpectToldOnce(*listener, objectManager, away, awayBefore);
        EXPECT_FALSE(listener->Subscribed());

        if (each.lostEverything)
            objectManager.Forget();
        objectManager.HangUp(false);
        listener->CheckNow();
        ASSERT_TRUE(WaitFor([&] { return listener->Subscribed(); })) << m_Log.Joined();
        EXPECT_EQ(m_Log.Count(each.back), backBefore + 1) << m_Log.Joined();
        ExpectOneOfEach(objectManager);
        EXPECT_EQ(objectManager.Calls("CreateInstance").size(), each.lostEverything ? 6u : 3u);
    }
}

TEST_F(CimAlertListenerTest, AnObjectManagerNotYetStartedOrRefusingIsToldOnce)
{
    FakeObjectManager objectManager("root/interop");
    objectManager.Stop();
    auto listener = Listen(objectManager);
    ASSERT_TRUE(WaitFor([&] { return m_Log.Count("alerts: cannot subscribe: creating the filter: transport error 7") == 1; }))
        << m_Log.Joined();

    // It answers, but will not make the subscription (as SFCB without our provider registered):
    // the filter and destination made for it are taken back each time.
    objectManager.RefuseCreating(Subscription, 7);
    objectManager.Start();
    listener->CheckNow();
    ExpectToldOnce(*listener, objectManager,
                   "alerts: cannot subscribe: creating the subscription: CIM error 7 (CIM_ERR_NOT_SUPPORTED)");
    EXPECT_FALSE(listener->Subscribed());
    // Once the last try has ended.
    EXPECT_TRUE(WaitFor([&] { return objectManager.Held(Filter).empty() && objectManager.Held(Destination).empty(); }));
    ExpectOneOfEach(objectManager, 0);
    EXPECT_EQ(m_Log.Count("already in"), 0u) << m_Log.Joined();
    EXPECT_GE(objectManager.Calls("DeleteInstance").size(), 4u);

    objectManager.RefuseCreating(Subscription, 0);
    listener->CheckNow();
    ASSERT_TRUE(WaitFor([&] { return listener->Subscribed(); })) << m_Log.Joined();
    ExpectOneOfEach(objectManager);
}

TEST_F(CimAlertListenerTest, WhatACrashedRunLeftIsReplacedAndOthersKept)
{
    FakeObjectManager objectManager("root/interop");
    std::string crashedUrl;
    {
        // Two exporters that cannot remove their subscriptions: the object manager is away as they stop.
        // The instances' names come from the listener address as configured: the crashed one's is
        // taken again below, the other's is its own.
        auto crashed = Listen(objectManager);
        auto other = ListenOnAPortOfItsOwn(objectManager);
        ASSERT_TRUE(WaitFor([&] { return crashed->Subscribed() && other->Subscribed(); })) << m_Log.Joined();
        crashedUrl = crashed->ListenerUrl();
        objectManager.Stop();
    }
    EXPECT_EQ(m_Log.Count("alerts: cannot remove the subscription: removing the subscription: transport error 7"), 2u)
        << m_Log.Joined();
    objectManager.Start();
    ExpectOneOfEach(objectManager, 2);

    auto listener = Listen(objectManager);
    ASSERT_TRUE(WaitFor([&] { return listener->Subscribed(); })) << m_Log.Joined();
    ExpectOneOfEach(objectManager, 2);
    std::vector<std::string> destinations;
    for (const CimInstance& destination : objectManager.Held(Destination))
        destinations.push_back(Value(destination, "Destination"));
    EXPECT_EQ(std::count(destinations.begin(), destinations.end(), listener->ListenerUrl()), 1) << m_Log.Joined();
    EXPECT_EQ(std::count(destinations.begin(), destinations.end(), crashedUrl), 0);
    EXPECT_EQ(m_Log.Count("are already in root/interop (left by an earlier run?)"), 1u) << m_Log.Joined();

    listener.reset();
    ExpectOneOfEach(objectManager, 1); // the other exporter's
}

namespace
{
struct Target
{
    unsigned port;
    std::string path;
};

// Where the object manager was told to post, once it was.
Target Subscribed(const CimAlertListener& listener)
{
    EXPECT_TRUE(WaitFor([&] { return listener.Subscribed(); }));
    const std::string url = listener.ListenerUrl();
    const std::string hostPort = url.substr(7, url.find('/', 7) - 7);
    return {static_cast<unsigned>(std::stoul(hostPort.substr(hostPort.rfind(':') + 1))), url.substr(url.find('/', 7))};
}

const uid_t Nobody = 65534;

// Runs `act` in a child process as nobody; its exit status, or -1 when it did not end normally.
// The child only makes system calls: the test's other threads hold no lock it needs.
int AsNobody(const std::function<int()>& act)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(setgid(Nobody) == 0 && setuid(Nobody) == 0 ? act() : 100);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int ConnectTo(unsigned port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval bound{10, 0}; // only against a hang
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? socket : -1;
}

// Sends the request; 0 when the listener closed the connection without a byte of an answer.
int PostedUnanswered(unsigned port, const std::string& request)
{
    const int socket = ConnectTo(port);
    if (socket < 0)
        return 2;
    (void)!send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    char answer[64];
    const ssize_t got = read(socket, answer, sizeof answer);
    close(socket);
    return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 1;
}

size_t OpenDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
}

TEST_F(CimAlertListenerTest, AlertsPostedToTheListenerReachTheirOwner)
{
    FakeObjectManager objectManager("root/interop");
    auto listener = Listen(objectManager);
    const Target target = Subscribed(*listener);
    EXPECT_EQ(m_Log.Count("alert listener: takes alerts from this machine's processes of uid " +
                          std::to_string(geteuid()) + ", the owner of the object manager's listening socket"),
              1u)
        << m_Log.Joined();
    const std::string body = Fresh(ReadData("recorded/pegasus/export-fan-critical.xml"));
    const std::string request = "POST " + target.path +
                                " HTTP/1.1\r\nHOST: localhost\r\nContent-Type: application/xml; charset=utf-8\r\n"
                                "content-length: 00000" + std::to_string(body.size()) +
                                "\r\nTE: chunked, trailers\r\nCIMExport: MethodRequest\r\n"
                                "CIMExportMethod: ExportIndication\r\n\r\n" +
                                body;
    KeepAliveClient client(target.port);
    EXPECT_EQ(client.Send(request).status, 200);
    EXPECT_EQ(client.Send("POST /alerts/" + std::string(32, 'f') + request.substr(request.find(" HTTP/1.1"))).status,
              404);
    ASSERT_EQ(m_Alerts.All().size(), 1u);
    EXPECT_EQ(Value(m_Alerts.All()[0], "CurrentState"), "Critical");
}

// Each delivery of one indication counts once, whether the object manager numbers them (SFCB) or
// not (OpenPegasus); a gap in the numbers counts as lost; a time far from now is refused.
TEST_F(CimAlertListenerTest, RepeatsAreTakenOnceGapsCountAsLostAndOldTimesAreRefused)
{
    FakeObjectManager objectManager("root/interop");
    auto listener = Listen(objectManager);
    const Target target = Subscribed(*listener);
    const std::string critical = Fresh(ReadData("recorded/sfcb/export-fan-critical.xml")); // number 0
    const std::string ok = Fresh(ReadData("recorded/sfcb/export-fan-ok.xml"));             // number 1
    // Each a second apart: another indication of the same sensor and state.
    const std::string pegasus = Fresh(ReadData("recorded/pegasus/export-fan-critical.xml"), std::chrono::seconds(1));
    const std::string otherContext =
        WithValue(WithValue(Fresh(ReadData("recorded/sfcb/export-fan-ok.xml"), std::chrono::seconds(2)),
                            "SequenceContext", "sfcb:restarted#20261218150000#20261218145959"),
                  "SequenceNumber", "7");
    const struct
    {
        std::string body;
        const char* answer; // in the answer's body
        size_t alerts;      // handed on so far
        qelsp::IndicationCounts counts;
    } steps[] = {
        {critical, "<IRETURNVALUE/>", 1, {0, 0, 0}},
        {critical, "<IRETURNVALUE/>", 1, {0, 1, 0}},                      // the same again
        {critical, "<IRETURNVALUE/>", 1, {0, 2, 0}},
        {WithValue(ok, "SequenceNumber", "4"), "<IRETURNVALUE/>", 2, {3, 2, 0}}, // 1 to 3 never came
        {ok, "<IRETURNVALUE/>", 2, {3, 3, 0}},                            // below the last number
        {otherContext, "<IRETURNVALUE/>", 3, {3, 3, 0}},                   // a new context
        {pegasus, "<IRETURNVALUE/>", 4, {3, 3, 0}},
        {pegasus, "<IRETURNVALUE/>", 4, {3, 4, 0}},
        {Fresh(pegasus, std::chrono::minutes(11)), "<ERROR CODE=\"1\"", 4, {3, 4, 1}},
        {Fresh(pegasus, -std::chrono::minutes(11)), "<ERROR CODE=\"1\"", 4, {3, 4, 2}},
        {WithValue(pegasus, "IndicationTime", "99991231235959.999999+000"), "<ERROR CODE=\"1\"", 4, {3, 4, 3}},
    };
    KeepAliveClient client(target.port);
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE("step " + std::to_string(i));
        const HttpResponse response = client.Send(ExportRequest(target.path, steps[i].body));
        EXPECT_EQ(response.status, 200);
        EXPECT_NE(response.body.find(steps[i].answer), std::string::npos) << response.body;
        EXPECT_EQ(m_Alerts.All().size(), steps[i].alerts);
        const qelsp::IndicationCounts counts = listener->Counts();
        EXPECT_EQ(counts.lost, steps[i].counts.lost);
        EXPECT_EQ(counts.replayed, steps[i].counts.replayed);
        EXPECT_EQ(counts.outOfTime, steps[i].counts.outOfTime);
    }
    EXPECT_EQ(m_Log.Count("alert listener: delivered again, taken once"), 1u) << m_Log.Joined();
    EXPECT_EQ(m_Log.Count("IndicationTime is more than 10 minutes from this machine's clock"), 1u) << m_Log.Joined();
}

// A local user who read the listener's URL (it stands in the object manager's interop namespace)
// can neither post an alert nor keep the listener's slots from the object manager.
TEST_F(CimAlertListenerTest, AnotherUsersProcessesCanNeitherPostNorHoldTheListener)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the forger as nobody";
    FakeObjectManager objectManager("root/interop");
    auto listener = Listen(objectManager);
    const Target target = Subscribed(*listener);
    const std::string forged = ExportRequest(target.path, Fresh(ReadData("recorded/sfcb/export-fan-critical.xml")));

    EXPECT_EQ(AsNobody([&] { return PostedUnanswered(target.port, forged); }), 0);
    EXPECT_TRUE(m_Alerts.All().empty());
    EXPECT_EQ(m_Log.Count("connection refused: a process of uid 65534 on this machine, not the object manager's"), 1u)
        << m_Log.Joined();

    // 24 connections held open as nobody, more than the listener has slots: each is closed as
    // it comes, and the object manager's alert goes through meanwhile.
    const size_t descriptorsBefore = OpenDescriptors();
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    if (holder == 0)
    {
        close(done[1]);
        if (setgid(Nobody) != 0 || setuid(Nobody) != 0)
            _exit(100);
        int sockets[24];
        for (int& socket : sockets)
        {
            socket = ConnectTo(target.port);
            (void)!send(socket, "POST ", 5, MSG_NOSIGNAL);
        }
        (void)!write(ready[1], "r", 1);
        char end;
        (void)!read(done[0], &end, 1);
        int closedByListener = 0;
        for (int socket : sockets)
        {
            char byte;
            closedByListener += socket >= 0 && read(socket, &byte, 1) <= 0;
        }
        _exit(closedByListener == 24 ? 0 : 1);
    }
    ASSERT_GT(holder, 0);
    close(done[0]);
    close(ready[1]);
    char signal;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    KeepAliveClient client(target.port);
    EXPECT_EQ(client.Send(forged).status, 200);
    EXPECT_EQ(m_Alerts.All().size(), 1u);
    // This client's and the listener's end of it, and the subscription's: not 24 more.
    EXPECT_LT(OpenDescriptors(), descriptorsBefore + 12) << "the listener holds the refused connections";
    close(done[1]);
    int status = -1;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "held connections the listener did not close";
    close(ready[0]);
}

TEST(CimAlertListenerSetupTest, AListenAddressThatCannotBeHadThrows)
{
    CimAlertListener::Settings settings;
    const ClosedPort nobody;
    settings.client.url = "http://127.0.0.1:" + std::to_string(nobody.Port());
    // No port, one out of range, an address not on this machine.
    for (const char* address : {"127.0.0.1", "127.0.0.1:99999", "192.0.2.1:0"})
    {
        settings.listenAddress = address;
        EXPECT_THROW(CimAlertListener(settings, nullptr, nullptr), std::runtime_error) << address;
    }
}
