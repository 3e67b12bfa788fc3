// A program that knows nothing of the emulator, for the launcher to run:
//   emu_probe_tool bios        prints the BIOS version of the firmware table
//   emu_probe_tool alerts N    polls for alerts until N arrived (at most 10 s), one line each
//   emu_probe_tool alerts N FILE
//                              the same, but first makes sure none is pending 300 ms after the
//                              open, then creates FILE

#include "ProbeCommon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

int PrintBiosVersion()
{
    std::string version;
    if (!ReadBiosVersion(version))
    {
        std::fprintf(stderr, "emu_probe_tool: no BIOS version: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", version.c_str());
    return 0;
}

// One alert poll; true when an alert came, printed as one line.
bool PollAlert(int fd)
{
    _SVCP_PACKET packet;
    std::memset(&packet, 0, sizeof packet);
    const unsigned char poll[] = {0x02, 0xA1, 0x5F};
    std::memcpy(packet.Request.Buffer, poll, sizeof poll);
    packet.Request.BufferLength = sizeof poll;
    packet.AlertPoll = 1;
    packet.PortBase = 0x2B0;
    if (ioctl(fd, SVCP_IOCTL_REQUEST_RESPONSE, &packet) != 0 || packet.AlertReceived == 0)
        return false;
    std::printf("%02x %02x%02x\n", packet.Response.Buffer[1], packet.Response.Buffer[2], packet.Response.Buffer[3]);
    return true;
}

int WaitForAlerts(int wanted, const char* startFile)
{
    const int fd = open(SVCP_DEVICE_PATH, O_RDONLY);
    if (fd < 0)
    {
        std::fprintf(stderr, "emu_probe_tool: open: %s\n", std::strerror(errno));
        return 1;
    }
    if (startFile != nullptr)
    {
        usleep(300000);
        if (PollAlert(fd))
        {
            std::printf("before the start file\n");
            return 1;
        }
        close(open(startFile, O_WRONLY | O_CREAT, 0600));
    }
    int received = 0;
    for (int pass = 0; pass < 1000 && received < wanted; ++pass)
        if (PollAlert(fd))
            ++received;
        else
            usleep(10000);
    close(fd);
    return received == wanted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "bios") == 0)
        return PrintBiosVersion();
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "alerts") == 0)
        return WaitForAlerts(std::atoi(argv[2]), argc == 4 ? argv[3] : nullptr);
    std::fprintf(stderr, "usage: emu_probe_tool bios | alerts N [FILE]\n");
    return 2;
}
