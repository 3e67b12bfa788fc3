// Takes the place of the C library's ioctl in this test program (a definition in the executable
// comes first in symbol lookup) and passes every call on to the next definition: the emulated
// driver's, or the C library's for other descriptors.
#include "PacketRecorder.h"

#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace
{
std::mutex s_Mutex; // guards s_Requests and s_ReplyHook
std::vector<_SVCP_PACKET> s_Requests;
std::function<void(_SVCP_PACKET&)> s_ReplyHook;

using IoctlFunction = int (*)(int, unsigned long, ...);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    static const auto next = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    if (next == nullptr)
        std::abort();
    auto* packet = request == SVCP_IOCTL_REQUEST_RESPONSE ? static_cast<_SVCP_PACKET*>(argument) : nullptr;
    if (packet != nullptr)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Requests.push_back(*packet);
    }
    const int result = next(fd, request, argument);
    if (packet != nullptr && result == 0)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        if (s_ReplyHook)
            s_ReplyHook(*packet);
    }
    return result;
}

std::vector<_SVCP_PACKET> PacketRecorder::Requests()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_Requests;
}

void PacketRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Requests.clear();
}

void PacketRecorder::SetReplyHook(std::function<void(_SVCP_PACKET&)> hook)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_ReplyHook = std::move(hook);
}
