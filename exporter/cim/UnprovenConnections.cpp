/*
 * Shuts down connections that are not reported proven or closed before their deadline. Started,
 * Proven and Closed edit a map under the lock, while one thread sleeps until the nearest deadline,
 * cuts what is due and reports it through the callback.
 */
#include "UnprovenConnections.h"

#include <sys/socket.h>

#include <vector>

namespace qelsp
{
UnprovenConnections::UnprovenConnections(Clock::duration deadline, OnCut onCut)
    : m_Deadline(deadline), m_OnCut(std::move(onCut)), m_Thread(&UnprovenConnections::Run, this)
{
}

// Connections still watched are left as they are, not cut. Must not run inside the callback, which
// is on the thread being joined.
UnprovenConnections::~UnprovenConnections()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Stop = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

void UnprovenConnections::Started(const void* connection, int socket, const std::string& peer)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Watched[connection] = Watched{socket, peer, Clock::now() + m_Deadline};
    }
    // The thread may be waiting without a deadline, so it has to look again.
    m_Changed.notify_all();
}

// No wake-up is needed: the thread at worst wakes at the old deadline and finds nothing due.
void UnprovenConnections::Proven(const void* connection)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Watched.erase(connection);
}

void UnprovenConnections::Closed(const void* connection)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Watched.erase(connection);
}

unsigned long UnprovenConnections::Cut() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Cut;
}

void UnprovenConnections::Run()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stop)
    {
        Clock::time_point next = Clock::time_point::max();
        std::vector<std::string> cut;
        const Clock::time_point now = Clock::now();
        for (auto& [connection, watched] : m_Watched)
        {
            if (watched.cut)
                continue;
            if (watched.deadline <= now)
            {
                // Its thread sees the end of the stream and closes the connection.
                shutdown(watched.socket, SHUT_RDWR);
                // The entry stays until Closed or Proven removes it; the flag prevents a second
                // cut.
                watched.cut = true;
                ++m_Cut;
                cut.push_back(watched.peer);
            }
            else if (watched.deadline < next)
                next = watched.deadline;
        }
        if (!cut.empty())
        {
            // The callback runs unlocked, on copied names, so it may call back into this object.
            lock.unlock();
            for (const std::string& peer : cut)
                m_OnCut(peer);
            lock.lock();
            // The map or m_Stop may have changed meanwhile, so everything is looked at again
            // before waiting.
            continue;
        }
        if (next == Clock::time_point::max())
            m_Changed.wait(lock);
        else
            m_Changed.wait_until(lock, next);
    }
}
}
