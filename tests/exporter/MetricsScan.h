#ifndef QELSP_TEST_METRICSSCAN_H
#define QELSP_TEST_METRICSSCAN_H

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

// The value of the sample whose series (name and labels, as written) is given; none when the
// text has no such line.
inline std::optional<double> SampleValue(const std::string& metrics, const std::string& series)
{
    std::istringstream lines(metrics);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 && line[series.size()] == ' ')
            return std::strtod(line.c_str() + series.size() + 1, nullptr);
    return std::nullopt;
}

inline bool HasFamily(const std::string& metrics, const std::string& name)
{
    return metrics.find("\n# TYPE " + name + " ") != std::string::npos || metrics.rfind("# TYPE " + name + " ", 0) == 0;
}

#endif
