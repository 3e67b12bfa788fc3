/*
 * Walks an SMBIOS table in the steps of the library's start-up and prints what each step finds.
 * Run calls the steps in order; each prints its section and hands problems to Fail, which keeps
 * the first one for the closing verdict. A failed step does not end the report, so later sections
 * still appear. The BIOS step must come before the model step, because it stores the version in
 * the CPOSSystem singleton that the model tests query.
 */
#include "TableReport.h"

#include "DataCache.h"
#include "POSSystem.h"
#include "SMBiosLedData.h"
#include "SMBiosSensorData.h"
#include "SensorFormat.h"
#include "ServiceCodes.h"
#include "TextOutput.h"
#include "UnitFormat.h"

#include <cstdio>
#include <set>
#include <utility>

namespace qelsp
{
namespace
{
const char* const ServiceProcessorDescription = "Orvex ZEB Service Processor";
const unsigned long LargestDriverTable = 8096;

// Pairs a printed name with the CPOSSystem test that recognises the model.
struct Model
{
    const char* name;
    bool (CPOSSystem::*test)() const;
};

const Model Models[] = {
    {"Tessaly Entry", &CPOSSystem::IsTessalyEntry},
    {"Tessaly Value/Performance", &CPOSSystem::IsTessalyValuePerformance},
    {"Tessaly Q7", &CPOSSystem::IsTessalyQ7},
    {"Brodin", &CPOSSystem::IsBrodin},
    {"Morvath Premium", &CPOSSystem::IsMorvathPremium},
};

// How the library publishes each kind of SMBIOS sensor: the firmware's numbers in millivolts,
// revolutions per minute and tenths of a degree.
struct KindUnits
{
    int32_t kind;
    const char* name;
    uint16_t sensorType;
    uint16_t baseUnits;
    int32_t unitModifier;
};

// The modifier is the power of ten applied to the firmware's integer: 1210 with -3 is 1.210 V, 455
// with -1 is 45.5 degrees, and a fan's 2400 stays 2400 rpm.
const KindUnits Kinds[] = {
    {1, "voltage", 3, 5, -3},
    {2, "fan", 5, 19, 0},
    {3, "temperature", 2, 2, -1},
};

// Returns nullptr for a kind outside the table; ReportSensors then leaves the sensor out of its
// list and its count.
const KindUnits* KindOf(const CSMBios_Sensor& sensor)
{
    for (const KindUnits& kind : Kinds)
        if (kind.kind == sensor.SensorKind)
            return &kind;
    return nullptr;
}

// Turns the firmware's marker for an absent value into the one HasValue understands. Other values
// widen without a sign, so 40000 stays 40000 instead of turning negative.
int32_t FirmwareValue(uint16_t value)
{
    return value == SMBIOS_NO_VALUE ? NoValue : static_cast<int32_t>(value);
}

std::string Hex(unsigned value, int digits)
{
    // digits is a minimum, not a limit: 0x2e with 4 digits gives 0x002e, while a larger value
    // prints in full.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

std::string Quoted(const std::string& text)
{
    return "\"" + TerminalSafe(text) + "\"";
}

// The sensor as the library would describe it, thresholds and limits with their unit.
CSensorInformation Describe(const CSMBios_Sensor& sensor, const KindUnits& kind)
{
    CSensorInformation information;
    information.SensorType = kind.sensorType;
    information.BaseUnits = kind.baseUnits;
    information.UnitModifier = kind.unitModifier;
    information.Description = sensor.Description;
    information.LowerThresholdNonCritical = FirmwareValue(sensor.LowerNonCritical);
    information.UpperThresholdNonCritical = FirmwareValue(sensor.UpperNonCritical);
    information.LowerThresholdCritical = FirmwareValue(sensor.LowerCritical);
    information.UpperThresholdCritical = FirmwareValue(sensor.UpperCritical);
    information.LowerThresholdFatal = FirmwareValue(sensor.LowerNonRecoverable);
    information.UpperThresholdFatal = FirmwareValue(sensor.UpperNonRecoverable);
    // Set first because the casts below fill only what the structure's type carries: a probe gives
    // all three limits, a fan the nominal speed alone, and whatever is left must read as absent.
    information.MinReadable = information.MaxReadable = information.NominalReading = NoValue;
    if (const auto* probe = dynamic_cast<const CSMBios_Probe*>(&sensor))
    {
        information.MinReadable = FirmwareValue(probe->MinimumValue);
        information.MaxReadable = FirmwareValue(probe->MaximumValue);
        information.NominalReading = FirmwareValue(probe->NominalValue);
    }
    if (const auto* fan = dynamic_cast<const CSMBios_TYPE27*>(&sensor))
        information.NominalReading = FirmwareValue(fan->NominalSpeed);
    return information;
}

// Joins the limits that are present: with a minimum of 1100 mV, no maximum and a nominal 1210 mV
// the text is "min 1.100 V, nominal 1.210 V".
std::string LimitsText(const CSensorInformation& information)
{
    const std::pair<const char*, int32_t> limits[] = {
        {"min", information.MinReadable},
        {"max", information.MaxReadable},
        {"nominal", information.NominalReading},
    };
    std::string text;
    for (const auto& limit : limits)
        if (HasValue(limit.second))
            text += std::string(text.empty() ? "" : ", ") + limit.first + " " + QuantityText(information, limit.second);
    return text.empty() ? "no limits" : text;
}

bool HiddenOnThisModel(const CSensorInformation& information)
{
    CInternalSensor fan;
    fan.m_Info = information;
    // The type test comes first, so the library's check is asked about fans only.
    return information.SensorType == 5 && CDataCache::HideTessalyEntryChassisFan(fan);
}
}

TableReport::TableReport(CRawSmbios& raw, std::ostream& out) : m_Raw(raw), m_Out(out)
{
}

SERVICE_CODE TableReport::Run()
{
    ReportSize();
    CSMBiosChipData chips;
    if (!chips.Initialise(m_Raw))
        Fail(SC_DISCOVERY_FAILED, "the table holds no management device (type 34)");
    ReportBios(chips);
    ReportModel();
    // Without a service processor there is no handle to match components against, so the sensor
    // section is skipped; the LEDs do not depend on it.
    const CSMBios_TYPE34* device = ReportDevices(chips);
    if (device != nullptr)
        ReportSensors(*device);
    ReportLeds();
    ReportVerdict();
    return m_Code;
}

void TableReport::ReportSize()
{
    m_Out << "SMBIOS table: " << m_Raw.m_Length << " bytes";
    if (m_Raw.m_Length > LargestDriverTable)
        m_Out << " (more than the " << LargestDriverTable << " the driver can deliver)";
    m_Out << "\n";
}

void TableReport::ReportBios(const CSMBiosChipData& chips)
{
    const CSMBios_TYPE00& bios = chips.m_Type00;
    m_Out << "\nBIOS information (the first structure):\n";
    if (bios.Type != 0)
        m_Out << "  note: the first structure is of type " << static_cast<unsigned>(bios.Type)
              << "; the library reads it as the BIOS information all the same\n";
    m_Out << "  Vendor:       " << Quoted(bios.Vendor) << "\n"
          << "  Version:      " << Quoted(bios.BiosVersion) << "\n"
          << "  Release date: " << Quoted(bios.BiosReleaseDate) << "\n";
    // Must run before ReportModel, whose tests work on the version stored here.
    CPOSSystem::GetInstance()->SetBiosVersion(bios.BiosVersion);
}

void TableReport::ReportModel()
{
    const CPOSSystem& system = *CPOSSystem::GetInstance();
    unsigned long portBase = 0;
    for (const Model& model : Models)
        if ((system.*model.test)() && system.GetPortBase(&portBase))
        {
            m_Out << "  Model:        " << model.name << ", service processor at port " << Hex(portBase, 3) << "\n";
            return;
        }
    m_Out << "  Model:        none supported (the version must begin with 84, 85, 86, 8D or X9)\n";
    Fail(SC_UNSUPPORTED_SYSTEM, "the BIOS version names no supported model");
}

const CSMBios_TYPE34* TableReport::ReportDevices(const CSMBiosChipData& chips)
{
    m_Out << "\nManagement devices (type 34): " << chips.m_vDevices.size() << "\n";
    const CSMBios_TYPE34* chosen = nullptr;
    for (const auto& device : chips.m_vDevices)
    {
        // The first device with the exact description wins; a later one with the same text is
        // listed without the mark.
        const bool isServiceProcessor = chosen == nullptr && device->Description == ServiceProcessorDescription;
        if (isServiceProcessor)
            chosen = device.get();
        m_Out << "  handle " << Hex(device->Handle, 4) << "  " << Quoted(device->Description) << "  type "
              << Hex(device->DeviceType, 2) << ", address " << Hex(device->Address, 8) << ", address type "
              << Hex(device->AddressType, 2) << (isServiceProcessor ? "  <- the service processor" : "") << "\n";
    }
    // An empty list is left out here because Run has its own reason for a table without management
    // devices.
    if (chosen == nullptr && !chips.m_vDevices.empty())
        Fail(SC_NO_SERVICE_PROCESSOR, std::string("no management device is described exactly as \"") +
                                          ServiceProcessorDescription + "\" (letter case and blanks count)");
    return chosen;
}

void TableReport::ReportSensors(const CSMBios_TYPE34& device)
{
    CSMBiosSensorData sensors(device.Handle);
    const bool found = sensors.Initialise(m_Raw);
    m_Out << "\nSensors of the service processor (type 35 components of handle " << Hex(device.Handle, 4)
          << "): " << sensors.m_vChipSensors.size() << "\n";
    // The two reasons separate a table with no sensors at all from one whose sensors are not tied
    // to this device.
    if (!found)
        Fail(SC_DISCOVERY_FAILED, sensors.m_vAllSensors.empty()
                                      ? "the table holds no voltage, fan or temperature sensor (types 26, 27, 28)"
                                      : "no component (type 35) ties a sensor to the service processor");

    std::set<std::pair<int32_t, unsigned>> taken;  // kind and index
    std::set<const CSMBios_Sensor*> attached;
    for (const CSMBios_Sensor* sensor : sensors.m_vChipSensors)
    {
        attached.insert(sensor);
        const KindUnits* kind = KindOf(*sensor);
        if (kind == nullptr)
            continue;
        // Only the low byte is the index: an OemDefined of 0x0103 gives 3.
        const unsigned index = sensor->OemDefined & 0xFF;
        const CSensorInformation information = Describe(*sensor, *kind);
        // Indexes are unique within a kind, so voltage 3 and fan 3 can stand side by side, while a
        // second fan 3 is a duplicate. A hidden fan takes its index too, so a later fan with that
        // index still counts as a duplicate.
        const bool duplicate = !taken.insert({kind->kind, index}).second;
        const bool hidden = HiddenOnThisModel(information);
        if (!duplicate && !hidden)
            ++m_Sensors;

        m_Out << "  " << PadRight(kind->name, 11) << " index " << PadRight(std::to_string(index), 3) << " handle "
              << Hex(sensor->Handle, 4) << "  " << Quoted(sensor->Description) << "\n"
              << "      " << LimitsText(information) << "; thresholds: "
              << (ThresholdsText(information).empty() ? "none" : ThresholdsText(information)) << "\n";
        if (duplicate)
            m_Out << "      note: an earlier " << kind->name << " sensor has index " << index
                  << "; the library keeps that one only\n";
        if (hidden)
            m_Out << "      note: the library does not list this fan on this model\n";
    }
    // attached is a set, so a sensor that several components refer to is subtracted once. It also
    // holds sensors of unknown kind, which belong to the device although they are not listed.
    const size_t unattached = sensors.m_vAllSensors.size() - attached.size();
    if (unattached > 0)
        m_Out << "  (" << unattached << " more sensor structure(s) in the table belong to no component of this device)\n";
}

void TableReport::ReportLeds()
{
    CSMBiosLedData leds;
    if (!leds.Initialise(m_Raw))
        Fail(SC_DISCOVERY_FAILED, "the table holds no LED record (type 128)");
    m_Out << "\nLEDs (type 128): " << leds.m_vLeds.size() << "\n";
    // An LED is identified by its bit map alone; repeats are printed with a note but not counted
    // in the verdict.
    std::set<uint16_t> taken;
    for (const auto& led : leds.m_vLeds)
    {
        const bool duplicate = !taken.insert(led->BitMap).second;
        if (!duplicate)
            ++m_Leds;
        m_Out << "  bit map " << Hex(led->BitMap, 4) << "  handle " << Hex(led->Handle, 4) << "  "
              << Quoted(led->Description) << "\n";
        if (duplicate)
            m_Out << "      note: an earlier LED has this bit map; the library keeps that one only\n";
    }
}

void TableReport::ReportVerdict()
{
    m_Out << "\n";
    if (m_Code == SC_OK)
        m_Out << "Start-up would succeed with " << m_Sensors << " sensor(s) and " << m_Leds << " LED(s).\n";
    else
        m_Out << "Start-up would fail with " << ServiceCodeName(m_Code) << " (" << m_Code << "): " << m_Reason
              << ".\n";
}

void TableReport::Fail(SERVICE_CODE code, const std::string& reason)
{
    // The first failure stays. If the table has no management device and the model is also
    // unsupported, the verdict names the missing device, since Run checks that first.
    if (m_Code != SC_OK)
        return;
    m_Code = code;
    m_Reason = reason;
}
}
