/*
 * Collects the management devices (type 34) of the SMBIOS table as decoded copies. Initialise
 * borrows the raw table, the base class walks it, and StoreType34 fills one record for each match.
 * At least one record means success, after which further calls return true without looking at
 * their argument.
 */
#include "SMBiosChipData.h"

#include <qelservice/Log.h>

namespace
{
const uint8_t MANAGEMENT_DEVICE = 34;
}

CSMBiosChipData::CSMBiosChipData() : m_bInit(false)
{
    LogQuick(LOG_DEBUG, "CSMBiosChipData Constructed");
}

CSMBiosChipData::~CSMBiosChipData()
{
    m_vDevices.clear();
    LogQuick(LOG_DEBUG, "CSMBiosChipData Destroyed");
}

bool CSMBiosChipData::Initialise(CRawSmbios& raw)
{
    if (m_bInit)
    {
        LogQuick(LOG_DEBUG, "CSMBiosChipData::Initialise - Already initialised");
        return true;
    }
    // An empty CRawSmbios gives null and 0 here; the walk then finds nothing and Initialise
    // returns false.
    m_pRawBytes = raw.m_Bytes.get();
    m_Length = raw.m_Length;
    GetStructures();
    if (m_vDevices.empty())
    {
        LogQuick(LOG_ERROR, "CSMBiosChipData::Initialise - No Type 34 devices found");
        return false;
    }
    Log(LOG_DEBUG, "CSMBiosChipData::Initialise - Initialised Ok - #device(s)=%d", static_cast<int>(m_vDevices.size()));
    m_bInit = true;
    return true;
}

void CSMBiosChipData::GetStructures()
{
    WalkStructures("CSMBiosChipData", [this](unsigned char* structure, uint8_t type) {
        if (type != MANAGEMENT_DEVICE)
            return;
        auto device = std::make_unique<CSMBios_TYPE34>();
        StoreType34(*device, structure);
        m_vDevices.push_back(std::move(device));
    });
}

void CSMBiosChipData::StoreType34(CSMBios_TYPE34& device, unsigned char* structure)
{
    const CSmbiosReader reader = Reader();
    // The fields are packed without padding: Address takes offsets 6 to 9, so AddressType follows
    // at 10. With a length byte of 11 the string-set starts directly behind it, at offset 11.
    const unsigned long at = OffsetOf(structure);
    device.Type = reader.Byte(at);
    device.Length = reader.Byte(at + 1);
    device.Handle = reader.Word(at + 2);
    device.DescriptionStringNumber = reader.Byte(at + 4);
    device.DeviceType = reader.Byte(at + 5);
    device.Address = reader.Dword(at + 6);
    device.AddressType = reader.Byte(at + 10);
    GetString(device.Description, StringSetOf(structure), device.DescriptionStringNumber);

    LogQuick(LOG_DEBUG, "CSMBiosChipData::StoreType34");
    Log(LOG_DEBUG, "  Description: %s", device.Description.c_str());
    Log(LOG_DEBUG, "  Device Type: 0x%02x", device.DeviceType);
    Log(LOG_DEBUG, "  Address:     0x%08x", device.Address);
    Log(LOG_DEBUG, "  AddressType: 0x%02x", device.AddressType);
}
