#include "ScenarioPlayer.h"

#include <chrono>

namespace qel::emu {

void ScenarioPlayer::Load(Scenario scenario)
{
    std::lock_guard<std::mutex> control(m_ControlLock);
    StopThread();
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Scenario = std::move(scenario);
    m_Next = 0;
    m_ClockMs = 0;
}

void ScenarioPlayer::Unload()
{
    std::lock_guard<std::mutex> control(m_ControlLock);
    StopThread();
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Scenario.reset();
}

bool ScenarioPlayer::Play()
{
    std::lock_guard<std::mutex> control(m_ControlLock);
    StopThread();
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Scenario)
        return false;
    m_Playing = true;
    m_StopRequested = false;
    m_Thread = std::thread(&ScenarioPlayer::Run, this);
    return true;
}

int ScenarioPlayer::Advance(unsigned ms)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Scenario || m_Playing)
        return -1;
    m_ClockMs += ms;
    int carriedOut = 0;
    const auto& events = m_Scenario->Events();
    for (; m_Next < events.size() && events[m_Next].atMs <= m_ClockMs; ++m_Next, ++carriedOut)
        m_CarryOut(events[m_Next]);
    return carriedOut;
}

void ScenarioPlayer::Run()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(m_ClockMs);
    const auto& events = m_Scenario->Events();
    while (m_Next < events.size())
    {
        const auto due = start + std::chrono::milliseconds(events[m_Next].atMs);
        if (m_Wake.wait_until(lock, due, [this] { return m_StopRequested; }))
            break;
        m_CarryOut(events[m_Next++]);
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
