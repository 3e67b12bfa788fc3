#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

LoopbackServer::LoopbackServer(std::string answer, int stalled)
    : LoopbackServer([answer](const std::string&) -> std::optional<std::string> { return answer; }, 0, stalled)
{
}

LoopbackServer::LoopbackServer(Answerer answerer, int port, int stalled)
    : m_Answerer(std::move(answerer)), m_Stalled(stalled)
{
    m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(m_Listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on); // a port taken again at once
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (m_Listener < 0 || bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_Listener, 8) != 0 || getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe(m_StopPipe) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread(&LoopbackServer::Serve, this);
}

std::string LoopbackServer::CimXmlAnswer(const std::string& body, const std::string& status)
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/xml; charset=\"utf-8\"\r\nCIMOperation: MethodResponse\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

LoopbackServer::~LoopbackServer()
{
    close(m_StopPipe[1]);
    m_Thread.join();
    close(m_StopPipe[0]);
    close(m_Listener);
}

std::string LoopbackServer::LastRequest() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_LastRequest;
}

bool LoopbackServer::WaitReadable(int fd) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_StopPipe[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0)
        ;
    return fds[1].revents == 0;
}

std::string LoopbackServer::ReadRequest(int fd) const
{
    std::string request;
    char buffer[4096];
    while (true)
    {
        const std::size_t headerEnd = request.find("\r\n\r\n");
        if (headerEnd != std::string::npos)
        {
            const std::size_t field = request.find("Content-Length: ");
            const std::size_t bodyLength = field < headerEnd ? std::strtoul(request.c_str() + field + 16, nullptr, 10) : 0;
            if (request.size() >= headerEnd + 4 + bodyLength)
                return request;
        }
        if (!WaitReadable(fd))
            return request;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return request;
        request.append(buffer, static_cast<std::size_t>(got));
    }
}

void LoopbackServer::Serve()
{
    while (WaitReadable(m_Listener))
    {
        const int connection = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        const std::string request = ReadRequest(connection);
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_LastRequest = request;
        }
        const std::optional<std::string> answer = m_Answerer(request);
        if (m_Stalled > 0 || !answer)
        {
            m_Stalled -= m_Stalled > 0 ? 1 : 0;
            m_Held.push_back(connection);
            continue;
        }
        for (std::size_t sent = 0; sent < answer->size();)
        {
            const ssize_t wrote = send(connection, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                break;
            sent += static_cast<std::size_t>(wrote);
        }
        close(connection);
    }
    for (int connection : m_Held)
        close(connection);
}
