/*
 * Steps through an SMBIOS structure table and decodes its BIOS information record. WalkStructures
 * drives the work: it decodes the first structure, then follows GetNextTable from one structure to
 * the next and hands each to the derived walker's callback. Structures are passed around as
 * pointers into the borrowed table and turned back into offsets for CSmbiosReader. The derived
 * class must set m_pRawBytes and m_Length before the walk.
 */
#include "SMBiosData.h"

#include "LogFormat.h"

#include <qelservice/Log.h>

#include <algorithm>

namespace
{
const uint8_t END_OF_TABLE = 127;
// Type byte, length byte and 16-bit handle, which start every structure.
const unsigned long HEADER_SIZE = 4;
// The fields from offset 18 on came with later firmware; the older structure ends there.
const unsigned long TYPE00_OLDER_SIZE = 18;
}  // namespace

CSMBiosData::CSMBiosData() : m_pRawBytes(nullptr), m_Length(0)
{
    LogQuick(LOG_DEBUG, "CSMBiosData Constructed");
}

CSMBiosData::~CSMBiosData()
{
    LogQuick(LOG_DEBUG, "CSMBiosData Destroyed");
}

unsigned char* CSMBiosData::GetNextTable(unsigned char* current)
{
    if (m_pRawBytes == nullptr)
    {
        LogQuick(LOG_ERROR, "CSMBiosData::GetNextTable - m_pRawBytes==NULL");
        return nullptr;
    }
    const CSmbiosReader reader = Reader();
    unsigned long at = 0;
    // The length byte is used below to find the next structure, so the whole header must lie
    // inside the table first.
    if (!reader.OffsetOf(current, at) || !reader.Contains(at, HEADER_SIZE))
    {
        Log(LOG_ERROR, "CSMBiosData::GetNextTable - Past end of SMBIOS, pCurrent=" QEL_PTRFMT, QEL_PTR(current));
        return nullptr;
    }
    if (reader.Byte(at) == END_OF_TABLE)
    {
        LogQuick(LOG_DEBUG, "CSMBiosData::GetNextTable - End Structure (127) found");
        return nullptr;
    }
    unsigned long next = 0;
    // The length byte covers only the fixed fields, not the strings behind them. A structure at
    // offset 100 with length 24 has its string-set at 124, and the next structure starts where
    // that set ends. If no end is found, the walk is over.
    if (!reader.FindStringSetEnd(at + reader.Byte(at + 1), next))
        return nullptr;
    // Reported here rather than on the next call, so that no caller ever holds a structure
    // whose header the table cannot hold.
    if (!reader.Contains(next, HEADER_SIZE))
    {
        Log(LOG_ERROR, "CSMBiosData::GetNextTable - Past end of SMBIOS, pCurrent=" QEL_PTRFMT, QEL_PTR(m_pRawBytes + next));
        return nullptr;
    }
    return m_pRawBytes + next;
}

void CSMBiosData::GetString(std::string& text, unsigned char* stringSet, uint8_t number)
{
    const CSmbiosReader reader = Reader();
    unsigned long at = 0;
    // Assigned in both cases, so text never keeps an earlier string.
    text = reader.OffsetOf(stringSet, at) ? reader.String(at, number) : std::string();
}

// Does not test the type byte: the caller must pass the BIOS information structure, which
// WalkStructures takes to be the first one in the table.
void CSMBiosData::StoreType00(unsigned char* structure)
{
    const CSmbiosReader reader = Reader();
    const unsigned long at = OffsetOf(structure);
    CSMBios_TYPE00& bios = m_Type00;
    bios.Type = reader.Byte(at);
    bios.Length = reader.Byte(at + 1);
    bios.Handle = reader.Word(at + 2);
    // Like every decoder, this reads its fields at their offsets whatever the length byte says,
    // except that the later fields an older structure lacks read as 0 rather than as the first
    // bytes of its string-set.
    auto byteAt = [&](unsigned long offset) -> uint8_t {
        // With length 18 the offsets 18 to 23 all give 0; with length 20 the two extension bytes
        // are read and 20 to 23 give 0; with length 24 everything is read.
        return offset < TYPE00_OLDER_SIZE || offset < bios.Length ? reader.Byte(at + offset) : 0;
    };
    bios.VendorStringNumber = byteAt(4);
    bios.BiosVersionStringNumber = byteAt(5);
    // Low byte first: the bytes 0x00, 0xE0 give 0xE000.
    bios.BiosStartingSegment = static_cast<uint16_t>(byteAt(6) | byteAt(7) << 8);
    bios.BiosReleaseDateStringNumber = byteAt(8);
    bios.BiosRomSize = byteAt(9);
    // Offsets 10 to 17, the last fields that the older structure has.
    for (unsigned long i = 0; i < sizeof bios.BiosCharacteristics; ++i)
        bios.BiosCharacteristics[i] = byteAt(10 + i);
    bios.ExtensionByte1 = byteAt(18);
    bios.ExtensionByte2 = byteAt(19);
    bios.BiosMajorRelease = byteAt(20);
    bios.BiosMinorRelease = byteAt(21);
    bios.FirmwareMajorRelease = byteAt(22);
    bios.FirmwareMinorRelease = byteAt(23);

    unsigned char* stringSet = StringSetOf(structure);
    GetString(bios.Vendor, stringSet, bios.VendorStringNumber);
    GetString(bios.BiosVersion, stringSet, bios.BiosVersionStringNumber);
    GetString(bios.BiosReleaseDate, stringSet, bios.BiosReleaseDateStringNumber);

    LogQuick(LOG_DEBUG, "CSMBiosChipData::StoreType00");
    Log(LOG_DEBUG, "  BIOS Vendor:            %s", bios.Vendor.c_str());
    Log(LOG_DEBUG, "  BIOS Version:           %s", bios.BiosVersion.c_str());
    Log(LOG_DEBUG, "  BIOS Release Date:      %s", bios.BiosReleaseDate.c_str());
    Log(LOG_DEBUG, "  BIOS Start Seg:         0x%04x", bios.BiosStartingSegment);
    Log(LOG_DEBUG, "  BIOS ROM Size:          0x%02x", bios.BiosRomSize);
    Log(LOG_DEBUG, "  BIOS Characteristics:   0x%02x", bios.BiosCharacteristics[0]);
    for (unsigned long i = 1; i < sizeof bios.BiosCharacteristics; ++i)
        Log(LOG_DEBUG, "                          0x%02x", bios.BiosCharacteristics[i]);
    Log(LOG_DEBUG, "  Extension Byte 1:       0x%02x", bios.ExtensionByte1);
    Log(LOG_DEBUG, "  Extension Byte 2:       0x%02x", bios.ExtensionByte2);
    Log(LOG_DEBUG, "  BIOS Major Release:     0x%02x", bios.BiosMajorRelease);
    Log(LOG_DEBUG, "  BIOS Minor Release:     0x%02x", bios.BiosMinorRelease);
    Log(LOG_DEBUG, "  Firmware Major Release: 0x%02x", bios.FirmwareMajorRelease);
    Log(LOG_DEBUG, "  Firmware Minor Release: 0x%02x", bios.FirmwareMinorRelease);
}

unsigned long CSMBiosData::OffsetOf(const unsigned char* structure) const
{
    unsigned long at = 0;
    // A pointer the walk did not hand out counts as the table's end, where every read is empty.
    return Reader().OffsetOf(structure, at) ? at : m_Length;
}

unsigned char* CSMBiosData::StringSetOf(unsigned char* structure) const
{
    const unsigned long at = OffsetOf(structure);
    const unsigned long stringSet = at + Reader().Byte(at + 1);
    // In a table of 200 bytes, a structure at 190 with length byte 30 would put its strings at
    // 220; the result is cut to 200, the table's end.
    return m_pRawBytes + std::min(stringSet, m_Length);
}

// The first structure goes only to StoreType00 and is not dispatched. The end marker (type 127)
// can be dispatched, since GetNextTable stops only when asked for the structure after it, so a
// callback must ignore types it does not know.
void CSMBiosData::WalkStructures(const char* walkerName, const std::function<void(unsigned char*, uint8_t)>& dispatch)
{
    if (m_pRawBytes != nullptr)
        StoreType00(m_pRawBytes);
    // With a null table GetNextTable logs the error and returns null, so the body never runs.
    for (unsigned char* structure = GetNextTable(m_pRawBytes); structure != nullptr;
         structure = GetNextTable(structure))
    {
        const CSmbiosReader reader = Reader();
        const unsigned long at = OffsetOf(structure);
        Log(LOG_DEBUG, "%s::GetStructures - pTable=0x%" PRIxPTR, walkerName, QEL_PTR(structure));
        LogQuick(LOG_DEBUG, "Header:");
        Log(LOG_DEBUG, "  Type:   0x%02x, (%d)", reader.Byte(at), reader.Byte(at));
        Log(LOG_DEBUG, "  Length: 0x%02x", reader.Byte(at + 1));
        Log(LOG_DEBUG, "  Handle: 0x%04x", reader.Word(at + 2));
        dispatch(structure, reader.Byte(at));
    }
}
