/*
 * Gives each driver request a function typed for the structure it passes. All go through Issue,
 * which makes the actual ioctl call.
 */
#include "Ioctl.h"

#include <sys/ioctl.h>

namespace
{
// A null argument yields NoArgument without a call to the driver. Otherwise the result of ioctl is
// returned unchanged; on failure it is -1 with errno set.
int Issue(int fileDesc, unsigned long request, void* argument)
{
    if (argument == nullptr)
        return CIoctl::NoArgument;
    return ioctl(fileDesc, request, argument);
}
}

int CIoctl::SvcpRequest(int fileDesc, _SVCP_PACKET* packet)
{
    return Issue(fileDesc, SVCP_IOCTL_REQUEST, packet);
}

int CIoctl::SvcpRequestResponse(int fileDesc, _SVCP_PACKET* packet)
{
    return Issue(fileDesc, SVCP_IOCTL_REQUEST_RESPONSE, packet);
}

int CIoctl::SvcpReadPrivatePortByte(int fileDesc, _PORT_PACKET* packet)
{
    return Issue(fileDesc, SVCP_IOCTL_READ_PRIVATE_PORT_BYTE, packet);
}

int CIoctl::SvcpWritePrivatePortByte(int fileDesc, _PORT_PACKET* packet)
{
    return Issue(fileDesc, SVCP_IOCTL_WRITE_PRIVATE_PORT_BYTE, packet);
}

int CIoctl::SvcpGetStatistics(int fileDesc, _SVCP_STATISTICS* statistics)
{
    return Issue(fileDesc, SVCP_IOCTL_GET_STATISTICS, statistics);
}

int CIoctl::SvcpGetRawSmbios(int fileDesc, _RAW_SMBIOS* rawSmbios)
{
    return Issue(fileDesc, SVCP_IOCTL_GET_RAW_SMBIOS, rawSmbios);
}
