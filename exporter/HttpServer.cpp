/*
 * Serves GET and HEAD through libmicrohttpd and leaves the content to the handler given to the
 * constructor. The library calls Answer repeatedly for a request; the last call gets the reply
 * from Reply and queues a copy of it. Each connection has its own thread, so the handler must
 * allow concurrent calls. Reply turns a handler's std::exception into status 500, since none may
 * pass through the C library.
 */
#include "HttpServer.h"

#include <microhttpd.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qelsp
{
namespace
{
// Threads of connections only wait for their client and format text: a small stack will do.
const size_t ConnectionStackSize = 256 * 1024;

void LogServerError(void*, const char* format, va_list arguments)
{
    std::fputs("qelsp-exporter: HTTP: ", stderr);
    std::vfprintf(stderr, format, arguments);
}

MHD_Result Answer(void* server, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* uploadSize, void** requestState)
{
    // The first call sees the headers only; a body, which no path takes, is read and dropped.
    static int headersSeen;
    // Null at the start of each request. Only the marker's address matters, so all connections can
    // share it.
    if (*requestState == nullptr)
    {
        *requestState = &headersSeen;
        return MHD_YES;
    }
    // Zero reports the whole piece of the body as consumed.
    if (*uploadSize != 0)
    {
        *uploadSize = 0;
        return MHD_YES;
    }
    const HttpReply reply = static_cast<const HttpServer*>(server)->Reply(method, url);
    // Copied because reply is gone when this function returns, while the response is sent later.
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    // Gives up this function's reference only; the queued response keeps its own.
    MHD_destroy_response(response);
    return queued;
}
}

HttpServer::HttpServer(int listeningSocket, Handler handler, Limits limits) : m_Handler(std::move(handler))
{
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
                           MHD_USE_ITC | MHD_USE_ERROR_LOG;
    // Requests may arrive before this call returns, so m_Handler must already be set, as the
    // initialiser list ensures.
    m_Daemon = MHD_start_daemon(flags, 0, nullptr, nullptr,
                                &Answer, this,
                                MHD_OPTION_EXTERNAL_LOGGER, &LogServerError, nullptr,
                                MHD_OPTION_LISTEN_SOCKET, listeningSocket,
                                MHD_OPTION_CONNECTION_LIMIT, limits.connections,
                                MHD_OPTION_CONNECTION_TIMEOUT, limits.timeoutSeconds,
                                MHD_OPTION_THREAD_STACK_SIZE, ConnectionStackSize,
                                MHD_OPTION_END);
    if (m_Daemon == nullptr)
    {
        // The socket belongs to this object even when construction fails; the caller must not
        // close it again.
        close(listeningSocket);
        throw std::runtime_error("the HTTP server (libmicrohttpd) did not start");
    }
}

HttpServer::~HttpServer()
{
    // Closes the listening socket and every connection, and joins their threads.
    MHD_stop_daemon(m_Daemon);
}

HttpReply HttpServer::Reply(const std::string& method, const std::string& path) const
{
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
        return {MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8", "Only GET and HEAD are served.\n"};
    try
    {
        // HEAD takes the same way as GET; the library leaves out the body.
        return m_Handler(path);
    }
    catch (const std::exception& error)
    {
        return {MHD_HTTP_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8", std::string(error.what()) + "\n"};
    }
}
}
