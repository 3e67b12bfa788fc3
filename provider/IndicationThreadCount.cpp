#include "IndicationThreadCount.h"

void IndicationThreadCount::started()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Alive;
    m_Abandoned = false;
}

void IndicationThreadCount::notStarted()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (--m_Alive == 0)
        m_NoneAlive.notify_all();
}

void IndicationThreadCount::ended()
{
    // Notified under the lock: a waiter that sees 0 still joins this thread before it lets the
    // library go.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Abandoned)
        pthread_detach(pthread_self());
    else
        m_Ended.push_back(pthread_self());
    if (--m_Alive == 0)
        m_NoneAlive.notify_all();
}

bool IndicationThreadCount::waitUntilNone(std::chrono::milliseconds bound)
{
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_NoneAlive.wait_for(lock, bound, [this] { return m_Alive == 0; }))
        {
            m_Abandoned = true;
            return false;
        }
    }
    joinEnded();
    return true;
}

std::size_t IndicationThreadCount::joinEnded()
{
    std::vector<pthread_t> ended;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ended.swap(m_Ended);
    }
    // Outside the lock: a thread being joined may still be leaving ended().
    for (const pthread_t thread : ended)
        pthread_join(thread, nullptr);
    return ended.size();
}

int IndicationThreadCount::alive() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Alive;
}
