#ifndef QELSP_EXPORTER_ALERTENDPOINT_H
#define QELSP_EXPORTER_ALERTENDPOINT_H

#include "RateLimitedLog.h"
#include "UnprovenConnections.h"

#include "CimInstance.h"
#include "ExportRequestReader.h"
#include "ExportResponse.h"

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct MHD_Daemon;

namespace qelsp
{
// The CIM-XML listener the object manager posts alerts to: an HTTP server (libmicrohttpd, a thread
// per connection, connections bounded in all and per peer address, idle ones closed) that takes
// POST requests at one secret path from allowed peers only, reads each as an export request and
// hands on the alert in it. Peers are checked as they connect, before anything is read; a
// connection that has not asked for the secret path within a few seconds is cut, so peers without
// it cannot keep the slots. Everything else gets the HTTP or CIM-XML refusal it calls for, is
// counted and logged at most once a minute; no request makes it fail.
class AlertEndpoint
{
public:
    using OnAlert = std::function<void(const cimxml::CimInstance& alert)>;
    using Log = std::function<void(const std::string& line)>;
    // Why the peer may not connect to the listener bound at `listener`; nullopt when it may.
    using PeerCheck = std::function<std::optional<std::string>(const sockaddr& peer, const sockaddr& listener)>;

    struct Limits
    {
        size_t bodyBytes = 64 * 1024; // an alert takes about 1.2 KiB
        unsigned connections = 16;
        unsigned connectionsPerPeer = 8;  // of one address
        unsigned timeoutSeconds = 10;
        // From connecting to a request line for the secret path; object managers send it at once.
        std::chrono::milliseconds pathDeadline{3000};
    };

    // Listens on "HOST:PORT" at once; throws std::runtime_error when it cannot.
    AlertEndpoint(const std::string& listenAddress, PeerCheck allowed, OnAlert onAlert, Log log, Limits limits);
    ~AlertEndpoint();
    AlertEndpoint(const AlertEndpoint&) = delete;
    AlertEndpoint& operator=(const AlertEndpoint&) = delete;

    // "http://HOST:PORT/alerts/TOKEN": where the object manager must post. A wildcard address is
    // given as this machine's name.
    const std::string& Url() const { return m_Url; }
    // "HOST:PORT" as bound, for logs: the URL without its secret.
    const std::string& Bound() const { return m_Bound; }
    unsigned long Refused() const { return m_Refusals.Count(); }

private:
    struct Connection; // the libmicrohttpd callbacks and one request's state

    // At the request's head: the refusal to send at once (the body is then not read), or none.
    std::optional<cimxml::ExportResponse> Screen(const std::string& peerText, const std::string& method,
                                                 const std::string& path, const char* contentLength) const;
    // Once the body is read whole.
    cimxml::ExportResponse Answer(const std::string& peerText, const cimxml::HttpHeaders& headers,
                                  std::string_view body) const;
    cimxml::ExportResponse Refuse(int httpStatus, const std::string& peerText, const std::string& why) const;

    const PeerCheck m_Allowed;
    const OnAlert m_OnAlert;
    const Limits m_Limits;
    const cimxml::ExportRequestReader m_Reader;
    std::string m_Path;
    std::string m_Url;
    std::string m_Bound;
    mutable RateLimitedLog m_Refusals;
    mutable RateLimitedLog m_ServerErrors; // what libmicrohttpd reports
    sockaddr_storage m_ListenerAddress{};
    std::unique_ptr<UnprovenConnections> m_Unproven;
    MHD_Daemon* m_Daemon = nullptr;
};
}

#endif
