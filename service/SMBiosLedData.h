#ifndef QEL_SMBIOSLEDDATA_H
#define QEL_SMBIOSLEDDATA_H

#include "SMBiosData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One diagnostic LED, from the firmware's OEM structure (type 128).
struct CSMBios_TYPE128
{
    uint8_t Type = 0;
    uint8_t Length = 0;
    uint16_t Handle = 0;
    uint8_t DescriptionStringNumber = 0;
    uint16_t BitMap = 0;  // the LED's bits in the LED state word; also its cache index
    std::string Description;
};

// Lists the LED records of the table.
class CSMBiosLedData : public CSMBiosData
{
public:
    CSMBiosLedData();
    ~CSMBiosLedData() override;

    bool Initialise(CRawSmbios& raw) override;

    bool m_bInit;
    std::vector<std::unique_ptr<CSMBios_TYPE128>> m_vLeds;  // table order

private:
    void GetStructures();
    void StoreType128(CSMBios_TYPE128& led, unsigned char* structure);
};

#endif
