#ifndef QEL_EMU_FRAME_H
#define QEL_EMU_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::emu {

// The service processor's frames: count N (the checksum's offset), type, data, checksum over the
// bytes 1 to N-1.
class Frame
{
public:
    static constexpr std::size_t kMaxLength = 64;

    static std::uint8_t Checksum(const std::uint8_t* frame, std::size_t count);
    // A complete frame of the type carrying the data.
    static std::vector<std::uint8_t> Make(std::uint8_t type, const std::vector<std::uint8_t>& data);
    // Rewrites the checksum byte after the frame's bytes were changed.
    static void Reseal(std::vector<std::uint8_t>& frame);
    // The bytes form exactly one frame with a correct checksum.
    static bool IsWellFormed(const std::uint8_t* bytes, std::size_t length);
};

}  // namespace qel::emu

#endif
