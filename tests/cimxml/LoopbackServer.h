#ifndef QEL_TESTS_CIMXML_LOOPBACKSERVER_H
#define QEL_TESTS_CIMXML_LOOPBACKSERVER_H

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A tiny HTTP server on 127.0.0.1, at a port given or one the system picks. It reads each request
// whole, then sends the answer and closes; the first `stalled` connections it answers never (they
// stay open, silent, until the server is destroyed).
class LoopbackServer
{
public:
    // Makes the whole answer (status line, header fields, body) to the whole request; empty:
    // close unanswered; nullopt: hold the connection open, silent, as a stalled one.
    using Answerer = std::function<std::optional<std::string>(const std::string& request)>;

    explicit LoopbackServer(std::string answer, int stalled = 0);
    // Answers each request with what the answerer makes, on the port given (0: the system picks).
    LoopbackServer(Answerer answerer, int port, int stalled = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return m_Port; }
    // An object manager's whole answer carrying a CIM-XML body, for the connection to close after.
    static std::string CimXmlAnswer(const std::string& body, const std::string& status = "200 OK");
    std::string LastRequest() const;

private:
    void Serve();
    bool WaitReadable(int fd) const; // false once the server stops
    std::string ReadRequest(int fd) const;

    Answerer m_Answerer;
    int m_Stalled;
    int m_Listener = -1;
    int m_Port = 0;
    int m_StopPipe[2] = {-1, -1};
    mutable std::mutex m_Lock; // guards m_LastRequest
    std::string m_LastRequest;
    std::vector<int> m_Held; // the stalled connections; the server thread's own
    std::thread m_Thread;
};

#endif
