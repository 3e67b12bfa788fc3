#include "TableSource.h"

#include "DataCache.h"
#include "IOUnit.h"
#include "ServiceCodes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace qelsp
{
namespace
{
// Far above any SMBIOS table; keeps a wrong path (a disk image) from filling the memory.
const size_t LargestFile = 16 * 1024 * 1024;
}

bool ReadTableFromDriver(CRawSmbios& raw, std::string& error)
{
    // The I/O unit wants a cache; nothing is put in it. Its destructor closes the driver.
    CDataCache cache;
    CIOUnit unit(&cache);
    const SERVICE_CODE opened = unit.Initialise();
    if (opened != SC_OK)
    {
        error = "cannot open the driver: " + DescribeServiceCode(opened);
        return false;
    }
    if (!unit.GetRawSmbios(raw) || raw.m_Length == 0)
    {
        error = "the driver did not deliver the SMBIOS table: " + DescribeServiceCode(SC_NO_SMBIOS);
        return false;
    }
    return true;
}

bool ReadTableFromFile(const std::string& path, CRawSmbios& raw, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // Read to the end rather than by size: files under /sys report none.
    std::vector<unsigned char> bytes;
    char byte;
    while (bytes.size() <= LargestFile && file.get(byte))
        bytes.push_back(static_cast<unsigned char>(byte));
    if (bytes.size() > LargestFile)
    {
        error = path + " is too large for an SMBIOS table";
        return false;
    }
    if (file.bad())
    {
        error = "cannot read " + path;
        return false;
    }
    if (bytes.empty())
    {
        error = path + " is empty";
        return false;
    }
    raw.SetRawData(bytes.data(), bytes.size());
    if (raw.m_Length == 0)
    {
        error = "no memory for the table of " + path;
        return false;
    }
    return true;
}
}
