#ifndef QELSP_EXPORTER_HTTPSERVER_H
#define QELSP_EXPORTER_HTTPSERVER_H

#include "ErrorLog.h"
#include "RequestDeadlines.h"

#include <functional>
#include <memory>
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
};

// An HTTP server (libmicrohttpd) on a listening socket the caller opened. Every connection has
// a thread of its own, so a slow scrape or a client that stops reading holds up nobody else.
// Bounded against hostile peers: connections in all and from one address, an idle connection and
// a whole request (headers included) each with a deadline, requests parsed strictly and refused
// before any body is read (none is taken), and a bounded error log.
class HttpServer
{
public:
    // Called for GET and HEAD, on the connection's thread, possibly by several at once.
    using Handler = std::function<HttpReply(const std::string& path)>;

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
    HttpServer(int listeningSocket, Handler handler, Limits limits, ErrorLog::Sink log = ErrorLog::StandardError());
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The reply to a request: the handler's for GET and HEAD, 405 for any other method.
    HttpReply Reply(const std::string& method, const std::string& path) const;

private:
    static MHD_Result Answer(void* server, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* body, size_t* bodySize, void** requestState);
    static void LogServerError(void* server, const char* format, va_list arguments);

    Handler m_Handler;
    ErrorLog m_Log;
    RequestDeadlines m_Deadlines;
    MHD_Daemon* m_Daemon = nullptr;
};
}

#endif
