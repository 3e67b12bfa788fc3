#ifndef QELSP_EXPORTER_DEVICEREADERS_H
#define QELSP_EXPORTER_DEVICEREADERS_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qelsp
{
// A process other than this one: one with the device open, or one that could not be checked.
struct DeviceHolder
{
    pid_t pid = 0;
    std::string command; // its command name, unprintable bytes replaced
};

// What decides whether the kernel lets a process read another's open files (the descriptor links
// under /proc/PID/fd): its file-system user and group IDs, and its effective capabilities, CAP_SYS_PTRACE
// above all, which overrides both the owner and the capability checks.
struct Inspector
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::uint64_t capabilities = 0;  // the bits of CapEff in /proc/PID/status
};

// This process, as /proc/self/status tells.
Inspector ThisProcess();
// Whether the inspector holds CAP_SYS_PTRACE.
bool MayTraceAny(const Inspector& inspector);

// Why a process's open files could not be read, as far as its status file tells.
enum class UncheckedReason
{
    OtherUser,         // another user's or group's, and the inspector lacks CAP_SYS_PTRACE
    MoreCapabilities,  // it holds capabilities that the inspector lacks, which also lacks CAP_SYS_PTRACE
    Refused            // neither explains it: a security module, a sandbox, a process made undumpable
};

struct UncheckedProcess
{
    DeviceHolder process;
    UncheckedReason reason = UncheckedReason::Refused;
};

struct DeviceReaderScan
{
    Inspector inspector;
    std::vector<DeviceHolder> holders;
    std::vector<UncheckedProcess> unchecked;
    // /proc is mounted with hidepid=invisible (systemd's ProtectProc=invisible) and the inspector
    // lacks CAP_SYS_PTRACE: the processes it may not inspect are not even listed.
    bool hiddenProcesses = false;
};

// The driver hands each alert to whichever process polls first, so a second reader of the
// device takes alerts from the first. Finds the other processes that have devicePath open, by
// the descriptor links under procRoot (procRoot/PID/fd/N). Nothing to find when devicePath does
// not exist.
DeviceReaderScan ScanDeviceReaders(const std::string& devicePath, const std::string& procRoot = "/proc",
                                   const Inspector& inspector = ThisProcess());

// Whether to start reading the device after that scan: false when another process has it open
// and force is not set. Logs the holders either way, and the processes it could not check with
// the reason; it advises running as root only when that would let it check them.
bool MayReadDevice(const DeviceReaderScan& scan, const std::string& devicePath, bool force,
                   const std::function<void(const std::string&)>& log);
}

#endif
