#ifndef QEL_PROVIDER_INDICATIONTHREADCOUNT_H
#define QEL_PROVIDER_INDICATIONTHREADCOUNT_H

#include <chrono>
#include <condition_variable>
#include <mutex>

// The indication threads alive in the process. Each thread holds the broker handle and a
// context prepared from the provider's indication context, and runs code of this library, so
// the context is released, and the library may go, only once none is left.
class IndicationThreadCount
{
public:
    // Before the thread is asked for, so that no thread is ever uncounted.
    void started();
    // The thread's last act, after everything it owns is gone.
    void ended();
    // True once no thread is alive; false if some still are when `bound` has passed.
    bool waitUntilNone(std::chrono::milliseconds bound);
    int alive() const;

private:
    mutable std::mutex m_Mutex;  // guards m_Alive
    std::condition_variable m_NoneAlive;
    int m_Alive = 0;
};

#endif
