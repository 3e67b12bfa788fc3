#ifndef QELSP_EXPORTER_MHDDAEMON_H
#define QELSP_EXPORTER_MHDDAEMON_H

#include "WebConfig.h"

#include <microhttpd.h>

namespace qelsp
{
// What a server may ask of libmicrohttpd beyond the common way; the defaults ask nothing.
struct MhdExtras
{
    unsigned connectionsPerAddress = 0;  // 0: no bound of its own
    bool strict = false;                 // MHD_OPTION_STRICT_FOR_CLIENT: e.g. Host required
    void* completedArgument = nullptr;   // given to the completed callback
    MHD_NotifyConnectionCallback notifyConnection = nullptr;
    void* notifyArgument = nullptr;
    // TLS (GnuTLS), with the client certificates it asks for checked during the handshake; must
    // outlive the daemon.
    const WebConfig::Tls* tls = nullptr;
    // Decides at accept time, before any byte is read, whether a peer may connect.
    MHD_AcceptPolicyCallback accept = nullptr;
    void* acceptArgument = nullptr;
    // Sees each request line as soon as it is in (MHD_OPTION_URI_LOG_CALLBACK).
    void* (*requestLine)(void* argument, const char* uri, MHD_Connection* connection) = nullptr;
    void* requestLineArgument = nullptr;
};

// The way both of the exporter's HTTP servers run libmicrohttpd, on a listening socket the caller
// opened: a thread per connection (a slow or silent client holds up nobody else), connections
// bounded, an idle one closed after the timeout, errors to the logger. completed may be null.
// Null when it did not start; the socket is then still the caller's.
MHD_Daemon* StartMhdDaemon(int listeningSocket, MHD_AccessHandlerCallback answer, void* answerArgument,
                           MHD_LogCallback logger, void* loggerArgument, MHD_RequestCompletedCallback completed,
                           unsigned connections, unsigned timeoutSeconds, const MhdExtras& extras = MhdExtras{});
}

#endif
