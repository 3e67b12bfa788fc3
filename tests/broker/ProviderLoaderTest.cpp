/*
 * Drives the test provider library through ProviderLoader: loading it, calling its operations,
 * reading what they returned and unloading it again. The provider notes the last slot called and
 * its arguments, and the tests compare that text to see that each operation arrived where it
 * should. Results come back as plain records that can be examined after the call has ended. The
 * final, parameterised test repeats the subscription and cleanup steps under each object manager's
 * sequence, with a loader of its own.
 */
#include "TestProviderFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>

using qel::broker::Broker;
using qel::broker::FilterRequest;
using qel::broker::InstanceRecord;
using qel::broker::Outcome;
using qel::broker::PathRecord;
using qel::broker::ProviderLoader;
using qel::broker::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The same path serves as a request argument and as the expected value in a result.
PathRecord ItemPath(const char* name)
{
    return PathRecord("root/test", "Test_Item").AddKey("Name", Value::Chars(name));
}

}  // namespace

TEST(ProviderLoaderLoad, FailsForAMissingLibraryOrFactories)
{
    Broker broker;
    // The library cannot be opened, and the error has to name it so that a wrong path can be
    // recognised.
    ProviderLoader missing(broker, "/nonexistent/libnothing.so", "TestProvider");
    EXPECT_FALSE(missing.Load());
    EXPECT_THAT(missing.Error(), HasSubstr("libnothing.so"));

    // Here the library itself exists, but it has no factory for this provider name, so the load
    // must fail and leave the loader unloaded.
    ProviderLoader nameless(broker, QEL_TEST_PROVIDER_PATH, "Nobody");
    EXPECT_FALSE(nameless.Load());
    EXPECT_THAT(nameless.Error(), HasSubstr("exports no factory"));
    EXPECT_FALSE(nameless.IsLoaded());
}

using ProviderLoaderTest = TestProviderFixture;

TEST_F(ProviderLoaderTest, FactoriesReturnTheProvidersTables)
{
    EXPECT_TRUE(m_Provider.HasInstanceFactory());
    EXPECT_TRUE(m_Provider.HasIndicationFactory());
    // An assertion, not an expectation, because the next lines read through this pointer.
    ASSERT_NE(m_Provider.InstanceMI(), nullptr);
    EXPECT_STREQ(m_Provider.InstanceMI()->ft->miName, "instanceTestProvider");
    EXPECT_EQ(m_Provider.InstanceMI()->ft->ftVersion, 100);
    EXPECT_EQ(m_Provider.InstanceMI()->ft->miVersion, 100);
    ASSERT_NE(m_Provider.IndicationMI(), nullptr);
    EXPECT_STREQ(m_Provider.IndicationMI()->ft->miName, "indicationTestProvider");
}

// Each operation reaches its own slot with its own arguments.
TEST_F(ProviderLoaderTest, EveryOperationCallsItsSlot)
{
    // The two properties set here account for the 2 in the expected texts of createInstance and
    // modifyInstance.
    InstanceRecord twoProperties;
    twoProperties.path = ItemPath("alpha");
    twoProperties.properties.Set("Name", Value::Chars("alpha"));
    twoProperties.properties.Set("Reading", Value::Signed(CMPI_sint32, 1));
    FilterRequest alert = AlertFilter();
    // A copy with a different class and an owner, so the text expected from authorizeFilter cannot
    // be mistaken for that of the other filter calls.
    FilterRequest authorize = alert;
    authorize.className = "CIM_Indication";
    authorize.owner = "tester";
    const std::string filter = "SELECT * FROM Test_Alert / Test_Alert / root/test:Test_Alert";

    // The slot is the full text the provider must have noted, and rc is the provider's own answer.
    // CMPI_RC_ERR_NOT_SUPPORTED therefore still counts as a call that arrived.
    struct Case
    {
        std::function<Outcome(ProviderLoader&)> call;
        std::string slot;
        CMPIrc rc;
    };
    // The rows share one provider and run in order, so the filter is activated before it is
    // deactivated, and the cleanups come last. The flags show up in the noted text: true as / 1 or
    // terminating, false as / 0 or nothing.
    const Case cases[] = {
        {[&](ProviderLoader& p) { return p.EnumerateInstanceNames(ItemClass()); }, "enumerateInstanceNames", CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.EnumerateInstances(ItemClass()); }, "enumerateInstances", CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.GetInstance(ItemPath("beta")); }, "getInstance", CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.CreateInstance(ItemPath("alpha"), twoProperties); }, "createInstance alpha 2",
         CMPI_RC_ERR_NOT_SUPPORTED},
        {[&](ProviderLoader& p) { return p.ModifyInstance(ItemPath("alpha"), twoProperties); }, "modifyInstance alpha 2",
         CMPI_RC_ERR_NOT_SUPPORTED},
        {[&](ProviderLoader& p) { return p.DeleteInstance(ItemPath("beta")); }, "deleteInstance beta",
         CMPI_RC_ERR_NOT_SUPPORTED},
        {[&](ProviderLoader& p) { return p.ExecQuery(ItemClass(), "SELECT * FROM Test_Item", "WQL"); },
         "execQuery WQL SELECT * FROM Test_Item", CMPI_RC_ERR_NOT_SUPPORTED},
        {[&](ProviderLoader& p) { return p.AuthorizeFilter(authorize); },
         "authorizeFilter SELECT * FROM Test_Alert / CIM_Indication / root/test:Test_Alert / tester", CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.MustPoll(alert); }, "mustPoll " + filter, CMPI_RC_ERR_NOT_SUPPORTED},
        {[&](ProviderLoader& p) { return p.ActivateFilter(alert, true); }, "activateFilter " + filter + " / 1", CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.DeActivateFilter(alert, false); }, "deActivateFilter " + filter + " / 0",
         CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.EnableIndications(); }, "enableIndications", CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.DisableIndications(); }, "disableIndications", CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.InstanceCleanup(true); }, "cleanup terminating", CMPI_RC_OK},
        {[&](ProviderLoader& p) { return p.IndicationCleanup(false); }, "indicationCleanup", CMPI_RC_OK},
    };
    for (const Case& c : cases) {
        const Outcome outcome = c.call(m_Provider);
        // Read right after the call, since the next one overwrites it.
        EXPECT_EQ(LastCall(), c.slot);
        EXPECT_EQ(outcome.rc, c.rc) << c.slot;
    }
    EXPECT_THAT(m_Broker.Errors(), IsEmpty());
}

TEST_F(ProviderLoaderTest, StatusMessageIsCopiedBeforeTheCallsObjectsGo)
{
    // The outcome is examined after the call has returned and its objects are freed, so the
    // message must be a copy held by the outcome.
    const Outcome outcome = m_Provider.ExecQuery(ItemClass(), "SELECT * FROM Test_Item", "WQL");
    EXPECT_TRUE(outcome.hasMessage);
    EXPECT_EQ(outcome.message, "no queries");
}

TEST_F(ProviderLoaderTest, ResultRecordsReturnedPathsAndDone)
{
    const Outcome outcome = m_Provider.EnumerateInstanceNames(ItemClass());
    ASSERT_TRUE(outcome.Ok());
    // ElementsAre compares the order as well, so the paths must arrive as the provider returned
    // them.
    EXPECT_THAT(outcome.result.paths, ElementsAre(ItemPath("alpha"), ItemPath("beta")));
    EXPECT_THAT(outcome.result.instances, IsEmpty());
    EXPECT_EQ(outcome.result.doneCalls, 1u);
}

TEST_F(ProviderLoaderTest, ResultRecordsInstancesWithTypedProperties)
{
    // The complete record expected for the second instance. The comparison below takes in its path
    // and the types of its values, so a reading of the right size but the wrong integer type would
    // fail.
    InstanceRecord beta;
    beta.path = ItemPath("beta");
    beta.properties.Set("Name", Value::Chars("beta"));
    beta.properties.Set("Reading", Value::Signed(CMPI_sint32, -39));
    beta.properties.Set("Units", Value::Unsigned(CMPI_uint16, 7));
    beta.properties.Set("Linear", Value::Boolean(false));
    beta.properties.Set("States", Value::Array(CMPI_chars, {Value::Chars("Ok"), Value::Chars("Critical")}));
    beta.properties.Set("Taken", Value::DateTime(1700000000000001ULL, false));

    const Outcome outcome = m_Provider.EnumerateInstances(ItemClass());
    ASSERT_TRUE(outcome.Ok());
    ASSERT_EQ(outcome.result.instances.size(), 2u);
    // The two instances differ in this property, which shows that the first one was not filled
    // with the values of the second.
    EXPECT_EQ(*outcome.result.instances[0].Property("Linear"), Value::Boolean(true));
    EXPECT_EQ(outcome.result.instances[1], beta);
    EXPECT_EQ(outcome.result.doneCalls, 1u);
}

TEST_F(ProviderLoaderTest, GetInstanceFindsTheKeyGivenAsCharsOrString)
{
    struct Case
    {
        Value key;
        CMPIrc rc;
        std::vector<std::string> names;
    };
    // The key matches whether it is given as plain characters or as a string object. An unknown
    // name gives CMPI_RC_ERR_NOT_FOUND and no instances.
    const Case cases[] = {
        {Value::Chars("beta"), CMPI_RC_OK, {"beta"}},
        {Value::String("alpha"), CMPI_RC_OK, {"alpha"}},
        {Value::Chars("gamma"), CMPI_RC_ERR_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = m_Provider.GetInstance(PathRecord(kNameSpace, "Test_Item").AddKey("Name", c.key));
        EXPECT_EQ(outcome.rc, c.rc) << c.key;
        std::vector<std::string> names;
        for (const InstanceRecord& instance : outcome.result.instances) {
            names.push_back(instance.Property("Name")->Text());
        }
        EXPECT_EQ(names, c.names) << c.key;
    }
}

TEST_F(ProviderLoaderTest, UnloadRunsTheOwedCleanupsAndClosesTheLibrary)
{
    // Activating a filter makes the provider keep a prepared context, which gives the indication
    // cleanup something to release.
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), true).Ok());
    EXPECT_EQ(m_Broker.PreparedContexts(), 1u);

    ASSERT_TRUE(m_Provider.Unload()) << m_Provider.Error();
    EXPECT_FALSE(m_Provider.IsLoaded());
    // Both cleanups read their context; the indication cleanup released the prepared one.
    EXPECT_EQ(m_Broker.CallCount("Context.getEntry"), 2u);
    EXPECT_EQ(m_Broker.PreparedContexts(), 0u);
    // RTLD_NOLOAD opens nothing new and returns a handle only for a library that is still loaded,
    // so null shows that the unload really closed it.
    EXPECT_EQ(dlopen(QEL_TEST_PROVIDER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_THAT(m_Broker.Errors(), IsEmpty());
}

// The object managers' sequences: around a subscription deleted and made again OpenPegasus
// disables and enables indications, SFCB does neither after the first enabling; an idle unload
// in SFCB cleans each interface up once, not terminating, however often its factory was called.
struct SequenceCase {
    const char* label;
    qel::broker::Sequence sequence;
    const char* afterResubscribing;  // the last slot called once the subscription is back
    unsigned cleanups;               // at Unload, after two instance factory calls
};

// Both rows make two instance factory calls and one indication factory call. PerCall owes a
// cleanup for each of them, 2 + 1 = 3; Sfcb owes one per interface, 1 + 1 = 2.
const SequenceCase kSequences[] = {
    {"PerCall", qel::broker::Sequence::PerCall, "enableIndications", 3},
    {"Sfcb", qel::broker::Sequence::Sfcb, "activateFilter", 2},
};

// Holds nothing, because the sequence is a constructor argument of the loader and each run has to
// build its own.
class ProviderLoaderSequenceTest : public ::testing::TestWithParam<SequenceCase> {
};

TEST_P(ProviderLoaderSequenceTest, OrdersSubscriptionsAndCleanupsAsItsObjectManager)
{
    const SequenceCase& c = GetParam();
    Broker broker;
    ProviderLoader provider(broker, QEL_TEST_PROVIDER_PATH, "TestProvider", c.sequence);
    ASSERT_TRUE(provider.Load()) << provider.Error();
    // Copies the text into a string. It may be used only while the library is loaded, so the
    // unload below is checked through the broker's counters instead.
    const auto lastCall = [&] {
        return std::string(reinterpret_cast<const char* (*)()>(provider.Symbol("TestProvider_LastCall"))());
    };
    ASSERT_TRUE(provider.CreateInstanceMI().Ok());
    // The repeated factory call is what separates the two cleanup counts in the table.
    ASSERT_TRUE(provider.CreateInstanceMI().Ok());
    ASSERT_TRUE(provider.CreateIndicationMI().Ok());
    const FilterRequest alerts = FilterRequest::For("root/test", "Test_Alert");

    ASSERT_TRUE(provider.Subscribe(alerts).Ok());
    // The first subscription ends with the enabling under both sequences; they differ only when
    // the subscription is made again.
    EXPECT_EQ(lastCall(), "enableIndications");
    ASSERT_TRUE(provider.Unsubscribe(alerts).Ok());
    // The deactivation is the last slot called, so a sequence that disables indications must do so
    // before it. The trailing 1 is the flag for the last filter.
    EXPECT_THAT(lastCall(), ::testing::StartsWith("deActivateFilter"));
    EXPECT_THAT(lastCall(), ::testing::EndsWith(" / 1"));
    ASSERT_TRUE(provider.Subscribe(alerts).Ok());
    // Under PerCall the indications are enabled again after the filter, while under Sfcb they were
    // never disabled and the activation stays the last call.
    EXPECT_THAT(lastCall(), ::testing::StartsWith(c.afterResubscribing));
    ASSERT_TRUE(provider.Unsubscribe(alerts).Ok());

    // The counter runs over the broker's whole life, so only the difference across the unload
    // belongs to the cleanups.
    const unsigned entriesBefore = broker.CallCount("Context.getEntry");
    ASSERT_TRUE(provider.Unload()) << provider.Error();
    // Every cleanup reads its context once.
    EXPECT_EQ(broker.CallCount("Context.getEntry") - entriesBefore, c.cleanups);
    EXPECT_EQ(dlopen(QEL_TEST_PROVIDER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_THAT(broker.Errors(), IsEmpty());
}

// The label becomes part of the test's name, so it must be unique among the rows and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Sequences, ProviderLoaderSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.label; });
