/*
 * Checks how the sensor walker joins three kinds of structure into the sensor list of one chip. A
 * component names a device, a sensor and a threshold structure by handle; if the device is the
 * wanted chip, the sensor takes the component's description and the thresholds' values and joins
 * the list. The fixture's Discover ends the table, loads it and runs a new walker, whose vectors
 * and log the tests then read. Handles are set by hand, so that components can refer to structures
 * that are absent or belong to another chip.
 */
#include "SmbiosFixture.h"
#include "support/LogCapture.h"

#include "SMBiosSensorData.h"

#include <gtest/gtest.h>

#include <array>

using namespace smbiosfixture;

namespace
{
constexpr uint16_t Chip = 0x0010;
constexpr uint16_t OtherChip = 0x0011;

using Thresholds = std::array<uint16_t, 6>;
// What the six limits of a sensor hold as long as no threshold structure has been applied to it.
constexpr Thresholds NoThresholds{0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};

// Uses the same order as AddThresholds below, so the array given to the builder can be compared
// directly with what the sensor ends up with.
Thresholds Of(const CSMBios_Sensor& s)
{
    return {s.LowerNonCritical, s.UpperNonCritical, s.LowerCritical,
            s.UpperCritical,    s.LowerNonRecoverable, s.UpperNonRecoverable};
}

uint16_t AddThresholds(SmbiosBuilder& builder, uint16_t handle, const Thresholds& values)
{
    ThresholdData data;
    data.handle = handle;
    data.lowerNonCritical = values[0];
    data.upperNonCritical = values[1];
    data.lowerCritical = values[2];
    data.upperCritical = values[3];
    data.lowerNonRecoverable = values[4];
    data.upperNonRecoverable = values[5];
    return builder.AddThresholds(data);
}

// Any of the three references may be kNoHandle or a handle that no structure has; the builder
// writes it as given.
void AddComponent(SmbiosBuilder& builder, uint16_t handle, const char* description, uint16_t device,
                  uint16_t sensor, uint16_t thresholds)
{
    ManagementDeviceComponent component;
    component.handle = handle;
    component.description = description;
    component.managementDeviceHandle = device;
    component.componentHandle = sensor;
    component.thresholdHandle = thresholds;
    builder.AddComponent(component);
}

// Members are destroyed in reverse order, so the walker goes before the log and the table it was
// run on.
class SensorDiscovery : public ::testing::Test
{
protected:
    // Builds the table, runs the walker for the chip and keeps its log.
    bool Discover(SmbiosBuilder& builder, uint16_t chip = Chip)
    {
        // Adds the end structure itself, so callers must pass a builder without one and add
        // nothing useful afterwards.
        builder.AddEnd();
        Load(m_Raw, builder.Build());
        // A walker that has succeeded once keeps its result, so each call needs a new one.
        m_Sensors = std::make_unique<CSMBiosSensorData>(chip);
        return m_Sensors->Initialise(m_Raw);
    }

    CRawSmbios m_Raw;
    LogCapture m_Log;
    std::unique_ptr<CSMBiosSensorData> m_Sensors;
};

// Two devices; probes in one order, their components in another; every way a component can
// fail to attach something.
TEST_F(SensorDiscovery, AttachesTheChipsSensorsInComponentOrder)
{
    SmbiosBuilder builder = WithBios();
    ManagementDevice device;
    device.handle = Chip;
    builder.AddManagementDevice(device);
    device.handle = OtherChip;
    builder.AddManagementDevice(device);

    TemperatureProbe temperature;
    temperature.handle = 0x0100;
    temperature.description = "Probe's own";
    temperature.locationAndStatus = 0x63;
    temperature.maximumValue = 0x03E8;
    temperature.minimumValue = 0xFFCE;
    temperature.resolution = 50;
    temperature.tolerance = 5;
    temperature.accuracy = 100;
    temperature.oemDefined = 0x00000102;
    temperature.nominalValue = 0x0190;
    builder.AddTemperatureProbe(temperature);
    CoolingDevice fan;
    fan.handle = 0x0101;
    fan.description = "Fan's own";
    fan.temperatureProbeHandle = 0x0100;
    fan.deviceTypeAndStatus = 0x63;
    fan.coolingUnitGroup = 1;
    fan.oemDefined = 0x00000003;
    fan.nominalSpeed = 3000;
    builder.AddCoolingDevice(fan);
    VoltageProbe volts;
    volts.handle = 0x0102;
    volts.description = "Volt's own";
    volts.oemDefined = 7;
    builder.AddVoltageProbe(volts);
    // Reuses the probe with a new handle and description; the other fields, such as oemDefined 7,
    // stay as they were.
    volts.handle = 0x0103;
    volts.description = "Orphan";
    builder.AddVoltageProbe(volts);
    AddThresholds(builder, 0x0200, {1, 2, 3, 4, 5, 6});
    AddThresholds(builder, 0x0201, {7, 8, 9, 10, 11, 12});

    // Three of these seven components attach a sensor: 0x0300, 0x0303 and 0x0304. The list is
    // therefore temperature 0x0100, voltage 0x0102, fan 0x0101, although the fan comes before the
    // voltage probe in the table.
    AddComponent(builder, 0x0300, "CPU Temperature", Chip, 0x0100, 0x0200);
    // Refers to the same probe as 0x0303 below. If it were not skipped, the probe would be listed
    // twice.
    AddComponent(builder, 0x0301, "no device", kNoHandle, 0x0102, 0x0201);
    AddComponent(builder, 0x0302, "other chip", OtherChip, 0x0103, 0x0201);
    AddComponent(builder, 0x0303, "Volts", Chip, 0x0102, kNoHandle);
    // No structure has handle 0x0299. A missing threshold structure costs the sensor its limits
    // but not its place in the list.
    AddComponent(builder, 0x0304, "System Fan", Chip, 0x0101, 0x0299);
    AddComponent(builder, 0x0305, "no sensor", Chip, kNoHandle, 0x0201);
    AddComponent(builder, 0x0306, "missing sensor", Chip, 0x0999, 0x0201);

    ASSERT_TRUE(Discover(builder));

    // These three vectors hold the structures of the whole table, whatever chip they belong to.
    // The choice by chip shows only in m_vChipSensors.
    EXPECT_EQ(m_Sensors->m_vAllSensors.size(), 4u);
    EXPECT_EQ(m_Sensors->m_vAllComponents.size(), 7u);
    EXPECT_EQ(m_Sensors->m_vAllThresholds.size(), 2u);
    const auto& chipSensors = m_Sensors->m_vChipSensors;
    ASSERT_EQ(chipSensors.size(), 3u);

    // The casts here and below rely on the list order, since static_cast does not check the type.
    // If the components above are reordered, the casts must follow.
    const auto& t = static_cast<const CSMBios_TYPE28&>(*chipSensors[0]);
    EXPECT_EQ(t.Handle, 0x0100);
    EXPECT_EQ(t.Type, 28);
    // The kind is a numbering of its own, apart from the structure type: voltage is 1, cooling 2
    // and temperature 3.
    EXPECT_EQ(t.SensorKind, 3);
    EXPECT_EQ(t.Description, "CPU Temperature");
    EXPECT_EQ(Of(t), (Thresholds{1, 2, 3, 4, 5, 6}));
    // The component's text replaces the description, but the number read from the probe's own
    // structure stays.
    EXPECT_EQ(t.DescriptionStringNumber, 1);
    EXPECT_EQ(t.LocationAndStatus, 0x63);
    EXPECT_EQ(t.MaximumValue, 0x03E8);
    EXPECT_EQ(t.MinimumValue, 0xFFCE);
    EXPECT_EQ(t.Resolution, 50);
    EXPECT_EQ(t.Tolerance, 5);
    EXPECT_EQ(t.Accuracy, 100);
    EXPECT_EQ(t.OemDefined, 0x00000102u);
    EXPECT_EQ(t.NominalValue, 0x0190);

    const auto& v = static_cast<const CSMBios_TYPE26&>(*chipSensors[1]);
    EXPECT_EQ(v.Handle, 0x0102);
    EXPECT_EQ(v.SensorKind, 1);
    EXPECT_EQ(v.Description, "Volts");
    EXPECT_EQ(Of(v), NoThresholds);
    EXPECT_EQ(v.OemDefined, 7u);

    // A cooling device's own description string is not read: only its component names it.
    const auto& f = static_cast<const CSMBios_TYPE27&>(*chipSensors[2]);
    EXPECT_EQ(f.Handle, 0x0101);
    EXPECT_EQ(f.SensorKind, 2);
    EXPECT_EQ(f.Description, "System Fan");
    EXPECT_EQ(Of(f), NoThresholds);
    EXPECT_EQ(f.TemperatureProbeHandle, 0x0100);
    EXPECT_EQ(f.DeviceTypeAndStatus, 0x63);
    EXPECT_EQ(f.CoolingUnitGroup, 1);
    EXPECT_EQ(f.OemDefined, 3u);
    EXPECT_EQ(f.NominalSpeed, 3000);

    // Its component 0x0302 belongs to the other chip, so the probe keeps its own name and gets
    // none of the limits of 0x0201.
    EXPECT_EQ(m_Sensors->m_vAllSensors[3]->Description, "Orphan");
    EXPECT_EQ(Of(*m_Sensors->m_vAllSensors[3]), NoThresholds);

    // References that lead nowhere are logged at debug level and do not make Initialise fail, as
    // long as some sensor is attached.
    for (const char* line : {
             "CSMBiosSensorData::GetThisChipSensors - Type 35: 0x0301 - No Type 34",
             "CSMBiosSensorData::GetThisChipSensors - Type 35(0x0303) - Threshold handle=0xffff",
             "CSMBiosSensorData::GetThisChipSensors - Type 35(0x0304) - No Threshold found for Threshold handle 0x0299",
             "CSMBiosSensorData::GetThisChipSensors - Type 35(0x0305) - Sensor handle=0xffff",
             "CSMBiosSensorData::GetThisChipSensors - Type 35(0x0306) - No Sensor found for Sensor handle 0x0999",
             "CSMBiosSensorData::GetThisChipSensors - Sensor(0x0100) <--- Type 35(0x0300) ---> Type 36(0x0200)",
             "CSMBiosSensorData::Initialise - Initialised Ok - #sensor(s)=3",
         })
        EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, line)) << line;
    EXPECT_TRUE(m_Log.Contains(LOG_TRACE, "CSMBiosSensorData::GetThisChipSensors - Type 3 is Temperature"));
    EXPECT_TRUE(m_Log.Contains(LOG_TRACE, "CSMBiosSensorData::GetThisChipSensors - Type 35(0x0300) description: "
                                          "CPU Temperature overwrites Sensor description Probe's own"));
    // A component of another chip must be dropped before its sensor is looked up, so neither line
    // may appear.
    EXPECT_FALSE(m_Log.Contains("associated with chip handle 0x0011"));
    EXPECT_FALSE(m_Log.Contains("Found sensor handle: 0x0103"));

    m_Log.Clear();
    EXPECT_TRUE(m_Sensors->Initialise(m_Raw));
    EXPECT_EQ(m_Sensors->m_vChipSensors.size(), 3u);
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "CSMBiosSensorData::Initialise - Already initialised"));
}

// The table has no management device at all: the walker compares the component's device handle
// with the chip handle it was given and does not need the device structure itself.
TEST_F(SensorDiscovery, LaterComponentOfTheSameSensorWins)
{
    SmbiosBuilder builder = WithBios();
    TemperatureProbe probe;
    probe.handle = 0x0100;
    probe.description = "own";
    builder.AddTemperatureProbe(probe);
    AddThresholds(builder, 0x0200, {1, 2, 3, 4, 5, 6});
    AddThresholds(builder, 0x0201, {7, 8, 9, 10, 11, 12});
    AddComponent(builder, 0x0300, "first", Chip, 0x0100, 0x0200);
    // An empty description replaces the earlier one too, so the result is neither "first" nor
    // "own".
    AddComponent(builder, 0x0301, "", Chip, 0x0100, 0x0201);

    ASSERT_TRUE(Discover(builder));

    ASSERT_EQ(m_Sensors->m_vChipSensors.size(), 2u);
    // One sensor object is listed twice, once for each component. What the second component writes
    // therefore shows through both entries.
    EXPECT_EQ(m_Sensors->m_vChipSensors[0], m_Sensors->m_vChipSensors[1]);
    EXPECT_EQ(m_Sensors->m_vChipSensors[0]->Description, "");
    EXPECT_EQ(Of(*m_Sensors->m_vChipSensors[0]), (Thresholds{7, 8, 9, 10, 11, 12}));
}

// The nominal value takes bytes 20 and 21 of a probe, so a length of 22 carries it and 20 does
// not. For a cooling device it is bytes 12 and 13, so the limit is 14. A structure that is too
// short gives 0x8000 and not 0.
TEST_F(SensorDiscovery, NominalValueOnlyWhenTheStructureCarriesIt)
{
    struct Case
    {
        uint8_t type;
        uint8_t length;
        uint16_t expected;
    };
    const Case cases[] = {{26, 20, 0x8000}, {26, 22, 0x1234}, {28, 20, 0x8000}, {28, 22, 0x1234},
                          {27, 12, 0x8000}, {27, 14, 0x1234}};
    for (const Case& c : cases)
    {
        SmbiosBuilder builder = WithBios();
        Probe probe;
        probe.handle = 0x0100;
        probe.length = c.length;
        probe.nominalValue = 0x1234;
        CoolingDevice fan;
        fan.handle = 0x0100;
        fan.length = c.length;
        fan.nominalSpeed = 0x1234;
        if (c.type == 26)
            builder.AddVoltageProbe(static_cast<const VoltageProbe&>(probe));
        else if (c.type == 28)
            builder.AddTemperatureProbe(static_cast<const TemperatureProbe&>(probe));
        else
            builder.AddCoolingDevice(fan);
        AddComponent(builder, 0x0300, "sensor", Chip, 0x0100, kNoHandle);
        ASSERT_TRUE(Discover(builder)) << int(c.type);

        const CSMBios_Sensor* sensor = m_Sensors->m_vChipSensors.at(0);
        // Voltage and temperature records share a base class that holds the nominal value, while
        // the cooling record has a field of its own, so the cast depends on the type.
        const uint16_t nominal = c.type == 27 ? static_cast<const CSMBios_TYPE27*>(sensor)->NominalSpeed
                                              : static_cast<const CSMBios_Probe*>(sensor)->NominalValue;
        EXPECT_EQ(nominal, c.expected) << "type " << int(c.type) << ", length " << int(c.length);
    }
}

// With no threshold structure in the table the lookup logs an error, whereas an unknown handle
// among existing ones gives a debug line. In both cases the sensor stays attached with its default
// limits.
TEST_F(SensorDiscovery, ThresholdReferenceWithoutAnyThresholdStructure)
{
    SmbiosBuilder builder = WithBios();
    VoltageProbe probe;
    probe.handle = 0x0100;
    builder.AddVoltageProbe(probe);
    AddComponent(builder, 0x0300, "Volts", Chip, 0x0100, 0x0200);

    ASSERT_TRUE(Discover(builder));

    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "CSMBiosSensorData::GetThresholdForHandle - m_vAllThresholds is empty"));
    EXPECT_EQ(Of(*m_Sensors->m_vChipSensors.at(0)), NoThresholds);
}

// Two different failures: a table without any sensor, where the walker stops before it parses
// components, and one whose only sensor belongs to another chip.
TEST_F(SensorDiscovery, FailsWithoutSensorsForTheChip)
{
    SmbiosBuilder noSensors = WithBios();
    AddComponent(noSensors, 0x0300, "nothing", Chip, 0x0100, kNoHandle);
    EXPECT_FALSE(Discover(noSensors));
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "CSMBiosSensorData::Initialise - No sensors found for any chip device"));
    EXPECT_FALSE(m_Log.Contains("Parsing all Type 35 components"));

    SmbiosBuilder otherChip = WithBios();
    VoltageProbe probe;
    probe.handle = 0x0100;
    otherChip.AddVoltageProbe(probe);
    AddComponent(otherChip, 0x0300, "elsewhere", OtherChip, 0x0100, kNoHandle);
    // The log belongs to the fixture and still holds the lines of the first run.
    m_Log.Clear();
    EXPECT_FALSE(Discover(otherChip));
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "CSMBiosSensorData::Initialise - No sensors found for this chip device"));
    EXPECT_FALSE(m_Sensors->m_bInit);
}
}  // namespace
