#ifndef QELSP_EXPORTER_SYSTEMDNOTICE_H
#define QELSP_EXPORTER_SYSTEMDNOTICE_H

#include <string>

namespace qelsp
{
// Tells the service manager the exporter's state ("READY=1", "STOPPING=1") when NOTIFY_SOCKET
// names its socket (a unit of Type=notify); nothing otherwise. The readiness protocol is one
// datagram to that AF_UNIX socket, a path or, after a leading '@', an abstract name (sd_notify(3)
// documents it as a stable interface), so no library is loaded for it. A failure is returned, for
// the log, and is otherwise harmless: the exporter serves all the same. Empty: told, or no
// service manager listens.
std::string NotifySystemd(const char* state);
}

#endif
