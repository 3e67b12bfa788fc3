// A library loaded with dlopen after start-up, as an object manager loads a provider.

#include "ProbeCommon.h"

extern "C" __attribute__((visibility("default"))) int probe_bios_version(char* out, unsigned size)
{
    std::string version;
    if (!ReadBiosVersion(version) || version.size() >= size)
        return -1;
    std::memcpy(out, version.c_str(), version.size() + 1);
    return 0;
}
