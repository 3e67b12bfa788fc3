#ifndef QEL_SMBIOSCHIPDATA_H
#define QEL_SMBIOSCHIPDATA_H

#include "SMBiosData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One management device (type 34).
struct CSMBios_TYPE34
{
    uint8_t Type = 0;
    uint8_t Length = 0;
    uint16_t Handle = 0;
    uint8_t DescriptionStringNumber = 0;
    uint8_t DeviceType = 0;
    uint32_t Address = 0;
    uint8_t AddressType = 0;
    std::string Description;
};

// Lists the management devices of the table; the service processor is one of them.
class CSMBiosChipData : public CSMBiosData
{
public:
    CSMBiosChipData();
    ~CSMBiosChipData() override;

    bool Initialise(CRawSmbios& raw) override;

    bool m_bInit;
    std::vector<std::unique_ptr<CSMBios_TYPE34>> m_vDevices;  // table order

private:
    void GetStructures();
    void StoreType34(CSMBios_TYPE34& device, unsigned char* structure);
};

#endif
