#ifndef QELSP_EXPORTER_PROCESSMETRICS_H
#define QELSP_EXPORTER_PROCESSMETRICS_H

#include <optional>
#include <string>

namespace qelsp
{
// What Prometheus's client libraries serve of their own process as process_*: CPU time, memory,
// descriptors and start time, read from /proc at each scrape.
class ProcessMetrics
{
public:
    struct Figures
    {
        double cpuSeconds = 0;
        double residentBytes = 0;
        double virtualBytes = 0;
        double startTimeSeconds = 0;  // since the epoch
    };

    // The metrics text of this process; a figure /proc does not give is left out.
    static std::string Render();

    // The figures of a /proc/PID/stat line, with the system's boot time (/proc/stat's btime),
    // clock ticks a second and page size; none when the line is not one.
    static std::optional<Figures> FromStat(const std::string& statLine, double bootTime, long ticksPerSecond,
                                           long pageSize);
    // /proc/stat's btime; none when absent.
    static std::optional<double> BootTime(const std::string& procStat);
};
}

#endif
