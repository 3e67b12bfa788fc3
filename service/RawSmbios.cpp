/*
 * Owns a heap copy of the SMBIOS table whose pointer and length are set together and cleared
 * together.
 */
#include "RawSmbios.h"

#include <qelservice/Log.h>

#include <cassert>
#include <cstring>
#include <new>

CRawSmbios::CRawSmbios() : m_Length(0)
{
    LogQuick(LOG_DEBUG, "CRawSmbios Constructed");
}

CRawSmbios::~CRawSmbios()
{
    Clear();
    LogQuick(LOG_DEBUG, "CRawSmbios Destroyed");
}

void CRawSmbios::SetRawData(unsigned char* Bytes, unsigned long Length)
{
    assert(Bytes!=__null);
    assert(Length > 0);
    // Resets the length too, so a failed allocation leaves null with 0. It also frees the old
    // copy, so Bytes must not point into it.
    Clear();
    m_Bytes.reset(new (std::nothrow) unsigned char[Length]);
    if (!m_Bytes)
    {
        LogQuick(LOG_ERROR, "RawSmbios::SetRawData - m_Bytes - allocation failed");
        return;
    }
    std::memcpy(m_Bytes.get(), Bytes, Length);
    m_Length = Length;
}

void CRawSmbios::Clear()
{
    m_Bytes.reset();
    m_Length = 0;
}
