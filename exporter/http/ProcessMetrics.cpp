/*
 * Builds the process_* metrics text by reading /proc afresh on each call. Render takes the boot
 * time from /proc/stat and the line of /proc/self/stat, passes both through the parsers, then adds
 * the descriptor count and limit, which it obtains separately. BootTime and FromStat work on text
 * alone and open no file, so sample lines can be put through them. A source that fails yields an
 * empty text or nullopt, and its metrics are left out while the others are still written.
 */
#include "ProcessMetrics.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace qelsp
{
namespace
{
// Far beyond /proc/self/stat (about 300 bytes) and /proc/stat on a many-core machine.
const size_t LargestProcFile = 256 * 1024;

// Reads until read returns 0, because files in /proc report a size of 0 and cannot be measured
// first. A failed open gives an empty text; a read error or the size limit ends the loop with what
// was gathered so far.
std::string ProcFile(const char* path)
{
    std::string text;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || text.size() + static_cast<size_t>(got) > LargestProcFile)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

// Entries of /proc/self/fd but "." and "..", and the one this count has open.
std::optional<double> OpenDescriptors()
{
    DIR* const directory = opendir("/proc/self/fd");
    if (directory == nullptr)
        return std::nullopt;
    double count = 0;
    while (const dirent* entry = readdir(directory))
        count += entry->d_name[0] == '.' ? 0 : 1;
    closedir(directory);
    // With descriptors 0, 1 and 2 open, the listing also shows the directory's own, 3: count is 4
    // and the result 3.
    return count - 1;
}

struct Metric
{
    const char* name;
    const char* type;
    const char* help;
};

void Add(std::ostringstream& out, const Metric& metric, double value)
{
    out << "# HELP " << metric.name << ' ' << metric.help << "\n# TYPE " << metric.name << ' ' << metric.type << '\n'
        << metric.name << ' ' << value << '\n';
}
}

std::optional<ProcessMetrics::Figures> ProcessMetrics::FromStat(const std::string& statLine, double bootTime,
                                                                long ticksPerSecond, long pageSize)
{
    // The command's name, in parentheses, may hold spaces and parentheses: the fields start after
    // the last ')'. Fields from there: 3 state ... 14 utime, 15 stime, ... 22 starttime, 23 vsize,
    // 24 rss.
    const size_t close = statLine.rfind(')');
    if (close == std::string::npos || ticksPerSecond <= 0 || pageSize <= 0)
        return std::nullopt;
    std::istringstream fields(statLine.substr(close + 1));
    std::vector<std::string> values;
    // The size is tested before the extraction, so reading stops at 22 values, fields 3 to 24;
    // field 24 sits at values[21].
    for (std::string field; values.size() < 22 && fields >> field;)
        values.push_back(field);
    if (values.size() < 22)
        return std::nullopt;
    const auto number = [&values](size_t field) { return std::strtod(values[field - 3].c_str(), nullptr); };
    Figures figures;
    // At 100 ticks a second, utime 250 and stime 50 give 3 seconds.
    figures.cpuSeconds = (number(14) + number(15)) / static_cast<double>(ticksPerSecond);
    figures.startTimeSeconds = bootTime + number(22) / static_cast<double>(ticksPerSecond);
    figures.virtualBytes = number(23);
    // rss counts pages, while vsize is in bytes already: 1000 pages of 4096 are 4096000.
    figures.residentBytes = number(24) * static_cast<double>(pageSize);
    return figures;
}

std::optional<double> ProcessMetrics::BootTime(const std::string& procStat)
{
    std::istringstream lines(procStat);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 6, "btime ") == 0)
            return std::strtod(line.c_str() + 6, nullptr);
    return std::nullopt;
}

std::string ProcessMetrics::Render()
{
    std::ostringstream out;
    // The default of 6 digits would print a start time of 1700000000.25 as 1.7e+09.
    out.precision(15);
    const std::optional<double> boot = BootTime(ProcFile("/proc/stat"));
    if (const std::optional<Figures> figures =
            FromStat(ProcFile("/proc/self/stat"), boot.value_or(0), sysconf(_SC_CLK_TCK), sysconf(_SC_PAGESIZE)))
    {
        Add(out, {"process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds."},
            figures->cpuSeconds);
        Add(out, {"process_resident_memory_bytes", "gauge", "Resident memory size in bytes."}, figures->residentBytes);
        Add(out, {"process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes."}, figures->virtualBytes);
        // Without a boot time FromStat was given 0, so its start time counts from boot and not
        // from the epoch.
        if (boot)
            Add(out, {"process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds."},
                figures->startTimeSeconds);
    }
    if (const std::optional<double> open = OpenDescriptors())
        Add(out, {"process_open_fds", "gauge", "Number of open file descriptors."}, *open);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        Add(out, {"process_max_fds", "gauge", "Maximum number of open file descriptors."},
            static_cast<double>(limit.rlim_cur));
    return out.str();
}
}
