/*
 * Keeps two maps keyed by function name, one of call totals and one of armed faults; Count updates
 * both.
 */
#include "FaultInjector.h"

#include <stdexcept>

namespace qel::broker {

void FaultInjector::Arm(const std::string& function, unsigned call, CMPIrc rc)
{
    // Refusing 0 keeps callsLeft at 1 or more; from 0, the decrement in Count would wrap round.
    if (call == 0 || rc == CMPI_RC_OK) {
        throw std::invalid_argument("a fault needs a call from 1 on and a failure status: " + function);
    }
    // Arming a name again replaces its pending fault.
    m_Armed[function] = Fault{call, rc};
}

CMPIrc FaultInjector::Count(const std::string& function)
{
    ++m_Calls[function];
    auto armed = m_Armed.find(function);
    // With callsLeft at 2, the first call leaves 1 and passes; the second reaches 0 and fires.
    if (armed == m_Armed.end() || --armed->second.callsLeft != 0) {
        return CMPI_RC_OK;
    }
    // The status is read first, as erase invalidates the iterator.
    const CMPIrc rc = armed->second.rc;
    m_Armed.erase(armed);
    return rc;
}

std::vector<std::string> FaultInjector::Pending() const
{
    std::vector<std::string> names;
    for (const auto& armed : m_Armed) {
        names.push_back(armed.first);
    }
    return names;
}

unsigned FaultInjector::Calls(const std::string& function) const
{
    auto found = m_Calls.find(function);
    return found == m_Calls.end() ? 0 : found->second;
}

}  // namespace qel::broker
