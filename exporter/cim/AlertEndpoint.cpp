/*
 * Runs an HTTP listener that receives CIM alerts at a random path and passes them to a callback. A
 * connection goes through OnAccept, is tracked in m_Unproven until a request line names the right
 * path, and then OnRequest screens the head, gathers the body and has Answer parse and deliver it.
 * The static functions of Connection are the libmicrohttpd callbacks, with the AlertEndpoint as
 * their argument. Refusals from each stage are logged through m_Refusals.
 */
#include "AlertEndpoint.h"

#include "HostName.h"
#include "ListenSocket.h"
#include "MhdDaemon.h"
#include "RandomToken.h"

#include "ZebClasses.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace qelsp
{
namespace
{
// The CIM status sent back when the alert callback throws.
const long CimErrFailed = 1;

// Gives the XML reader the same ceiling as the HTTP body, so a body that OnRequest lets through is
// not too long for the reader.
cimxml::CimXmlLimits ReaderLimits(size_t bodyBytes)
{
    cimxml::CimXmlLimits limits;
    limits.maxDocumentBytes = bodyBytes;
    return limits;
}

// Compared without an early exit, so that the time an answer takes tells nothing of how much of a
// guessed path was right.
bool SamePath(const std::string& given, const std::string& secret)
{
    // Equal lengths are also what lets the loop index both strings by one counter.
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// A Content-Length beyond the limit; leading zeros are allowed (OpenPegasus sends ten digits).
bool LongerThan(const char* contentLength, size_t limit)
{
    // A chunked request has no Content-Length; its size is checked in OnRequest as the body
    // arrives.
    if (contentLength == nullptr)
        return false;
    unsigned long long length = 0;
    for (const char* digit = contentLength; *digit != '\0'; ++digit)
    {
        if (*digit < '0' || *digit > '9')
            return false; // not a length: libmicrohttpd refuses the request itself
        // Returning as soon as the limit is passed keeps length small, so a very long digit string
        // cannot wrap it. With a limit of 1000, "0000001001" goes through 1, 10 and 100 to 1001
        // and is refused.
        length = length * 10 + static_cast<unsigned>(*digit - '0');
        if (length > limit)
            return true;
    }
    return false;
}

// The host part of the URL the object manager is given: the bound address, or this machine's
// name when the listener takes every address.
std::string DestinationHost(const std::string& bound)
{
    // Cuts at the last colon, since an IPv6 address has colons of its own: "[::]:8080" gives
    // "[::]", which is then replaced by the host name because a wildcard address is no
    // destination.
    const std::string host = bound.substr(0, bound.rfind(':'));
    return host != "0.0.0.0" && host != "[::]" ? host : HostName();
}
}

// State of one request, not of a whole connection: OnRequest allocates it on the first call for a
// request, and OnCompleted frees it.
struct AlertEndpoint::Connection
{
    std::string peer;
    std::string body;
    bool answered = false; // refused at its head: a body that follows is dropped

    // libmicrohttpd calls this repeatedly for one request: once for the head, once per piece of
    // body, and a last time with *uploadSize at 0, when the answer is made.
    static MHD_Result OnRequest(void* endpoint, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* uploadData, size_t* uploadSize, void** state)
    {
        const AlertEndpoint& self = *static_cast<const AlertEndpoint*>(endpoint);
        auto* request = static_cast<Connection*>(*state);
        if (request == nullptr)
        {
            // The first call sees the head only.
            request = new Connection;
            *state = request;
            request->peer = PeerText(connection);
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (std::optional<cimxml::ExportResponse> refusal = self.Screen(request->peer, method, url, length))
            {
                // The later calls look at this flag to drop body data and to avoid queuing a
                // second response.
                request->answered = true;
                return Send(connection, *refusal);
            }
            return MHD_YES;
        }
        if (*uploadSize != 0)
        {
            // The sum is tested before appending, so body never grows past bodyBytes.
            if (!request->answered && request->body.size() + *uploadSize > self.m_Limits.bodyBytes)
            {
                // A chunked body that grows too large. libmicrohttpd cannot answer before a body
                // ends, and reading on would let a peer keep us reading: the connection is closed.
                self.Refuse(MHD_HTTP_CONTENT_TOO_LARGE, request->peer,
                            "body growing past " + std::to_string(self.m_Limits.bodyBytes) + " bytes; connection closed");
                // MHD_NO makes the library close the connection. The response built by Refuse is
                // discarded; the call is there for its log entry.
                return MHD_NO;
            }
            if (!request->answered)
                request->body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            // Setting *uploadSize to 0 reports the piece as consumed, also for a refused request;
            // otherwise the library would offer the same bytes again.
            return MHD_YES;
        }
        if (request->answered)
            return MHD_YES;
        cimxml::HttpHeaders headers;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &AddHeader, &headers);
        return Send(connection, self.Answer(request->peer, headers, request->body));
    }

    // As a peer connects, before anything is read from it.
    static MHD_Result OnAccept(void* endpoint, const sockaddr* peer, socklen_t)
    {
        const AlertEndpoint& self = *static_cast<const AlertEndpoint*>(endpoint);
        // m_Allowed returns the reason for a refusal, or nothing to let the peer in. It is given
        // the listener's own address as well as the peer's.
        const std::optional<std::string> refusal =
            peer ? self.m_Allowed(*peer, reinterpret_cast<const sockaddr&>(self.m_ListenerAddress))
                 : std::optional<std::string>("no peer address");
        if (!refusal)
            return MHD_YES;
        self.m_Refusals.Event("from " + (peer ? NumericHost(*peer) : std::string("?")) + ": connection refused: " + *refusal);
        return MHD_NO;
    }

    // Registers each new connection with its socket and peer, and removes it again when it closes,
    // so that m_Unproven keeps no entry for a connection that has ended.
    static void OnConnection(void* endpoint, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
    {
        UnprovenConnections& unproven = *static_cast<const AlertEndpoint*>(endpoint)->m_Unproven;
        if (code != MHD_CONNECTION_NOTIFY_STARTED)
            return unproven.Closed(connection);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info != nullptr)
            unproven.Started(connection, info->connect_fd, PeerText(connection));
    }

    // As a request line arrives, before its header fields are read.
    static void* OnRequestLine(void* endpoint, const char* uri, MHD_Connection* connection)
    {
        const AlertEndpoint& self = *static_cast<const AlertEndpoint*>(endpoint);
        // The right path alone lifts the deadline; method and length are judged later in Screen.
        if (uri != nullptr && SamePath(uri, self.m_Path))
            self.m_Unproven->Proven(connection);
        // The library hands this value to OnRequest as the initial state, and OnRequest recognises
        // its first call by a null state.
        return nullptr;
    }

    static std::string PeerText(MHD_Connection* connection)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        return info && info->client_addr ? NumericHost(*info->client_addr) : "?";
    }

    // Runs however the request ended, so refused and aborted requests release their state too.
    // Clearing the pointer makes the next request on a kept-alive connection start afresh.
    static void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode)
    {
        delete static_cast<Connection*>(*state);
        *state = nullptr;
    }

    static void OnServerError(void* endpoint, const char* format, va_list arguments)
    {
        // Longer messages are cut to 511 characters by vsnprintf. The trailing line ends are then
        // removed, since the text becomes one log event.
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        std::string line(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        static_cast<const AlertEndpoint*>(endpoint)->m_ServerErrors.Event(line);
    }

    static MHD_Result AddHeader(void* headers, MHD_ValueKind, const char* name, const char* value)
    {
        // A header field can come without a value, and a null pointer must not reach the string
        // parameter.
        static_cast<cimxml::HttpHeaders*>(headers)->Add(name, value ? value : "");
        return MHD_YES;
    }

    static MHD_Result Send(MHD_Connection* connection, const cimxml::ExportResponse& answer)
    {
        // The body is copied because answer is often a temporary that is gone before the library
        // has sent it.
        MHD_Response* response = MHD_create_response_from_buffer(
            answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr)
            return MHD_NO;
        for (const auto& field : answer.headers.Fields())
            MHD_add_response_header(response, field.first.c_str(), field.second.c_str());
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.httpStatus), response);
        // Gives up only this function's reference; a queued response is kept by the library until
        // it is sent.
        MHD_destroy_response(response);
        return queued;
    }
};

// Binds the socket, builds the URL for the object manager and starts the server last. Throws if
// the server does not start.
AlertEndpoint::AlertEndpoint(const std::string& listenAddress, PeerCheck allowed, OnAlert onAlert, Log log,
                             Limits limits)
    : m_Allowed(std::move(allowed)), m_OnAlert(std::move(onAlert)), m_Limits(limits),
      m_Reader(cimxml::ZebClasses::kAlert, cimxml::ZebClasses::AlertRequirements(), ReaderLimits(limits.bodyBytes)),
      m_Path("/alerts/" + RandomToken()), m_Refusals("alert listener: refused", log),
      m_ServerErrors("alert listener: HTTP", log)
{
    const int socket = OpenListeningSocket(ListenAddress::Parse(listenAddress));
    m_Bound = BoundAddress(socket);
    m_Url = "http://" + DestinationHost(m_Bound) + m_Bound.substr(m_Bound.rfind(':')) + m_Path;
    socklen_t length = sizeof m_ListenerAddress;
    // Kept for OnAccept, which passes it to m_Allowed for each new peer.
    getsockname(socket, reinterpret_cast<sockaddr*>(&m_ListenerAddress), &length);
    // Must exist before the daemon starts, because OnConnection dereferences it without a check.
    // The callback only logs, using the peer text recorded when the connection started.
    m_Unproven = std::make_unique<UnprovenConnections>(limits.pathDeadline, [this](const std::string& peer) {
        m_Refusals.Event("from " + peer + ": no request for the listener's path within " +
                         std::to_string(m_Limits.pathDeadline.count()) + " ms; connection closed");
    });

    MhdExtras extras;
    extras.connectionsPerAddress = limits.connectionsPerPeer;
    extras.notifyConnection = &Connection::OnConnection;
    extras.notifyArgument = this;
    extras.requestLine = &Connection::OnRequestLine;
    extras.requestLineArgument = this;
    extras.accept = &Connection::OnAccept;
    extras.acceptArgument = this;
    // The callbacks can run on the server's threads before this call returns, so the members they
    // use have to be ready by now.
    m_Daemon = StartMhdDaemon(socket, &Connection::OnRequest, this, &Connection::OnServerError, this,
                              &Connection::OnCompleted, limits.connections, limits.timeoutSeconds, extras);
    if (m_Daemon == nullptr)
    {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        close(socket);
        throw std::runtime_error("the alert listener's HTTP server (libmicrohttpd) did not start");
    }
}

// Once the daemon has stopped no callback can run, so the members they use may be destroyed
// afterwards.
AlertEndpoint::~AlertEndpoint()
{
    // Closes the listening socket and every connection, and joins their threads.
    MHD_stop_daemon(m_Daemon);
}

// Judges a request by its head; an empty result lets the body be read. The path is tested first,
// so a request for a wrong path gets the same 404 whatever its method or length.
std::optional<cimxml::ExportResponse> AlertEndpoint::Screen(const std::string& peerText, const std::string& method,
                                                            const std::string& path, const char* contentLength) const
{
    if (!SamePath(path, m_Path))
        return Refuse(MHD_HTTP_NOT_FOUND, peerText, "no listener at that path");
    if (method != MHD_HTTP_METHOD_POST)
    {
        cimxml::ExportResponse refusal = Refuse(MHD_HTTP_METHOD_NOT_ALLOWED, peerText, "method " + method);
        // HTTP requires a 405 answer to name the allowed methods.
        refusal.headers.Add(MHD_HTTP_HEADER_ALLOW, MHD_HTTP_METHOD_POST);
        return refusal;
    }
    if (LongerThan(contentLength, m_Limits.bodyBytes))
        return Refuse(MHD_HTTP_CONTENT_TOO_LARGE, peerText,
                      "body larger than " + std::to_string(m_Limits.bodyBytes) + " bytes");
    return std::nullopt;
}

// Parses the complete request and delivers the alert. Acceptance is sent only after m_OnAlert has
// returned, so the sender is never told that an alert was taken when the callback threw.
cimxml::ExportResponse AlertEndpoint::Answer(const std::string& peerText, const cimxml::HttpHeaders& headers,
                                             std::string_view body) const
{
    cimxml::ExportReadResult read = m_Reader.Read(headers, body);
    if (!read.rejection)
    {
        try
        {
            m_OnAlert(read.request.indication);
            return cimxml::ExportResponse::Accepted(read.request.messageId);
        }
        catch (const std::exception& error)
        {
            // The request itself was valid, so the failure travels as a CIM error inside an HTTP
            // 200 answer, with the message ID of the request. Filling read.rejection leads into
            // the same logging and answer as a reader's rejection.
            read.rejection = cimxml::ExportRejection{200, "", CimErrFailed, read.request.messageId,
                                                     std::string("the alert was not taken: ") + error.what()};
        }
    }
    const cimxml::ExportRejection& rejection = *read.rejection;
    // For the log only: status 200 means the error is a CIM one, as in "CIM error 1"; otherwise
    // the HTTP status is shown, with cimError in brackets if there is one.
    const std::string status = rejection.httpStatus == 200
                                   ? "CIM error " + std::to_string(rejection.cimStatus)
                                   : "HTTP " + std::to_string(rejection.httpStatus) +
                                         (rejection.cimError.empty() ? "" : " (" + rejection.cimError + ")");
    m_Refusals.Event("from " + peerText + ": " + status + ": " + rejection.text);
    return cimxml::ExportResponse::Rejected(rejection);
}

// Logs the reason but does not send it: the peer gets only the status, while why stays in the
// local log.
cimxml::ExportResponse AlertEndpoint::Refuse(int httpStatus, const std::string& peerText, const std::string& why) const
{
    m_Refusals.Event("from " + peerText + ": HTTP " + std::to_string(httpStatus) + ": " + why);
    cimxml::ExportRejection rejection;
    rejection.httpStatus = httpStatus;
    return cimxml::ExportResponse::Rejected(rejection);
}
}
