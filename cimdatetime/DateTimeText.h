#ifndef QEL_CIMDATETIME_DATETIMETEXT_H
#define QEL_CIMDATETIME_DATETIMETEXT_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qel {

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
    // The point in time the text names, on the system clock: nullopt for an interval, for what
    // Parse refuses, and past the clock's last point (with nanoseconds in 64 bits, the year 2262).
    static std::optional<std::chrono::system_clock::time_point> TimePoint(const std::string& text);
};

}  // namespace qel

#endif
