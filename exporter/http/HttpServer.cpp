#include "HttpServer.h"

#include "MhdDaemon.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qelsp
{
namespace
{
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
    if (*requestState == nullptr)
    {
        *requestState = &headersSeen;
        return MHD_YES;
    }
    if (*uploadSize != 0)
    {
        *uploadSize = 0;
        return MHD_YES;
    }
    const HttpReply reply = static_cast<const HttpServer*>(server)->Reply(method, url);
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    MHD_destroy_response(response);
    return queued;
}
}

HttpServer::HttpServer(int listeningSocket, Handler handler, Limits limits) : m_Handler(std::move(handler))
{
    m_Daemon = StartMhdDaemon(listeningSocket, &Answer, this, &LogServerError, nullptr, nullptr, limits.connections,
                              limits.timeoutSeconds);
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

HttpReply HttpServer::Reply(const std::string& method, const std::string& path) const
{
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
        return {MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8", "Only GET and HEAD are served.\n"};
    try
    {
        return m_Handler(path);
    }
    catch (const std::exception& error)
    {
        return {MHD_HTTP_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8", std::string(error.what()) + "\n"};
    }
}
}
