#ifndef QEL_RAWSMBIOS_H
#define QEL_RAWSMBIOS_H

#include <memory>

// An owned copy of the firmware's SMBIOS structure table, as the driver delivered it.
class CRawSmbios
{
public:
    CRawSmbios();
    virtual ~CRawSmbios();

    CRawSmbios(const CRawSmbios&) = delete;
    CRawSmbios& operator=(const CRawSmbios&) = delete;

    // Replaces the copy with length bytes from Bytes (both required). Stays empty when the
    // allocation fails.
    void SetRawData(unsigned char* Bytes, unsigned long Length);
    void Clear();

    std::unique_ptr<unsigned char[]> m_Bytes;  // null when empty
    unsigned long m_Length;                     // 0 when empty
};

#endif
