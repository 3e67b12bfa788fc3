#include "ProviderFixture.h"

#include <cmpift.h>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using qel::broker::IndicationRecord;
using qel::broker::Value;

// Indication threads start with prepareAttachThread; while the gate is closed they wait there,
// on the way into the broker, holding the provider's indication context. Installed in the
// broker's table for the whole test, so no thread can be inside it when it goes.
class PrepareGate
{
public:
    explicit PrepareGate(qel::broker::Broker& broker)
        : m_Broker(broker), m_Table(*broker.Handle()->bft), m_Original(m_Table.prepareAttachThread)
    {
        s_pGate = this;
        m_Table.prepareAttachThread = &Hook;
    }
    ~PrepareGate()
    {
        m_Table.prepareAttachThread = m_Original;
        s_pGate = nullptr;
    }

    // Counts the threads that arrive from now on.
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bClosed = true;
        m_Arrived = 0;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bClosed = false;
        m_Changed.notify_all();
    }
    // Contexts released when the last thread passed the gate.
    unsigned ReleasesSeenOnPassing()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ReleasesSeen;
    }
    bool WaitForArrivals(unsigned count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Arrived >= count; });
    }

private:
    static CMPIContext* Hook(const CMPIBroker* broker, const CMPIContext* ctx)
    {
        PrepareGate& gate = *s_pGate;
        {
            std::unique_lock<std::mutex> lock(gate.m_Mutex);
            ++gate.m_Arrived;
            gate.m_Changed.notify_all();
            gate.m_Changed.wait(lock, [&] { return !gate.m_bClosed; });
            gate.m_ReleasesSeen = gate.m_Broker.CallCount("Context.release");
        }
        return gate.m_Original(broker, ctx);
    }

    static PrepareGate* s_pGate;
    qel::broker::Broker& m_Broker;
    CMPIBrokerFT& m_Table;
    decltype(CMPIBrokerFT::prepareAttachThread) const m_Original;
    std::mutex m_Mutex;  // guards the members below
    std::condition_variable m_Changed;
    bool m_bClosed = false;
    unsigned m_Arrived = 0;
    unsigned m_ReleasesSeen = 0;
};

PrepareGate* PrepareGate::s_pGate = nullptr;

class ProviderIndicationTest : public ProviderTest
{
protected:
    explicit ProviderIndicationTest(qel::broker::Sequence sequence = qel::broker::Sequence::PerCall)
        : ProviderTest(sequence)
    {
    }

    void SetUp() override
    {
        ProviderTest::SetUp();
        if (!IsSkipped())
            CreateBoth();
    }
    void TearDown() override
    {
        m_Gate.Open();
        ProviderTest::TearDown();
    }

    void Subscribe()
    {
        ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), true).Ok());
        ASSERT_TRUE(m_Provider.EnableIndications().Ok());
    }
    // The CPU fan stops (below its lower critical threshold) or runs again.
    void StopFan() { m_Emulator->SetReading(QELEMU_FAN, 0, 0); }
    void RunFan() { m_Emulator->SetReading(QELEMU_FAN, 0, 3150); }
    bool WaitForIndications(std::size_t count) { return m_Broker.WaitForIndications(count, kPatience); }
    // Until `count` indication threads have made their last broker call: the detach, or the
    // release of a context that could not be attached.
    bool WaitForLastBrokerCalls(unsigned count)
    {
        return Eventually(
            [&] { return m_Broker.CallCount("detachThread") + m_Broker.CallCount("Context.release") >= count; });
    }

    PrepareGate m_Gate{m_Broker};
};

// The class comes from the class path, never from the class-name argument, and must be the
// alert class exactly.
struct FilterCase
{
    const char* label;
    const char* className;
    const char* pathClass;
    CMPIrc rc;
};

const FilterCase kFilters[] = {
    {"AlertClass", "ZEB_SpNumericSensorAlert", "ZEB_SpNumericSensorAlert", CMPI_RC_OK},
    {"AlertClassInPathOnly", "CIM_Indication", "ZEB_SpNumericSensorAlert", CMPI_RC_OK},
    {"AlertClassInArgumentOnly", "ZEB_SpNumericSensorAlert", "CIM_Indication", CMPI_RC_ERR_INVALID_CLASS},
    {"SensorClass", "ZEB_SpNumericSensor", "ZEB_SpNumericSensor", CMPI_RC_ERR_INVALID_CLASS},
    {"OtherCase", "zeb_spnumericsensoralert", "zeb_spnumericsensoralert", CMPI_RC_ERR_INVALID_CLASS},
};

class ProviderFilterClassTest : public ProviderIndicationTest, public testing::WithParamInterface<FilterCase>
{
};

TEST_P(ProviderFilterClassTest, DecidesAuthorisationAndActivation)
{
    const FilterCase& filter = GetParam();
    FilterRequest request = AlertFilter();
    request.className = filter.className;
    request.classPath = ClassPath(filter.pathClass);

    const Outcome outcomes[] = {m_Provider.AuthorizeFilter(request), m_Provider.ActivateFilter(request, true),
                                m_Provider.DeActivateFilter(request, true)};
    for (const Outcome& outcome : outcomes)
    {
        EXPECT_EQ(outcome.rc, filter.rc);
        EXPECT_FALSE(outcome.hasMessage);
    }
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, std::string("ServiceProcessorProvider::authorizeFilter - Object path: class = ") +
                                              filter.pathClass));
    // A refused activation neither counts nor registers.
    EXPECT_EQ(m_Log.Contains("ServiceProcessorProvider::activateFilter - current activeIndSubscriptions=0"),
              filter.rc == CMPI_RC_OK);
    EXPECT_EQ(m_Log.Count("CService::RegisterSensorStateListener("), filter.rc == CMPI_RC_OK ? 1u : 0u);

    // Polling is never offered.
    const Outcome poll = m_Provider.MustPoll(request);
    EXPECT_EQ(poll.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_FALSE(poll.hasMessage);
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::mustPoll - not supported"));
}

INSTANTIATE_TEST_SUITE_P(Classes, ProviderFilterClassTest, testing::ValuesIn(kFilters),
                         [](const testing::TestParamInfo<FilterCase>& info) { return info.param.label; });

TEST_F(ProviderIndicationTest, ActivationsCountAndRegisterOnce)
{
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), true).Ok());
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), false).Ok());
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::activateFilter - First activiation"), 1u);
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::activateFilter - current activeIndSubscriptions=1"));
    EXPECT_EQ(m_Log.Count("CService::RegisterSensorStateListener("), 1u);
    EXPECT_EQ(m_Log.Count("Indication Thread Context: indCtx="), 1u);
    EXPECT_EQ(m_Broker.CallCount("prepareAttachThread"), 1u);
    EXPECT_EQ(m_Provider.ActivateFilter(Filter(kSensorClass), false).rc, CMPI_RC_ERR_INVALID_CLASS);

    ASSERT_TRUE(m_Provider.DeActivateFilter(AlertFilter(), false).Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::deActivateFilter - current activeIndSubscriptions=2"));
    EXPECT_EQ(m_Log.Count("CService::UnregisterSensorStateListener("), 0u);
    ASSERT_TRUE(m_Provider.DeActivateFilter(AlertFilter(), true).Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::deActivateFilter - Last deActiviation"));
    EXPECT_EQ(m_Log.Count("CService::UnregisterSensorStateListener("), 1u);

    // A later first activation registers again with the context prepared before.
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), true).Ok());
    EXPECT_EQ(m_Log.Count("CService::RegisterSensorStateListener("), 2u);
    EXPECT_EQ(m_Broker.CallCount("prepareAttachThread"), 1u);
    EXPECT_EQ(m_Broker.PreparedContexts(), 1u);
}

// The fan-stops scenario of the emulated terminal: both changes reach the broker, each from a
// thread attached for it. The broker refuses its thread service to threads it does not know,
// such as the service library's polling thread, and TearDown finds no breach of its rules.
TEST_F(ProviderIndicationTest, FanStopsScenarioReachesTheBrokerFromAttachedThreads)
{
    Subscribe();
    m_Emulator->LoadScenario("fan-stops");
    StreamCapture capture(stderr);
    // The fan stops (and the LED word changes) one second in.
    ASSERT_EQ(m_Emulator->AdvanceScenario(1000), 2);
    ASSERT_TRUE(WaitForIndications(1));

    const IndicationRecord alert = m_Broker.Indications().at(0);
    EXPECT_EQ(alert.nameSpace, "root/cimv2");
    EXPECT_TRUE(alert.fromAttachedThread);
    EXPECT_EQ(alert.instance.path.nameSpace, "root/cimv2");
    EXPECT_EQ(alert.instance.ClassName(), "ZEB_SpNumericSensorAlert");
    EXPECT_EQ(alert.instance.path.keys.Size(), 0u);
    ASSERT_EQ(alert.instance.properties.Size(), 3u);
    EXPECT_EQ(alert.instance.properties.At(0), std::make_pair(std::string("Name"), Value::Chars("CPU Fan(00020000)")));
    EXPECT_EQ(alert.instance.properties.At(1), std::make_pair(std::string("CurrentState"), Value::Chars("Critical")));
    EXPECT_EQ(alert.instance.properties.At(2).first, "IndicationTime");
    EXPECT_EQ(alert.instance.properties.At(2).second.Type(), CMPI_dateTime);
    EXPECT_FALSE(alert.instance.properties.At(2).second.IsInterval());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::SensorStateChanged(0x00020000,Critical,0)"));
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::sendIndication(CPU Fan(00020000),Critical)"));

    // The published sensor shows the state the alert brought.
    const Outcome fan = m_Provider.GetInstance(InstancePath(kSensorClass, "CPU Fan"));
    ASSERT_EQ(fan.result.instances.size(), 1u);
    EXPECT_EQ(*fan.result.instances[0].Property("CurrentState"), Value::Chars("Critical"));
    EXPECT_EQ(*fan.result.instances[0].Property("CurrentReading"), Value::Signed(CMPI_sint32, 0));

    // It runs again two seconds later.
    ASSERT_EQ(m_Emulator->AdvanceScenario(2000), 2);
    ASSERT_TRUE(WaitForIndications(2));
    const IndicationRecord recovered = m_Broker.Indications().at(1);
    EXPECT_TRUE(recovered.fromAttachedThread);
    EXPECT_EQ(recovered.instance.properties.At(0).second, Value::Chars("CPU Fan(00020000)"));
    EXPECT_EQ(recovered.instance.properties.At(1).second, Value::Chars("Ok"));
    // Destruction waits for the indication threads to end.
    ASSERT_TRUE(m_Provider.Unload());
    // The polling thread finished its report of the first change before it took the second.
    const std::string err = capture.Text();
    EXPECT_NE(err.find("ServiceProcessorProvider::sendIndication(CPU Fan(00020000),Critical)\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("ServiceProcessorProvider::sendIndication - exit\n"), std::string::npos);
    EXPECT_NE(err.find("IndicateThread - name=CPU Fan(00020000), state=Critical, ind_ctx="), std::string::npos);
    EXPECT_NE(err.find("IndicateThread - Exit\n"), std::string::npos);
    // The threads are the platform's: the broker's thread service wants a thread it knows.
    EXPECT_EQ(m_Broker.CallCount("newThread"), 0u);
    // Each thread detached its own context, which frees it; the provider released its own.
    EXPECT_EQ(m_Broker.CallCount("detachThread"), 2u);
    EXPECT_EQ(m_Broker.CallCount("Context.release"), 1u);
}

// A change the provider is told of while indications are off is only logged.
enum class Setup { ActivatedNotEnabled, Disabled };

class ProviderQuietChangeTest : public ProviderIndicationTest, public testing::WithParamInterface<Setup>
{
};

TEST_P(ProviderQuietChangeTest, IsOnlyLogged)
{
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), true).Ok());
    switch (GetParam())
    {
    case Setup::ActivatedNotEnabled: break;
    case Setup::Disabled:
        ASSERT_TRUE(m_Provider.EnableIndications().Ok());
        ASSERT_TRUE(m_Provider.DisableIndications().Ok());
        EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::disableIndications("));
        break;
    }
    StopFan();
    EXPECT_TRUE(Eventually([this] {
        return m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::SensorStateChanged - indcations disabled or NULL "
                                         "indication context");
    }));
    EXPECT_TRUE(m_Log.Contains("ServiceProcessorProvider::SensorStateChanged(0x00020000,Critical,0)"));
    EXPECT_EQ(m_Broker.CallCount("attachThread"), 0u);
    EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider::sendIndication("));
}

INSTANTIATE_TEST_SUITE_P(Setups, ProviderQuietChangeTest,
                         testing::Values(Setup::ActivatedNotEnabled, Setup::Disabled),
                         [](const testing::TestParamInfo<Setup>& info) {
                             return info.param == Setup::Disabled ? "Disabled" : "ActivatedNotEnabled";
                         });

// A subscription deleted and made again, in each object manager's sequence: OpenPegasus disables
// indications before the last deactivation and enables them after the next first activation,
// SFCB does neither. Alerts resume either way, and none comes while no subscription is active.
class ProviderResubscribeTest : public ProviderIndicationTest,
                                public testing::WithParamInterface<qel::broker::Sequence>
{
protected:
    ProviderResubscribeTest() : ProviderIndicationTest(GetParam()) {}

    // Until the polling thread has taken the alert raised now and made two more polls: the
    // provider has been told of the change by then, if it is to be told at all.
    bool WaitForAlertTaken(unsigned long alertsBefore)
    {
        return Eventually([&] { return m_Emulator->Count(QELEMU_COUNT_ALERTS_DELIVERED) > alertsBefore; }) &&
               WaitForPolls(2);
    }
    bool WaitForPolls(unsigned long polls)
    {
        const unsigned long target = m_Emulator->Count(QELEMU_COUNT_EXCHANGES, kAlertPoll) + polls;
        return Eventually([&] { return m_Emulator->Count(QELEMU_COUNT_EXCHANGES, kAlertPoll) >= target; });
    }

    static constexpr unsigned long kAlertPoll = 0xA1;
};

TEST_P(ProviderResubscribeTest, AlertsResumeAndNoneComesBetween)
{
    ASSERT_TRUE(m_Provider.Subscribe(AlertFilter()).Ok());
    StopFan();
    ASSERT_TRUE(WaitForIndications(1));

    ASSERT_TRUE(m_Provider.Unsubscribe(AlertFilter()).Ok());
    ASSERT_TRUE(WaitForLastBrokerCalls(1));
    const unsigned long alerts = m_Emulator->Count(QELEMU_COUNT_ALERTS_DELIVERED);
    RunFan();
    ASSERT_TRUE(WaitForAlertTaken(alerts));
    EXPECT_EQ(m_Broker.Indications().size(), 1u);
    EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider::SensorStateChanged(0x00020000,Ok,"));

    ASSERT_TRUE(m_Provider.Subscribe(AlertFilter()).Ok());
    StopFan();
    ASSERT_TRUE(WaitForIndications(2)) << "no alert after the subscription was made again";
    EXPECT_EQ(m_Broker.Indications().at(1).instance.properties.At(1).second, Value::Chars("Critical"));
    EXPECT_FALSE(m_Log.Contains("indcations disabled or NULL indication context"));
}

INSTANTIATE_TEST_SUITE_P(Sequences, ProviderResubscribeTest,
                         testing::Values(qel::broker::Sequence::PerCall, qel::broker::Sequence::Sfcb),
                         [](const testing::TestParamInfo<qel::broker::Sequence>& info) {
                             return info.param == qel::broker::Sequence::Sfcb ? "Sfcb" : "PerCall";
                         });

TEST_F(ProviderIndicationTest, IndicationCleanupUnregistersAndKeepsTheCount)
{
    Subscribe();
    ASSERT_TRUE(m_Provider.IndicationCleanup().Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::indicationCleanup"));
    EXPECT_EQ(m_Log.Count("CService::UnregisterSensorStateListener("), 1u);
    // The instance interface keeps the provider; a new indication interface finds the old count.
    ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), false).Ok());
    EXPECT_TRUE(m_Log.Contains("ServiceProcessorProvider::activateFilter - current activeIndSubscriptions=1"));
}

// A broker call of the indication thread that fails loses that indication; the thread still
// ends cleanly, detached if it was attached.
struct ThreadFaultCase
{
    const char* label;
    const char* function;
    const char* logged;
    bool attached;
};

const ThreadFaultCase kThreadFaults[] = {
    {"AttachRefused", "attachThread", "indicateThread - CMAttachThread: CMPIStatus 1", false},
    {"PathRefused", "newObjectPath", "indicateThread - CMPIStatus 1, ", true},
    {"InstanceRefused", "newInstance", "indicateThread - CMPIStatus 1, ", true},
    {"PropertyRefused", "Instance.setProperty", "indicateThread - CMPIStatus 1, ", true},
    {"DateTimeRefused", "newDateTime", "indicateThread - CMPIStatus 1, ", true},
    {"DeliveryRefused", "deliverIndication", "indicateThread - CMPIStatus 1, ", true},
};

class ProviderThreadFaultTest : public ProviderIndicationTest, public testing::WithParamInterface<ThreadFaultCase>
{
};

TEST_P(ProviderThreadFaultTest, LosesTheIndicationOnly)
{
    const ThreadFaultCase& fault = GetParam();
    Subscribe();
    m_Broker.FailOn(fault.function, 1, CMPI_RC_ERR_FAILED);
    StopFan();
    ASSERT_TRUE(WaitForLastBrokerCalls(1));
    EXPECT_TRUE(m_Broker.Indications().empty());
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, fault.logged));
    EXPECT_EQ(m_Broker.CallCount("detachThread"), fault.attached ? 1u : 0u);
    // A thread that could not attach releases the context it prepared.
    EXPECT_EQ(m_Broker.CallCount("Context.release"), fault.attached ? 0u : 1u);

    // The next change is delivered as usual.
    RunFan();
    EXPECT_TRUE(WaitForIndications(1));
}

INSTANTIATE_TEST_SUITE_P(Faults, ProviderThreadFaultTest, testing::ValuesIn(kThreadFaults),
                         [](const testing::TestParamInfo<ThreadFaultCase>& info) { return info.param.label; });

// Destruction does not release the indication context, nor let the library go, while an
// indication thread still needs them.
TEST_F(ProviderIndicationTest, DestructionWaitsForIndicationThreads)
{
    Subscribe();
    m_Gate.Close();
    StopFan();
    ASSERT_TRUE(m_Gate.WaitForArrivals(1));

    std::thread cleanup([this] {
        EXPECT_TRUE(m_Provider.IndicationCleanup().Ok());
        EXPECT_TRUE(m_Provider.InstanceCleanup().Ok());
    });
    EXPECT_TRUE(Eventually([this] { return m_Log.Contains("deleting service object"); }));
    // Destruction waits for the held thread; a provider that did not would be gone in no time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider - provider destroyed"));

    m_Gate.Open();
    cleanup.join();
    EXPECT_TRUE(WaitForIndications(1));
    EXPECT_EQ(m_Gate.ReleasesSeenOnPassing(), 0u);
    EXPECT_EQ(m_Broker.CallCount("Context.release"), 1u);
    EXPECT_TRUE(m_Log.Contains(LOG_INFO, "ServiceProcessorProvider - provider destroyed"));
    EXPECT_FALSE(m_Log.Contains("indication threads still running"));
}

TEST_F(ProviderIndicationTest, DestructionGivesUpOnAStuckThreadAndKeepsTheLibraryLoaded)
{
    Subscribe();
    m_Gate.Close();
    StopFan();
    ASSERT_TRUE(m_Gate.WaitForArrivals(1));
    // Waits out the bound.
    ASSERT_TRUE(m_Provider.IndicationCleanup().Ok());
    ASSERT_TRUE(m_Provider.InstanceCleanup().Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "ServiceProcessorProvider::destructor - 1 indication threads still running: "
                                          "indication context kept, library kept loaded"));
    EXPECT_EQ(m_Broker.CallCount("Context.release"), 0u);

    // The stuck thread finishes with the context it was promised.
    m_Gate.Open();
    ASSERT_TRUE(WaitForIndications(1));
    ASSERT_TRUE(WaitForLastBrokerCalls(1));
    ASSERT_TRUE(m_Provider.Unload());
    void* stillThere = dlopen(QEL_PROVIDER_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillThere, nullptr);
    if (stillThere != nullptr)
        dlclose(stillThere);
}

// Instance requests on the object manager's thread while the polling thread reports a stream of
// state changes and indication threads deliver them; the provider is unloaded with the last
// ones possibly still in flight.
TEST_F(ProviderIndicationTest, InstanceRequestsDuringAnAlertStorm)
{
    Subscribe();
    const std::size_t wanted = 8;
    std::atomic<bool> done{false};
    std::thread storm([&] {
        for (std::size_t change = 0; change < wanted && !done; ++change)
        {
            change % 2 == 0 ? StopFan() : RunFan();
            // One change per alert poll: wait until this one has been reported.
            Eventually([&] { return done || m_Log.Count("ServiceProcessorProvider::SensorStateChanged(0x00020000,") > change; });
        }
    });
    std::size_t requests = 0;
    while (m_Broker.Indications().size() < wanted / 2 && requests < 2000)
    {
        const Outcome all = m_Provider.EnumerateInstances(ClassPath(kSensorClass));
        EXPECT_EQ(all.rc, CMPI_RC_OK);
        const Outcome fan = m_Provider.GetInstance(InstancePath(kSensorClass, "CPU Fan"));
        EXPECT_EQ(fan.rc, CMPI_RC_OK);
        ++requests;
    }
    done = true;
    storm.join();
    EXPECT_GE(m_Broker.Indications().size(), wanted / 2);
    ASSERT_TRUE(m_Provider.Unload()) << m_Provider.Error();
    // Every thread that started delivered its indication.
    EXPECT_EQ(m_Broker.Indications().size(), m_Broker.CallCount("attachThread"));
}
}
