#ifndef QEL_SENSORSTATELISTENERLIST_H
#define QEL_SENSORSTATELISTENERLIST_H

#include <qelservice/Service.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The registered state listeners, in registration order, each at most once; never owned.
//
// Callers register and unregister on their own threads while the polling thread notifies, so:
// - a listener is called without m_Mutex held, and is looked up again before every call, so one
//   that Remove has returned for is never called again;
// - Remove waits for a call to that listener that is in progress on another thread, so the
//   caller may destroy the listener as soon as Remove returns;
// - Add and Remove from inside a listener's call (on the notifying thread) apply at once and do
//   not wait: a listener removing itself finishes its own call and is not called again; one
//   added during a notification is first called for the next state change.
class CSensorStateListenerList
{
public:
    CSensorStateListenerList() = default;
    CSensorStateListenerList(const CSensorStateListenerList&) = delete;
    CSensorStateListenerList& operator=(const CSensorStateListenerList&) = delete;

    // A null listener is not stored: it could only crash the polling thread.
    void Add(ISensorStateListener* listener);
    void Remove(ISensorStateListener* listener);
    void Clear();
    std::size_t Size() const;

    // Calls every registered listener in registration order. Each receives its own copy of the
    // state text, so what one listener does to it reaches neither the others nor the library.
    void Notify(unsigned long handle, const std::string& state, unsigned long reading);

private:
    bool IsRegistered(ISensorStateListener* listener) const; // caller holds m_Mutex

    // One notification pass at a time, so m_pCalling names the only call in progress.
    std::mutex m_NotifyMutex;
    // Guards m_Listeners, m_pCalling and m_CallingThread.
    mutable std::mutex m_Mutex;
    std::condition_variable m_CallEnded;
    std::vector<ISensorStateListener*> m_Listeners;
    ISensorStateListener* m_pCalling = nullptr; // the listener being called, or null
    std::thread::id m_CallingThread;            // the thread calling it
};

#endif
