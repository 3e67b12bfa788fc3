#ifndef QELSP_EXPORTER_MHDDAEMON_H
#define QELSP_EXPORTER_MHDDAEMON_H

#include <microhttpd.h>

namespace qelsp
{
// The way both of the exporter's HTTP servers run libmicrohttpd, on a listening socket the caller
// opened: a thread per connection (a slow or silent client holds up nobody else), connections
// bounded, an idle one closed after the timeout, errors to the logger. completed may be null.
// Null when it did not start; the socket is then still the caller's. accept, when given, decides
// at accept time whether a peer may connect; more holds further options (MHD_OPTION_ARRAY's form).
MHD_Daemon* StartMhdDaemon(int listeningSocket, MHD_AccessHandlerCallback answer, void* answerArgument,
                           MHD_LogCallback logger, void* loggerArgument, MHD_RequestCompletedCallback completed,
                           unsigned connections, unsigned timeoutSeconds,
                           MHD_AcceptPolicyCallback accept = nullptr, void* acceptArgument = nullptr,
                           const MHD_OptionItem* more = nullptr);
}

#endif
