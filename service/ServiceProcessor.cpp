/*
 * Builds the sensor and LED descriptions from the SMBIOS tables at start-up, then answers the
 * service's calls. RunStartUp finds the management device by its description, converts the records
 * tied to it, adds the LED records, and stores them all in m_DataCache before polling begins.
 * Afterwards enumeration and descriptions come from the cache, while readings and state listeners
 * go to m_IOUnit, which holds a pointer to the same cache. Start-up is attempted once; its failure
 * code is kept and returned to later attempts.
 */
#include "ServiceProcessor.h"

#include "CacheUtils.h"
#include "LogFormat.h"
#include "POSSystem.h"
#include "RawSmbios.h"
#include "SMBiosChipData.h"
#include "SMBiosLedData.h"
#include "SMBiosSensorData.h"

#include <qelservice/Log.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace
{
// Compared as a whole string with each management device's description, so a difference in case or
// spacing means no match and start-up ends with SC_NO_SERVICE_PROCESSOR.
const char ServiceProcessorDescription[] = "Orvex ZEB Service Processor";

// What a description holds where the firmware gives no value (SMBIOS_NO_VALUE).
constexpr std::int32_t NoValue = std::numeric_limits<std::int32_t>::min();
// The same bit pattern as NoValue, kept as an unsigned constant because resolutions are handled as
// unsigned numbers.
constexpr std::uint32_t NoResolution = 0x80000000u;

// Firmware numbers are unsigned; only 0x8000 is special.
std::int32_t FromFirmware(std::uint16_t value)
{
    // For example 12000 stays 12000 and 0x8001 becomes 32769, not a negative number, while 0x8000
    // becomes -2147483648.
    return value == SMBIOS_NO_VALUE ? NoValue : static_cast<std::int32_t>(value);
}

// The firmware states resolution in a tenth (voltage) or a hundredth (temperature) of the unit
// of the readings; a non-zero resolution finer than one unit is published as 1.
std::uint32_t ResolutionFromFirmware(std::uint16_t value, std::uint16_t divisor)
{
    // Tested before dividing: 0x8000 / 10 would otherwise come out as 3276 and look like a real
    // resolution.
    if (value == SMBIOS_NO_VALUE)
        return NoResolution;
    // Zero has to leave here, because the minimum of 1 below would turn it into a resolution the
    // firmware did not state.
    if (value == 0)
        return 0;
    // Integer division drops the remainder: 25 with divisor 10 gives 2, and 5 with divisor 100
    // gives 0, which is raised to 1.
    return std::max<std::uint32_t>(value / divisor, 1);
}

// Fills what probes and cooling devices share. The two states are appended, not assigned, so the
// caller must pass a fresh object; a reused one would list them twice. A threshold the firmware
// leaves out becomes NoValue, and the non-recoverable limits are published as the fatal ones.
void FillCommonFields(CSensorInformation& information, const CSMBios_Sensor& record)
{
    information.Description = record.Description;
    information.Hysteresis = 10;
    information.IsLinear = true;
    information.LowerThresholdCritical = FromFirmware(record.LowerCritical);
    information.LowerThresholdFatal = FromFirmware(record.LowerNonRecoverable);
    information.LowerThresholdNonCritical = FromFirmware(record.LowerNonCritical);
    information.OtherSensorTypeDescription.clear();
    information.PossibleStates.push_back("Ok");
    information.PossibleStates.push_back("Critical");
    information.RateUnits = 0;
    information.UpperThresholdCritical = FromFirmware(record.UpperCritical);
    information.UpperThresholdFatal = FromFirmware(record.UpperNonRecoverable);
    information.UpperThresholdNonCritical = FromFirmware(record.UpperNonCritical);
}

// Only the resolution is rescaled; the other values keep the unit of the record. The divisor is 10
// for voltage and 100 for temperature.
void FillProbeFields(CSensorInformation& information, const CSMBios_Probe& probe, std::uint16_t resolutionDivisor)
{
    information.Accuracy = FromFirmware(probe.Accuracy);
    information.MaxReadable = FromFirmware(probe.MaximumValue);
    information.MinReadable = FromFirmware(probe.MinimumValue);
    information.NominalReading = FromFirmware(probe.NominalValue);
    information.Resolution = ResolutionFromFirmware(probe.Resolution, resolutionDivisor);
}

// Called for each device examined, before its description is compared, so the log also shows the
// devices that did not match.
void LogManagementDevice(int number, const CSMBios_TYPE34& device)
{
    Log(LOG_DEBUG, "Management Device # %i", number);
    Log(LOG_DEBUG, "  Description:   %s", device.Description.c_str());
    Log(LOG_DEBUG, "  Address:       0x%08x", static_cast<unsigned>(device.Address));
    Log(LOG_DEBUG, "  Addr Type:     %d", static_cast<int>(device.AddressType));
    Log(LOG_DEBUG, "  SMBIOS Handle: 0x%04x", static_cast<unsigned>(device.Handle));
}

unsigned AsFlag(bool value)
{
    return value ? 1u : 0u;
}

// Logs the result after the wrapped call has returned and passes the code through unchanged.
SERVICE_CODE LogExit(const char* operation, SERVICE_CODE code)
{
    Log(LOG_TRACE, "CServiceProcessor::%s exit, sscode=0x%x", operation, static_cast<unsigned>(code));
    return code;
}
}

// The I/O unit gets the address of this object's own cache, so it works with the same entries that
// start-up stores.
CServiceProcessor::CServiceProcessor() : m_IOUnit(&m_DataCache)
{
    Log(LOG_DEBUG, "CServiceProcessor Constructed");
}

CServiceProcessor::~CServiceProcessor()
{
    Log(LOG_DEBUG, "CServiceProcessor Destroyed");
}

// Runs start-up at most once. RunStartUp can fail after the I/O unit has been opened and the cache
// filled, and nothing here undoes those steps, so a second run would repeat them on top of that
// state. The first failure code is kept and returned instead. It must not be called again after
// success; CService::Initialise ensures that with its own flag.
SERVICE_CODE CServiceProcessor::Initialise()
{
    assert(m_bInit==false);
    if (m_StartUpFailure != SC_OK)
    {
        Log(LOG_ERROR, "CServiceProcessor::Initialise - earlier start-up failed, sscode=0x%x",
            static_cast<unsigned>(m_StartUpFailure));
        return m_StartUpFailure;
    }
    const SERVICE_CODE code = RunStartUp();
    if (code == SC_OK)
        m_bInit = true;
    else
        m_StartUpFailure = code;
    return code;
}

// Performs the start-up steps in order and returns at the first failure. SC_DISCOVERY_FAILED
// covers several of them: the chip, sensor and LED walks and the missing port base.
SERVICE_CODE CServiceProcessor::RunStartUp()
{
    const SERVICE_CODE opened = m_IOUnit.Initialise();
    if (opened != SC_OK)
        return opened;

    // The table is fetched once, and the chip, sensor and LED walkers below all work from this
    // copy.
    CRawSmbios raw;
    if (!m_IOUnit.GetRawSmbios(raw))
        return SC_NO_SMBIOS;

    CSMBiosChipData chips;
    if (!chips.Initialise(raw))
        return SC_DISCOVERY_FAILED;

    // The version is set on the shared system object before that object is asked whether the
    // machine is supported. An unsupported machine is turned away before any sensor is stored or
    // the port base is used.
    CPOSSystem* system = CPOSSystem::GetInstance();
    const std::string biosVersion = chips.m_Type00.BiosVersion;
    system->SetBiosVersion(biosVersion);
    Log(LOG_DEBUG, "Type 00 Bios Version is %s", biosVersion.c_str());
    if (!system->IsSupportedOrvexSystem())
    {
        Log(LOG_ERROR, "Unsupported System - Bios Version is %s", biosVersion.c_str());
        return SC_UNSUPPORTED_SYSTEM;
    }

    const int deviceCount = static_cast<int>(chips.m_vDevices.size());
    Log(LOG_DEBUG, "Found %i Type 34 Management Device(s)", deviceCount);
    // Points into chips, which owns the record, so it is valid only while chips is in scope. The
    // loop ends at the first match; later devices are neither compared nor logged.
    const CSMBios_TYPE34* serviceProcessor = nullptr;
    for (int i = 0; i < deviceCount && serviceProcessor == nullptr; ++i)
    {
        const CSMBios_TYPE34* device = chips.m_vDevices[i].get();
        if (device == nullptr)
            continue;
        LogManagementDevice(i, *device);
        if (device->Description == ServiceProcessorDescription)
            serviceProcessor = device;
    }
    if (serviceProcessor == nullptr)
        return SC_NO_SERVICE_PROCESSOR;

    // The handle selects the sensors attached to this management device. m_vChipSensors holds
    // plain pointers to records owned by this object, so it has to outlive the loop below.
    CSMBiosSensorData sensors(serviceProcessor->Handle);
    if (!sensors.Initialise(raw))
        return SC_DISCOVERY_FAILED;
    for (CSMBios_Sensor* record : sensors.m_vChipSensors)
    {
        if (record == nullptr)
            continue;
        // A new object for each record, because filling it appends to its list of possible states.
        CSensorInformation information;
        StoreSensorInformation(information, record);
    }

    // Unlike the sensors, the LEDs are not selected by management device: each non-null record is
    // stored.
    CSMBiosLedData leds;
    if (!leds.Initialise(raw))
        return SC_DISCOVERY_FAILED;
    for (const std::unique_ptr<CSMBios_TYPE128>& record : leds.m_vLeds)
    {
        if (!record)
            continue;
        CLedInformation information;
        StoreLedInformation(information, record.get());
    }

    // Set after the last description has been added and before polling starts; the Add calls all
    // belong above this line.
    m_DataCache.m_bLocked = true;

    unsigned long portBase = 0;
    if (!system->GetPortBase(&portBase))
    {
        Log(LOG_ERROR, "CServiceProcessor::Initialise - Cannot determine Port Base Address");
        return SC_DISCOVERY_FAILED;
    }
    Log(LOG_DEBUG, "CServiceProcessor::Initialise - Port Base: 0x%08lx", portBase);
    // Polling starts only once the service processor has been initialised at the port base, so a
    // start-up that fails at any step leaves no polling begun here.
    if (!m_IOUnit.InitServiceProcessor(portBase))
        return SC_SVCPROC_INIT_FAILED;

    m_IOUnit.StartPolling();
    return SC_OK;
}

void CServiceProcessor::StoreSensorInformation(CSensorInformation& information, CSMBios_Sensor* record)
{
    // The kind says which record this is; a record whose class does not fit its kind is treated
    // like an unknown kind rather than read as something it is not.
    const CSMBios_Probe* probe = dynamic_cast<const CSMBios_Probe*>(record);
    // Both casts give null on a mismatch. Voltage and temperature records both pass the probe
    // cast, so the kind decides between those two.
    const CSMBios_TYPE27* coolingDevice = dynamic_cast<const CSMBios_TYPE27*>(record);
    // The low byte is the sensor's position in the replies, so an OemDefined of 0x1203 gives index
    // 3; the higher bytes are ignored.
    const unsigned short index = static_cast<unsigned short>(record->OemDefined & 0xFF);
    if (record->SensorKind == CCacheUtils::MapTypeVoltage && probe != nullptr)
    {
        FillCommonFields(information, *record);
        FillProbeFields(information, *probe, 10);
        information.BaseUnits = 5;
        information.SensorType = 3;
        // Voltage values are in millivolts, and the modifier is a power of ten: 12000 with -3
        // stands for 12 volts.
        information.UnitModifier = -3;
        m_DataCache.AddVoltage(information, index);
    }
    else if (record->SensorKind == CCacheUtils::MapTypeTemperature && probe != nullptr)
    {
        FillCommonFields(information, *record);
        FillProbeFields(information, *probe, 100);
        information.BaseUnits = 2;
        information.SensorType = 2;
        // Temperatures are in tenths of a degree, so 253 with -1 stands for 25.3 degrees.
        information.UnitModifier = -1;
        m_DataCache.AddTemperature(information, index);
    }
    else if (record->SensorKind == CCacheUtils::MapTypeFan && coolingDevice != nullptr)
    {
        FillCommonFields(information, *record);
        // A cooling device record has no accuracy, range or resolution fields, so these are marked
        // as not given. Its nominal speed can also be absent, and FromFirmware then yields the
        // same marker.
        information.Accuracy = NoValue;
        information.MaxReadable = NoValue;
        information.MinReadable = NoValue;
        information.NominalReading = FromFirmware(coolingDevice->NominalSpeed);
        information.Resolution = NoResolution;
        information.BaseUnits = 19;
        information.SensorType = 5;
        information.UnitModifier = 0;
        m_DataCache.AddFan(information, index);
    }
    else
    {
        // Nothing is stored for such a record and start-up goes on, so one odd record costs only
        // its own sensor.
        Log(LOG_ERROR, "CopySensorInformation - Unknown sensor type=0x%x", static_cast<unsigned>(record->SensorKind));
    }
}

// The bit map is both published in the description and passed to the cache beside it. The urgency
// is the same for each LED.
void CServiceProcessor::StoreLedInformation(CLedInformation& information, CSMBios_TYPE128* record)
{
    information.Urgency = 5;
    information.BitMap = record->BitMap;
    information.Description = record->Description;
    m_DataCache.AddLed(information, record->BitMap);
}

// Answered from the cache without involving the I/O unit. m_bInit is merely logged here; refusing
// calls before start-up is done by CService.
SERVICE_CODE CServiceProcessor::EnumerateSensorHandles(CSensorHandleList& handles)
{
    Log(LOG_TRACE, "CServiceProcessor::EnumerateSensorHandles(" QEL_PTRFMT "), m_bInit=%x", QEL_PTR(&handles),
        AsFlag(m_bInit));
    return LogExit("EnumerateSensorHandles", m_DataCache.EnumerateSensorHandles(handles));
}

SERVICE_CODE CServiceProcessor::EnumerateLedHandles(CLedHandleList& handles)
{
    Log(LOG_TRACE, "CServiceProcessor::EnumerateLedHandles(" QEL_PTRFMT "), m_bInit=%x", QEL_PTR(&handles),
        AsFlag(m_bInit));
    return LogExit("EnumerateLedHandles", m_DataCache.EnumerateLedHandles(handles));
}

SERVICE_CODE CServiceProcessor::GetSensorInformation(unsigned long handle, CSensorInformation& information)
{
    Log(LOG_TRACE, "CServiceProcessor::GetSensorInformation(0x%08lx," QEL_PTRFMT "), m_bInit=%x", handle,
        QEL_PTR(&information), AsFlag(m_bInit));
    return LogExit("GetSensorInformation", m_DataCache.GetSensorInformation(handle, information));
}

SERVICE_CODE CServiceProcessor::GetLedInformation(unsigned long handle, CLedInformation& information)
{
    Log(LOG_TRACE, "CServiceProcessor::GetLedInformation(0x%08lx," QEL_PTRFMT "), m_bInit=%x", handle,
        QEL_PTR(&information), AsFlag(m_bInit));
    return LogExit("GetLedInformation", m_DataCache.GetLedInformation(handle, information));
}

// Readings go through the I/O unit, not straight to the cache as the descriptions do.
SERVICE_CODE CServiceProcessor::ReadSensor(unsigned long handle, CSensorReading& reading)
{
    Log(LOG_TRACE, "CServiceProcessor::ReadSensor(0x%08lx," QEL_PTRFMT "), m_bInit=%x", handle, QEL_PTR(&reading),
        AsFlag(m_bInit));
    return LogExit("ReadSensor", m_IOUnit.ReadSensor(handle, reading));
}

SERVICE_CODE CServiceProcessor::ReadLed(unsigned long handle, CLedReading& reading)
{
    Log(LOG_TRACE, "CServiceProcessor::ReadLed(0x%08lx," QEL_PTRFMT "), m_bInit=%x", handle, QEL_PTR(&reading),
        AsFlag(m_bInit));
    return LogExit("ReadLed", m_IOUnit.ReadLed(handle, reading));
}

// Passed on without a null check, since CService has already dropped null listeners.
void CServiceProcessor::RegisterSensorStateListener(ISensorStateListener* listener)
{
    Log(LOG_TRACE, "CServiceProcessor::RegisterSensorStateListener(" QEL_PTRFMT "), m_bInit=%x", QEL_PTR(listener),
        AsFlag(m_bInit));
    m_IOUnit.RegisterSensorStateListener(listener);
    Log(LOG_TRACE, "CServiceProcessor::RegisterSensorStateListener exit");
}

void CServiceProcessor::UnregisterSensorStateListener(ISensorStateListener* listener)
{
    Log(LOG_TRACE, "CServiceProcessor::UnregisterSensorStateListener(" QEL_PTRFMT "), m_bInit=%x", QEL_PTR(listener),
        AsFlag(m_bInit));
    m_IOUnit.UnregisterSensorStateListener(listener);
    Log(LOG_TRACE, "CServiceProcessor::UnregisterSensorStateListener exit");
}
