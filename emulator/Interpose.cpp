// The C library's open, ioctl and close, taken over for the device node (and opens of the DMI
// files that name the firmware) alone: every other path and descriptor goes on to the next
// definition (normally the C library's) untouched. The
// variants that fortified, large-file and 64-bit-time builds call are taken over as well.

// Each name below must be defined as itself, not redirected to a large-file, 64-bit-time or
// fortified variant.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include "DescriptorRegistry.h"
#include "EmulatedDriver.h"
#include "SvcpDriver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define QELEMU_INTERPOSED __attribute__((visibility("default")))

using qel::emu::DescriptorRegistry;
using qel::emu::EmulatedDriver;

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using CheckedOpenFunction = int (*)(const char*, int);
using CheckedOpenAtFunction = int (*)(int, const char*, int);
using IoctlFunction = int (*)(int, unsigned long, ...);
using CloseFunction = int (*)(int);

template <typename Function>
Function Next(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr)
    {
        std::fprintf(stderr, "qelsvcp_emu: no %s after the emulator: %s\n", name, dlerror());
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

bool IsDevice(const char* path)
{
    return std::strcmp(path, SVCP_DEVICE_PATH) == 0;
}

mode_t ModeArgument(int flags, va_list arguments)
{
    const bool hasMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return hasMode ? va_arg(arguments, mode_t) : 0;
}

int OpenDevice(int flags)
{
    if (!EmulatedDriver::Instance().Open())
        return -1;
    // A real descriptor, so that its number never collides with the process's other files.
    const int fd = memfd_create("qelsvcp", (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0);
    if (fd >= 0)
        DescriptorRegistry::Instance().Add(fd);
    return fd;
}

bool IsDmiFile(const char* path)
{
    static const char prefix[] = "/sys/class/dmi/id/";
    return std::strncmp(path, prefix, sizeof prefix - 1) == 0;
}

// A sealed, read-only copy of the text, as the kernel's file reads.
int OpenText(const std::string& text, int flags)
{
    if ((flags & O_ACCMODE) != O_RDONLY)
    {
        errno = EACCES;
        return -1;
    }
    const int fd = memfd_create("qelsvcp-dmi", MFD_ALLOW_SEALING | ((flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0));
    if (fd < 0)
        return -1;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || lseek(fd, 0, SEEK_SET) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// True when the path is one the emulator serves; fd is then the open's result.
bool OpenEmulated(const char* path, int flags, int& fd)
{
    if (IsDevice(path))
    {
        fd = OpenDevice(flags);
        return true;
    }
    std::string text;
    if (!IsDmiFile(path) || !EmulatedDriver::Instance().DmiFile(path, text))
        return false;
    fd = OpenText(text, flags);
    return true;
}

int Ioctl(int fd, unsigned long request, void* argument, IoctlFunction next)
{
    // The request number is 32 bits wide whatever the width of unsigned long.
    if (DescriptorRegistry::Instance().Contains(fd))
        return EmulatedDriver::Instance().Ioctl(static_cast<std::uint32_t>(request), argument);
    return next(fd, request, argument);
}

}  // namespace

extern "C" {

// Each open variant comes in a plain and a large-file form with the same arguments; one
// definition serves both.
#define QELEMU_OPEN(name)                                                                         \
    QELEMU_INTERPOSED int name(const char* path, int flags, ...)                                  \
    {                                                                                             \
        va_list arguments;                                                                        \
        va_start(arguments, flags);                                                               \
        const mode_t mode = ModeArgument(flags, arguments);                                       \
        va_end(arguments);                                                                        \
        int emulated = -1;                                                                        \
        if (OpenEmulated(path, flags, emulated))                                                  \
            return emulated;                                                                      \
        static const auto next = Next<OpenFunction>(#name);                                       \
        return next(path, flags, mode);                                                           \
    }

// An absolute path names the same file whatever the directory descriptor.
#define QELEMU_OPENAT(name)                                                                       \
    QELEMU_INTERPOSED int name(int directory, const char* path, int flags, ...)                   \
    {                                                                                             \
        va_list arguments;                                                                        \
        va_start(arguments, flags);                                                               \
        const mode_t mode = ModeArgument(flags, arguments);                                       \
        va_end(arguments);                                                                        \
        int emulated = -1;                                                                        \
        if (OpenEmulated(path, flags, emulated))                                                  \
            return emulated;                                                                      \
        static const auto next = Next<OpenAtFunction>(#name);                                     \
        return next(directory, path, flags, mode);                                                \
    }

// What fortified builds call when the flags need no mode.
#define QELEMU_CHECKED_OPEN(name)                                                                 \
    QELEMU_INTERPOSED int name(const char* path, int flags)                                       \
    {                                                                                             \
        int emulated = -1;                                                                        \
        if (OpenEmulated(path, flags, emulated))                                                  \
            return emulated;                                                                      \
        static const auto next = Next<CheckedOpenFunction>(#name);                                \
        return next(path, flags);                                                                 \
    }

#define QELEMU_CHECKED_OPENAT(name)                                                               \
    QELEMU_INTERPOSED int name(int directory, const char* path, int flags)                        \
    {                                                                                             \
        int emulated = -1;                                                                        \
        if (OpenEmulated(path, flags, emulated))                                                  \
            return emulated;                                                                      \
        static const auto next = Next<CheckedOpenAtFunction>(#name);                              \
        return next(directory, path, flags);                                                      \
    }

QELEMU_OPEN(open)
QELEMU_OPEN(open64)
QELEMU_CHECKED_OPEN(__open_2)
QELEMU_CHECKED_OPEN(__open64_2)
QELEMU_OPENAT(openat)
QELEMU_OPENAT(openat64)
QELEMU_CHECKED_OPENAT(__openat_2)
QELEMU_CHECKED_OPENAT(__openat64_2)

QELEMU_INTERPOSED int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    static const auto next = Next<IoctlFunction>("ioctl");
    return Ioctl(fd, request, argument, next);
}

#if !defined(__LP64__)
// What 32-bit programs built with 64-bit time call instead of ioctl.
QELEMU_INTERPOSED int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    static const auto next = Next<IoctlFunction>("__ioctl_time64");
    return Ioctl(fd, request, argument, next);
}
#endif

QELEMU_INTERPOSED int close(int fd)
{
    static const auto next = Next<CloseFunction>("close");
    if (DescriptorRegistry::Instance().Remove(fd))
        EmulatedDriver::Instance().Closed();
    return next(fd);
}

}  // extern "C"
