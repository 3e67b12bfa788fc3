#ifndef QELSP_EXPORTER_HTTPSERVER_H
#define QELSP_EXPORTER_HTTPSERVER_H

#include "BasicAuth.h"
#include "WebConfig.h"

#include <functional>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

namespace qelsp
{
struct HttpReply
{
    unsigned status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

// An HTTP server (libmicrohttpd) on a listening socket the caller opened. Every connection has
// a thread of its own, so a slow scrape or a client that stops reading holds up nobody else; the
// number of connections is bounded and an idle one is closed after a timeout. The web
// configuration adds TLS, basic authentication (a request without a user's name and password is
// answered 401 before its body is read) and headers on every response.
class HttpServer
{
public:
    // Called for GET and HEAD, on the connection's thread, possibly by several at once.
    using Handler = std::function<HttpReply(const std::string& path)>;

    struct Limits
    {
        unsigned connections = 64;
        unsigned timeoutSeconds = 10;
    };

    // Serves until destroyed; takes over the socket. Throws std::runtime_error when it cannot.
    HttpServer(int listeningSocket, Handler handler, Limits limits, WebConfig web = {});
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The reply to a request: the handler's for GET and HEAD, 405 for any other method.
    HttpReply Reply(const std::string& method, const std::string& path) const;

    // Whether the request may be answered: no users, or those of one.
    bool Admits(MHD_Connection* connection) const;
    // Queues the reply with the configured headers; false when it could not.
    bool Send(MHD_Connection* connection, const HttpReply& reply) const;

private:
    Handler m_Handler;
    const WebConfig m_Web;  // set once, read only; the daemon's TLS reads its tls
    const BasicAuth m_Auth;
    MHD_Daemon* m_Daemon = nullptr;
};
}

#endif
