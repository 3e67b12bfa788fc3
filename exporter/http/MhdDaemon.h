#ifndef QELSP_EXPORTER_MHDDAEMON_H
#define QELSP_EXPORTER_MHDDAEMON_H

#include "WebConfig.h"

#include <microhttpd.h>

namespace qelsp
{
// The way both of the exporter's HTTP servers run libmicrohttpd, on a listening socket the caller
// opened: a thread per connection (a slow or silent client holds up nobody else), connections
// bounded, an idle one closed after the timeout, errors to the logger. completed may be null.
// tls, when given, must outlive the daemon: its TLS (GnuTLS) with the client certificates it asks
// for checked during the handshake. Null when it did not start; the socket is then still the
// caller's.
MHD_Daemon* StartMhdDaemon(int listeningSocket, MHD_AccessHandlerCallback answer, void* answerArgument,
                           MHD_LogCallback logger, void* loggerArgument, MHD_RequestCompletedCallback completed,
                           unsigned connections, unsigned timeoutSeconds, const WebConfig::Tls* tls = nullptr);
}

#endif
