#ifndef QEL_POLLINGTHREAD_H
#define QEL_POLLINGTHREAD_H

#include <qelservice/Export.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class CIOUnit;

// The background thread that asks the driver for a pending alert every 100 ms while polling is
// switched on. Started, switched and stopped by the owning thread. The stop flag m_run is guarded
// by m_RunLock, and its clearing wakes the polling thread from its sleep (a condition wait, not a
// plain sleep), so that Terminate returns without waiting the sleep out. m_bPoll is read on every
// pass, hence atomic. m_bInit, m_pIOUnit and m_Thread are written by the owning thread only
// (m_pIOUnit before the thread exists).
class CPollingThread
{
public:
    static constexpr std::chrono::microseconds PollPeriod{100000};

    // period: the sleep after each pass; the library's is PollPeriod.
    explicit CPollingThread(std::chrono::microseconds period = PollPeriod);
    virtual ~CPollingThread();
    CPollingThread(const CPollingThread&) = delete;
    CPollingThread& operator=(const CPollingThread&) = delete;

    bool Start(CIOUnit* pIOUnit);
    void SetPoll(bool poll);
    bool IsStarted() const;
    void DoPollAlerts();
    // Ends the loop after its current pass, cutting its sleep short, and waits for the thread.
    void Terminate();

    bool IsRunning() const;
    // One period of sleep, over as soon as Terminate clears m_run.
    void SleepOnePeriod();

private:
    void SetRun(bool run);

    bool m_bInit;
    bool m_run;  // guarded by m_RunLock
    std::atomic<bool> m_bPoll;
    CIOUnit* m_pIOUnit;
    pthread_t m_Thread;
    const std::chrono::microseconds m_Period;
    mutable std::mutex m_RunLock;
    std::condition_variable m_RunChanged;  // notified under no lock after m_run changes
};

// The polling thread's function; obj is the CPollingThread.
QEL_EXPORT void* ReadThread(void* obj);

#endif
