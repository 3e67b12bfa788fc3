#ifndef QEL_EMU_SCENARIOPLAYER_H
#define QEL_EMU_SCENARIOPLAYER_H

#include "Scenario.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace qel::emu {

// Carries out a scenario's events, either in real time on a thread of its own or stepped by its
// owner. `carryOut` runs with the player's lock held, so it must not call back into the player.
class ScenarioPlayer
{
public:
    using CarryOut = std::function<void(const ScenarioEvent&)>;
    // Asked every 50 ms before the clock starts; the scenario's time 0 is when it first says yes.
    using StartGate = std::function<bool()>;

    explicit ScenarioPlayer(CarryOut carryOut) : m_CarryOut(std::move(carryOut)) {}
    ~ScenarioPlayer() { Unload(); }
    ScenarioPlayer(const ScenarioPlayer&) = delete;
    ScenarioPlayer& operator=(const ScenarioPlayer&) = delete;

    // Replaces the scenario (stopping a playing one); its clock stands at 0.
    void Load(Scenario scenario);
    // Stops playing and forgets the scenario.
    void Unload();
    // Plays the rest of the scenario in real time, from now or from when `startWhen` first
    // holds; false without a scenario.
    bool Play(StartGate startWhen = {});
    // Carries out the events due within the next `ms` of scenario time; their number, or -1
    // without a scenario or while it plays in real time.
    int Advance(unsigned ms);

private:
    void Run(StartGate startWhen);
    void StopThread();
    // Scenario time of the next event, counting the rounds of a repeating scenario; none when
    // every event has been carried out.
    std::optional<std::uint64_t> NextDueMs() const;
    void CarryOutNext();

    const CarryOut m_CarryOut;
    std::mutex m_ControlLock;  // serialises Load, Unload and Play, which start and join m_Thread
    std::mutex m_Lock;  // guards the members below, and every call of m_CarryOut
    std::condition_variable m_Wake;
    std::optional<Scenario> m_Scenario;
    std::size_t m_Next = 0;      // the first event of this round not carried out yet
    unsigned m_Round = 0;        // rounds of a repeating scenario completed
    std::uint64_t m_ClockMs = 0;  // scenario time of the stepped clock
    bool m_Playing = false;
    bool m_StopRequested = false;
    std::thread m_Thread;        // guarded by m_ControlLock; joined outside m_Lock
};

}  // namespace qel::emu

#endif
