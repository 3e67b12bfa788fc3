#ifndef QELSP_EXPORTER_UNPROVENCONNECTIONS_H
#define QELSP_EXPORTER_UNPROVENCONNECTIONS_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qelsp
{
// The alert listener's connections that have not yet asked for its secret path in a request
// line. Each is cut (its socket shut down, which ends the connection) once its deadline passes,
// however slowly its peer keeps sending, so that a peer without the token holds a slot no longer
// than that. A thread of its own waits for the earliest deadline.
class UnprovenConnections
{
public:
    using Clock = std::chrono::steady_clock;
    using OnCut = std::function<void(const std::string& peer)>;

    UnprovenConnections(Clock::duration deadline, OnCut onCut);
    ~UnprovenConnections();
    UnprovenConnections(const UnprovenConnections&) = delete;
    UnprovenConnections& operator=(const UnprovenConnections&) = delete;

    // connection: any key that stays unique while the connection lives (libmicrohttpd's own).
    void Started(const void* connection, int socket, const std::string& peer);
    void Proven(const void* connection);
    // Called before the socket is closed: from then on it is not touched.
    void Closed(const void* connection);
    unsigned long Cut() const;

private:
    struct Watched
    {
        int socket;
        std::string peer;
        Clock::time_point deadline;
        bool cut = false;
    };

    void Run();

    const Clock::duration m_Deadline;
    const OnCut m_OnCut;
    // m_Lock guards every member below. It is held while a socket is shut down: Closed, which
    // comes before the socket is closed, waits for it, so a descriptor is never shut down after
    // it was closed and given to another connection.
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::map<const void*, Watched> m_Watched;
    unsigned long m_Cut = 0;
    bool m_Stop = false;
    std::thread m_Thread; // last: started once the rest is made
};
}

#endif
