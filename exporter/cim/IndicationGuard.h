#ifndef QELSP_EXPORTER_INDICATIONGUARD_H
#define QELSP_EXPORTER_INDICATIONGUARD_H

#include "CimInstance.h"
#include "TerminalSnapshot.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace qelsp
{
// Decides which delivered indications are new: one whose IndicationTime lies more than TimeBound
// from this machine's clock is refused; one delivered again is taken once. Where the object
// manager numbers its indications (SequenceContext and SequenceNumber, as SFCB does), a number
// at or below the last of its context is a repeat and a gap counts its numbers as lost; every
// indication (OpenPegasus leaves both null) is also a repeat when its sensor, state and time
// were taken already within the time bound. Safe to share between threads.
class IndicationGuard
{
public:
    using Clock = std::chrono::system_clock;
    // Delivery takes seconds, retries a minute or two; clocks of hosts apart may differ by some.
    static constexpr std::chrono::minutes TimeBound{10};

    enum class Verdict
    {
        Take,
        Replayed,
        OutOfTime,
    };

    Verdict Admit(const cimxml::CimInstance& indication, Clock::time_point now = Clock::now());
    IndicationCounts Counts() const;

private:
    struct Context
    {
        std::string name;
        std::int64_t last;
    };
    // False when the number is a repeat of its context.
    bool Sequence(const cimxml::CimInstance& indication);
    // False when the same indication was taken already.
    bool Remember(const std::string& key, Clock::time_point time, Clock::time_point now);

    mutable std::mutex m_Lock; // guards every member below
    std::deque<Context> m_Contexts;               // the latest first, bounded
    std::map<std::string, Clock::time_point> m_Taken;  // by sensor, state and time; bounded
    IndicationCounts m_Counts;
};
}

#endif
