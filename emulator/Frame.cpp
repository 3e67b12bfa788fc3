/*
 * Builds, seals and checks the service processor's frames under one checksum rule: the bytes of a
 * good frame from index 1 to its end add up to a multiple of 256.
 */
#include "Frame.h"

namespace qel::emu {

std::uint8_t Frame::Checksum(const std::uint8_t* frame, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 1; i < count; ++i)
        sum += frame[i];
    // A sum of 0x105 gives 0xFB; a multiple of 256 gives 0x100, which the cast makes 0.
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

std::vector<std::uint8_t> Frame::Make(std::uint8_t type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> frame;
    frame.push_back(static_cast<std::uint8_t>(2 + data.size()));
    frame.push_back(type);
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(0);
    Reseal(frame);
    return frame;
}

void Frame::Reseal(std::vector<std::uint8_t>& frame)
{
    frame.back() = Checksum(frame.data(), frame.size() - 1);
}

bool Frame::IsWellFormed(const std::uint8_t* bytes, std::size_t length)
{
    if (length < 3 || length > kMaxLength || bytes[0] + 1u != length)
        return false;
    return bytes[length - 1] == Checksum(bytes, length - 1);
}

}  // namespace qel::emu
