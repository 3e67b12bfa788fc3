#include "SignalWatcher.h"

#include "StopSignals.h"

namespace qelsp
{
namespace
{
// Sent by the destructor to end the waiting thread; never a stop request.
const int WakeSignal = SIGUSR1;
}

SignalWatcher::SignalWatcher(StateChangeQueue& queue) : m_Queue(queue)
{
    const sigset_t watched = Watched();
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    m_Thread = std::thread(&SignalWatcher::WaitForSignal, this);
}

SignalWatcher::~SignalWatcher()
{
    m_bEnding = true;
    pthread_kill(m_Thread.native_handle(), WakeSignal);
    m_Thread.join();
}

void SignalWatcher::WaitForSignal()
{
    const sigset_t watched = Watched();
    for (;;)
    {
        int signal = 0;
        if (sigwait(&watched, &signal) != 0)
            return;
        if (signal != WakeSignal)
        {
            m_Received = signal;
            m_Queue.Stop();
            return;
        }
        if (m_bEnding)
            return;
        // A stray SIGUSR1 from outside: keep watching.
    }
}

sigset_t SignalWatcher::Watched()
{
    sigset_t set = StopSignals();
    sigaddset(&set, WakeSignal);
    return set;
}
}
