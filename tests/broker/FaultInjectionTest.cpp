/*
 * Makes chosen broker functions fail on a chosen call and watches how the provider copes. A fault
 * is armed with FailOn, the next request or alert runs into it, and the outcome shows the injected
 * code together with whatever was returned before it. A fault fires once and is then no longer
 * pending, which lets one broker serve many cases in turn.
 */
#include "TestProviderFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using qel::broker::Outcome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr std::chrono::seconds kLimit{20};

using FaultInjectionTest = TestProviderFixture;

}  // namespace

// The test provider makes each instance with newObjectPath, addKey, newInstance, six
// setProperty calls, newArray, two setElementAt and newDateTimeFromBinary, then returns it.
TEST_F(FaultInjectionTest, ArmedFunctionFailsOnceOnItsNthCall)
{
    // The number of the call to fail counts from the arming, and returnedBefore is how many
    // instances the result already held when the fault struck.
    struct Case
    {
        const char* function;
        unsigned call;
        CMPIrc rc;
        std::size_t returnedBefore;
    };
    // With six setProperty calls per instance, the 3rd belongs to the first instance and nothing
    // has been returned yet, while the 8th is the second call for the second instance, so one has.
    // In the same way the 4th setElementAt falls in the second instance.
    const Case cases[] = {
        {"ObjectPath.getNameSpace", 1, CMPI_RC_ERR_INVALID_NAMESPACE, 0},
        {"String.getCharPtr", 1, CMPI_RC_ERR_FAILED, 0},
        {"newInstance", 2, CMPI_RC_ERR_ACCESS_DENIED, 1},
        {"Instance.setProperty", 3, CMPI_RC_ERR_FAILED, 0},
        {"Instance.setProperty", 8, CMPI_RC_ERR_NOT_FOUND, 1},
        {"newArray", 1, CMPI_RC_ERR_INVALID_DATA_TYPE, 0},
        {"Array.setElementAt", 4, CMPI_RC_ERR_TYPE_MISMATCH, 1},
        {"newDateTimeFromBinary", 1, CMPI_RC_ERR_INVALID_PARAMETER, 0},
        {"Result.returnInstance", 2, CMPI_RC_ERR_FAILED, 1},
        {"Result.returnDone", 1, CMPI_RC_ERR_FAILED, 2},
    };
    for (const Case& c : cases) {
        m_Broker.FailOn(c.function, c.call, c.rc);
        const Outcome failed = m_Provider.EnumerateInstances(ItemClass());
        EXPECT_EQ(failed.rc, c.rc) << c.function << " " << c.call;
        EXPECT_EQ(failed.result.instances.size(), c.returnedBefore) << c.function << " " << c.call;
        EXPECT_THAT(m_Broker.PendingFaults(), IsEmpty());
        // It has fired: the next request goes through.
        EXPECT_EQ(m_Provider.EnumerateInstances(ItemClass()).result.instances.size(), 2u) << c.function;
    }
}

TEST_F(FaultInjectionTest, ThreadServicesFailToo)
{
    ASSERT_TRUE(m_Provider.ActivateFilter(AlertFilter(), true).Ok());
    // Of three requested threads the second never starts, so Fire reports 2. One of those two then
    // fails to attach, which leaves a single delivery.
    m_Broker.FailOn("newThread", 2, CMPI_RC_ERR_FAILED);
    m_Broker.FailOn("attachThread", 1, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(Fire(3), 2);
    ASSERT_TRUE(m_Broker.WaitForThreads(kLimit));
    // Of the two threads started, the one whose attach failed delivered nothing and released
    // its context.
    EXPECT_EQ(m_Broker.Indications().size(), 1u);
    // This is the context the activation prepared; it stays while the filter is active.
    EXPECT_EQ(m_Broker.PreparedContexts(), 1u);
    EXPECT_THAT(m_Broker.Errors(), IsEmpty());
}

TEST_F(FaultInjectionTest, CallsAreCountedAndMisspeltFaultsStayPending)
{
    // Names are matched exactly: the capital S matches no function, so the request succeeds and
    // the fault stays pending.
    m_Broker.FailOn("Instance.SetProperty", 1, CMPI_RC_ERR_FAILED);
    EXPECT_TRUE(m_Provider.EnumerateInstances(ItemClass()).Ok());
    // Two instances with six properties each.
    EXPECT_EQ(m_Broker.CallCount("Instance.setProperty"), 12u);
    EXPECT_EQ(m_Broker.CallCount("newInstance"), 2u);
    EXPECT_THAT(m_Broker.PendingFaults(), ElementsAre("Instance.SetProperty"));
    // Calls are numbered from 1 and a fault needs a failing code, so both of these are refused
    // when they are armed.
    EXPECT_THROW(m_Broker.FailOn("newInstance", 0, CMPI_RC_ERR_FAILED), std::invalid_argument);
    EXPECT_THROW(m_Broker.FailOn("newInstance", 1, CMPI_RC_OK), std::invalid_argument);
}
