#ifndef QEL_TESTS_SMBIOSFIXTURE_H
#define QEL_TESTS_SMBIOSFIXTURE_H

#include "RawSmbios.h"
#include "SMBiosData.h"
#include "SmbiosBuilder.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace smbiosfixture
{
using namespace qel::smbios;

// The table as the driver hands it over: an exact-size copy, so the address sanitizer sees any
// read past its end.
inline void Load(CRawSmbios& raw, std::vector<uint8_t> table)
{
    if (!table.empty())
        raw.SetRawData(table.data(), table.size());
}

// A builder whose table starts with an ordinary BIOS information structure.
inline SmbiosBuilder WithBios()
{
    SmbiosBuilder builder;
    BiosInformation bios;
    bios.vendor = "Orvex";
    bios.version = "8D0104";
    bios.releaseDate = "03/14/2011";
    builder.AddBiosInformation(bios);
    return builder;
}

// A walker that only records where the walk goes: (offset, type) of each structure handed over.
class RecordingWalker : public CSMBiosData
{
public:
    bool Initialise(CRawSmbios& raw) override
    {
        m_pRawBytes = raw.m_Bytes.get();
        m_Length = raw.m_Length;
        WalkStructures("RecordingWalker", [this](unsigned char* structure, uint8_t type) {
            m_Visited.emplace_back(static_cast<std::size_t>(structure - m_pRawBytes), type);
        });
        return true;
    }
    using CSMBiosData::StringSetOf;

    std::vector<std::pair<std::size_t, uint8_t>> m_Visited;
};
}  // namespace smbiosfixture

#endif
