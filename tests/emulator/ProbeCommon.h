#ifndef QEL_TESTS_EMULATOR_PROBECOMMON_H
#define QEL_TESTS_EMULATOR_PROBECOMMON_H

// What the probe programs and libraries do with the device: the calls of the service library,
// in a process or library that knows nothing of the emulator.

#include "SvcpDriver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

// The BIOS version string of the table's first structure; false when the device fails.
inline bool ReadBiosVersion(std::string& version)
{
    const int fd = open(SVCP_DEVICE_PATH, O_RDONLY);
    if (fd < 0)
        return false;
    auto raw = std::make_unique<_RAW_SMBIOS>();
    std::memset(raw.get(), 0, sizeof *raw);
    const bool fetched = ioctl(fd, SVCP_IOCTL_GET_RAW_SMBIOS, raw.get()) == 0;
    close(fd);
    if (!fetched || raw->Length < 6 || raw->Length > sizeof raw->Data || raw->Data[1] > raw->Length)
        return false;
    const char* string = reinterpret_cast<const char*>(raw->Data + raw->Data[1]);
    const char* end = reinterpret_cast<const char*>(raw->Data + raw->Length);
    for (unsigned number = 1; string < end; ++number)
    {
        const std::size_t length = strnlen(string, static_cast<std::size_t>(end - string));
        if (length == 0)
            break;
        if (number == raw->Data[5])
        {
            version.assign(string, length);
            return true;
        }
        string += length + 1;
    }
    return false;
}

#endif
