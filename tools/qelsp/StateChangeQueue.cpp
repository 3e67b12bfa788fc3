/*
 * Passes state changes between threads under one mutex; Push and Stop change the state under the
 * lock and then wake the waiter.
 */
#include "StateChangeQueue.h"

#include <utility>

namespace qelsp
{
void StateChangeQueue::Push(StateChange change)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Changes.push_back(std::move(change));
    }
    m_Ready.notify_one();
}

void StateChangeQueue::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopped = true;
    }
    m_Ready.notify_one();
}

StateChangeQueue::Result StateChangeQueue::Wait(const std::optional<std::chrono::steady_clock::time_point>& deadline,
                                                StateChange& change)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Checked before sleeping and after each wake-up, so an earlier Push is not missed.
    auto ready = [this] { return !m_Changes.empty() || m_bStopped; };
    if (deadline)
        m_Ready.wait_until(lock, *deadline, ready);
    else
        m_Ready.wait(lock, ready);

    // Tested before m_bStopped so that queued changes drain before Stopped is returned.
    if (!m_Changes.empty())
    {
        change = std::move(m_Changes.front());
        m_Changes.pop_front();
        return Result::Change;
    }
    return m_bStopped ? Result::Stopped : Result::TimedOut;
}
}
