#ifndef QEL_IOCTL_H
#define QEL_IOCTL_H

#include "SvcpDriver.h"

// The driver's six requests. Each takes the descriptor and its argument structure and returns
// the ioctl result unchanged (0 on success, -1 with errno set), or -22 without calling the
// driver when the structure is missing. Callers test for 0 only.
class CIoctl
{
public:
    CIoctl() = delete;

    static int SvcpRequest(int fileDesc, _SVCP_PACKET* packet);
    static int SvcpRequestResponse(int fileDesc, _SVCP_PACKET* packet);
    static int SvcpReadPrivatePortByte(int fileDesc, _PORT_PACKET* packet);
    static int SvcpWritePrivatePortByte(int fileDesc, _PORT_PACKET* packet);
    static int SvcpGetStatistics(int fileDesc, _SVCP_STATISTICS* statistics);
    static int SvcpGetRawSmbios(int fileDesc, _RAW_SMBIOS* rawSmbios);

    static constexpr int NoArgument = -22; // the negated EINVAL
};

#endif
