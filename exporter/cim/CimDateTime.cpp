#include "CimDateTime.h"

#include <cstdlib>
#include <ctime>

namespace qelsp
{
namespace
{
// 2200-01-01: well inside the system clock's range (nanoseconds in 64 bits end in 2262), with
// room for the offset and the microseconds added after.
const long long LastSeconds = 7258118400LL;
}

std::optional<std::chrono::system_clock::time_point> TimeOfCimDateTime(const std::string& text)
{
    if (text.size() != 25 || text[14] != '.' || (text[21] != '+' && text[21] != '-'))
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != 14 && i != 21 && (text[i] < '0' || text[i] > '9'))
            return std::nullopt;
    const auto field = [&](size_t at, size_t length) { return std::atoi(text.substr(at, length).c_str()); };
    if (field(0, 4) < 1970 || field(4, 2) < 1 || field(4, 2) > 12 || field(6, 2) < 1 || field(6, 2) > 31 ||
        field(8, 2) > 23 || field(10, 2) > 59 || field(12, 2) > 60)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = field(0, 4) - 1900;
    parts.tm_mon = field(4, 2) - 1;
    parts.tm_mday = field(6, 2);
    parts.tm_hour = field(8, 2);
    parts.tm_min = field(10, 2);
    parts.tm_sec = field(12, 2);
    // A 32-bit time_t ends in 2038: timegm gives -1 beyond.
    const std::time_t local = timegm(&parts);
    if (local == static_cast<std::time_t>(-1) || static_cast<long long>(local) > LastSeconds)
        return std::nullopt;
    const int offsetMinutes = field(22, 3) * (text[21] == '-' ? -1 : 1);
    return std::chrono::system_clock::from_time_t(local) - std::chrono::minutes(offsetMinutes) +
           std::chrono::microseconds(field(15, 6));
}
}
