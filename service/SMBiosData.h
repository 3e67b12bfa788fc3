#ifndef QEL_SMBIOSDATA_H
#define QEL_SMBIOSDATA_H

#include "RawSmbios.h"
#include "SmbiosReader.h"

#include <cstdint>
#include <functional>
#include <string>

// The BIOS information structure (type 0).
struct CSMBios_TYPE00
{
    uint8_t Type = 0;
    uint8_t Length = 0;
    uint16_t Handle = 0;
    uint8_t VendorStringNumber = 0;
    uint8_t BiosVersionStringNumber = 0;
    uint16_t BiosStartingSegment = 0;
    uint8_t BiosReleaseDateStringNumber = 0;
    uint8_t BiosRomSize = 0;
    uint8_t BiosCharacteristics[8] = {};
    uint8_t ExtensionByte1 = 0;
    uint8_t ExtensionByte2 = 0;
    uint8_t BiosMajorRelease = 0;
    uint8_t BiosMinorRelease = 0;
    uint8_t FirmwareMajorRelease = 0;
    uint8_t FirmwareMinorRelease = 0;
    std::string Vendor;
    std::string BiosVersion;
    std::string BiosReleaseDate;
};

// Common base of the SMBIOS walkers: steps from structure to structure, reads string-sets and
// decodes the BIOS information. It borrows the table of a CRawSmbios only while a walker's
// Initialise runs; the records it leaves behind are copies.
class CSMBiosData
{
public:
    CSMBiosData();
    virtual ~CSMBiosData();

    CSMBiosData(const CSMBiosData&) = delete;
    CSMBiosData& operator=(const CSMBiosData&) = delete;

    virtual bool Initialise(CRawSmbios& raw) = 0;

    // The structure after current, or null when the walk is over.
    unsigned char* GetNextTable(unsigned char* current);
    // The string with the 1-based number from the string-set at stringSet; 0, a number past the
    // last string, or a pointer outside the table give an empty string.
    void GetString(std::string& text, unsigned char* stringSet, uint8_t number);
    void StoreType00(unsigned char* structure);

    unsigned char* m_pRawBytes;  // borrowed
    unsigned long m_Length;
    CSMBios_TYPE00 m_Type00;

protected:
    CSmbiosReader Reader() const { return CSmbiosReader(m_pRawBytes, m_Length); }
    // Offset of a structure handed out by the walk.
    unsigned long OffsetOf(const unsigned char* structure) const;
    // Start of the structure's string-set (structure plus its length byte), never past the
    // table's end: a length byte pointing beyond the table leaves an empty string-set.
    unsigned char* StringSetOf(unsigned char* structure) const;

    // The walk every walker runs: type 0 from the first structure, then each following
    // structure logged with walkerName's pTable line and handed to dispatch with its type byte.
    void WalkStructures(const char* walkerName, const std::function<void(unsigned char*, uint8_t)>& dispatch);
};

#endif
