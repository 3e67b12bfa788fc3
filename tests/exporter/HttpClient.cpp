/*
 * Speaks HTTP/1.1 to a server on loopback over plain blocking sockets, so that tests can send
 * malformed requests byte for byte. One-shot requests open a connection, send, read until the
 * server closes and then parse the whole reply. The keep-alive client instead finds where each
 * reply ends from its headers or chunk sizes, and keeps surplus bytes for the next one.
 * Connection, send and framing failures are thrown as std::runtime_error.
 */
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace
{
// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a connection closed
// by the peer an error here instead of a SIGPIPE that would end the test process.
void SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t done = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (done <= 0)
            throw std::runtime_error("send failed");
        sent += static_cast<size_t>(done);
    }
}

// Appends what one read gives; false at the end of the stream or on an error.
bool ReadSome(int fd, std::string& into)
{
    char buffer[16384];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0)
        return false;
    into.append(buffer, static_cast<size_t>(got));
    return true;
}

// Knows just these two spellings of the header; strtoul skips the space after the colon. Without
// the header the length is 0.
size_t ContentLength(const std::string& headers)
{
    for (const std::string name : {"Content-Length:", "content-length:"})
    {
        const size_t at = headers.find(name);
        if (at != std::string::npos)
            return std::strtoul(headers.c_str() + at + name.size(), nullptr, 10);
    }
    return 0;
}
}

int ConnectLoopback(unsigned port, const char* from)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    // Keeps a silent server from hanging a test: after 20 s a blocked call fails, which ReadSome
    // reports just like the end of the stream.
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The port stays 0, so the kernel picks one; only the address is chosen. Another 127.x.x.x
    // address makes the server see a different client.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (from != nullptr && (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                            bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0))
    {
        close(fd);
        throw std::runtime_error(std::string("cannot bind to ") + from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

// The reply ends where the stream does, so the request should lead the server to close the
// connection; otherwise the read goes on until the receive timeout. The socket is closed on the
// throwing path too.
std::string Exchange(unsigned port, const std::string& request, const char* from)
{
    const int fd = ConnectLoopback(port, from);
    std::string reply;
    try
    {
        SendAll(fd, request);
        while (ReadSome(fd, reply))
        {
        }
    }
    catch (...)
    {
        close(fd);
        throw;
    }
    close(fd);
    return reply;
}

HttpResponse ParseResponse(const std::string& raw)
{
    HttpResponse response;
    const size_t end = raw.find("\r\n\r\n");
    // Anything without a status line and a complete header block, an empty reply included, gives
    // the response as default-constructed.
    if (raw.compare(0, 5, "HTTP/") != 0 || end == std::string::npos)
        return response;
    // In "HTTP/1.1 200 OK" the number starts after the first space, and atoi stops at the next
    // one.
    response.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    // The + 2 keeps the line end of the last header; the body starts after all four bytes.
    response.headers = raw.substr(0, end + 2);
    response.body = raw.substr(end + 4);
    return response;
}

HttpResponse HttpGet(unsigned port, const std::string& path, const std::string& method)
{
    return ParseResponse(Exchange(port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
}

KeepAliveClient::KeepAliveClient(unsigned port) : m_Socket(ConnectLoopback(port))
{
}

KeepAliveClient::~KeepAliveClient()
{
    close(m_Socket);
}

// Reads until the pending bytes hold the text from `from` on; its position.
size_t KeepAliveClient::ReadUntil(const std::string& text, size_t from)
{
    size_t at;
    while ((at = m_Pending.find(text, from)) == std::string::npos)
        if (!ReadSome(m_Socket, m_Pending))
            throw std::runtime_error("connection closed in the middle of a reply");
    return at;
}

// The size counts from the start of the pending bytes, headers included, not from what is still to
// come.
void KeepAliveClient::ReadAtLeast(size_t size)
{
    while (m_Pending.size() < size)
        if (!ReadSome(m_Socket, m_Pending))
            throw std::runtime_error("connection closed in the middle of a reply");
}

HttpResponse KeepAliveClient::Get(const std::string& path)
{
    return Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

HttpResponse KeepAliveClient::Send(const std::string& request)
{
    SendAll(m_Socket, request);
    const size_t end = ReadUntil("\r\n\r\n", 0);
    // Only the header block is parsed, so the body starts out empty and the chunks below can be
    // appended to it.
    HttpResponse response = ParseResponse(m_Pending.substr(0, end + 4));
    size_t at = end + 4;
    const bool chunked = response.headers.find("Transfer-Encoding: chunked") != std::string::npos ||
                         response.headers.find("transfer-encoding: chunked") != std::string::npos;
    if (!chunked)
    {
        const size_t length = ContentLength(response.headers);
        ReadAtLeast(at + length);
        response.body = m_Pending.substr(at, length);
        // Drops exactly this reply; bytes read beyond it stay for the next call.
        m_Pending.erase(0, at + length);
        return response;
    }
    for (;;)
    {
        const size_t lineEnd = ReadUntil("\r\n", at);
        // The size is hexadecimal, "1a" being 26, and strtoul stops at the line end. ReadUntil
        // comes first so that the digits are complete.
        const size_t size = std::strtoul(m_Pending.c_str() + at, nullptr, 16);
        at = lineEnd + 2;
        if (size == 0)
        {
            // After the 0 chunk comes an empty line, which must go too or the next reply would
            // begin with it.
            m_Pending.erase(0, ReadUntil("\r\n", at) + 2);
            return response;
        }
        // The 2 is the line end after the chunk's data. With "5\r\nhello\r\n" at offset 0, the
        // data starts at 3 and the next size line at 10.
        ReadAtLeast(at + size + 2);
        response.body.append(m_Pending, at, size);
        at += size + 2;
    }
}
