/*
 * Checks the conversion between microseconds and the 25-character date-time text in both
 * directions, for points in time and for intervals. Tables pair each text with its number, so the
 * same row can drive Format, Parse and Representable. The last test goes through the broker's own
 * date-time objects to see that they follow the same rules.
 */
#include "qelbroker/Broker.h"
#include "qelbroker/DateTimeText.h"

#include <cmpimacs.h>

#include <gtest/gtest.h>

using qel::broker::Broker;
using qel::broker::DateTimeText;

namespace {

// For a point in time the microseconds count from 1970 in UTC; for an interval they are its
// length.
struct Form
{
    std::uint64_t microseconds;
    bool interval;
    const char* text;
};

// 2000-02-29 00:00 UTC.
constexpr std::uint64_t kLeapDay = 951782400ULL * 1000000;

}  // namespace

TEST(DateTimeText, BinaryAndTextFormsMatch)
{
    // The rows include both ends of the point range and the largest interval. The short interval
    // reads 1 day, 1 hour, 1 minute and 1 second, which is 90061 seconds, plus 1 microsecond.
    const Form forms[] = {
        {0, false, "19700101000000.000000+000"},
        {kLeapDay + 123456, false, "20000229000000.123456+000"},
        {253402300799999999ULL, false, "99991231235959.999999+000"},
        {90061000001ULL, true, "00000001010101.000001:000"},
        {8639999999999999999ULL, true, "99999999235959.999999:000"},
    };
    for (const Form& form : forms) {
        EXPECT_TRUE(DateTimeText::Representable(form.microseconds, form.interval)) << form.text;
        EXPECT_EQ(DateTimeText::Format(form.microseconds, form.interval), form.text);
        // Both start out different from what the row expects, so a Parse that returns true without
        // writing them is caught.
        std::uint64_t microseconds = 1;
        bool interval = !form.interval;
        ASSERT_TRUE(DateTimeText::Parse(form.text, microseconds, interval)) << form.text;
        EXPECT_EQ(microseconds, form.microseconds) << form.text;
        EXPECT_EQ(interval, form.interval) << form.text;
    }
    // Each is one microsecond past the largest value of its kind in the table above.
    EXPECT_FALSE(DateTimeText::Representable(253402300800000000ULL, false));
    EXPECT_FALSE(DateTimeText::Representable(8640000000000000000ULL, true));
}

TEST(DateTimeText, LocalTimesAreReadAsUtc)
{
    // UTC is the local time minus the offset: 01:30 at +090 becomes 00:00, and 00:00 at -060
    // becomes 01:00, which is 3600 seconds after the start of 1970.
    const Form forms[] = {
        {kLeapDay, false, "20000229013000.000000+090"},
        {3600000000ULL, false, "19700101000000.000000-060"},
    };
    for (const Form& form : forms) {
        std::uint64_t microseconds = 0;
        bool interval = true;
        ASSERT_TRUE(DateTimeText::Parse(form.text, microseconds, interval)) << form.text;
        EXPECT_EQ(microseconds, form.microseconds) << form.text;
        EXPECT_FALSE(interval);
    }
}

TEST(DateTimeText, RejectsAnythingButACompleteValidForm)
{
    // Among the faults are a missing digit, month 13, 29 February in a year that is not a leap
    // year, hour 24, minute 60, wrong separators and an interval with an offset. The last text is
    // well formed, but at +001 it falls one minute before 1970.
    const char* const invalid[] = {
        "",
        "2000022900000.000000+000",
        "20001329000000.000000+000",
        "19990229000000.000000+000",
        "20000229240000.000000+000",
        "20000229006000.000000+000",
        "2000022900000*.000000+000",
        "20000229000000,000000+000",
        "20000229000000.000000*000",
        "00000001010101.000001:001",
        "19700101000000.000000+001",
    };
    for (const char* text : invalid) {
        // The 7 must survive: a failed Parse leaves the caller's number as it was.
        std::uint64_t microseconds = 7;
        bool interval = true;
        EXPECT_FALSE(DateTimeText::Parse(text, microseconds, interval)) << text;
        EXPECT_EQ(microseconds, 7u) << text;
    }
}

TEST(DateTimeText, BrokerDateTimesUseBothForms)
{
    Broker broker;
    Broker::CallScope call(broker);
    const CMPIBroker* mb = broker.Handle();
    CMPIStatus rc;
    CMPIDateTime* local = CMNewDateTimeFromChars(mb, "20000229013000.000000+090", &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(CMGetBinaryFormat(local, nullptr), kLeapDay);
    EXPECT_STREQ(CMGetCharPtr(CMGetStringFormat(local, nullptr)), "20000229000000.000000+000");
    EXPECT_FALSE(CMIsInterval(local, nullptr));
    CMPIDateTime* now = CMNewDateTime(mb, &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_FALSE(CMIsInterval(now, nullptr));

    EXPECT_EQ(CMNewDateTimeFromChars(mb, "2000-02-29", &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    // Just past the largest interval, so the binary form is refused with the same code as the
    // malformed text.
    EXPECT_EQ(CMNewDateTimeFromBinary(mb, 8640000000000000000ULL, 1, &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_PARAMETER);
}
