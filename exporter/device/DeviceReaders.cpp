#include "DeviceReaders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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

// linux/capability.h's CAP_SYS_PTRACE: lets a process read any process's open files.
constexpr std::uint64_t SysPtrace = std::uint64_t{1} << 19;

// A status file is a few dozen lines; one that is not stops being read here.
constexpr int kLargestStatus = 200;

// Why, in the words of one process and of several; the kernel's checks in the order it makes
// them (ptrace_may_access).
struct ReasonText
{
    UncheckedReason reason;
    const char* one;
    const char* several;
};
constexpr ReasonText ReasonTexts[] = {
    {UncheckedReason::OtherUser,
     "it runs as another user or group, and this process lacks CAP_SYS_PTRACE to read its open files",
     "they run as other users or groups, and this process lacks CAP_SYS_PTRACE to read their open files"},
    {UncheckedReason::MoreCapabilities,
     "it holds capabilities that this process lacks, and this process lacks CAP_SYS_PTRACE to read its open files",
     "they hold capabilities that this process lacks, and this process lacks CAP_SYS_PTRACE to read their open files"},
    {UncheckedReason::Refused,
     "the kernel keeps its open files from this process for a reason other than its user and capabilities (a "
     "security module, a sandbox this process runs in, or a process made undumpable)",
     "the kernel keeps their open files from this process for a reason other than their users and capabilities (a "
     "security module, a sandbox this process runs in, or processes made undumpable)"},
};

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

// A whole number of the base, the whole text.
bool Number(const std::string& text, int base, std::uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, base);
    return !text.empty() && text[0] != '-' && *end == '\0' && errno == 0;
}

// The numbers of the status file's lines Uid, Gid, CapPrm and CapEff (by key, in their order);
// a key whose line is missing or malformed is left out.
std::map<std::string, std::vector<std::uint64_t>> StatusNumbers(const std::string& processDir)
{
    const std::pair<const char*, int> keys[] = {{"Uid:", 10}, {"Gid:", 10}, {"CapPrm:", 16}, {"CapEff:", 16}};
    std::map<std::string, std::vector<std::uint64_t>> numbers;
    std::ifstream file(processDir + "/status");
    std::string line;
    for (int i = 0; i < kLargestStatus && std::getline(file, line); ++i)
        for (const auto& [key, base] : keys)
        {
            if (line.rfind(key, 0) != 0)
                continue;
            std::istringstream fields(line.substr(std::strlen(key)));
            std::vector<std::uint64_t> values;
            std::uint64_t value = 0;
            for (std::string field; fields >> field;)
            {
                if (!Number(field, base, value))
                {
                    values.clear();
                    break;
                }
                values.push_back(value);
            }
            if (!values.empty())
                numbers[key] = values;
        }
    return numbers;
}

// Whether every one of the process's real, effective and saved IDs is the inspector's.
bool SameIds(const std::vector<std::uint64_t>& ids, std::uint64_t inspector)
{
    return ids.size() >= 3 && ids[0] == inspector && ids[1] == inspector && ids[2] == inspector;
}

// The kernel's own checks, as far as the process's status file shows them.
UncheckedReason ReasonFor(const std::string& processDir, const Inspector& inspector)
{
    if (MayTraceAny(inspector))
        return UncheckedReason::Refused;
    const auto numbers = StatusNumbers(processDir);
    const auto uids = numbers.find("Uid:"), gids = numbers.find("Gid:"), capabilities = numbers.find("CapPrm:");
    if (uids == numbers.end() || gids == numbers.end() || capabilities == numbers.end())
        return UncheckedReason::Refused; // gone meanwhile, or nothing to tell
    if (!SameIds(uids->second, inspector.uid) || !SameIds(gids->second, inspector.gid))
        return UncheckedReason::OtherUser;
    if ((capabilities->second[0] & ~inspector.capabilities) != 0)
        return UncheckedReason::MoreCapabilities;
    return UncheckedReason::Refused;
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

// One line for the processes unchecked for one reason.
std::string UncheckedLine(const std::vector<DeviceHolder>& unchecked, const ReasonText& why,
                          const std::string& devicePath, const Inspector& inspector)
{
    std::string named;
    for (std::size_t i = 0; i < unchecked.size() && i < kNamedUnchecked; ++i)
        named += (i ? "; " : "") + Named(unchecked[i]);
    if (unchecked.size() > kNamedUnchecked)
        named += " and " + std::to_string(unchecked.size() - kNamedUnchecked) + " more";
    const bool one = unchecked.size() == 1;
    // Only a process that lacks CAP_SYS_PTRACE would see more as root.
    const std::string advice =
        MayTraceAny(inspector) ? "" : std::string("; run as root, with CAP_SYS_PTRACE, to check every process") + RootCheck;
    return "could not check whether " + std::to_string(unchecked.size()) + (one ? " process (" : " processes (") +
           named + (one ? ") has " : ") have ") + devicePath + " open: " + (one ? why.one : why.several) + advice;
}
}

Inspector ThisProcess()
{
    Inspector self;
    self.uid = geteuid();
    self.gid = getegid();
    // The file-system IDs are the ones the kernel checks (the fourth of each line).
    const auto numbers = StatusNumbers("/proc/self");
    const auto uids = numbers.find("Uid:"), gids = numbers.find("Gid:"), capabilities = numbers.find("CapEff:");
    if (uids != numbers.end() && uids->second.size() >= 4)
        self.uid = static_cast<uid_t>(uids->second[3]);
    if (gids != numbers.end() && gids->second.size() >= 4)
        self.gid = static_cast<gid_t>(gids->second[3]);
    if (capabilities != numbers.end())
        self.capabilities = capabilities->second[0];
    return self;
}

bool MayTraceAny(const Inspector& inspector)
{
    return (inspector.capabilities & SysPtrace) != 0;
}

DeviceReaderScan ScanDeviceReaders(const std::string& devicePath, const std::string& procRoot, const Inspector& inspector)
{
    DeviceReaderScan scan;
    scan.inspector = inspector;
    // Without the node no process has it open by that path: one removed under an open
    // descriptor shows as "PATH (deleted)", which the scan would not match either. So a terminal
    // without the driver (or an emulated one) is not scanned for processes it cannot check.
    struct stat node {};
    if (stat(devicePath.c_str(), &node) != 0 && errno == ENOENT)
        return scan;
    // Such a /proc still lists every process to one that may trace any.
    scan.hiddenProcesses = !MayTraceAny(inspector) && HidesProcesses(procRoot);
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
        case Holding::Unknown:
            scan.unchecked.push_back({{pid, CommandName(processDir)}, ReasonFor(processDir, inspector)});
            break;
        case Holding::No: break;
        }
    }
    // In the order of their IDs, as a reader of the log looks for them, not the directory's.
    std::sort(scan.unchecked.begin(), scan.unchecked.end(),
              [](const UncheckedProcess& a, const UncheckedProcess& b) { return a.process.pid < b.process.pid; });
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
    for (const ReasonText& why : ReasonTexts)
    {
        std::vector<DeviceHolder> unchecked;
        for (const UncheckedProcess& process : scan.unchecked)
            if (process.reason == why.reason)
                unchecked.push_back(process.process);
        if (!unchecked.empty())
            log(UncheckedLine(unchecked, why, devicePath, scan.inspector));
    }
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
