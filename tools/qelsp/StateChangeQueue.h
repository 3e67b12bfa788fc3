#ifndef QELSP_STATECHANGEQUEUE_H
#define QELSP_STATECHANGEQUEUE_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace qelsp
{
struct StateChange
{
    std::chrono::system_clock::time_point time;  // when the library told us
    unsigned long handle = 0;
    std::string state;
    unsigned long reading = 0;
};

// Hands state changes from the library's polling thread to the main thread, which alone prints.
// A stop request (a signal) ends the waiting; changes already queued are taken first.
class StateChangeQueue
{
public:
    enum class Result
    {
        Change,
        Stopped,
        TimedOut
    };

    void Push(StateChange change);
    void Stop();
    // Waits for a change or a stop request, up to the deadline if there is one.
    Result Wait(const std::optional<std::chrono::steady_clock::time_point>& deadline, StateChange& change);

private:
    // m_Mutex guards m_Changes and m_bStopped: the polling thread and the signal thread write,
    // the main thread takes.
    std::mutex m_Mutex;
    std::condition_variable m_Ready;
    std::deque<StateChange> m_Changes;
    bool m_bStopped = false;
};
}

#endif
