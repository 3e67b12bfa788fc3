/*
 * Tests how the provider comes into being, is shared, and goes away again. The two factory
 * functions hand out one common provider and count their calls; each cleanup takes uses off that
 * count, and the provider is destroyed when none are left. The tests follow this through log
 * lines, captured standard streams, the emulator's open and close counters, and the status of a
 * names request, which tells whether a provider is serving. Tables of entry points check what each
 * one answers while the provider works, after it is destroyed, and when it failed to initialise.
 */
#include "ProviderFixture.h"


#include <cmpift.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
// Formats an address with the same %p the provider's messages use, so expected and actual text
// agree on any platform. The buffer cuts off at 63 characters; the longest format here is 33
// characters before the address, which leaves ample room.
std::string Printed(const char* format, const void* address)
{
    char text[64];
    std::snprintf(text, sizeof text, format, address);
    return text;
}

// Creates nothing in advance, because the number and order of factory calls is what the tests
// vary.
class ProviderLifecycleTest : public ProviderTest
{
protected:
    // Whether the provider answers instance requests (16 when it is missing or uninitialised).
    CMPIrc SensorNamesRc() { return m_Provider.EnumerateInstanceNames(ClassPath(kSensorClass)).rc; }
};

TEST_F(ProviderLifecycleTest, TablesNameTheProviderAtVersion100)
{
    CreateBoth();
    // The function table is read straight from the MI that the factory returned, as an object
    // manager would do.
    const CMPIInstanceMIFT& instance = *m_Provider.InstanceMI()->ft;
    EXPECT_EQ(instance.ftVersion, 100);
    EXPECT_EQ(instance.miVersion, 100);
    EXPECT_STREQ(instance.miName, "instanceServiceProcessorProvider");
    const CMPIIndicationMIFT& indication = *m_Provider.IndicationMI()->ft;
    EXPECT_EQ(indication.ftVersion, 100);
    EXPECT_EQ(indication.miVersion, 100);
    EXPECT_STREQ(indication.miName, "indicationServiceProcessorProvider");
}

TEST_F(ProviderLifecycleTest, FactoriesReportOnStandardErrorAndLog)
{
    // The capture has to be in place before the factory runs, since its messages are written
    // during the call.
    StreamCapture capture(stderr);
    const Outcome created = m_Provider.CreateInstanceMI();
    const std::string err = capture.Text();
    ASSERT_TRUE(created.Ok());
    EXPECT_FALSE(created.hasMessage);

    // The same fragment is looked for on standard error and in the log, so both must name this
    // very broker.
    const std::string broker = Printed("broker=%p", m_Broker.Handle());
    EXPECT_NE(err.find("ServiceProcessorProvider_Create_InstanceMI, " + broker + ", version=100\n"), std::string::npos)
        << err;
    // The provider runs inside the test process, so the two process ids are equal.
    EXPECT_NE(err.find("ServiceProcessorProvider_Create_InstanceMI - pid=" + std::to_string(getpid()) + "\n"),
              std::string::npos)
        << err;
    // The log entry is matched without the line break that ends the message on standard error.
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider_Create_InstanceMI, " + broker + ", version=100"));
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::constructor"));
    EXPECT_TRUE(m_Log.Contains(LOG_INFO, "ServiceProcessorProvider created and initialised"));
}

// One provider serves both interfaces, whichever the object manager creates first; it lives
// until both are cleaned up. The MI made second keeps a null handle.
class ProviderFactoryOrderTest : public ProviderLifecycleTest, public testing::WithParamInterface<bool>
{
};

TEST_P(ProviderFactoryOrderTest, OneProviderCountedOncePerFactoryCall)
{
    // The parameter swaps both the factory order and, below, the cleanup order, so the interface
    // created first is also the first to be cleaned up.
    const bool instanceFirst = GetParam();
    if (instanceFirst)
    {
        ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
        ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
    }
    else
    {
        ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
        ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    }
    // Two factory calls, yet one construction: the second call finds the existing provider.
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::constructor"), 1u);
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider created and initialised"), 1u);
    EXPECT_EQ(m_Provider.InstanceMI()->hdl == nullptr, !instanceFirst);
    EXPECT_EQ(m_Provider.IndicationMI()->hdl == nullptr, instanceFirst);
    // With the indication factory first, the instance MI's handle is null and its requests still
    // succeed, so serving does not depend on that handle.
    EXPECT_EQ(SensorNamesRc(), CMPI_RC_OK);

    // The first cleanup lowers the count from 2; the provider stays.
    ASSERT_TRUE(instanceFirst ? m_Provider.InstanceCleanup().Ok() : m_Provider.IndicationCleanup().Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, ", use_count=2"));
    EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider - provider destroyed"));
    EXPECT_EQ(SensorNamesRc(), CMPI_RC_OK);

    ASSERT_TRUE(instanceFirst ? m_Provider.IndicationCleanup().Ok() : m_Provider.InstanceCleanup().Ok());
    // The count is logged before it is lowered, so the cleanup that destroys the provider shows 1
    // and not 0.
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, ", use_count=1"));
    EXPECT_TRUE(m_Log.Contains(LOG_INFO, "ServiceProcessorProvider - provider destroyed"));
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "deleting service object"));
    // Destroying the provider also closes the device, once.
    EXPECT_EQ(m_Emulator->Count(QELEMU_COUNT_CLOSES), 1u);
    EXPECT_EQ(SensorNamesRc(), CMPI_RC_ERR_METHOD_NOT_AVAILABLE);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ProviderFactoryOrderTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "InstanceFirst" : "IndicationFirst";
                         });

TEST_F(ProviderLifecycleTest, FactoryAfterDestructionBuildsAFreshProvider)
{
    ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    ASSERT_TRUE(m_Provider.InstanceCleanup().Ok());
    ASSERT_TRUE(m_Log.Contains("ServiceProcessorProvider - provider destroyed"));
    // The MI itself remains after its cleanup, but its handle no longer points to the destroyed
    // provider.
    EXPECT_EQ(m_Provider.InstanceMI()->hdl, nullptr);

    ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    // The log was never cleared, so this counts the first provider and the second.
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider created and initialised"), 2u);
    EXPECT_NE(m_Provider.InstanceMI()->hdl, nullptr);
    // A new CService opened the device again and the model was built again.
    EXPECT_EQ(m_Emulator->Count(QELEMU_COUNT_OPENS), 2u);
    const Outcome names = m_Provider.EnumerateInstanceNames(ClassPath(kSensorClass));
    EXPECT_EQ(names.rc, CMPI_RC_OK);
    // The default terminal has eleven sensors. A model appended to the old one, or left empty,
    // would give another number.
    EXPECT_EQ(names.result.paths.size(), 11u);
}

TEST_F(ProviderLifecycleTest, CleanupWithoutProviderOnlyLogs)
{
    // Leaves the library loaded but without a provider, which is the state the stray cleanup
    // needs. Clearing the log afterwards keeps the regular cleanup's lines out of the checks.
    ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    ASSERT_TRUE(m_Provider.InstanceCleanup().Ok());
    m_Log.Clear();

    StreamCapture capture(stderr);
    const Outcome stray = m_Provider.InstanceCleanup(true);
    const std::string err = capture.Text();
    EXPECT_EQ(stray.rc, CMPI_RC_OK);
    // Pointers print as the C library's %p prints them.
    EXPECT_NE(err.find("drvInstanceCleanup - provider=(nil), terminating=1\n"), std::string::npos) << err;
    // This line comes from the step that lowers the count, so its absence shows that the step was
    // not reached.
    EXPECT_FALSE(m_Log.Contains("__drv_cleanup"));

    // The count stayed at 0: two factory calls need two cleanups again.
    CreateBoth();
    // Had the stray cleanup taken the count to -1, two factory calls would have raised it to 1 and
    // this single cleanup would have destroyed the provider.
    ASSERT_TRUE(m_Provider.InstanceCleanup().Ok());
    EXPECT_EQ(SensorNamesRc(), CMPI_RC_OK);
}

// Every entry of both tables, with the status it gives when the provider cannot serve.
struct Entry
{
    const char* name;
    // Takes the loader as an argument, so the table can be a constant that exists before any
    // fixture does.
    std::function<qel::broker::Outcome(qel::broker::ProviderLoader&)> call;
    // The status expected while no initialised provider is there to serve the call.
    CMPIrc refused;
    const char* unsupportedLine;  // what a refused operation prints, or null
};

// The filter and path are shared by the tables here, whose captureless lambdas can name them
// because they are constants at namespace scope.
const qel::broker::FilterRequest kAlertFilter = qel::broker::FilterRequest::For("root/cimv2", "ZEB_SpNumericSensorAlert");
const qel::broker::PathRecord kSensors("root/cimv2", "ZEB_SpNumericSensor");

// The entries fall into three groups. Those that need a provider answer method not available
// without one; enabling and disabling indications answer OK; and creating, modifying, deleting and
// querying are unsupported whether a provider exists or not, and say so on standard output.
const Entry kEntries[] = {
    {"EnumInstanceNames", [](auto& p) { return p.EnumerateInstanceNames(kSensors); },
     CMPI_RC_ERR_METHOD_NOT_AVAILABLE, nullptr},
    {"EnumInstances", [](auto& p) { return p.EnumerateInstances(kSensors); }, CMPI_RC_ERR_METHOD_NOT_AVAILABLE,
     nullptr},
    {"GetInstance", [](auto& p) { return p.GetInstance(qel::broker::PathRecord(kSensors).AddKey("Name", qel::broker::Value::Chars("CPU"))); },
     CMPI_RC_ERR_METHOD_NOT_AVAILABLE, nullptr},
    {"AuthorizeFilter", [](auto& p) { return p.AuthorizeFilter(kAlertFilter); }, CMPI_RC_ERR_METHOD_NOT_AVAILABLE,
     nullptr},
    {"MustPoll", [](auto& p) { return p.MustPoll(kAlertFilter); }, CMPI_RC_ERR_METHOD_NOT_AVAILABLE, nullptr},
    {"ActivateFilter", [](auto& p) { return p.ActivateFilter(kAlertFilter, true); },
     CMPI_RC_ERR_METHOD_NOT_AVAILABLE, nullptr},
    {"DeActivateFilter", [](auto& p) { return p.DeActivateFilter(kAlertFilter, true); },
     CMPI_RC_ERR_METHOD_NOT_AVAILABLE, nullptr},
    // Enabling and disabling answer OK whatever happens.
    {"EnableIndications", [](auto& p) { return p.EnableIndications(); }, CMPI_RC_OK, nullptr},
    {"DisableIndications", [](auto& p) { return p.DisableIndications(); }, CMPI_RC_OK, nullptr},
    {"CreateInstance", [](auto& p) { return p.CreateInstance(kSensors, qel::broker::InstanceRecord()); },
     CMPI_RC_ERR_NOT_SUPPORTED, "drvCreateInstance - Unsupported\n"},
    {"ModifyInstance", [](auto& p) { return p.ModifyInstance(kSensors, qel::broker::InstanceRecord()); },
     CMPI_RC_ERR_NOT_SUPPORTED, "drvModifyInstance - Unsupported\n"},
    {"DeleteInstance", [](auto& p) { return p.DeleteInstance(kSensors); }, CMPI_RC_ERR_NOT_SUPPORTED,
     "drvDeleteInstance - Unsupported\n"},
    {"ExecQuery", [](auto& p) { return p.ExecQuery(kSensors, "SELECT * FROM ZEB_SpNumericSensor", "WQL"); },
     CMPI_RC_ERR_NOT_SUPPORTED, "drvExecQuery - Unsupported\n"},
};

enum class ProviderState { Initialised, Destroyed, FailedToInitialise };

class ProviderRefusalTest : public ProviderLifecycleTest, public testing::WithParamInterface<ProviderState>
{
protected:
    // Returns void because the fatal assertions inside it require that.
    void Reach(ProviderState state)
    {
        // The fault must be set before the first factory call, since that call is what initialises
        // the provider.
        if (state == ProviderState::FailedToInitialise)
            m_Emulator->Fault(QELEMU_FAULT_DEVICE_MISSING, 0, QELEMU_ALWAYS);
        // Holds in the failed state as well: the factories answer OK even when initialisation did
        // not succeed.
        ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
        ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
        // Two factory calls were made, so both cleanups are needed to reach destruction.
        if (state == ProviderState::Destroyed)
        {
            ASSERT_TRUE(m_Provider.IndicationCleanup().Ok());
            ASSERT_TRUE(m_Provider.InstanceCleanup().Ok());
        }
    }
};

TEST_P(ProviderRefusalTest, EveryEntryAnswersWithoutMessage)
{
    const ProviderState state = GetParam();
    Reach(state);
    if (state == ProviderState::FailedToInitialise)
    {
        EXPECT_TRUE(m_Log.Contains(
            LOG_ERROR, "ServiceProcessorProvider::initialize - Initialise Service Driver failed - sscode=0x00000006"));
        EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider created and initialised"));
    }
    for (const Entry& entry : kEntries)
    {
        SCOPED_TRACE(entry.name);
        // A new capture for each entry keeps the output of one call from being taken for that of
        // the next.
        StreamCapture capture(stdout);
        const Outcome outcome = entry.call(m_Provider);
        const std::string out = capture.Text();
        EXPECT_FALSE(outcome.hasMessage);
        // Checked in all three states, because the refusal does not depend on the provider.
        if (entry.unsupportedLine != nullptr)
        {
            EXPECT_EQ(outcome.rc, CMPI_RC_ERR_NOT_SUPPORTED);
            EXPECT_EQ(out, entry.unsupportedLine);
        }
        else if (state != ProviderState::Initialised)
        {
            // For a working provider the status is left open, as it depends on the request; that
            // case still checks that no message is attached.
            EXPECT_EQ(outcome.rc, entry.refused);
        }
    }
    // A refused provider never reached the operations behind the entries.
    if (state != ProviderState::Initialised)
    {
        // The opening parenthesis matters: the entry point logs "enableIndications - provider="
        // even when refused, while this text belongs to the provider's own method.
        EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider::enableIndications("));
        EXPECT_FALSE(m_Log.Contains("Reference object path"));
    }
}

INSTANTIATE_TEST_SUITE_P(States, ProviderRefusalTest,
                         testing::Values(ProviderState::Initialised, ProviderState::Destroyed,
                                         ProviderState::FailedToInitialise),
                         [](const testing::TestParamInfo<ProviderState>& info) {
                             // The default branch covers the failed state and gives the function a
                             // result on every path.
                             switch (info.param)
                             {
                             case ProviderState::Initialised: return "Initialised";
                             case ProviderState::Destroyed: return "Destroyed";
                             default: return "FailedToInitialise";
                             }
                         });

// Each guarded entry logs its own text with the provider's address; the cleanups write theirs to
// standard error and to the log alike.
TEST_F(ProviderLifecycleTest, EntriesNameThemselvesAndTheProvider)
{
    CreateBoth();
    // The MI created first carries the provider's address, which is why it is taken from the
    // instance MI.
    const void* provider = m_Provider.InstanceMI()->hdl;
    // Looks for an entry whose whole text matches at debug level. This is stricter than Contains,
    // which also accepts fragments.
    const auto logged = [&](const std::string& text) {
        const std::vector<LogCapture::Entry> entries = m_Log.Entries();
        return std::any_of(entries.begin(), entries.end(), [&](const LogCapture::Entry& entry) {
            return entry.level == LOG_DEBUG && entry.text == text;
        });
    };
    // Each format is the complete text of the entry line up to the address. Note that
    // enableIndications is logged without the "drv" that the others carry.
    const std::pair<const char*, std::function<Outcome(qel::broker::ProviderLoader&)>> guarded[] = {
        {"drvEnumInstanceNames - provider=%p", [](auto& p) { return p.EnumerateInstanceNames(kSensors); }},
        {"drvEnumInstances - provider=%p", [](auto& p) { return p.EnumerateInstances(kSensors); }},
        {"drvGetInstance - provider=%p", [](auto& p) { return p.GetInstance(kSensors); }},
        {"drvAuthorizeFilter - provider=%p", [](auto& p) { return p.AuthorizeFilter(kAlertFilter); }},
        {"drvMustPoll - provider=%p", [](auto& p) { return p.MustPoll(kAlertFilter); }},
        {"drvActivateFilter - provider=%p", [](auto& p) { return p.ActivateFilter(kAlertFilter, true); }},
        {"drvDeActivateFilter - provider=%p",
         [](auto& p) { return p.DeActivateFilter(kAlertFilter, true); }},
        {"enableIndications - provider=%p", [](auto& p) { return p.EnableIndications(); }},
        {"drvDisableIndications - provider=%p", [](auto& p) { return p.DisableIndications(); }},
    };
    for (const auto& [format, call] : guarded)
    {
        SCOPED_TRACE(format);
        // Without this, a line left by an earlier call could satisfy the check.
        m_Log.Clear();
        StreamCapture capture(stderr);
        // The outcome is ignored, since the trace is what counts; the getInstance row, for one,
        // passes no key and cannot find an instance.
        call(m_Provider);
        const std::string err = capture.Text();
        EXPECT_TRUE(logged(Printed(format, provider)));
        // Only the names enumeration says it on standard error too.
        EXPECT_EQ(err.find(Printed(format, provider) + "\n") != std::string::npos,
                  std::string(format).rfind("drvEnumInstanceNames", 0) == 0)
            << err;
    }

    // The loop's captures have ended with their iterations, so this one sees the cleanup's output
    // alone.
    StreamCapture capture(stderr);
    ASSERT_TRUE(m_Provider.IndicationCleanup(true).Ok());
    const std::string err = capture.Text();
    const std::string named = Printed("provider=%p", provider);
    // Both steps of a cleanup report: the entry point with its terminating flag, then the routine
    // that keeps the count, which still shows the 2 from CreateBoth. On standard error each line
    // ends with a line break that the log entry lacks.
    for (const std::string& line : {"drvIndicationCleanup - " + named + ", terminating=1",
                                    "__drv_cleanup - " + named + ", use_count=2"})
    {
        EXPECT_NE(err.find(line + "\n"), std::string::npos) << err;
        EXPECT_TRUE(logged(line)) << line;
    }
}

// A provider that failed to initialise stays until its last cleanup, and the factories keep
// answering OK meanwhile.
TEST_F(ProviderLifecycleTest, FailedProviderStaysUntilLastCleanup)
{
    // Set before the first factory call, so the one attempt to initialise meets a missing device.
    m_Emulator->Fault(QELEMU_FAULT_DEVICE_MISSING, 0, QELEMU_ALWAYS);
    ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
    // Initialisation is never retried, even once the device is back.
    m_Emulator->Fault(QELEMU_FAULT_DEVICE_MISSING, 0, 0);
    // A third use, counted like the others although the provider cannot serve. It is why three
    // cleanups follow.
    ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    // Spelled with an s. The error line for a failed start says "initialize" with a z, so it does
    // not add to this count.
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::initialise"), 1u);

    ASSERT_TRUE(m_Provider.InstanceCleanup().Ok());
    ASSERT_TRUE(m_Provider.IndicationCleanup().Ok());
    // Two of the three uses have ended, and the failed provider is still kept.
    EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider - provider destroyed"));
    ASSERT_TRUE(m_Provider.InstanceCleanup().Ok());
    EXPECT_TRUE(m_Log.Contains("ServiceProcessorProvider - provider destroyed"));
}

// An object manager that calls the instance factory once per class but, shutting down, cleans
// each interface up once (SFCB does) still destroys the provider; an idle cleanup ends one use.
TEST_F(ProviderLifecycleTest, TerminatingCleanupEndsEveryUseOfItsInterface)
{
    // Together with the two calls below this makes three uses by the instance interface and one by
    // the indication interface, four in all.
    ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
    ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());

    // Not terminating, so it ends a single use: the count goes from 4 to 3.
    ASSERT_TRUE(m_Provider.InstanceCleanup().Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "use_count=4"));
    // The indication interface has just one use, so ending all of its uses lowers the count from 3
    // to 2.
    ASSERT_TRUE(m_Provider.IndicationCleanup(true).Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "use_count=3"));
    EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider - provider destroyed"));
    EXPECT_EQ(SensorNamesRc(), CMPI_RC_OK);

    // Two instance uses are left and this one call ends both, taking the count from 2 to 0.
    // Lowering it by one would have left the provider alive with the device open.
    ASSERT_TRUE(m_Provider.InstanceCleanup(true).Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "use_count=2"));
    EXPECT_TRUE(m_Log.Contains(LOG_INFO, "ServiceProcessorProvider - provider destroyed"));
    EXPECT_EQ(m_Emulator->Count(QELEMU_COUNT_CLOSES), 1u);

    // The next provider starts counting afresh.
    CreateBoth();
    // Ends the one instance use of the new provider and leaves the indication use, so requests are
    // still served. A tally carried over from the previous provider would take away too much and
    // destroy it.
    ASSERT_TRUE(m_Provider.InstanceCleanup(true).Ok());
    EXPECT_EQ(SensorNamesRc(), CMPI_RC_OK);
}

// A process that ends with the library loaded and uses left (no cleanup, no dlclose) still
// destroys the provider first, while the logging and the service library work.
TEST_F(ProviderLifecycleTest, ExitWithUsesLeftDestroysTheProviderFirst)
{
    // In this style the child process runs the test binary anew instead of continuing from a fork,
    // which matters because the provider may have threads running. The child exits with 1 if the
    // provider was already gone before std::exit, so the destruction seen in its output must have
    // happened during the exit itself. The expected use_count=2 shows that no cleanup had run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CreateBoth();
            std::exit(m_Log.Contains("provider destroyed") ? 1 : 0);
        },
        testing::ExitedWithCode(0), "__drv_cleanup - provider=0x[0-9a-f]+, use_count=2\n.*DESTRUCTOR");
}

// SFCB's idle unload: the instance factory called once per class served, one cleanup of each
// interface, not terminating, then dlclose. The provider goes by the time the library has gone,
// its polling stopped and its device closed, whether the cleanups ended every use (one class)
// or the unload did (two).
class ProviderIdleUnloadTest : public ProviderTest, public testing::WithParamInterface<unsigned>
{
protected:
    // Selects the order of steps that Unload follows, which differs from the default one of the
    // other fixtures.
    ProviderIdleUnloadTest() : ProviderTest(qel::broker::Sequence::Sfcb) {}
};

TEST_P(ProviderIdleUnloadTest, DestroysTheProviderBeforeTheLibraryGoes)
{
    const unsigned classes = GetParam();
    // One factory call per class served, so the count ends up at the number of classes plus one
    // for the indication interface below.
    for (unsigned served = 0; served < classes; ++served)
        ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
    ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
    ASSERT_TRUE(m_Provider.EnumerateInstanceNames(ClassPath(kSensorClass)).Ok());
    // A subscription came and went: the provider holds a prepared context to release.
    ASSERT_TRUE(m_Provider.Subscribe(AlertFilter()).Ok());
    // A fan reading of 0 lies below the lower thresholds of the default profile, which raises the
    // alert that the next line waits for.
    m_Emulator->SetReading(QELEMU_FAN, 0, 0);
    // A delivered indication proves that polling is running, so the later check for a terminated
    // thread has something to stop.
    ASSERT_TRUE(m_Broker.WaitForIndications(1, kPatience));
    ASSERT_TRUE(m_Provider.Unsubscribe(AlertFilter()).Ok());

    ASSERT_TRUE(m_Provider.Unload()) << m_Provider.Error();
    // One cleanup for each interface, neither of them terminating.
    EXPECT_EQ(m_Log.Count("terminating=0"), 2u);
    EXPECT_TRUE(m_Log.Contains(LOG_INFO, "ServiceProcessorProvider - provider destroyed"));
    EXPECT_TRUE(m_Log.Contains("CPollingThread::Terminate - thread terminated"));
    EXPECT_EQ(m_Emulator->Count(QELEMU_COUNT_CLOSES), 1u);
    // With one class there are two uses, and the two cleanups end both. With two classes there are
    // three, so one is left over and the unload itself has to destroy the provider.
    EXPECT_EQ(m_Log.Contains(LOG_INFO, "__drv_unload - provider="), classes > 1);
    // TearDown: the broker finds every object the provider held released.
}

// One and two are enough to cover both outcomes: uses fully ended by the cleanups, and a use left
// for the unload.
INSTANTIATE_TEST_SUITE_P(ClassesServed, ProviderIdleUnloadTest, testing::Values(1u, 2u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return info.param == 1 ? "OneClass" : "TwoClasses";
                         });
}
