#include "DeviceReaders.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace qelsp
{
namespace
{
// Where the daemon cannot see every process, the check that can.
constexpr const char* RootCheck =
    " (as qelsp-exporter --check-device-readers does, run as root by the systemd unit before the daemon starts)";

// How many unchecked processes a log line names; the rest are counted.
constexpr std::size_t kNamedUnchecked = 10;

struct DirectoryCloser
{
    void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// The process ID a /proc entry names, or 0 for any other entry.
pid_t ProcessId(const char* name)
{
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(name, &end, 10);
    if (end == name || *end != '\0' || errno != 0 || pid <= 0 || pid > INT_MAX)
        return 0;
    return static_cast<pid_t>(pid);
}

// The target of a descriptor link; empty when it cannot be read, with errno telling why.
std::string LinkTarget(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target)
    {
        if (length > 0)
            errno = ENAMETOOLONG; // longer than any device path
        return "";
    }
    return std::string(target, static_cast<size_t>(length));
}

// Whether the proc file system at procRoot lists only the processes we may inspect. The last
// mount there is the one on top.
bool HidesProcesses(const std::string& procRoot)
{
    bool hides = false;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);)
    {
        // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [FIELDS...] - TYPE SOURCE SUPEROPTIONS
        std::istringstream fields(line);
        std::string field, mountPoint;
        for (int i = 0; i < 5 && fields >> field; ++i)
            mountPoint = field;
        if (mountPoint != procRoot || line.find(" - proc ") == std::string::npos)
            continue;
        const std::string options = "," + line.substr(line.rfind(' ') + 1) + ",";
        hides = options.find(",hidepid=2,") != std::string::npos ||
                options.find(",hidepid=invisible,") != std::string::npos;
    }
    return hides;
}

// The path the descriptor links of a process that has the device open show.
std::string CanonicalPath(const std::string& devicePath)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(devicePath.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : devicePath;
}

// Any process may set its name: it reaches the log without control characters.
std::string CommandName(const std::string& processDir)
{
    std::ifstream file(processDir + "/comm");
    std::string name;
    if (!file || !std::getline(file, name) || name.empty())
        return "?";
    for (char& c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            c = '?';
    }
    return name;
}

enum class Holding
{
    No,
    Yes,
    Unknown
};

Holding HoldsOpen(const std::string& processDir, const std::string& device)
{
    const std::string fdDir = processDir + "/fd";
    Directory descriptors(opendir(fdDir.c_str()));
    if (!descriptors)
        // A process that ended meanwhile holds nothing.
        return errno == ENOENT || errno == ESRCH ? Holding::No : Holding::Unknown;
    // A process with capabilities that we lack lists its descriptors but hides their targets.
    Holding holding = Holding::No;
    while (const dirent* entry = readdir(descriptors.get()))
    {
        if (entry->d_name[0] == '.')
            continue;
        const std::string target = LinkTarget(fdDir + "/" + entry->d_name);
        if (target == device)
            return Holding::Yes;
        if (target.empty() && (errno == EACCES || errno == EPERM))
            holding = Holding::Unknown;
    }
    return holding;
}

std::string Named(const DeviceHolder& holder)
{
    return "PID " + std::to_string(holder.pid) + ", " + holder.command;
}

std::string UncheckedLine(const std::vector<pid_t>& unchecked, const std::string& devicePath)
{
    std::string pids;
    for (std::size_t i = 0; i < unchecked.size() && i < kNamedUnchecked; ++i)
        pids += (i ? ", " : "") + std::to_string(unchecked[i]);
    if (unchecked.size() > kNamedUnchecked)
        pids += " and " + std::to_string(unchecked.size() - kNamedUnchecked) + " more";
    return "could not check whether " + std::to_string(unchecked.size()) +
           (unchecked.size() == 1 ? " process" : " processes") + " (PID " + pids + ") " +
           (unchecked.size() == 1 ? "has " : "have ") + devicePath +
           (unchecked.size() == 1 ? " open: its" : " open: their") +
           " open files cannot be read by this process; run as root, with its capabilities, to check every process" +
           RootCheck;
}
}

DeviceReaderScan ScanDeviceReaders(const std::string& devicePath, const std::string& procRoot)
{
    DeviceReaderScan scan;
    scan.hiddenProcesses = HidesProcesses(procRoot);
    const std::string device = CanonicalPath(devicePath);
    Directory processes(opendir(procRoot.c_str()));
    if (!processes)
        return scan;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(processes.get()))
    {
        const pid_t pid = ProcessId(entry->d_name);
        if (pid == 0 || pid == self)
            continue;
        const std::string processDir = procRoot + "/" + entry->d_name;
        switch (HoldsOpen(processDir, device))
        {
        case Holding::Yes: scan.holders.push_back({pid, CommandName(processDir)}); break;
        case Holding::Unknown: scan.unchecked.push_back(pid); break;
        case Holding::No: break;
        }
    }
    return scan;
}

bool MayReadDevice(const DeviceReaderScan& scan, const std::string& devicePath, bool force,
                   const std::function<void(const std::string&)>& log)
{
    if (scan.hiddenProcesses)
        log("could not check whether processes of other users or with more capabilities have " + devicePath +
            " open: /proc lists only the processes this one may inspect (hidepid=invisible, systemd's "
            "ProtectProc=invisible)" +
            RootCheck);
    if (!scan.unchecked.empty())
        log(UncheckedLine(scan.unchecked, devicePath));
    if (scan.holders.empty())
        return true;
    std::string named;
    for (const DeviceHolder& holder : scan.holders)
        named += (named.empty() ? "" : "; ") + Named(holder);
    const std::string who = scan.holders.size() == 1 ? "another process (" + named + ") has "
                                                     : "other processes (" + named + ") have ";
    if (force)
    {
        log(who + devicePath + " open: reading it all the same (--force); alerts that either process takes are lost to the other");
        return true;
    }
    log(who + devicePath + " open: only one reader may poll the service processor; " +
        (scan.holders.size() == 1 ? "stop it" : "stop them") + ", or pass --force");
    return false;
}
}
