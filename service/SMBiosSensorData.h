#ifndef QEL_SMBIOSSENSORDATA_H
#define QEL_SMBIOSSENSORDATA_H

#include "SMBiosData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t SMBIOS_NO_VALUE = 0x8000;   // a reading or threshold the firmware does not give
constexpr uint16_t SMBIOS_NO_HANDLE = 0xFFFF;  // a handle field naming no structure

// What a probe or cooling device record has in common. The walker owns the records through
// pointers to this part, so it is destroyed through it.
struct CSMBios_Sensor
{
    virtual ~CSMBios_Sensor() = default;

    uint8_t Type = 0;
    uint8_t Length = 0;
    uint16_t Handle = 0;
    int32_t SensorKind = 0;  // 1 voltage probe, 2 cooling device, 3 temperature probe
    uint32_t OemDefined = 0; // low byte: the sensor's position in the service processor's replies
    std::string Description;
    uint16_t LowerNonCritical = SMBIOS_NO_VALUE;
    uint16_t UpperNonCritical = SMBIOS_NO_VALUE;
    uint16_t LowerCritical = SMBIOS_NO_VALUE;
    uint16_t UpperCritical = SMBIOS_NO_VALUE;
    uint16_t LowerNonRecoverable = SMBIOS_NO_VALUE;
    uint16_t UpperNonRecoverable = SMBIOS_NO_VALUE;
};

// Voltage and temperature probes share one layout (millivolts, or tenths of a degree Celsius).
struct CSMBios_Probe : CSMBios_Sensor
{
    uint8_t DescriptionStringNumber = 0;
    uint8_t LocationAndStatus = 0;
    uint16_t MaximumValue = 0;
    uint16_t MinimumValue = 0;
    uint16_t Resolution = 0;
    uint16_t Tolerance = 0;
    uint16_t Accuracy = 0;
    uint16_t NominalValue = SMBIOS_NO_VALUE;
};

struct CSMBios_TYPE26 : CSMBios_Probe  // voltage probe
{
};

struct CSMBios_TYPE28 : CSMBios_Probe  // temperature probe
{
};

struct CSMBios_TYPE27 : CSMBios_Sensor  // cooling device
{
    uint16_t TemperatureProbeHandle = 0;
    uint8_t DeviceTypeAndStatus = 0;
    uint8_t CoolingUnitGroup = 0;
    uint16_t NominalSpeed = SMBIOS_NO_VALUE;
};

// Management device component: ties a sensor and its thresholds to a management device.
struct CSMBios_TYPE35
{
    uint8_t Type = 0;
    uint8_t Length = 0;
    uint16_t Handle = 0;
    uint8_t DescriptionStringNumber = 0;
    uint16_t ManagementDeviceHandle = 0;
    uint16_t ComponentHandle = 0;
    uint16_t ThresholdHandle = 0;
    std::string Description;
};

// Management device threshold data.
struct CSMBios_TYPE36
{
    uint8_t Type = 0;
    uint8_t Length = 0;
    uint16_t Handle = 0;
    uint16_t LowerNonCritical = 0;
    uint16_t UpperNonCritical = 0;
    uint16_t LowerCritical = 0;
    uint16_t UpperCritical = 0;
    uint16_t LowerNonRecoverable = 0;
    uint16_t UpperNonRecoverable = 0;
};

// Collects the probes, cooling devices, components and thresholds of the table and lists the
// sensors attached to one management device, each with its component's description and
// thresholds.
class CSMBiosSensorData : public CSMBiosData
{
public:
    explicit CSMBiosSensorData(uint16_t chipHandle);
    ~CSMBiosSensorData() override;

    bool Initialise(CRawSmbios& raw) override;

    // First record with this handle, or null.
    CSMBios_Sensor* GetSensorForHandle(uint16_t handle);
    CSMBios_TYPE36* GetThresholdForHandle(uint16_t handle);

    bool m_bInit;
    uint16_t m_ChipHandle;
    std::vector<std::unique_ptr<CSMBios_Sensor>> m_vAllSensors;      // table order
    std::vector<std::unique_ptr<CSMBios_TYPE35>> m_vAllComponents;   // table order
    std::vector<std::unique_ptr<CSMBios_TYPE36>> m_vAllThresholds;   // table order
    std::vector<CSMBios_Sensor*> m_vChipSensors;  // into m_vAllSensors, in component order

private:
    void GetStructures();
    void GetThisChipSensors();
    void AttachComponent(const CSMBios_TYPE35& component);
    void StoreProbe(CSMBios_Probe& probe, unsigned char* structure, const char* operation);
    void StoreType26(CSMBios_TYPE26& probe, unsigned char* structure);
    void StoreType27(CSMBios_TYPE27& device, unsigned char* structure);
    void StoreType28(CSMBios_TYPE28& probe, unsigned char* structure);
    void StoreType35(CSMBios_TYPE35& component, unsigned char* structure);
    void StoreType36(CSMBios_TYPE36& thresholds, unsigned char* structure);
};

#endif
