#ifndef QEL_SMBIOSREADER_H
#define QEL_SMBIOSREADER_H

#include <cstdint>
#include <string>

// The one way the SMBIOS walkers read the firmware's table. The table is outside input: every
// length byte may lie, so each read is checked against the table's end, whatever the structure
// claims. Offsets count from the start of the table.
//
// A field that lies (partly) beyond the end of the table reads as 0 and logs the offset at
// LOG_ERROR. A string number that names no complete string of the set (0, past the last string,
// or a string cut off by the end of the table) reads as an empty string.
class CSmbiosReader
{
public:
    CSmbiosReader(const unsigned char* bytes, unsigned long length);

    // True when the count bytes from offset all lie inside the table.
    bool Contains(unsigned long offset, unsigned long count) const;
    // Offset of a pointer into the table (its end included); false for any other pointer.
    bool OffsetOf(const unsigned char* pointer, unsigned long& offset) const;

    uint8_t Byte(unsigned long offset) const;
    uint16_t Word(unsigned long offset) const;
    uint32_t Dword(unsigned long offset) const;

    // Finds the two NULs that close the string-set starting at offset; next becomes the offset
    // just after them. False when the table ends first.
    bool FindStringSetEnd(unsigned long stringSet, unsigned long& next) const;
    // The string with the 1-based number in the string-set at offset (empty as described above).
    std::string String(unsigned long stringSet, uint8_t number) const;

private:
    uint64_t Little(unsigned long offset, unsigned long size) const;

    const unsigned char* m_pBytes;
    unsigned long m_Length;
};

#endif
