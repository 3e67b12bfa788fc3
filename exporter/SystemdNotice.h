#ifndef QELSP_EXPORTER_SYSTEMDNOTICE_H
#define QELSP_EXPORTER_SYSTEMDNOTICE_H

namespace qelsp
{
// Tells the service manager the exporter's state ("READY=1", "STOPPING=1") with libsystemd's
// sd_notify, when NOTIFY_SOCKET names its socket (a unit of Type=notify); nothing otherwise.
// libsystemd is loaded for each message and unloaded after it: with the libraries it needs it
// would otherwise stay resident, about a megabyte of the exporter's memory, for two messages.
void NotifySystemd(const char* state);
}

#endif
