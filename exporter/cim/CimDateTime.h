#ifndef QELSP_EXPORTER_CIMDATETIME_H
#define QELSP_EXPORTER_CIMDATETIME_H

#include <chrono>
#include <optional>
#include <string>

namespace qelsp
{
// The time a CIM datetime ("yyyymmddhhmmss.mmmmmm+uuu", u the minutes east of UTC) names;
// nullopt for an interval, a time with fields left unknown ('*'), or one before 1970 or too far
// ahead for the system clock's time points (which end in 2262).
std::optional<std::chrono::system_clock::time_point> TimeOfCimDateTime(const std::string& text);
}

#endif
