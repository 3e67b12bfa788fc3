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

#include <algorithm>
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

TEST_F(CimAlertListenerTest, AlertsPostedToTheListenerReachTheirOwner)
{
    FakeObjectManager objectManager("root/interop");
    auto listener = Listen(objectManager);
    const std::string url = listener->ListenerUrl();
    const std::string hostPort = url.substr(7, url.find('/', 7) - 7);
    const unsigned port = static_cast<unsigned>(std::stoul(hostPort.substr(hostPort.rfind(':') + 1)));
    const std::string path = url.substr(url.find('/', 7));
    const std::string body = ReadData("recorded/pegasus/export-fan-critical.xml");
    const std::string request = "POST " + path +
                                " HTTP/1.1\r\nHOST: localhost\r\nContent-Type: application/xml; charset=utf-8\r\n"
                                "content-length: 0000001209\r\nTE: chunked, trailers\r\nCIMExport: MethodRequest\r\n"
                                "CIMExportMethod: ExportIndication\r\n\r\n" +
                                body;
    KeepAliveClient client(port);
    EXPECT_EQ(client.Send(request).status, 200);
    EXPECT_EQ(client.Send("POST /alerts/" + std::string(32, 'f') + request.substr(request.find(" HTTP/1.1"))).status,
              404);
    ASSERT_EQ(m_Alerts.All().size(), 1u);
    EXPECT_EQ(Value(m_Alerts.All()[0], "CurrentState"), "Critical");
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
