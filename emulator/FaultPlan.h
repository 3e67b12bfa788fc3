#ifndef QEL_EMU_FAULTPLAN_H
#define QEL_EMU_FAULTPLAN_H

#include "qelsvcp_emu.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace qel::emu {

// The faults armed for the next operations, each with the number of operations left. Not
// locked: its owner serialises every call.
class FaultPlan
{
public:
    // Arms `fault` for the next `count` operations on frames of `frameType` (0: any type);
    // count 0 disarms it.
    void Arm(qelemu_fault_kind fault, std::uint8_t frameType, unsigned count);
    void Clear() { m_Armed.clear(); }
    // True, and one operation fewer left, when the fault is armed for this frame type.
    bool Take(qelemu_fault_kind fault, std::uint8_t frameType = 0);
    // Applies the armed reply faults to a reply to a request of `requestType`; `length` is the
    // length the driver reports for it.
    void CorruptReply(std::uint8_t requestType, bool alertReply, std::vector<std::uint8_t>& frame, unsigned& length);

private:
    std::map<std::pair<qelemu_fault_kind, std::uint8_t>, unsigned> m_Armed;
};

}  // namespace qel::emu

#endif
