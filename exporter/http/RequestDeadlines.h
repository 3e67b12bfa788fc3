#ifndef QELSP_EXPORTER_REQUESTDEADLINES_H
#define QELSP_EXPORTER_REQUESTDEADLINES_H

#include <microhttpd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qelsp
{
// A deadline for each request as a whole, from its connection's start (or the previous request's
// end on a kept-alive connection) to its reply sent. libmicrohttpd's own timeout counts idle time
// only: a client that sends one header byte now and then would hold its connection for ever. A
// watchdog thread shuts the socket of an overdue connection down, which ends it on its thread.
class RequestDeadlines
{
public:
    using Clock = std::chrono::steady_clock;
    // Told the peer of each connection cut.
    using OnCut = std::function<void(const std::string& peer)>;

    // Tick: how often the watchdog looks, and calls tick (e.g. to flush a log).
    RequestDeadlines(Clock::duration deadline, Clock::duration tick, OnCut onCut, std::function<void()> onTick);
    ~RequestDeadlines();

    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // For MHD_OPTION_NOTIFY_CONNECTION and MHD_OPTION_NOTIFY_COMPLETED, with this as argument.
    static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    static void OnCompleted(void* self, MHD_Connection* connection, void** requestContext,
                            MHD_RequestTerminationCode code);

private:
    struct Watched
    {
        int socket = -1;
        std::string peer;
        Clock::time_point due;
        bool cut = false;
    };

    void Started(MHD_Connection* connection);
    void Closed(MHD_Connection* connection);
    void Completed(MHD_Connection* connection);
    void Watch();
    void CutOverdue(Clock::time_point now);

    const Clock::duration m_Deadline;
    const Clock::duration m_Tick;
    const OnCut m_OnCut;
    const std::function<void()> m_OnTick;
    // m_Lock guards m_Connections and m_bStopping. A socket is shut down only under it, and
    // libmicrohttpd tells a connection closed (which takes it) before it closes the socket, so
    // a descriptor is never shut down after it was closed and perhaps reused.
    std::mutex m_Lock;
    std::condition_variable m_Stop;
    std::map<MHD_Connection*, Watched> m_Connections;
    bool m_bStopping = false;
    std::thread m_Watchdog;  // last member: started once the others are
};
}

#endif
