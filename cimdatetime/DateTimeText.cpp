/*
 * Converts between 25-character CIM date-time text and a count of microseconds, and turns points
 * in time into system clock values. Formatting splits the count into days and time of day, then
 * gets the calendar date from CivilFromDays. Parsing runs the other way: ReadFields cuts the text
 * at fixed positions, and Parse tells interval from point in time by the character at index 21,
 * using DaysFromCivil for the latter. TimePoint builds on Parse and adds the clock's range check.
 * The functions share only constants, so calls need no order beyond checking Representable before
 * Format.
 */
#include "DateTimeText.h"

#include <cinttypes>
#include <cstdio>

namespace qel {

namespace {

constexpr std::uint64_t kMicrosPerSecond = 1000000;
constexpr std::uint64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kMaxIntervalDays = 99999999;
constexpr std::size_t kTextLength = 25;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back
// (H. Hinnant's civil-calendar algorithms).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts a leap day at the very end. 1970-01-01 becomes year
    // 1969, era 4, year of era 369, day of year 306, day of era 135080; 4 * 146097 + 135080 -
    // 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted down first to get the floor:
    // year -1 lands in era -1 as year 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before dividing by 365. Day of era 1460 closes the fourth year: 1459
    // / 365 gives 3, where 1460 / 365 would give 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// Requires month 1 to 12, as it indexes the table.
unsigned DaysInMonth(std::int64_t year, unsigned month)
{
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The decimal number in text[at, at + digits), or false when a character is not a digit.
bool ReadDigits(const std::string& text, std::size_t at, std::size_t digits, std::uint64_t& number)
{
    number = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

struct Fields
{
    std::uint64_t head;  // year (4 digits) and month and day, or days (8 digits)
    std::uint64_t hours, minutes, seconds, micros, offset;
};

bool ReadFields(const std::string& text, Fields& fields)
{
    // The length test must come first, because the fixed indexes after it rely on 25 characters.
    // Index 21 is left for Parse to judge.
    return text.size() == kTextLength && text[14] == '.' && ReadDigits(text, 0, 8, fields.head) &&
           ReadDigits(text, 8, 2, fields.hours) && ReadDigits(text, 10, 2, fields.minutes) &&
           ReadDigits(text, 12, 2, fields.seconds) && ReadDigits(text, 15, 6, fields.micros) &&
           ReadDigits(text, 22, 3, fields.offset) && fields.hours < 24 && fields.minutes < 60 && fields.seconds < 60;
}

const std::int64_t kFirstDayAfterYear9999 = DaysFromCivil(10000, 1, 1);

}  // namespace

bool DateTimeText::Representable(std::uint64_t microseconds, bool interval)
{
    const std::uint64_t days = microseconds / kMicrosPerSecond / kSecondsPerDay;
    return interval ? days <= kMaxIntervalDays : days < static_cast<std::uint64_t>(kFirstDayAfterYear9999);
}

std::string DateTimeText::Format(std::uint64_t microseconds, bool interval)
{
    const std::uint64_t seconds = microseconds / kMicrosPerSecond;
    const auto micros = static_cast<unsigned>(microseconds % kMicrosPerSecond);
    const std::uint64_t days = seconds / kSecondsPerDay;
    const auto secondOfDay = static_cast<unsigned>(seconds % kSecondsPerDay);
    const unsigned hours = secondOfDay / 3600;
    const unsigned minutes = secondOfDay / 60 % 60;
    const unsigned secs = secondOfDay % 60;
    char text[64];
    if (interval) {
        // The width of 8 is only a minimum: a ninth digit of days would make a text that Parse
        // refuses by its length.
        std::snprintf(text, sizeof text, "%08" PRIu64 "%02u%02u%02u.%06u:000", days, hours, minutes, secs, micros);
    } else {
        std::int64_t year;
        unsigned month, day;
        CivilFromDays(static_cast<std::int64_t>(days), year, month, day);
        std::snprintf(text, sizeof text, "%04" PRId64 "%02u%02u%02u%02u%02u.%06u+000", year, month, day, hours,
                      minutes, secs, micros);
    }
    return text;
}

bool DateTimeText::Parse(const std::string& text, std::uint64_t& microseconds, bool& interval)
{
    Fields fields{};
    if (!ReadFields(text, fields)) {
        return false;
    }
    const std::uint64_t secondOfDay = fields.hours * 3600 + fields.minutes * 60 + fields.seconds;
    if (text[21] == ':') {
        if (fields.offset != 0) {
            return false;
        }
        // Eight digits of days stay below 8.64e18 microseconds, so this cannot overflow 64 bits.
        microseconds = ((fields.head * kSecondsPerDay) + secondOfDay) * kMicrosPerSecond + fields.micros;
        interval = true;
        return true;
    }
    if (text[21] != '+' && text[21] != '-') {
        return false;
    }
    const auto year = static_cast<std::int64_t>(fields.head / 10000);
    const auto month = static_cast<unsigned>(fields.head / 100 % 100);
    const auto day = static_cast<unsigned>(fields.head % 100);
    // The month is checked before DaysInMonth uses it.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return false;
    }
    // The text is local time, `offset` minutes ahead of UTC (behind for '-').
    const std::int64_t offsetSeconds = static_cast<std::int64_t>(fields.offset) * 60 * (text[21] == '+' ? 1 : -1);
    // "19700101010000.000000+060" has second of day 3600 and offset 3600, giving 0; with "+061" it
    // gives -60 and is refused below, as the unsigned result cannot hold times before 1970.
    const std::int64_t utc = DaysFromCivil(year, month, day) * static_cast<std::int64_t>(kSecondsPerDay) +
                             static_cast<std::int64_t>(secondOfDay) - offsetSeconds;
    if (utc < 0) {
        return false;
    }
    microseconds = static_cast<std::uint64_t>(utc) * kMicrosPerSecond + fields.micros;
    interval = false;
    return true;
}

std::optional<std::chrono::system_clock::time_point> DateTimeText::TimePoint(const std::string& text)
{
    using Clock = std::chrono::system_clock;
    std::uint64_t microseconds = 0;
    bool interval = false;
    // Compared in microseconds, before any conversion can overflow the clock's count.
    const auto last = std::chrono::duration_cast<std::chrono::microseconds>(Clock::time_point::max().time_since_epoch());
    // Parse runs first because the other two tests read what it stores.
    if (!Parse(text, microseconds, interval) || interval || microseconds > static_cast<std::uint64_t>(last.count())) {
        return std::nullopt;
    }
    const std::chrono::microseconds sinceEpoch(static_cast<std::chrono::microseconds::rep>(microseconds));
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(sinceEpoch));
}

}  // namespace qel
