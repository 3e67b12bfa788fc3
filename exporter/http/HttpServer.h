#ifndef QELSP_EXPORTER_HTTPSERVER_H
#define QELSP_EXPORTER_HTTPSERVER_H

#include <functional>
#include <string>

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
// a thread of its own, so a slow scrape or a client that stops reading holds up nobody else; the
// number of connections is bounded and an idle one is closed after a timeout.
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
    HttpServer(int listeningSocket, Handler handler, Limits limits);
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The reply to a request: the handler's for GET and HEAD, 405 for any other method.
    HttpReply Reply(const std::string& method, const std::string& path) const;

private:
    Handler m_Handler;
    MHD_Daemon* m_Daemon = nullptr;
};
}

#endif
