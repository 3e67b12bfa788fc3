#ifndef QEL_TESTS_PACKETRECORDER_H
#define QEL_TESTS_PACKETRECORDER_H

#include "SvcpDriver.h"

#include <functional>
#include <vector>

// Watches every request/response exchange of the test process on its way to the driver (the
// emulated one in these tests): keeps a copy of each packet as the library sent it, and can
// change the reply the driver gave before the library sees it.
namespace PacketRecorder
{
std::vector<_SVCP_PACKET> Requests();
void Clear();
// Applied to the packet after a successful exchange; an empty function removes it.
void SetReplyHook(std::function<void(_SVCP_PACKET&)> hook);
}

#endif
