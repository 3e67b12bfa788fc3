#include "SensorStateListenerList.h"

#include <algorithm>

void CSensorStateListenerList::Add(ISensorStateListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!IsRegistered(listener))
        m_Listeners.push_back(listener);
}

void CSensorStateListenerList::Remove(ISensorStateListener* listener)
{
    // Null is never stored, and m_pCalling is null whenever no call is in progress: waiting for
    // it to differ from null would never end.
    if (listener == nullptr)
        return;
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), listener), m_Listeners.end());
    // Waiting on the notifying thread itself would wait for our own caller.
    if (m_CallingThread != std::this_thread::get_id())
        m_CallEnded.wait(lock, [&] { return m_pCalling != listener; });
}

void CSensorStateListenerList::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Listeners.clear();
}

std::size_t CSensorStateListenerList::Size() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Listeners.size();
}

void CSensorStateListenerList::Notify(unsigned long handle, const std::string& state, unsigned long reading)
{
    std::lock_guard<std::mutex> pass(m_NotifyMutex);
    std::unique_lock<std::mutex> lock(m_Mutex);
    const std::vector<ISensorStateListener*> listeners = m_Listeners;
    for (ISensorStateListener* listener : listeners)
    {
        if (!IsRegistered(listener))
            continue; // removed by an earlier listener of this pass
        m_pCalling = listener;
        m_CallingThread = std::this_thread::get_id();
        lock.unlock();
        std::string stateText = state;
        listener->SensorStateChanged(handle, stateText, reading);
        lock.lock();
        m_pCalling = nullptr;
        m_CallingThread = std::thread::id();
        m_CallEnded.notify_all();
    }
}

bool CSensorStateListenerList::IsRegistered(ISensorStateListener* listener) const
{
    return std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end();
}
