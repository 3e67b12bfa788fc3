#include "IndicationThreadCount.h"

void IndicationThreadCount::started()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Alive;
}

void IndicationThreadCount::ended()
{
    // Notified under the lock: a waiter that sees 0 may return and let the library go at once.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (--m_Alive == 0)
        m_NoneAlive.notify_all();
}

bool IndicationThreadCount::waitUntilNone(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_NoneAlive.wait_for(lock, bound, [this] { return m_Alive == 0; });
}

int IndicationThreadCount::alive() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Alive;
}
