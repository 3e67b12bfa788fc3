// The broker's CMPIDateTime, made from either form (the text form's parser: tests/cimdatetime).
#include "qelbroker/Broker.h"

#include <cmpimacs.h>

#include <gtest/gtest.h>

using qel::broker::Broker;

namespace {

// 2000-02-29 00:00 UTC.
constexpr std::uint64_t kLeapDay = 951782400ULL * 1000000;

}  // namespace

TEST(DateTimeText, BrokerDateTimesUseBothForms)
{
    Broker broker;
    Broker::CallScope call(broker);
    const CMPIBroker* mb = broker.Handle();
    CMPIStatus rc;
    // The offset is in minutes: 01:30 at +090 is 00:00 UTC, the value of kLeapDay, and the text
    // comes back in UTC with offset +000.
    CMPIDateTime* local = CMNewDateTimeFromChars(mb, "20000229013000.000000+090", &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(CMGetBinaryFormat(local, nullptr), kLeapDay);
    EXPECT_STREQ(CMGetCharPtr(CMGetStringFormat(local, nullptr)), "20000229000000.000000+000");
    EXPECT_FALSE(CMIsInterval(local, nullptr));
    CMPIDateTime* now = CMNewDateTime(mb, &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    // The current time cannot be predicted, so only its kind is checked.
    EXPECT_FALSE(CMIsInterval(now, nullptr));

    EXPECT_EQ(CMNewDateTimeFromChars(mb, "2000-02-29", &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    // This interval is 100000000 days, one more than eight day digits can hold.
    EXPECT_EQ(CMNewDateTimeFromBinary(mb, 8640000000000000000ULL, 1, &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_PARAMETER);
}
