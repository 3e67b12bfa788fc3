#include "FaultPlan.h"

#include "Frame.h"

namespace qel::emu {

namespace {

// The type a wrong reply carries: another kind for a read, a non-sensor type for an alert.
std::uint8_t WrongType(std::uint8_t type, bool alertReply)
{
    if (alertReply)
        return QELEMU_FRAME_LEDS;
    return type == QELEMU_FRAME_VOLTAGES ? QELEMU_FRAME_FANS : QELEMU_FRAME_VOLTAGES;
}

}  // namespace

void FaultPlan::Arm(qelemu_fault_kind fault, std::uint8_t frameType, unsigned count)
{
    if (count == 0)
        m_Armed.erase({fault, frameType});
    else
        m_Armed[{fault, frameType}] = count;
}

bool FaultPlan::Take(qelemu_fault_kind fault, std::uint8_t frameType)
{
    for (std::uint8_t key : {frameType, std::uint8_t{0}})
    {
        const auto it = m_Armed.find({fault, key});
        if (it == m_Armed.end())
            continue;
        if (it->second != QELEMU_ALWAYS && --it->second == 0)
            m_Armed.erase(it);
        return true;
    }
    return false;
}

void FaultPlan::CorruptReply(std::uint8_t requestType, bool alertReply, std::vector<std::uint8_t>& frame, unsigned& length)
{
    if (frame.size() < 3)  // a raw frame queued by a test is delivered as it is
        return;
    if (Take(QELEMU_FAULT_WRONG_TYPE, requestType))
    {
        frame[1] = WrongType(frame[1], alertReply);
        Frame::Reseal(frame);
    }
    if (Take(QELEMU_FAULT_BAD_CHECKSUM, requestType))
        frame.back() = static_cast<std::uint8_t>(frame.back() + 1);
    if (Take(QELEMU_FAULT_COUNT_MISMATCH, requestType))
    {
        // The checksum stays where the count says, past the reported end: the frame passes its
        // checksum but carries one reading less than it announces.
        const unsigned width = frame[1] == QELEMU_FRAME_TEMPERATURES ? 1 : 2;
        length = length > 3 + width ? length - width : 3;
    }
    if (Take(QELEMU_FAULT_LENGTH_64, requestType))
        length = static_cast<unsigned>(Frame::kMaxLength);
}

}  // namespace qel::emu
