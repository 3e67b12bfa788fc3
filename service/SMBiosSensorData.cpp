/*
 * Finds the voltage, cooling and temperature sensors that belong to one management device and
 * gives them their descriptions and limits. Initialise works in two stages: the walk first stores
 * all sensors, components (type 35) and thresholds (type 36) as copies, then GetThisChipSensors
 * joins them by handle. A component is the link, naming a management device, a sensor and a
 * threshold record. m_vAllSensors owns the sensors, while m_vChipSensors only points at those of
 * the chosen device.
 */
#include "SMBiosSensorData.h"

#include <qelservice/Log.h>

namespace
{
const uint8_t VOLTAGE_PROBE = 26;
const uint8_t COOLING_DEVICE = 27;
const uint8_t TEMPERATURE_PROBE = 28;
const uint8_t COMPONENT = 35;
const uint8_t THRESHOLDS = 36;

// Voltage and temperature probes are decoded by the same code, so the kind is stored in each
// sensor to tell them apart later.
const int32_t VOLTAGE_KIND = 1;
const int32_t COOLING_KIND = 2;
const int32_t TEMPERATURE_KIND = 3;

// Where the optional nominal value starts; a shorter structure does not carry it.
const uint8_t PROBE_NOMINAL_OFFSET = 20;
// The word sits at offsets 12 and 13: a structure of length 12 ends just before it, one of length
// 14 includes it.
const uint8_t COOLING_NOMINAL_OFFSET = 12;

const char* KindName(int32_t kind)
{
    switch (kind)
    {
    case VOLTAGE_KIND: return "Voltage";
    case COOLING_KIND: return "Cooling";
    case TEMPERATURE_KIND: return "Temperature";
    default: return "Unknown";
    }
}

// Linear search in table order; if two records share a handle, the first one wins. The result
// still belongs to the vector, but since each record is its own heap object, it stays valid when
// the vector grows.
template <typename Record>
Record* FirstWithHandle(const std::vector<std::unique_ptr<Record>>& records, uint16_t handle)
{
    for (const auto& record : records)
        if (record->Handle == handle)
            return record.get();
    return nullptr;
}
}  // namespace

// chipHandle is the handle of the management device (type 34) whose sensors are wanted;
// AttachComponent compares it with each component's device handle.
CSMBiosSensorData::CSMBiosSensorData(uint16_t chipHandle) : m_bInit(false), m_ChipHandle(chipHandle)
{
    LogQuick(LOG_DEBUG, "CSMBiosSensorData Constructed");
}

CSMBiosSensorData::~CSMBiosSensorData()
{
    // Cleared before m_vAllSensors, which owns the objects these pointers refer to.
    m_vChipSensors.clear();
    m_vAllSensors.clear();
    m_vAllComponents.clear();
    m_vAllThresholds.clear();
    LogQuick(LOG_DEBUG, "CSMBiosSensorData Destroyed");
}

bool CSMBiosSensorData::Initialise(CRawSmbios& raw)
{
    if (m_bInit)
    {
        LogQuick(LOG_DEBUG, "CSMBiosSensorData::Initialise - Already initialised");
        return true;
    }
    // Borrowed for the walk; the join that follows works on the decoded copies alone.
    m_pRawBytes = raw.m_Bytes.get();
    m_Length = raw.m_Length;
    GetStructures();
    // Told apart from the failure below: here the table describes no sensor at all, there it has
    // sensors but none is linked to this device.
    if (m_vAllSensors.empty())
    {
        LogQuick(LOG_ERROR, "CSMBiosSensorData::Initialise - No sensors found for any chip device");
        return false;
    }
    // Must follow the complete walk, because a component may name a sensor or threshold that
    // stands later in the table.
    GetThisChipSensors();
    if (m_vChipSensors.empty())
    {
        LogQuick(LOG_ERROR, "CSMBiosSensorData::Initialise - No sensors found for this chip device");
        return false;
    }
    m_bInit = true;
    Log(LOG_DEBUG, "CSMBiosSensorData::Initialise - Initialised Ok - #sensor(s)=%d", static_cast<int>(m_vChipSensors.size()));
    return true;
}

// Searches the sensors of all devices, not just this chip's. An empty list is logged as an error,
// while an unknown handle gives null without a message. AttachComponent calls this only after
// Initialise has found the list non-empty.
CSMBios_Sensor* CSMBiosSensorData::GetSensorForHandle(uint16_t handle)
{
    if (m_vAllSensors.empty())
    {
        LogQuick(LOG_ERROR, "CSMBiosSensorData::GetSensorForHandle - m_vAllSensors is empty");
        return nullptr;
    }
    return FirstWithHandle(m_vAllSensors, handle);
}

// A table may have sensors but no type 36 structure; the result is then null, and AttachComponent
// leaves the sensor without limits from the table.
CSMBios_TYPE36* CSMBiosSensorData::GetThresholdForHandle(uint16_t handle)
{
    if (m_vAllThresholds.empty())
    {
        LogQuick(LOG_ERROR, "CSMBiosSensorData::GetThresholdForHandle - m_vAllThresholds is empty");
        return nullptr;
    }
    return FirstWithHandle(m_vAllThresholds, handle);
}

void CSMBiosSensorData::GetStructures()
{
    LogQuick(LOG_DEBUG, "CSMBiosSensorData::GetStructures - Parsing all Type 00, 26, 27, 28, 35, 36 structures");
    // The callback only decodes and files the records. Nothing is filtered by chip here, since a
    // sensor structure does not name its device; only a component does.
    WalkStructures("CSMBiosSensorData", [this](unsigned char* structure, uint8_t type) {
        switch (type)
        {
        case VOLTAGE_PROBE: {
            auto probe = std::make_unique<CSMBios_TYPE26>();
            StoreType26(*probe, structure);
            // Set here because StoreProbe serves types 26 and 28 alike and does not know the kind.
            probe->SensorKind = VOLTAGE_KIND;
            m_vAllSensors.push_back(std::move(probe));
            break;
        }
        case COOLING_DEVICE: {
            auto device = std::make_unique<CSMBios_TYPE27>();
            StoreType27(*device, structure);
            device->SensorKind = COOLING_KIND;
            m_vAllSensors.push_back(std::move(device));
            break;
        }
        case TEMPERATURE_PROBE: {
            auto probe = std::make_unique<CSMBios_TYPE28>();
            StoreType28(*probe, structure);
            probe->SensorKind = TEMPERATURE_KIND;
            m_vAllSensors.push_back(std::move(probe));
            break;
        }
        case COMPONENT: {
            auto component = std::make_unique<CSMBios_TYPE35>();
            StoreType35(*component, structure);
            m_vAllComponents.push_back(std::move(component));
            break;
        }
        case THRESHOLDS: {
            auto thresholds = std::make_unique<CSMBios_TYPE36>();
            StoreType36(*thresholds, structure);
            m_vAllThresholds.push_back(std::move(thresholds));
            break;
        }
        // Covers type 34, the end marker and whatever else the table holds.
        default:
            break;
        }
    });
}

void CSMBiosSensorData::StoreType26(CSMBios_TYPE26& probe, unsigned char* structure)
{
    StoreProbe(probe, structure, "CSMBiosSensorData::StoreType26");
}

// Temperature probes have the same field layout as voltage probes, so only the name in the log
// differs.
void CSMBiosSensorData::StoreType28(CSMBios_TYPE28& probe, unsigned char* structure)
{
    StoreProbe(probe, structure, "CSMBiosSensorData::StoreType28");
}

// Decodes the layout shared by types 26 and 28; operation serves only as the heading of the log
// output.
void CSMBiosSensorData::StoreProbe(CSMBios_Probe& probe, unsigned char* structure, const char* operation)
{
    const CSmbiosReader reader = Reader();
    const unsigned long at = OffsetOf(structure);
    probe.Type = reader.Byte(at);
    probe.Length = reader.Byte(at + 1);
    probe.Handle = reader.Word(at + 2);
    probe.DescriptionStringNumber = reader.Byte(at + 4);
    probe.LocationAndStatus = reader.Byte(at + 5);
    // The words from here to the accuracy are copied as they stand, without scaling to a unit.
    // 0x8000, the SMBIOS mark for an unknown value, is stored like any other.
    probe.MaximumValue = reader.Word(at + 6);
    probe.MinimumValue = reader.Word(at + 8);
    probe.Resolution = reader.Word(at + 10);
    probe.Tolerance = reader.Word(at + 12);
    probe.Accuracy = reader.Word(at + 14);
    probe.OemDefined = reader.Dword(at + 16);
    // A structure of length 20 ends before the nominal value, and reading on would take the first
    // bytes of its strings; NominalValue then keeps its initial value. A length of 22 includes the
    // word at offsets 20 and 21.
    if (probe.Length > PROBE_NOMINAL_OFFSET)
        probe.NominalValue = reader.Word(at + PROBE_NOMINAL_OFFSET);
    // Provisional for a sensor of this chip: AttachComponent replaces it with the component's
    // description.
    GetString(probe.Description, StringSetOf(structure), probe.DescriptionStringNumber);

    LogQuick(LOG_DEBUG, operation);
    Log(LOG_DEBUG, "  Description:        %s", probe.Description.c_str());
    Log(LOG_DEBUG, "  Location & Status:  0x%02x", probe.LocationAndStatus);
    Log(LOG_DEBUG, "  Maximium Value:     0x%04x", probe.MaximumValue);
    Log(LOG_DEBUG, "  Minimium Value:     0x%04x", probe.MinimumValue);
    Log(LOG_DEBUG, "  Resolution:         0x%04x", probe.Resolution);
    Log(LOG_DEBUG, "  Tolerance:          0x%04x", probe.Tolerance);
    Log(LOG_DEBUG, "  Accuracy:           0x%04x", probe.Accuracy);
    Log(LOG_DEBUG, "  OEM DWord:          0x%08x", probe.OemDefined);
    Log(LOG_DEBUG, "  Nominal Value:      0x%04x", probe.NominalValue);
}

// Reads no string, unlike the probe decoder, so Description keeps its initial content until
// AttachComponent copies one from a component.
void CSMBiosSensorData::StoreType27(CSMBios_TYPE27& device, unsigned char* structure)
{
    const CSmbiosReader reader = Reader();
    const unsigned long at = OffsetOf(structure);
    device.Type = reader.Byte(at);
    device.Length = reader.Byte(at + 1);
    device.Handle = reader.Word(at + 2);
    device.TemperatureProbeHandle = reader.Word(at + 4);
    device.DeviceTypeAndStatus = reader.Byte(at + 6);
    device.CoolingUnitGroup = reader.Byte(at + 7);
    device.OemDefined = reader.Dword(at + 8);
    // Same rule as for the probes: without the field, NominalSpeed keeps its initial value.
    if (device.Length > COOLING_NOMINAL_OFFSET)
        device.NominalSpeed = reader.Word(at + COOLING_NOMINAL_OFFSET);

    LogQuick(LOG_DEBUG, "CSMBiosSensorData::StoreType27");
    Log(LOG_DEBUG, "  Description:                %s", device.Description.c_str());
    Log(LOG_DEBUG, "  Temperature Probe Handle:   0x%04x", device.TemperatureProbeHandle);
    Log(LOG_DEBUG, "  Device Type & Status:       0x%02x", device.DeviceTypeAndStatus);
    Log(LOG_DEBUG, "  Cooling Unit Grooup:        0x%02x", device.CoolingUnitGroup);
    Log(LOG_DEBUG, "  OEM DWord:                  0x%08x", device.OemDefined);
    Log(LOG_DEBUG, "  Nominal Value:              0x%04x", device.NominalSpeed);
}

void CSMBiosSensorData::StoreType35(CSMBios_TYPE35& component, unsigned char* structure)
{
    const CSmbiosReader reader = Reader();
    const unsigned long at = OffsetOf(structure);
    component.Type = reader.Byte(at);
    component.Length = reader.Byte(at + 1);
    component.Handle = reader.Word(at + 2);
    component.DescriptionStringNumber = reader.Byte(at + 4);
    // The string number is a single byte at 4, so the three handles sit at the odd offsets 5, 7
    // and 9. They are stored as read; whether they lead anywhere is settled in AttachComponent.
    component.ManagementDeviceHandle = reader.Word(at + 5);
    component.ComponentHandle = reader.Word(at + 7);
    component.ThresholdHandle = reader.Word(at + 9);
    GetString(component.Description, StringSetOf(structure), component.DescriptionStringNumber);

    LogQuick(LOG_DEBUG, "CSMBiosSensorData::StoreType35");
    Log(LOG_DEBUG, "  Description:                %s", component.Description.c_str());
    Log(LOG_DEBUG, "  Management Device Handle:   0x%04x", component.ManagementDeviceHandle);
    Log(LOG_DEBUG, "  Component Handle:           0x%04x", component.ComponentHandle);
    Log(LOG_DEBUG, "  Threshold Handle:           0x%04x", component.ThresholdHandle);
}

// Six words in lower/upper pairs fill offsets 4 to 15. The structure has no string number, so no
// string is read.
void CSMBiosSensorData::StoreType36(CSMBios_TYPE36& thresholds, unsigned char* structure)
{
    const CSmbiosReader reader = Reader();
    const unsigned long at = OffsetOf(structure);
    thresholds.Type = reader.Byte(at);
    thresholds.Length = reader.Byte(at + 1);
    thresholds.Handle = reader.Word(at + 2);
    thresholds.LowerNonCritical = reader.Word(at + 4);
    thresholds.UpperNonCritical = reader.Word(at + 6);
    thresholds.LowerCritical = reader.Word(at + 8);
    thresholds.UpperCritical = reader.Word(at + 10);
    thresholds.LowerNonRecoverable = reader.Word(at + 12);
    thresholds.UpperNonRecoverable = reader.Word(at + 14);

    LogQuick(LOG_DEBUG, "CSMBiosSensorData::StoreType36");
    Log(LOG_DEBUG, "  Lower Threshold Non Critical:       0x%04x", thresholds.LowerNonCritical);
    Log(LOG_DEBUG, "  Upper Threshold Non Critical:       0x%04x", thresholds.UpperNonCritical);
    Log(LOG_DEBUG, "  Lower Threshold Critical:           0x%04x", thresholds.LowerCritical);
    Log(LOG_DEBUG, "  Upper Threshold Critical:           0x%04x", thresholds.UpperCritical);
    Log(LOG_DEBUG, "  Lower Threshold Non Recoverable:    0x%04x", thresholds.LowerNonRecoverable);
    Log(LOG_DEBUG, "  Upper Threshold Non Recoverable:    0x%04x", thresholds.UpperNonRecoverable);
}

// Components are handled in table order, which becomes the order of m_vChipSensors. If two
// components name the same sensor, it is listed twice and the later description stands.
void CSMBiosSensorData::GetThisChipSensors()
{
    LogQuick(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Parsing all Type 35 components");
    for (const auto& component : m_vAllComponents)
        AttachComponent(*component);
}

// Joins one component to its sensor and thresholds. With chip handle 0x0022, a component naming
// device 0x0022, sensor 0x0028 and threshold 0x0030 puts sensor 0x0028 on the list, gives it the
// component's description and copies the six limits of 0x0030. A component naming device 0x0023
// changes nothing.
void CSMBiosSensorData::AttachComponent(const CSMBios_TYPE35& component)
{
    // Widened to unsigned int, the type that %x expects; the tests below use the 16-bit fields
    // themselves.
    const unsigned int handle = component.Handle;
    const unsigned int sensorHandle = component.ComponentHandle;
    const unsigned int thresholdHandle = component.ThresholdHandle;
    const unsigned int chipHandle = m_ChipHandle;

    Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors --- Type 35: Handle 0x%04x", handle);
    // Tested before the comparison with the chip, so a component without a device cannot match
    // even if m_ChipHandle holds the same no-handle value.
    if (component.ManagementDeviceHandle == SMBIOS_NO_HANDLE)
    {
        Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Type 35: 0x%04x - No Type 34", handle);
        return;
    }
    // Belongs to another device, which is normal in a table with several, so nothing is logged.
    if (component.ManagementDeviceHandle != m_ChipHandle)
        return;
    Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Found sensor handle: 0x%04x associated with chip handle 0x%04x",
        sensorHandle, chipHandle);
    Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Found threshold handle: 0x%04x associated with chip handle 0x%04x",
        thresholdHandle, chipHandle);
    if (component.ComponentHandle == SMBIOS_NO_HANDLE)
    {
        Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Type 35(0x%04x) - Sensor handle=0xffff", handle);
        return;
    }
    CSMBios_Sensor* sensor = GetSensorForHandle(component.ComponentHandle);
    // The component names a sensor the walk did not store, for example a structure of another
    // type; it is skipped and the remaining components are still handled.
    if (sensor == nullptr)
    {
        Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Type 35(0x%04x) - No Sensor found for Sensor handle 0x%04x",
            handle, sensorHandle);
        return;
    }
    Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Found sensor of type %d for handle 0x%04x",
        static_cast<int>(sensor->SensorKind), sensorHandle);
    Log(LOG_TRACE, "CSMBiosSensorData::GetThisChipSensors - Type %d is %s", static_cast<int>(sensor->SensorKind),
        KindName(sensor->SensorKind));
    Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Adding sensor handle 0x%04x to list", sensorHandle);
    // Added before the thresholds are looked up, so a sensor without limits still counts as one of
    // the chip's and lets Initialise succeed.
    m_vChipSensors.push_back(sensor);

    Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Attaching component description %s to sensor 0x%04x",
        component.Description.c_str(), sensorHandle);
    Log(LOG_TRACE, "CSMBiosSensorData::GetThisChipSensors - Type 35(0x%04x) description: %s overwrites Sensor description %s",
        handle, component.Description.c_str(), sensor->Description.c_str());
    // The component's text wins even if it is empty. The trace line above must come first, as it
    // shows the text about to be lost.
    sensor->Description = component.Description;
    Log(LOG_TRACE, "CSMBiosSensorData::GetThisChipSensors - Type 35(0x%04x) New sensor description is [%s]", handle,
        sensor->Description.c_str());

    // From here on a missing link costs only the limits: the sensor stays on the list with its new
    // description, and its limits keep the values they had.
    if (component.ThresholdHandle == SMBIOS_NO_HANDLE)
    {
        Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Type 35(0x%04x) - Threshold handle=0xffff", handle);
        return;
    }
    const CSMBios_TYPE36* thresholds = GetThresholdForHandle(component.ThresholdHandle);
    if (thresholds == nullptr)
    {
        Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Type 35(0x%04x) - No Threshold found for Threshold handle 0x%04x",
            handle, thresholdHandle);
        return;
    }
    Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Attaching Threshold 0x%04x information to sensor 0x%04x",
        thresholdHandle, sensorHandle);
    // Copied into the sensor, so readers of its limits need neither the component nor the type 36
    // record.
    sensor->LowerNonCritical = thresholds->LowerNonCritical;
    sensor->UpperNonCritical = thresholds->UpperNonCritical;
    sensor->LowerCritical = thresholds->LowerCritical;
    sensor->UpperCritical = thresholds->UpperCritical;
    sensor->LowerNonRecoverable = thresholds->LowerNonRecoverable;
    sensor->UpperNonRecoverable = thresholds->UpperNonRecoverable;
    Log(LOG_DEBUG, "CSMBiosSensorData::GetThisChipSensors - Sensor(0x%04x) <--- Type 35(0x%04x) ---> Type 36(0x%04x)",
        sensorHandle, handle, thresholdHandle);
}
