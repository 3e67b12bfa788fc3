#ifndef QELSP_SIGNALWATCHER_H
#define QELSP_SIGNALWATCHER_H

#include "StateChangeQueue.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace qelsp
{
// Turns SIGINT and SIGTERM into a stop request on the queue, so the main thread can unregister
// its listener and destroy the library in order. Construct it before the library starts its
// polling thread: the signals are blocked in the constructing thread and every thread started
// after, and taken by this watcher's own thread alone. They stay blocked until the process ends.
class SignalWatcher
{
public:
    explicit SignalWatcher(StateChangeQueue& queue);
    ~SignalWatcher();

    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The signal that stopped the watch, or 0.
    int Received() const { return m_Received.load(); }

private:
    void WaitForSignal();

    static sigset_t Watched();

    StateChangeQueue& m_Queue;
    std::atomic<int> m_Received{0};
    std::atomic<bool> m_bEnding{false};
    std::thread m_Thread;
};
}

#endif
