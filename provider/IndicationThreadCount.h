#ifndef QEL_PROVIDER_INDICATIONTHREADCOUNT_H
#define QEL_PROVIDER_INDICATIONTHREADCOUNT_H

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// The indication threads alive in the process. Each thread holds the broker handle and a
// context prepared from the provider's indication context, and runs code of this library, so
// the context is released, and the library may go, only once none is left. A thread that has
// ended still runs a few instructions of this library on its way out; it is joined before the
// library may go, and ended threads are joined as new ones start, so that none is left unjoined.
class IndicationThreadCount
{
public:
    // Before the thread is asked for, so that no thread is ever uncounted.
    void started();
    // When the thread asked for could not be started.
    void notStarted();
    // The thread's last act, after everything it owns is gone.
    void ended();
    // True once no thread is alive and every one that ended has been joined; false if some are
    // still alive when `bound` has passed. Those are then left to detach themselves as they end.
    bool waitUntilNone(std::chrono::milliseconds bound);
    // Joins the threads that have ended; returns how many.
    std::size_t joinEnded();
    int alive() const;

private:
    mutable std::mutex m_Mutex; // guards m_Alive, m_Ended and m_Abandoned
    std::condition_variable m_NoneAlive;
    int m_Alive = 0;
    std::vector<pthread_t> m_Ended; // ended, not yet joined
    bool m_Abandoned = false;       // nobody waits for the threads still alive any more
};

#endif
