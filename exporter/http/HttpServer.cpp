#include "HttpServer.h"

#include "Gzip.h"
#include "MhdDaemon.h"

#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qelsp
{
namespace
{
const char* const TextType = "text/plain; charset=utf-8";
// How often the deadlines are looked at and the log's suppressed lines counted out.
const auto WatchTick = std::chrono::milliseconds(250);

// RFC 9110's token characters: what a header's name is made of. A name with anything else (the
// space of "Host :", the rest of a folded line) is a request read differently by different
// servers on its way, so it is refused.
bool IsToken(const char* name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
    {
        const unsigned char c = static_cast<unsigned char>(*name);
        if (c <= ' ' || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c) != nullptr)
            return false;
    }
    return true;
}

struct HeaderScan
{
    unsigned contentLengths = 0;
    bool malformedName = false;
};

MHD_Result ScanHeader(void* scan, MHD_ValueKind, const char* name, const char*)
{
    auto& found = *static_cast<HeaderScan*>(scan);
    found.malformedName = found.malformedName || !IsToken(name);
    found.contentLengths += strcasecmp(name, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0 ? 1 : 0;
    return MHD_YES;
}

// The reply that refuses the request as soon as its headers are in, or status 0 to take it:
// malformed headers, a method other than GET and HEAD, a body (no path takes one), each answered
// without reading a byte of the body.
HttpReply Refusal(MHD_Connection* connection, const HttpServer& server, const std::string& method,
                  const std::string& path)
{
    HeaderScan scan;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &ScanHeader, &scan);
    if (scan.malformedName)
        return {MHD_HTTP_BAD_REQUEST, TextType, "Malformed header field name.\n"};
    if (scan.contentLengths > 1)
        return {MHD_HTTP_BAD_REQUEST, TextType, "More than one Content-Length.\n"};
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
        return server.Reply(method, path);
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const bool body = (length != nullptr && std::strcmp(length, "0") != 0) ||
                      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
    if (body)
        return {MHD_HTTP_CONTENT_TOO_LARGE, TextType, "No request body is taken.\n"};
    return {0, "", ""};
}

MHD_Result TakeArgument(void* query, MHD_ValueKind, const char* name, const char* value)
{
    static_cast<HttpServer::Query*>(query)->emplace(name, value != nullptr ? value : "");
    return MHD_YES;
}

const HttpReply Unauthorized = {MHD_HTTP_UNAUTHORIZED, TextType, "Unauthorized\n"};
}

MHD_Result HttpServer::Answer(void* server, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char*, size_t* bodySize, void** requestState)
{
    const auto& self = *static_cast<const HttpServer*>(server);
    // The first call sees the headers only: a request refused is answered then.
    static int headersSeen;
    if (*requestState == nullptr)
    {
        *requestState = &headersSeen;
        const HttpReply refusal = Refusal(connection, self, method, url);
        if (refusal.status != 0)
            return self.Send(connection, refusal, true);
        return self.Admits(connection) ? MHD_YES : self.Send(connection, Unauthorized, false);
    }
    // Any body was refused above; should bytes of one come all the same, the connection goes.
    if (*bodySize != 0)
        return MHD_NO;
    HttpServer::Query query;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &TakeArgument, &query);
    return self.Send(connection, self.Reply(method, url, query), false);
}

void HttpServer::LogServerError(void* server, const char* format, va_list arguments)
{
    char message[512];
    std::vsnprintf(message, sizeof message, format, arguments);
    static_cast<HttpServer*>(server)->m_Log.Write(message);
}

HttpServer::HttpServer(int listeningSocket, Handler handler, Limits limits, WebConfig web, ErrorLog::Sink log)
    : m_Handler(std::move(handler)), m_Web(std::move(web)), m_Auth(m_Web.users), m_Log("HTTP: ", limits.log, std::move(log)),
      m_Deadlines(
          std::chrono::seconds(limits.requestSeconds), WatchTick,
          [this, limits](const std::string& peer) {
              m_Log.Write("request from " + peer + " not complete within " + std::to_string(limits.requestSeconds) +
                          " s; connection closed");
          },
          [this] { m_Log.Flush(); })
{
    MhdExtras extras;
    extras.connectionsPerAddress = limits.connectionsPerAddress;
    extras.strict = true;
    extras.completedArgument = &m_Deadlines;
    extras.notifyConnection = &RequestDeadlines::OnConnection;
    extras.notifyArgument = &m_Deadlines;
    extras.tls = m_Web.tls ? &*m_Web.tls : nullptr;
    m_Daemon = StartMhdDaemon(listeningSocket, &Answer, this, &LogServerError, this, &RequestDeadlines::OnCompleted,
                              limits.connections, limits.timeoutSeconds, extras);
    if (m_Daemon == nullptr)
    {
        close(listeningSocket);
        throw std::runtime_error("the HTTP server (libmicrohttpd) did not start");
    }
}

HttpServer::~HttpServer()
{
    // Closes the listening socket and every connection, and joins their threads.
    MHD_stop_daemon(m_Daemon);
}

bool HttpServer::Admits(MHD_Connection* connection) const
{
    if (!m_Auth.Required())
        return true;
    char* password = nullptr;
    char* const user = MHD_basic_auth_get_username_password(connection, &password);
    const bool admitted = user != nullptr && password != nullptr && m_Auth.Admits(user, password);
    MHD_free(user);
    MHD_free(password);
    return admitted;
}

// The reply's body as sent: gzip when the reply may be compressed and the client takes it.
std::optional<std::string> HttpServer::Compressed(MHD_Connection* connection, const HttpReply& reply)
{
    if (!reply.compressible)
        return std::nullopt;
    const char* accepted = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    if (accepted == nullptr || !Gzip::Accepted(accepted))
        return std::nullopt;
    return Gzip::Compress(reply.body);
}

MHD_Result HttpServer::Send(MHD_Connection* connection, const HttpReply& reply, bool close) const
{
    const std::optional<std::string> gzipped = Compressed(connection, reply);
    const std::string& body = gzipped ? *gzipped : reply.body;
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    // Caches between us and the scraper must keep the two forms apart.
    if (reply.compressible)
        MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    if (gzipped)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (reply.status == MHD_HTTP_UNAUTHORIZED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Basic");
    if (close)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    for (const auto& [name, value] : m_Web.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    MHD_destroy_response(response);
    return queued;
}

HttpReply HttpServer::Reply(const std::string& method, const std::string& path, const Query& query) const
{
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
        return {MHD_HTTP_METHOD_NOT_ALLOWED, TextType, "Only GET and HEAD are served.\n"};
    try
    {
        return m_Handler(path, query);
    }
    catch (const std::exception& error)
    {
        return {MHD_HTTP_INTERNAL_SERVER_ERROR, TextType, std::string(error.what()) + "\n"};
    }
}
}
