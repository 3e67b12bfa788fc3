#include "Commands.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "RawSmbios.h"
#include "TableReport.h"
#include "TableSource.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace qelsp
{
namespace
{
const char* const Help = R"(Usage: qelsp smbios [--file FILE]

Decodes the firmware's SMBIOS table the way the service library does at start-up and shows
what it finds, so that one can see why a terminal shows no sensors: the BIOS version and the
model it names, the management devices and which one is the service processor, each of its
sensors (index in the service processor's replies, description, limits, thresholds) and each
LED. It ends with the result the library's start-up would have on this table.

  --file FILE    read the table from a file instead of asking the driver through /dev/qelsvcp:
                 either the raw structure table, such as /sys/firmware/dmi/tables/DMI or a
                 saved copy, or what 'dmidecode --dump-bin FILE' writes (the SMBIOS 2.x or 3.x
                 entry point, then the table at the offset it gives); told apart by content
  --help         this text

Exit status: 0 when the library would start on this table; 1 when it would not (the last line
names the code and the reason) or the table cannot be read; 2 usage error.
)";

std::string Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%02llx", static_cast<unsigned long long>(value));
    return text;
}

// Where a --file's table lies. The file is a dmidecode --dump-bin file when it begins with an
// entry point's anchor ("_SM3_" for SMBIOS 3.x, "_SM_" for 2.x), whose checksums must hold, and
// a raw structure table when its first structure is whole; anything else is refused. Every byte
// is read through Little, which names the offset and the field it could not read.
class SmbiosFile
{
public:
    struct Table
    {
        std::uint64_t offset;
        std::uint64_t length;
        std::string source; // what the table was found in, for the report; empty for a raw table
    };

    SmbiosFile(const unsigned char* bytes, std::uint64_t size) : m_Bytes(bytes), m_Size(size) {}

    // Throws std::runtime_error saying what is wrong, and where.
    Table Locate() const
    {
        if (StartsWith("_SM3_"))
            return Version3Dump();
        if (StartsWith("_SM_"))
            return Version2Dump();
        if (StartsWith("_DMI_"))
            throw std::runtime_error("begins with a legacy DMI entry point (_DMI_), which qelsp does not read; "
                                     "give it the raw table or a dump with an SMBIOS entry point");
        return RawTable();
    }

private:
    // A field of the entry point: where it is, and what it holds.
    struct Field
    {
        std::uint64_t offset;
        std::uint64_t value;
    };

    // SMBIOS 2.x: the entry point's length at 0x05, "_DMI_" and its own checksummed part at
    // 0x10, the table's exact length at 0x16 and its address (dmidecode writes 32) at 0x18.
    Table Version2Dump() const
    {
        const std::uint64_t length = EntryPoint(0x05, 0x1F, "SMBIOS 2.x");
        if (!MatchesAt(0x10, "_DMI_"))
            throw std::runtime_error("the SMBIOS 2.x entry point has no intermediate anchor _DMI_ at offset 0x10");
        CheckSum(0x10, 0x0F, "intermediate part of the SMBIOS 2.x entry point");
        const std::string version = std::to_string(Little(0x06, 1, "major version")) + "." +
                                    std::to_string(Little(0x07, 1, "minor version"));
        return Place(length, Read(0x18, 4, "table address"), Read(0x16, 2, "table length"), true,
                     "SMBIOS " + version + " entry point (_SM_)");
    }

    // SMBIOS 3.x: the entry point's length at 0x06, the table's largest size at 0x0C (the table
    // may end before it, so a dump may too) and its address (dmidecode writes 32) at 0x10.
    Table Version3Dump() const
    {
        const std::uint64_t length = EntryPoint(0x06, 0x18, "SMBIOS 3.x");
        const std::string version = std::to_string(Little(0x07, 1, "major version")) + "." +
                                    std::to_string(Little(0x08, 1, "minor version")) + "." +
                                    std::to_string(Little(0x09, 1, "document revision"));
        return Place(length, Read(0x10, 8, "table address"), Read(0x0C, 4, "table maximum size"), false,
                     "SMBIOS " + version + " entry point (_SM3_)");
    }

    // The entry point's length from its length byte, checked against the fields read from it
    // and the file, and its checksum.
    std::uint64_t EntryPoint(std::uint64_t lengthOffset, std::uint64_t least, const std::string& name) const
    {
        const std::uint64_t length = Little(lengthOffset, 1, "entry point length");
        if (length < least)
            throw std::runtime_error("the " + name + " entry point's length (offset " + Hex(lengthOffset) + ") is " +
                                     Hex(length) + ", less than the " + Hex(least) + " bytes of its fields");
        if (length > m_Size)
            throw std::runtime_error("the file ends at byte " + std::to_string(m_Size) + ", inside the " + name +
                                     " entry point of " + std::to_string(length) + " bytes (its length at offset " +
                                     Hex(lengthOffset) + ")");
        CheckSum(0, length, name + " entry point");
        return length;
    }

    // The table the entry point's address and length give; the length is exact, or the largest.
    Table Place(std::uint64_t entryLength, Field address, Field size, bool exact, const std::string& source) const
    {
        const std::uint64_t offset = address.value;
        const std::uint64_t length = size.value;
        const std::string fromOffset = " (offset " + Hex(address.offset) + ")";
        const std::string fromLength = " (offset " + Hex(size.offset) + ")";
        if (length == 0)
            throw std::runtime_error("the entry point gives the table's length as 0" + fromLength);
        if (offset < entryLength)
            throw std::runtime_error("the entry point gives the table's offset as " + Hex(offset) + fromOffset +
                                     ", inside the entry point");
        if (offset >= m_Size)
            throw std::runtime_error("the entry point gives the table's offset as " + Hex(offset) + fromOffset +
                                     ", outside the file of " + std::to_string(m_Size) +
                                     " bytes; the firmware's own entry point (such as "
                                     "/sys/firmware/dmi/tables/smbios_entry_point) gives a memory address: "
                                     "give the table itself or a 'dmidecode --dump-bin' file");
        if (exact && length > m_Size - offset)
            throw std::runtime_error("the entry point gives a table of " + std::to_string(length) + " bytes" +
                                     fromLength + " at offset " + Hex(offset) + ", past the end of the file of " +
                                     std::to_string(m_Size) + " bytes");
        const std::uint64_t held = exact ? length : std::min(length, m_Size - offset);
        return {offset, held, "dmidecode --dump-bin file: " + source + ", the table at offset " + Hex(offset)};
    }

    // A structure's header (type, length, handle), its formatted area and its string-set, which
    // ends in two NUL bytes (the first of them the last string's end).
    Table RawTable() const
    {
        const std::string neither = "neither a raw SMBIOS structure table nor a 'dmidecode --dump-bin' file: ";
        if (m_Size < 4)
            throw std::runtime_error(neither + "its " + std::to_string(m_Size) + " bytes are less than a structure's header");
        const std::uint64_t formatted = Little(1, 1, "first structure's length");
        if (formatted < 4)
            throw std::runtime_error(neither + "its first structure's length (offset 0x01) is " + Hex(formatted) +
                                     ", less than the 4 bytes of its header");
        if (formatted > m_Size - 2)
            throw std::runtime_error(neither + "its first structure's length (offset 0x01) of " +
                                     std::to_string(formatted) + " bytes leaves no room for its strings in the file of " +
                                     std::to_string(m_Size) + " bytes");
        for (std::uint64_t at = formatted; at + 1 < m_Size; ++at)
            if (Little(at, 2, "first structure's strings") == 0)
                return {0, m_Size, ""};
        throw std::runtime_error(neither + "its first structure's strings, from offset " + Hex(formatted) +
                                 ", have no end (two NUL bytes) in the file");
    }

    // The little-endian value of width bytes at offset; throws, naming both, past the file's end.
    std::uint64_t Little(std::uint64_t offset, unsigned width, const char* field) const
    {
        if (offset > m_Size || width > m_Size - offset)
            throw std::runtime_error("the file ends at byte " + std::to_string(m_Size) + ", before the " + field +
                                     " at offset " + Hex(offset) + " (" + std::to_string(width) + " byte(s))");
        std::uint64_t value = 0;
        for (unsigned i = width; i > 0; --i)
            value = value << 8 | m_Bytes[offset + i - 1];
        return value;
    }

    Field Read(std::uint64_t offset, unsigned width, const char* field) const
    {
        return {offset, Little(offset, width, field)};
    }

    bool StartsWith(const char* anchor) const { return MatchesAt(0, anchor); }

    bool MatchesAt(std::uint64_t offset, const char* text) const
    {
        const std::size_t length = std::strlen(text);
        for (std::size_t i = 0; i < length; ++i)
            if (offset + i >= m_Size || Little(offset + i, 1, "anchor") != static_cast<unsigned char>(text[i]))
                return false;
        return true;
    }

    // The bytes of a checksummed part add up to 0 modulo 256.
    void CheckSum(std::uint64_t offset, std::uint64_t length, const std::string& part) const
    {
        std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < length; ++i)
            sum += Little(offset + i, 1, "checksummed byte");
        if (sum % 256 != 0)
            throw std::runtime_error("bad checksum: the " + std::to_string(length) + " bytes of the " + part +
                                     " from offset " + Hex(offset) + " add up to " + Hex(sum % 256) +
                                     " modulo 256, not 0");
    }

    const unsigned char* const m_Bytes;
    const std::uint64_t m_Size;
};

// Reads the file and copies its table into raw; for a dump, first prints where the table was found.
bool ReadFile(const std::string& path, CRawSmbios& raw, std::string& error)
{
    CRawSmbios whole;
    if (!ReadTableFromFile(path, whole, error))
        return false;
    try
    {
        const SmbiosFile::Table table = SmbiosFile(whole.m_Bytes.get(), whole.m_Length).Locate();
        raw.SetRawData(whole.m_Bytes.get() + table.offset, static_cast<unsigned long>(table.length));
        if (raw.m_Length == 0)
        {
            error = "no memory for the table of " + path;
            return false;
        }
        if (!table.source.empty())
            std::cout << table.source << "\n";
        return true;
    }
    catch (const std::runtime_error& failure)
    {
        error = path + ": " + failure.what();
        return false;
    }
}
}

int RunSmbios(const std::vector<std::string>& args)
{
    const CommandLine line(args, {{"--file", true}});
    if (line.Has("--help"))
    {
        std::cout << Help;
        return ExitSuccess;
    }

    CRawSmbios raw;
    std::string error;
    const std::optional<std::string> file = line.Value("--file");
    if (!(file ? ReadFile(*file, raw, error) : ReadTableFromDriver(raw, error)))
    {
        std::cerr << "qelsp smbios: " << error << std::endl;
        return ExitFailure;
    }
    TableReport report(raw, std::cout);
    return report.Run() == SC_OK ? ExitSuccess : ExitFailure;
}
}
