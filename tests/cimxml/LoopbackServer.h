#ifndef QEL_TESTS_CIMXML_LOOPBACKSERVER_H
#define QEL_TESTS_CIMXML_LOOPBACKSERVER_H

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A tiny HTTP server on 127.0.0.1 at a port the system picks. It reads each request whole, then
// sends the canned answer and closes; the first `stalled` connections it answers never (they
// stay open, silent, until the server is destroyed).
class LoopbackServer
{
public:
    // What to send for one request before closing (empty: close unanswered), or nullopt: hold
    // the connection open, silent, until the server is destroyed. Called on the server's thread.
    using Responder = std::function<std::optional<std::string>(const std::string& request)>;

    explicit LoopbackServer(std::string answer, int stalled = 0);
    explicit LoopbackServer(Responder responder);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return m_Port; }
    std::string LastRequest() const;

private:
    void Serve();
    bool WaitReadable(int fd) const; // false once the server stops
    std::string ReadRequest(int fd) const;

    Responder m_Responder;
    int m_Listener = -1;
    int m_Port = 0;
    int m_StopPipe[2] = {-1, -1};
    mutable std::mutex m_Lock; // guards m_LastRequest
    std::string m_LastRequest;
    std::vector<int> m_Held; // the stalled connections; the server thread's own
    std::thread m_Thread;
};

#endif
