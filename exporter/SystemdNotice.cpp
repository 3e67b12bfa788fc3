#include "SystemdNotice.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace qelsp
{
void NotifySystemd(const char* state)
{
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0')
        return;
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf(stderr, "qelsp-exporter: cannot tell systemd %s: %s\n", state, dlerror());
        return;
    }
    using Notify = int (*)(int, const char*);
    const auto notify = reinterpret_cast<Notify>(dlsym(library, "sd_notify"));
    if (notify == nullptr || notify(0, state) < 0)
        std::fprintf(stderr, "qelsp-exporter: cannot tell systemd %s\n", state);
    dlclose(library);
}
}
