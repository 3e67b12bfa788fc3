/*
 * Keeps a table of open connections with the time each is due, and cuts those past it from a
 * thread of its own. libmicrohttpd's callbacks enter, renew and erase entries through OnConnection
 * and OnCompleted, while Watch scans the table once a tick, with m_Lock between them. The object
 * must outlive those callbacks, which reach it by raw pointer.
 */
#include "RequestDeadlines.h"

#include "ListenSocket.h"

#include <sys/socket.h>

namespace qelsp
{
RequestDeadlines::RequestDeadlines(Clock::duration deadline, Clock::duration tick, OnCut onCut,
                                   std::function<void()> onTick)
    : m_Deadline(deadline), m_Tick(tick), m_OnCut(std::move(onCut)), m_OnTick(std::move(onTick)),
      m_Watchdog(&RequestDeadlines::Watch, this)
{
}

RequestDeadlines::~RequestDeadlines()
{
    {
        // Set under the lock, or Watch could test the flag just before, miss the notification and
        // sleep on for a whole tick.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bStopping = true;
    }
    m_Stop.notify_all();
    m_Watchdog.join();
}

void RequestDeadlines::OnConnection(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    auto& deadlines = *static_cast<RequestDeadlines*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        deadlines.Started(connection);
    else
        deadlines.Closed(connection);
}

void RequestDeadlines::OnCompleted(void* self, MHD_Connection* connection, void**, MHD_RequestTerminationCode)
{
    static_cast<RequestDeadlines*>(self)->Completed(connection);
}

void RequestDeadlines::Started(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (socket == nullptr)
        return;
    Watched watched;
    watched.socket = socket->connect_fd;
    watched.peer = address != nullptr && address->client_addr != nullptr ? NumericHost(*address->client_addr) : "?";
    watched.due = Clock::now() + m_Deadline;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Connections[connection] = watched;
}

void RequestDeadlines::Closed(MHD_Connection* connection)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Connections.erase(connection);
}

void RequestDeadlines::Completed(MHD_Connection* connection)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const auto found = m_Connections.find(connection);
    // Idle time before the next request counts too: with a deadline of 30 seconds, a request
    // completed at 100 sets 130, so one begun at 120 has 10 left.
    if (found != m_Connections.end())
        found->second.due = Clock::now() + m_Deadline;
}

void RequestDeadlines::Watch()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stop.wait_for(lock, m_Tick, [this] { return m_bStopping; }))
    {
        CutOverdue(Clock::now());
        // m_OnTick runs unlocked, so that a slow one does not hold up the callbacks that need
        // m_Lock.
        lock.unlock();
        m_OnTick();
        lock.lock();
    }
}

// Called with m_Lock held; the cut's callback only logs.
void RequestDeadlines::CutOverdue(Clock::time_point now)
{
    for (auto& entry : m_Connections)
    {
        Watched& watched = entry.second;
        if (watched.cut || now < watched.due)
            continue;
        shutdown(watched.socket, SHUT_RDWR);
        // The entry stays until libmicrohttpd reports the close; the flag keeps later ticks from
        // cutting and reporting it again.
        watched.cut = true;
        m_OnCut(watched.peer);
    }
}
}
