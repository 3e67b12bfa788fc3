#ifndef QEL_BROKER_FAULTINJECTOR_H
#define QEL_BROKER_FAULTINJECTOR_H

#include <cmpidt.h>

#include <map>
#include <string>
#include <vector>

namespace qel::broker {

// Counts the calls of every broker function and makes an armed one fail once, on its N-th call
// from arming. Not locked: the broker state's lock guards it.
class FaultInjector
{
public:
    // Throws std::invalid_argument for call 0 or a fault status of CMPI_RC_OK.
    void Arm(const std::string& function, unsigned call, CMPIrc rc);
    // Counts one call: the fault's status when it fires now, CMPI_RC_OK otherwise.
    CMPIrc Count(const std::string& function);

    std::vector<std::string> Pending() const;
    unsigned Calls(const std::string& function) const;

private:
    struct Fault
    {
        unsigned callsLeft;  // this many calls to go, the last of them failing
        CMPIrc rc;
    };

    std::map<std::string, unsigned> m_Calls;
    std::map<std::string, Fault> m_Armed;
};

}  // namespace qel::broker

#endif
