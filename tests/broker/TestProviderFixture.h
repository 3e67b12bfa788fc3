/*
 * Loads the test provider library through the real loader and creates its instance and indication
 * interfaces before each test. Tests derive from the class, send requests through the members and
 * read back what the provider saw through its exported functions.
 */
#ifndef QEL_TESTS_BROKER_TESTPROVIDERFIXTURE_H
#define QEL_TESTS_BROKER_TESTPROVIDERFIXTURE_H

#include "qelbroker/Broker.h"
#include "qelbroker/ProviderLoader.h"

#include <gtest/gtest.h>

#include <string>

// The tests' own provider, loaded with both interfaces created.
class TestProviderFixture : public ::testing::Test
{
protected:
    using Broker = qel::broker::Broker;
    using PathRecord = qel::broker::PathRecord;

    static constexpr const char* kNameSpace = "root/test";

    void SetUp() override
    {
        ASSERT_TRUE(m_Provider.Load()) << m_Provider.Error();
        ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
        ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
    }

    PathRecord ItemClass() const { return PathRecord(kNameSpace, "Test_Item"); }
    qel::broker::FilterRequest AlertFilter() const
    {
        return qel::broker::FilterRequest::For(kNameSpace, "Test_Alert");
    }

    template <class Function>
    Function* Export(const char* name) const
    {
        auto* function = reinterpret_cast<Function*>(m_Provider.Symbol(name));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has a result.
        EXPECT_NE(function, nullptr) << name;
        return function;
    }
    std::string LastCall() const { return Export<const char*()>("TestProvider_LastCall")(); }
    // As if during an MI call, which the broker's thread service needs.
    int Fire(int count)
    {
        Broker::CallScope call(m_Broker);
        return Export<int(int)>("TestProvider_Fire")(count);
    }

    // Must stay declared before the provider: the loader refers to it and is destroyed first.
    Broker m_Broker;
    qel::broker::ProviderLoader m_Provider{m_Broker, QEL_TEST_PROVIDER_PATH, "TestProvider"};
};

#endif
