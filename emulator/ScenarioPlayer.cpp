/*
 * Runs a loaded scenario's events in due order, either on a thread against the steady clock or
 * stepped by the caller. Both paths ask for the next due time and then carry out one event,
 * sharing the position and round under one lock. Loading, unloading and playing first stop and
 * join the earlier thread, holding a separate control lock throughout. While the thread plays,
 * stepping is refused.
 */
#include "ScenarioPlayer.h"

#include <chrono>

namespace qel::emu {

namespace {

constexpr auto kGateInterval = std::chrono::milliseconds(50);

}  // namespace

void ScenarioPlayer::Load(Scenario scenario)
{
    std::lock_guard<std::mutex> control(m_ControlLock);
    // Must come before m_Lock is taken: StopThread locks it too, and the thread needs it to
    // finish.
    StopThread();
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Scenario = std::move(scenario);
    m_Next = 0;
    m_Round = 0;
    m_ClockMs = 0;
}

void ScenarioPlayer::Unload()
{
    std::lock_guard<std::mutex> control(m_ControlLock);
    StopThread();
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Scenario.reset();
}

bool ScenarioPlayer::Play(StartGate startWhen)
{
    std::lock_guard<std::mutex> control(m_ControlLock);
    StopThread();
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Scenario)
        return false;
    m_Playing = true;
    // StopThread left this true, and a new thread would quit at once.
    m_StopRequested = false;
    m_Thread = std::thread(&ScenarioPlayer::Run, this, std::move(startWhen));
    return true;
}

int ScenarioPlayer::Advance(unsigned ms)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Scenario || m_Playing)
        return -1;
    m_ClockMs += ms;
    int carriedOut = 0;
    for (std::optional<std::uint64_t> due = NextDueMs(); due && *due <= m_ClockMs; due = NextDueMs(), ++carriedOut)
        CarryOutNext();
    return carriedOut;
}

std::optional<std::uint64_t> ScenarioPlayer::NextDueMs() const
{
    const auto& events = m_Scenario->Events();
    if (m_Next >= events.size())
        return std::nullopt;
    // Widened before multiplying so long runs do not wrap: round 2 of a 10000 ms repeat puts an
    // event at 1000 ms at 21000.
    return std::uint64_t{m_Round} * m_Scenario->RepeatEveryMs() + events[m_Next].atMs;
}

void ScenarioPlayer::CarryOutNext()
{
    m_CarryOut(m_Scenario->Events()[m_Next++]);
    const unsigned times = m_Scenario->Times();
    // With times 3, rounds 0 and 1 rewind; after round 2 the position stays at the end, so nothing
    // more is due.
    if (m_Next == m_Scenario->Events().size() && m_Scenario->RepeatEveryMs() != 0 && (times == 0 || m_Round + 1 < times))
    {
        ++m_Round;
        m_Next = 0;
    }
}

void ScenarioPlayer::Run(StartGate startWhen)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // The gate is asked without the lock: it may take time, and Advance must not wait for it.
    while (startWhen)
    {
        lock.unlock();
        const bool open = startWhen();
        lock.lock();
        if (m_StopRequested)
        {
            m_Playing = false;
            return;
        }
        if (open)
            break;
        m_Wake.wait_for(lock, kGateInterval, [this] { return m_StopRequested; });
    }
    // Backdated by the stepped time: with 3000 ms stepped, an event at 5000 waits 2000 more.
    const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(m_ClockMs);
    for (std::optional<std::uint64_t> dueMs = NextDueMs(); dueMs; dueMs = NextDueMs())
    {
        const auto due = start + std::chrono::milliseconds(*dueMs);
        if (m_Wake.wait_until(lock, due, [this] { return m_StopRequested; }))
            break;
        CarryOutNext();
    }
    m_Playing = false;
}

void ScenarioPlayer::StopThread()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_StopRequested = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Playing = false;
}

}  // namespace qel::emu
