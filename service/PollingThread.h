#ifndef QEL_POLLINGTHREAD_H
#define QEL_POLLINGTHREAD_H

#include <qelservice/Export.h>

#include <pthread.h>

#include <atomic>

class CIOUnit;

// The background thread that asks the driver for a pending alert every 100 ms while polling is
// switched on. Started, switched and stopped by the owning thread; m_run and m_bPoll are read by
// the polling thread on every pass, hence atomic. m_bInit, m_pIOUnit and m_Thread are written by
// the owning thread only (m_pIOUnit before the thread exists).
class CPollingThread
{
public:
    CPollingThread();
    virtual ~CPollingThread();
    CPollingThread(const CPollingThread&) = delete;
    CPollingThread& operator=(const CPollingThread&) = delete;

    bool Start(CIOUnit* pIOUnit);
    void SetPoll(bool poll);
    bool IsStarted() const;
    void DoPollAlerts();
    // Ends the loop after its current pass and waits for the thread.
    void Terminate();

    bool IsRunning() const { return m_run; }

    static constexpr unsigned int PollPeriodMicroseconds = 100000;

private:
    bool m_bInit;
    std::atomic<bool> m_run;
    std::atomic<bool> m_bPoll;
    CIOUnit* m_pIOUnit;
    pthread_t m_Thread;
};

// The polling thread's function; obj is the CPollingThread.
QEL_EXPORT void* ReadThread(void* obj);

#endif
