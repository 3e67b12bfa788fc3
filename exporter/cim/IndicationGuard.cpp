/*
 * Judges one delivered indication at a time under a single lock: first its time against this
 * machine's clock, then its number within its context, then whether the same name, state and time
 * were taken before. The order matters: an indication refused for its time changes neither the
 * last numbers nor the taken keys, and one with a repeated number is not remembered. A refusal is
 * counted before its verdict is returned.
 */
#include "IndicationGuard.h"

#include "DateTimeText.h"

#include <algorithm>

namespace qelsp
{
namespace
{
// A few contexts: the current one and those an object manager restarted from.
const size_t ContextLimit = 8;
// Far more than the alerts of ten minutes, even of a flapping sensor; past it the oldest go.
const size_t TakenLimit = 4096;

// Absent, null and array properties all count as not given, so callers have one case to handle.
const cimxml::CimProperty* Given(const cimxml::CimInstance& indication, const char* name)
{
    const cimxml::CimProperty* property = indication.Find(name);
    return property && !property->isNull && !property->isArray ? property : nullptr;
}

std::string Text(const cimxml::CimInstance& indication, const char* name)
{
    const cimxml::CimProperty* property = Given(indication, name);
    return property ? property->value : std::string();
}
}

IndicationGuard::Verdict IndicationGuard::Admit(const cimxml::CimInstance& indication, Clock::time_point now)
{
    const std::string timeText = Text(indication, "IndicationTime");
    const std::optional<Clock::time_point> time = qel::DateTimeText::TimePoint(timeText);
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!time || *time > now + TimeBound || *time < now - TimeBound)
    {
        ++m_Counts.outOfTime;
        return Verdict::OutOfTime;
    }
    // The time enters as the text that was sent, so only a delivery with identical text makes the
    // same key.
    const std::string key = Text(indication, "Name") + '\n' + Text(indication, "CurrentState") + '\n' + timeText;
    if (!Sequence(indication) || !Remember(key, *time, now))
    {
        ++m_Counts.replayed;
        return Verdict::Replayed;
    }
    return Verdict::Take;
}

IndicationCounts IndicationGuard::Counts() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Counts;
}

bool IndicationGuard::Sequence(const cimxml::CimInstance& indication)
{
    const std::string context = Text(indication, "SequenceContext");
    const cimxml::CimProperty* number = Given(indication, "SequenceNumber");
    const std::optional<std::int64_t> value = number ? number->AsInteger() : std::nullopt;
    // Without usable numbering the indication passes here and is left to Remember alone.
    if (context.empty() || !value || *value < 0)
        return true;
    const auto found = std::find_if(m_Contexts.begin(), m_Contexts.end(),
                                    [&](const Context& each) { return each.name == context; });
    if (found == m_Contexts.end())
    {
        // A context seen first: where its numbers began is not known here.
        m_Contexts.push_front(Context{context, *value});
        // A context keeps its place when used again, so the one dropped is the one added longest
        // ago.
        if (m_Contexts.size() > ContextLimit)
            m_Contexts.pop_back();
        return true;
    }
    if (*value <= found->last)
        return false;
    // After 7, the number 10 counts 10 - 7 - 1 = 2 as lost, and 8 counts none. Both values are at
    // least 0 here, so the subtraction cannot overflow.
    m_Counts.lost += static_cast<std::uint64_t>(*value - found->last - 1);
    found->last = *value;
    return true;
}

bool IndicationGuard::Remember(const std::string& key, Clock::time_point time, Clock::time_point now)
{
    // What lies beyond the time bound is refused anyway: it need not be remembered.
    for (auto each = m_Taken.begin(); each != m_Taken.end();)
        each = each->second < now - TimeBound ? m_Taken.erase(each) : std::next(each);
    if (!m_Taken.emplace(key, time).second)
        return false;
    // The earliest by indication time goes, not the earliest to arrive.
    if (m_Taken.size() > TakenLimit)
        m_Taken.erase(std::min_element(m_Taken.begin(), m_Taken.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; }));
    return true;
}
}
