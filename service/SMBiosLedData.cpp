/*
 * Collects the firmware's LED records (type 128) from the SMBIOS table. Initialise borrows the raw
 * table and starts the base class's walk, whose callback decodes each match into m_vLeds. The
 * records are copies and stay valid once the raw table is gone.
 */
#include "SMBiosLedData.h"

#include <qelservice/Log.h>

namespace
{
// The SMBIOS standard leaves types from 128 up to the vendor, so the layout read in StoreType128
// is this firmware's own.
const uint8_t OEM_LED = 128;
}

CSMBiosLedData::CSMBiosLedData() : m_bInit(false)
{
    LogQuick(LOG_DEBUG, "CSMBiosLedData Constructed");
}

CSMBiosLedData::~CSMBiosLedData()
{
    m_vLeds.clear();
    LogQuick(LOG_DEBUG, "CSMBiosLedData Destroyed");
}

bool CSMBiosLedData::Initialise(CRawSmbios& raw)
{
    if (m_bInit)
    {
        LogQuick(LOG_DEBUG, "CSMBiosLedData::Initialise - Already initialised");
        return true;
    }
    m_pRawBytes = raw.m_Bytes.get();
    m_Length = raw.m_Length;
    GetStructures();
    // Also reached with an empty raw table. m_bInit stays false, so a later call walks the table
    // it is given.
    if (m_vLeds.empty())
    {
        LogQuick(LOG_ERROR, "CSMBiosLedData::Initialise - No Type 128 devices found");
        return false;
    }
    Log(LOG_DEBUG, "CSMBiosLedData::Initialise - Initialised Ok - #LED(s)=%d", static_cast<int>(m_vLeds.size()));
    m_bInit = true;
    return true;
}

void CSMBiosLedData::GetStructures()
{
    WalkStructures("CSMBiosLedData", [this](unsigned char* structure, uint8_t type) {
        if (type != OEM_LED)
            return;
        auto led = std::make_unique<CSMBios_TYPE128>();
        StoreType128(*led, structure);
        m_vLeds.push_back(std::move(led));
    });
}

void CSMBiosLedData::StoreType128(CSMBios_TYPE128& led, unsigned char* structure)
{
    const CSmbiosReader reader = Reader();
    const unsigned long at = OffsetOf(structure);
    led.Type = reader.Byte(at);
    led.Length = reader.Byte(at + 1);
    led.Handle = reader.Word(at + 2);
    // BitMap takes offsets 4 and 5, ahead of the string number at 6; the record declares these two
    // in the opposite order.
    led.BitMap = reader.Word(at + 4);
    led.DescriptionStringNumber = reader.Byte(at + 6);
    GetString(led.Description, StringSetOf(structure), led.DescriptionStringNumber);

    LogQuick(LOG_DEBUG, "CSMBiosLedData::StoreType128");
    Log(LOG_DEBUG, "  Description: %s", led.Description.c_str());
    Log(LOG_DEBUG, "  BitMap: 0x%04x", led.BitMap);
}
