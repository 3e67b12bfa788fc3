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

const HttpReply Unauthorized = {MHD_HTTP_UNAUTHORIZED, "text/plain; charset=utf-8", "Unauthorized\n"};

MHD_Result Answer(void* argument, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* uploadSize, void** requestState)
{
    const auto* server = static_cast<const HttpServer*>(argument);
    // The first call sees the headers only; a body, which no path takes, is read and dropped.
    static int headersSeen;
    if (*requestState == nullptr)
    {
        *requestState = &headersSeen;
        // Refused before any body is read.
        return server->Admits(connection) || server->Send(connection, Unauthorized) ? MHD_YES : MHD_NO;
    }
    if (*uploadSize != 0)
    {
        *uploadSize = 0;
        return MHD_YES;
    }
    return server->Send(connection, server->Reply(method, url)) ? MHD_YES : MHD_NO;
}
}

HttpServer::HttpServer(int listeningSocket, Handler handler, Limits limits, WebConfig web)
    : m_Handler(std::move(handler)), m_Web(std::move(web)), m_Auth(m_Web.users)
{
    m_Daemon = StartMhdDaemon(listeningSocket, &Answer, this, &LogServerError, nullptr, nullptr, limits.connections,
                              limits.timeoutSeconds, m_Web.tls ? &*m_Web.tls : nullptr);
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

bool HttpServer::Send(MHD_Connection* connection, const HttpReply& reply) const
{
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (reply.status == MHD_HTTP_UNAUTHORIZED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Basic");
    for (const auto& [name, value] : m_Web.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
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
