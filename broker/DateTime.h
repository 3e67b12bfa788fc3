#ifndef QEL_BROKER_DATETIME_H
#define QEL_BROKER_DATETIME_H

#include "BrokerObject.h"

#include <cstdint>

namespace qel::broker {

// CMPIDateTime: a point in time or an interval, in microseconds (see DateTimeText).
class DateTime : public EncapsulatedObject<DateTime, CMPIDateTime>
{
public:
    DateTime(BrokerState& state, std::uint64_t microseconds, bool interval);
    // The current date and time.
    static std::uint64_t Now();

    std::uint64_t Microseconds() const { return m_Microseconds; }
    bool IsInterval() const { return m_bInterval; }

    static CMPIDateTimeFT s_Table;

private:
    const std::uint64_t m_Microseconds;
    const bool m_bInterval;
};

}  // namespace qel::broker

#endif
