#include "TestProviderFixture.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using OwnershipTest = TestProviderFixture;

}  // namespace

TEST_F(OwnershipTest, ObjectsMadeInACallAreFreedWhenItReturns)
{
    const std::size_t freedBefore = m_Broker.FreedObjects();
    ASSERT_TRUE(m_Provider.EnumerateInstances(ItemClass()).Ok());
    EXPECT_EQ(m_Broker.LiveObjects(), 0u);
    // Per instance a path, the instance, an array and a date-time; per call a context, a result,
    // the request's path and the namespace string.
    EXPECT_EQ(m_Broker.FreedObjects(), freedBefore + 2 * 4 + 4);
}

TEST_F(OwnershipTest, AnObjectKeptPastItsCallIsCaughtAsUseAfterFree)
{
#ifndef QEL_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "shows under the address sanitizer only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(m_Provider.EnumerateInstances(ItemClass()).Ok());
    auto* touchKept = Export<unsigned()>("TestProvider_TouchKept");
    EXPECT_DEATH(touchKept(), "heap-use-after-free");
#endif
}
