#ifndef QEL_BROKER_DATETIMETEXT_H
#define QEL_BROKER_DATETIMETEXT_H

#include <cstdint>
#include <string>

namespace qel::broker {

// The CIM text form of date-times. The binary form is microseconds: since 1970-01-01 00:00 UTC
// for a point in time, or the length of an interval.
//   point in time: "yyyymmddhhmmss.mmmmmm+000" (written in UTC; read with any offset in minutes)
//   interval:      "ddddddddhhmmss.mmmmmm:000"
class DateTimeText
{
public:
    // Whether the text form can hold the value (years up to 9999, up to 99999999 days).
    static bool Representable(std::uint64_t microseconds, bool interval);
    // Requires Representable().
    static std::string Format(std::uint64_t microseconds, bool interval);
    // False, leaving the outputs alone, for anything but a complete, valid date-time (wildcards
    // included).
    static bool Parse(const std::string& text, std::uint64_t& microseconds, bool& interval);
};

}  // namespace qel::broker

#endif
