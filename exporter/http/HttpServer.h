#ifndef QELSP_EXPORTER_HTTPSERVER_H
#define QELSP_EXPORTER_HTTPSERVER_H

#include "BasicAuth.h"
#include "ErrorLog.h"
#include "RequestDeadlines.h"
#include "WebConfig.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct MHD_Connection;
struct MHD_Daemon;

namespace qelsp
{
struct HttpReply
{
    unsigned status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    bool compressible = false;  // sent with gzip to a client that accepts it
};

// An HTTP server (libmicrohttpd) on a listening socket the caller opened. Every connection has
// a thread of its own, so a slow scrape or a client that stops reading holds up nobody else.
// Bounded against hostile peers: connections in all and from one address, an idle connection and
// a whole request (headers included) each with a deadline, requests parsed strictly and refused
// before any body is read (none is taken), and a bounded error log. The web configuration adds
// TLS, basic authentication (a request without a user's name and password is answered 401
// before its body is read) and headers on every response. A reply marked compressible goes
// gzip to a client whose Accept-Encoding takes it.
class HttpServer
{
public:
    // The request's query arguments, decoded: the first value of each name ("" for a name alone).
    using Query = std::map<std::string, std::string>;
    // Called for GET and HEAD, on the connection's thread, possibly by several at once.
    using Handler = std::function<HttpReply(const std::string& path, const Query& query)>;

    struct Limits
    {
        unsigned connections = 64;
        // Below the whole, so that one address (a neighbour on the store network) cannot take
        // every connection; a scraper needs one, a browser six.
        unsigned connectionsPerAddress = 16;
        unsigned timeoutSeconds = 10;  // idle
        unsigned requestSeconds = 10;  // from the connection's start or last reply to the reply
        ErrorLog::Bound log;
    };

    // Serves until destroyed; takes over the socket. Throws std::runtime_error when it cannot.
    HttpServer(int listeningSocket, Handler handler, Limits limits, WebConfig web = {},
               ErrorLog::Sink log = ErrorLog::StandardError());
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The reply to a request: the handler's for GET and HEAD, 405 for any other method.
    HttpReply Reply(const std::string& method, const std::string& path, const Query& query = {}) const;

private:
    static MHD_Result Answer(void* server, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* body, size_t* bodySize, void** requestState);
    static void LogServerError(void* server, const char* format, va_list arguments);

    // Whether the request may be answered: no users, or those of one.
    bool Admits(MHD_Connection* connection) const;
    // Queues the reply with the configured headers; a refusal closes the connection, since what
    // follows its headers (a body not read, or the rest of a request read two ways) must never
    // be taken for the next request.
    MHD_Result Send(MHD_Connection* connection, const HttpReply& reply, bool close) const;
    static std::optional<std::string> Compressed(MHD_Connection* connection, const HttpReply& reply);

    Handler m_Handler;
    const WebConfig m_Web;  // set once, read only; the daemon's TLS reads its tls
    const BasicAuth m_Auth;
    ErrorLog m_Log;
    RequestDeadlines m_Deadlines;
    MHD_Daemon* m_Daemon = nullptr;
};
}

#endif
