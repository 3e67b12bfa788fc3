#ifndef QELSP_TEST_HTTPCLIENT_H
#define QELSP_TEST_HTTPCLIENT_H

#include <string>

// A plain HTTP/1.1 client over a loopback socket, for talking to the exporter as Prometheus and
// as misbehaving clients do. Every read is bounded (20 s), only against a hang.
struct HttpResponse
{
    int status = 0;  // 0 when no status line came
    std::string headers;
    std::string body;
};

// A connected TCP socket to 127.0.0.1:port, from the loopback address given (e.g. "127.0.0.2",
// another peer to the server) or 127.0.0.1; throws std::runtime_error.
int ConnectLoopback(unsigned port, const char* from = nullptr);

// Sends the bytes as they are (from the address, as ConnectLoopback), then reads until the
// server closes.
std::string Exchange(unsigned port, const std::string& request, const char* from = nullptr);

// Parses what Exchange returned.
HttpResponse ParseResponse(const std::string& raw);

// GET path with Connection: close.
HttpResponse HttpGet(unsigned port, const std::string& path, const std::string& method = "GET");

// One keep-alive connection that sends requests (GET, or any request as its bytes) and reads
// replies by their Content-Length or in chunks.
class KeepAliveClient
{
public:
    explicit KeepAliveClient(unsigned port);
    ~KeepAliveClient();
    KeepAliveClient(const KeepAliveClient&) = delete;
    KeepAliveClient& operator=(const KeepAliveClient&) = delete;

    HttpResponse Get(const std::string& path);
    HttpResponse Send(const std::string& request);

private:
    size_t ReadUntil(const std::string& text, size_t from);
    void ReadAtLeast(size_t size);

    int m_Socket;
    std::string m_Pending;  // bytes read past the last reply
};

#endif
