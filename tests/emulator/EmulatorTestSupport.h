/*
 * Builds request packets, sends them through ioctl and takes the replies apart, so that tests can
 * compare plain byte vectors. RequestPacket makes a valid frame, which a test may spoil before
 * Exchange sends it; the result, errno and returned packet come back together. FetchSmbios does
 * the same for the firmware table, whose bytes SplitTable turns into structures with their
 * strings. The fixture ties this to one emulator control and one open descriptor per test, created
 * in that order and released in reverse.
 */
#ifndef QEL_TESTS_EMULATOR_EMULATORTESTSUPPORT_H
#define QEL_TESTS_EMULATOR_EMULATORTESTSUPPORT_H

// Talks to the emulated terminal the way the service library does: plain open, ioctl, close.

#include "support/EmulatorControl.h"

#include "SvcpDriver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emutest {

constexpr std::uint32_t kPortBase = 0x2B0;

struct Exchanged
{
    int result = 0;
    int error = 0;
    _SVCP_PACKET packet{};

    std::vector<std::uint8_t> Reply() const
    {
        // Faults can report a length of 64, more than a frame fills, so the copy is limited to the
        // array.
        const std::size_t length = std::min<std::size_t>(packet.Response.BufferLength, sizeof packet.Response.Buffer);
        return {packet.Response.Buffer, packet.Response.Buffer + length};
    }
};

// A request frame as the library sends it: 02 type checksum, in an otherwise zeroed packet.
inline _SVCP_PACKET RequestPacket(std::uint8_t type)
{
    _SVCP_PACKET packet;
    std::memset(&packet, 0, sizeof packet);
    packet.Request.Buffer[0] = 0x02;
    packet.Request.Buffer[1] = type;
    packet.Request.Buffer[2] = static_cast<std::uint8_t>(0x100 - type);
    packet.Request.BufferLength = 3;
    // The flag must agree with the frame type; the device refuses a packet in which they differ.
    packet.AlertPoll = type == QELEMU_FRAME_ALERT_POLL ? 1 : 0;
    packet.PortBase = kPortBase;
    return packet;
}

inline Exchanged Exchange(int fd, const _SVCP_PACKET& request)
{
    Exchanged exchanged;
    // The driver writes its reply into the packet it is given, so it works on a copy and the
    // caller's request can be sent again.
    exchanged.packet = request;
    // A successful call need not touch errno. Clearing it keeps an older error from showing up in
    // the result.
    errno = 0;
    exchanged.result = ioctl(fd, SVCP_IOCTL_REQUEST_RESPONSE, &exchanged.packet);
    exchanged.error = errno;
    return exchanged;
}

inline Exchanged Exchange(int fd, std::uint8_t type) { return Exchange(fd, RequestPacket(type)); }

// A frame whose bytes 1 to N (type, data, checksum) add up to 0 modulo 256.
inline bool ChecksumHolds(const std::vector<std::uint8_t>& frame)
{
    // The count must fit before it is used as an index. Bytes past it are ignored: in 02 A2 5E the
    // sum is A2+5E = 0x100, which holds.
    if (frame.empty() || frame[0] + 1u > frame.size())
        return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i <= frame[0]; ++i)
        sum += frame[i];
    return (sum & 0xFF) == 0;
}

struct SmbiosFetch
{
    int result = 0;
    int error = 0;
    // Held by pointer, so returning a fetch moves the pointer and not the whole buffer; a fetch
    // can therefore be moved but not copied.
    std::unique_ptr<_RAW_SMBIOS> raw = std::make_unique<_RAW_SMBIOS>();

    std::vector<std::uint8_t> Table() const
    {
        const std::size_t length = std::min<std::size_t>(raw->Length, sizeof raw->Data);
        return {raw->Data, raw->Data + length};
    }
};

inline SmbiosFetch FetchSmbios(int fd)
{
    SmbiosFetch fetch;
    std::memset(fetch.raw.get(), 0, sizeof *fetch.raw);
    errno = 0;
    fetch.result = ioctl(fd, SVCP_IOCTL_GET_RAW_SMBIOS, fetch.raw.get());
    fetch.error = errno;
    return fetch;
}

// One structure of a table, its strings split out.
struct Structure
{
    std::vector<std::uint8_t> formatted;  // header and formatted area
    std::vector<std::string> strings;

    std::uint8_t Type() const { return formatted[0]; }
    std::uint16_t Handle() const { return Word(2); }
    // An offset past the formatted area reads as 0, so a short structure yields empty fields
    // instead of an access out of bounds.
    std::uint8_t Byte(std::size_t offset) const { return offset < formatted.size() ? formatted[offset] : 0; }
    // Low byte first, unlike the sensor frames: bytes 34 12 give 0x1234.
    std::uint16_t Word(std::size_t offset) const { return static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8); }
    std::uint32_t Dword(std::size_t offset) const { return Word(offset) | static_cast<std::uint32_t>(Word(offset + 2)) << 16; }
    std::string String(std::size_t offset) const
    {
        // String numbers start at 1, and 0 means that the field has no string.
        const std::uint8_t number = Byte(offset);
        return number == 0 || number > strings.size() ? "" : strings[number - 1];
    }
};

// Splits a table into its structures; adds a failure for a structure that does not fit.
inline std::vector<Structure> SplitTable(const std::vector<std::uint8_t>& table)
{
    std::vector<Structure> structures;
    std::size_t at = 0;
    while (at + 4 <= table.size())
    {
        const std::size_t length = table[at + 1];
        // The length includes the four header bytes. A smaller one would break Handle, and a
        // length of 0 would not move past the header.
        if (length < 4 || at + length > table.size())
        {
            ADD_FAILURE() << "structure at offset " << at << " runs past the table";
            return structures;
        }
        Structure structure;
        structure.formatted.assign(table.begin() + at, table.begin() + at + length);
        std::size_t cursor = at + length;
        // For a 4-byte structure with the strings "A" and "BC", the cursor goes from 4 to 6 to 9,
        // meets the closing NUL and ends at 10. Without strings it goes from 4 to 6.
        while (cursor < table.size() && table[cursor] != 0)
        {
            const auto end = std::find(table.begin() + cursor, table.end(), 0);
            if (end == table.end())
            {
                ADD_FAILURE() << "unterminated string at offset " << cursor;
                return structures;
            }
            structure.strings.emplace_back(table.begin() + cursor, end);
            cursor = static_cast<std::size_t>(end - table.begin()) + 1;
        }
        // The set ends with an extra NUL; a set without strings is two NULs.
        cursor += structure.strings.empty() ? 2 : 1;
        if (cursor > table.size())
        {
            ADD_FAILURE() << "string-set at offset " << at + length << " runs past the table";
            return structures;
        }
        structures.push_back(structure);
        at = cursor;
    }
    if (at != table.size())
        ADD_FAILURE() << (table.size() - at) << " stray bytes after the last structure";
    return structures;
}

// Every test starts from a freshly reset emulator with the device open.
class EmulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping returns before anything is created. TearDown still runs, which is why fd starts
        // at -1 and the emulator is optional.
        if (!EmulatorControl::Available())
            GTEST_SKIP() << "needs the emulated terminal (libqelsvcp_emu)";
        emulator.emplace();
        fd = open(SVCP_DEVICE_PATH, O_RDONLY);
        ASSERT_GE(fd, 0) << std::strerror(errno);
    }

    void TearDown() override
    {
        if (fd >= 0)
            close(fd);
        emulator.reset();
    }

    std::optional<EmulatorControl> emulator;
    int fd = -1;
};

}  // namespace emutest

#endif
