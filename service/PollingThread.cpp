/*
 * Runs one pthread that loops in ReadThread: a pass calls PollAlerts on the I/O unit if polling is
 * on, then sleeps one period. SetPoll switches only the work of a pass, while m_run keeps the loop
 * itself alive. Terminate clears m_run, wakes the sleeper and joins, after which Start may be
 * called again.
 */
#include "PollingThread.h"

#include "IOUnit.h"

#include <qelservice/Log.h>

#include <LogFormat.h>

#include <cassert>
#include <sched.h>

CPollingThread::CPollingThread(std::chrono::microseconds period)
    : m_bInit(false), m_run(false), m_bPoll(false), m_pIOUnit(nullptr), m_Thread(0), m_Period(period)
{
    Log(LOG_DEBUG, "CPollingThread Constructed");
}

CPollingThread::~CPollingThread()
{
    Log(LOG_DEBUG, "Destroying CPollingThread");
    if (m_Thread != 0 && m_bInit)
    {
        // Polling goes off first, so a pass that begins before Terminate clears m_run no longer
        // calls the I/O unit.
        SetPoll(false);
        Terminate();
    }
    Log(LOG_DEBUG, "CPollingThread Destroyed");
}

bool CPollingThread::Start(CIOUnit* pIOUnit)
{
    std::unique_lock<std::mutex> runLock(m_RunLock);
    assert(m_bInit==false);
    assert(m_Thread==0);
    assert(m_run==false);
    // Released here because SetRun locks the same non-recursive mutex.
    runLock.unlock();
    if (pIOUnit == nullptr)
    {
        Log(LOG_ERROR, "CPollingThread::Start - pIOUnit==NULL");
        return false;
    }
    Log(LOG_DEBUG, "CPollingThread::Start - pIOUnit=" QEL_PTRFMT, QEL_PTR(pIOUnit));
    m_pIOUnit = pIOUnit;
    // Must precede pthread_create: the new thread tests m_run at once and would leave its loop if
    // it were still false.
    SetRun(true);
    const int rc = pthread_create(&m_Thread, nullptr, ReadThread, this);
    if (rc != 0)
    {
        Log(LOG_ERROR, "CPollingThread::Start - failed to start ReadThread rc=0x%08x", rc);
        // Nothing runs, so the object is back where it started.
        SetRun(false);
        m_Thread = 0;
        return false;
    }
    m_bInit = true;
    sched_yield();
    Log(LOG_DEBUG, "CPollingThread::Start - Thread started id=0x%08lx", static_cast<unsigned long>(m_Thread));
    return true;
}

void CPollingThread::SetPoll(bool poll)
{
    Log(LOG_DEBUG, "CPollingThread::SetPoll(%x)", poll ? 1u : 0u);
    m_bPoll = poll;
}

bool CPollingThread::IsStarted() const
{
    return m_bInit;
}

bool CPollingThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_RunLock);
    return m_run;
}

void CPollingThread::SetRun(bool run)
{
    {
        std::lock_guard<std::mutex> lock(m_RunLock);
        m_run = run;
    }
    m_RunChanged.notify_all();
}

void CPollingThread::SleepOnePeriod()
{
    std::unique_lock<std::mutex> lock(m_RunLock);
    // The predicate is tested before the wait as well, so a stop that arrived during PollAlerts
    // ends the sleep immediately; a spurious wake-up goes back to waiting.
    m_RunChanged.wait_for(lock, m_Period, [this] { return !m_run; });
}

void CPollingThread::DoPollAlerts()
{
    if (m_bPoll)
        m_pIOUnit->PollAlerts();
}

void CPollingThread::Terminate()
{
    assert(m_bInit==true);
    assert(m_Thread != 0);
    Log(LOG_TRACE, "CPollingThread::Terminate entered");
    SetRun(false);
    // Waits for a PollAlerts call in progress, so the I/O unit must outlive this join.
    const int rc = pthread_join(m_Thread, nullptr);
    Log(LOG_DEBUG, "CPollingThread::Terminate - pthread_join(0x%08lx, 0)...done rc=0x%08x",
        static_cast<unsigned long>(m_Thread), rc);
    m_bInit = false;
    m_Thread = 0;
    Log(LOG_DEBUG, "CPollingThread::Terminate - thread terminated");
}

void* ReadThread(void* obj)
{
    const unsigned long self = static_cast<unsigned long>(pthread_self());
    Log(LOG_DEBUG, "ReadThread entry, id=0x%08lx", self);
    assert(obj != __null);
    CPollingThread* thread = static_cast<CPollingThread*>(obj);
    while (thread->IsRunning())
    {
        thread->DoPollAlerts();
        thread->SleepOnePeriod();
    }
    Log(LOG_DEBUG, "ReadThread exit, id=0x%08lx", self);
    return nullptr;
}
