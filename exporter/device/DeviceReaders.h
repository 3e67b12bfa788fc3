#ifndef QELSP_EXPORTER_DEVICEREADERS_H
#define QELSP_EXPORTER_DEVICEREADERS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qelsp
{
// A process other than this one with the device open.
struct DeviceHolder
{
    pid_t pid = 0;
    std::string command; // its command name, unprintable bytes replaced
};

struct DeviceReaderScan
{
    std::vector<DeviceHolder> holders;
    // Processes whose open files could not be read (another user's when not root, or a
    // process with capabilities that this one lacks).
    std::vector<pid_t> unchecked;
    // /proc is mounted with hidepid=invisible (systemd's ProtectProc=invisible): the processes
    // this one may not inspect are not even listed.
    bool hiddenProcesses = false;
};

// The driver hands each alert to whichever process polls first, so a second reader of the
// device takes alerts from the first. Finds the other processes that have devicePath open, by
// the descriptor links under procRoot (procRoot/PID/fd/N).
DeviceReaderScan ScanDeviceReaders(const std::string& devicePath, const std::string& procRoot = "/proc");

// Whether to start reading the device after that scan: false when another process has it open
// and force is not set. Logs the holders either way, and the processes it could not check.
bool MayReadDevice(const DeviceReaderScan& scan, const std::string& devicePath, bool force,
                   const std::function<void(const std::string&)>& log);
}

#endif
