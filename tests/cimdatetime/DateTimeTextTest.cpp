#include "DateTimeText.h"

#include <gtest/gtest.h>

#include <chrono>

using qel::DateTimeText;

namespace {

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
        std::uint64_t microseconds = 1;
        bool interval = !form.interval;
        ASSERT_TRUE(DateTimeText::Parse(form.text, microseconds, interval)) << form.text;
        EXPECT_EQ(microseconds, form.microseconds) << form.text;
        EXPECT_EQ(interval, form.interval) << form.text;
    }
    EXPECT_FALSE(DateTimeText::Representable(253402300800000000ULL, false));
    EXPECT_FALSE(DateTimeText::Representable(8640000000000000000ULL, true));
}

TEST(DateTimeText, LocalTimesAreReadAsUtc)
{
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
    const char* const invalid[] = {
        "",
        "2000022900000.000000+000",
        "20001329000000.000000+000",
        "19990229000000.000000+000",
        "20000229240000.000000+000",
        "20000229006000.000000+000",
        "20000229000060.000000+000",
        "2000022900000*.000000+000",
        "20000229000000,000000+000",
        "20000229000000.000000*000",
        "00000001010101.000001:001",
        "19700101000000.000000+001",
    };
    for (const char* text : invalid) {
        std::uint64_t microseconds = 7;
        bool interval = true;
        EXPECT_FALSE(DateTimeText::Parse(text, microseconds, interval)) << text;
        EXPECT_EQ(microseconds, 7u) << text;
    }
}

TEST(DateTimeText, TimePointsStopWhereTheSystemClockDoes)
{
    using Clock = std::chrono::system_clock;
    using std::chrono::microseconds;
    const auto at = [](std::uint64_t micros) {
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(microseconds(micros)));
    };
    EXPECT_EQ(DateTimeText::TimePoint("20000229013000.123456+090"), at(kLeapDay + 123456));
    EXPECT_EQ(DateTimeText::TimePoint("19700101000000.000000+000"), at(0));

    const auto last = static_cast<std::uint64_t>(
        std::chrono::duration_cast<microseconds>(Clock::time_point::max().time_since_epoch()).count());
    EXPECT_EQ(DateTimeText::TimePoint(DateTimeText::Format(last, false)), at(last));
    EXPECT_EQ(DateTimeText::TimePoint(DateTimeText::Format(last + 1, false)), std::nullopt);

    // The first and last the text can hold beyond the clock, an interval, and texts Parse refuses.
    const char* const none[] = {
        "99991231235959.999999+000",
        "99991231235959.999999-999",
        "00000101000000.000000+000",
        "00000101000000.000000-999",
        "00000001010101.000001:000",
        "99999999235959.999999:000",
        "2026121814553*.000000+000",
        "20261218145530.000000 000",
        "",
    };
    for (const char* text : none) {
        EXPECT_EQ(DateTimeText::TimePoint(text), std::nullopt) << text;
    }
}
