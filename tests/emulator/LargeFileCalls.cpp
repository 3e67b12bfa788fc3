// Built with _FILE_OFFSET_BITS=64 and _TIME_BITS=64: on the 32-bit target the C library headers
// turn open and ioctl into open64 and __ioctl_time64 here.

#include <fcntl.h>
#include <sys/ioctl.h>

int OpenWithLargeFileNames(const char* path)
{
    return open(path, O_RDONLY);
}

int IoctlWithTime64Names(int fd, unsigned long request, void* argument)
{
    return ioctl(fd, request, argument);
}
