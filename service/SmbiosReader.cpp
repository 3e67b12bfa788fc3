#include "SmbiosReader.h"

#include <qelservice/Log.h>

#include <cstring>

CSmbiosReader::CSmbiosReader(const unsigned char* bytes, unsigned long length)
    : m_pBytes(bytes), m_Length(bytes != nullptr ? length : 0)
{
}

bool CSmbiosReader::Contains(unsigned long offset, unsigned long count) const
{
    // Written so that no sum can wrap around, whatever the offsets are.
    return offset <= m_Length && count <= m_Length - offset;
}

bool CSmbiosReader::OffsetOf(const unsigned char* pointer, unsigned long& offset) const
{
    // Compared as integers: a pointer from elsewhere must not be related to the table by
    // pointer arithmetic.
    const auto begin = reinterpret_cast<std::uintptr_t>(m_pBytes);
    const auto at = reinterpret_cast<std::uintptr_t>(pointer);
    if (m_pBytes == nullptr || at < begin || at - begin > m_Length)
        return false;
    offset = static_cast<unsigned long>(at - begin);
    return true;
}

uint8_t CSmbiosReader::Byte(unsigned long offset) const
{
    return static_cast<uint8_t>(Little(offset, 1));
}

uint16_t CSmbiosReader::Word(unsigned long offset) const
{
    return static_cast<uint16_t>(Little(offset, 2));
}

uint32_t CSmbiosReader::Dword(unsigned long offset) const
{
    return static_cast<uint32_t>(Little(offset, 4));
}

uint64_t CSmbiosReader::Little(unsigned long offset, unsigned long size) const
{
    if (!Contains(offset, size))
    {
        Log(LOG_ERROR, "CSmbiosReader::Read - %lu byte(s) at offset 0x%04lx lie past the end of the table (0x%04lx bytes), read as 0",
            size, offset, m_Length);
        return 0;
    }
    uint64_t value = 0;
    for (unsigned long i = size; i-- > 0;)
        value = (value << 8) | m_pBytes[offset + i];
    return value;
}

bool CSmbiosReader::FindStringSetEnd(unsigned long stringSet, unsigned long& next) const
{
    for (unsigned long at = stringSet; Contains(at, 2); ++at)
    {
        if (m_pBytes[at] == 0 && m_pBytes[at + 1] == 0)
        {
            next = at + 2;
            return true;
        }
    }
    return false;
}

std::string CSmbiosReader::String(unsigned long stringSet, uint8_t number) const
{
    unsigned long at = stringSet;
    for (unsigned int current = 1; number != 0 && Contains(at, 1); ++current)
    {
        const void* nul = std::memchr(m_pBytes + at, 0, m_Length - at);
        // The empty string that the closing NUL forms ends the set; a string the table cuts
        // off before its NUL is no string.
        if (nul == nullptr || nul == m_pBytes + at)
            break;
        const auto size = static_cast<unsigned long>(static_cast<const unsigned char*>(nul) - (m_pBytes + at));
        if (current == number)
            return std::string(reinterpret_cast<const char*>(m_pBytes + at), size);
        at += size + 1;
    }
    return std::string();
}
