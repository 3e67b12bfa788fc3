/*
 * Checks how CServiceProcessor turns SMBIOS probe, fan and LED records into the published sensor
 * and LED descriptions. A test fills a record, passes it to StoreSensorInformation or
 * StoreLedInformation, and looks at what the processor then holds, by handle or in its list of
 * handles. The cases cover scaling, missing values, the way the index is found, and records that
 * must be refused, where the log and an empty handle list are the evidence.
 */
#include "support/LogCapture.h"

#include "CacheUtils.h"
#include "SMBiosLedData.h"
#include "SMBiosSensorData.h"
#include "ServiceProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Marks a 32-bit field without a value; the 16-bit firmware counterpart in probe records is
// 0x8000.
constexpr std::int32_t NoValue = INT32_MIN;
// The same bits as NoValue, but unsigned like the Resolution field.
constexpr std::uint32_t NoResolution = 0x80000000u;
const std::vector<std::string> OkThenCritical{"Ok", "Critical"};

// Sets the kind and the value the index comes from. Nominal and threshold fields that a test
// leaves alone keep their defaults, which are expected to come out as NoValue.
CSMBios_TYPE26 VoltageProbe(std::uint32_t oemDefined)
{
    CSMBios_TYPE26 probe;
    probe.SensorKind = 1;
    probe.OemDefined = oemDefined;
    return probe;
}

CSMBios_TYPE28 TemperatureProbe(std::uint32_t oemDefined)
{
    CSMBios_TYPE28 probe;
    probe.SensorKind = 3;
    probe.OemDefined = oemDefined;
    return probe;
}

CSMBios_TYPE27 CoolingDevice(std::uint32_t oemDefined)
{
    CSMBios_TYPE27 device;
    device.SensorKind = 2;
    device.OemDefined = oemDefined;
    return device;
}

void ExpectNoThresholds(const CSensorInformation& information)
{
    EXPECT_EQ(information.LowerThresholdNonCritical, NoValue);
    EXPECT_EQ(information.UpperThresholdNonCritical, NoValue);
    EXPECT_EQ(information.LowerThresholdCritical, NoValue);
    EXPECT_EQ(information.UpperThresholdCritical, NoValue);
    EXPECT_EQ(information.LowerThresholdFatal, NoValue);
    EXPECT_EQ(information.UpperThresholdFatal, NoValue);
}

// Descriptions go into the service processor's own cache; they are read back by handle.
class DescriptionTest : public ::testing::Test
{
protected:
    // kind and index must match the record's SensorKind and the low byte of its OemDefined, or the
    // lookup asks for the wrong handle. Returning what the processor holds, and not the object
    // passed in, shows that the entry reached the cache. The check is an EXPECT because gtest's
    // fatal ASSERT macros cannot be used in a function that returns a value.
    CSensorInformation Stored(CSMBios_Sensor& record, unsigned long kind, unsigned short index)
    {
        CSensorInformation information;
        m_Processor.StoreSensorInformation(information, &record);
        CSensorInformation stored;
        EXPECT_EQ(m_Processor.GetSensorInformation(CCacheUtils::MakeHandle(kind, index), stored), SC_OK);
        return stored;
    }

    CSensorHandleList SensorHandles()
    {
        CSensorHandleList handles;
        m_Processor.EnumerateSensorHandles(handles);
        return handles;
    }

    // gtest makes a new fixture for each test, so a test starts with a new processor.
    CServiceProcessor m_Processor;
};

TEST_F(DescriptionTest, VoltageProbeKeepsFirmwareNumbersInMillivolts)
{
    CSMBios_TYPE26 probe = VoltageProbe(4);
    probe.Description = "+12V";
    // 0x3A98 is 15000, the number expected in MaxReadable.
    probe.MaximumValue = 0x3A98;
    probe.MinimumValue = 0;
    probe.NominalValue = 12000;
    probe.Accuracy = 150;
    probe.Resolution = 100;
    probe.LowerNonCritical = 11400;
    probe.UpperNonCritical = 12600;
    probe.LowerCritical = 11000;
    probe.UpperCritical = 13000;
    probe.LowerNonRecoverable = 10000;
    probe.UpperNonRecoverable = 14000;

    const CSensorInformation info = Stored(probe, CCacheUtils::MapTypeVoltage, 4);
    EXPECT_EQ(info.Description, "+12V");
    EXPECT_EQ(info.MaxReadable, 15000);
    EXPECT_EQ(info.MinReadable, 0);
    EXPECT_EQ(info.NominalReading, 12000);
    EXPECT_EQ(info.Accuracy, 150);
    // Firmware gives 100 tenths of a millivolt, published as 10 millivolts.
    EXPECT_EQ(info.Resolution, 10u);
    EXPECT_EQ(info.LowerThresholdNonCritical, 11400);
    EXPECT_EQ(info.UpperThresholdNonCritical, 12600);
    EXPECT_EQ(info.LowerThresholdCritical, 11000);
    EXPECT_EQ(info.UpperThresholdCritical, 13000);
    EXPECT_EQ(info.LowerThresholdFatal, 10000);
    EXPECT_EQ(info.UpperThresholdFatal, 14000);
    EXPECT_EQ(info.BaseUnits, 5);
    EXPECT_EQ(info.SensorType, 3);
    EXPECT_EQ(info.UnitModifier, -3);
    EXPECT_EQ(info.Hysteresis, 10u);
    EXPECT_TRUE(info.IsLinear);
    EXPECT_EQ(info.RateUnits, 0);
    EXPECT_EQ(info.OtherSensorTypeDescription, "");
    EXPECT_EQ(info.PossibleStates, OkThenCritical);
}

TEST_F(DescriptionTest, TemperatureThresholdsAreZeroExtended)
{
    CSMBios_TYPE28 probe = TemperatureProbe(1);
    probe.Description = "CPU Temp";
    // As a signed 16-bit number 0xFFCE would be -50, or -5.0 °C; zero extension gives 65536 - 50 =
    // 65486.
    probe.UpperCritical = 0xFFCE;
    probe.LowerNonRecoverable = 0xFFCE;
    probe.MaximumValue = 0x7FFF;
    // 0x8000 means unknown and becomes NoValue, while its neighbours 0x7FFF and 0x8001 are
    // ordinary values and pass through as 32767 and 32769.
    probe.MinimumValue = 0x8000;
    probe.Accuracy = 0x8001;

    const CSensorInformation info = Stored(probe, CCacheUtils::MapTypeTemperature, 1);
    EXPECT_EQ(info.UpperThresholdCritical, 65486);
    EXPECT_EQ(info.LowerThresholdFatal, 65486);
    EXPECT_EQ(info.MaxReadable, 0x7FFF);
    EXPECT_EQ(info.Accuracy, 0x8001);
    EXPECT_EQ(info.MinReadable, NoValue);
    EXPECT_EQ(info.NominalReading, NoValue);
    EXPECT_EQ(info.BaseUnits, 2);
    EXPECT_EQ(info.SensorType, 2);
    EXPECT_EQ(info.UnitModifier, -1);
    EXPECT_EQ(info.PossibleStates, OkThenCritical);
}

TEST_F(DescriptionTest, ResolutionIsScaledToTheUnitOfTheReadings)
{
    struct Case
    {
        int kind;
        std::uint16_t firmware;
        std::uint32_t published;
    };
    // The divisor is 10 for voltage, kind 1, and 100 for temperature, kind 3, with the fraction
    // dropped: 25 gives 2 and 199 gives 1. A resolution above 0 does not fall to 0, so 5 and 50
    // give 1, while 0 stays 0.
    const Case cases[] = {
        {1, 5, 1},      {1, 0, 0},       {1, 25, 2},      {1, 10, 1},           {1, 0xFFFF, 6553},
        {1, 0x8000, NoResolution},        {3, 50, 1},      {3, 1000, 10},        {3, 199, 1},
        {3, 0, 0},      {3, 0x8000, NoResolution},
    };
    unsigned short index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", firmware resolution " + std::to_string(c.firmware));
        CSMBios_TYPE26 voltage = VoltageProbe(index);
        CSMBios_TYPE28 temperature = TemperatureProbe(index);
        voltage.Resolution = temperature.Resolution = c.firmware;
        // The cast gives the two branches a common type, and binding a reference to the base keeps
        // the derived record whole.
        CSMBios_Sensor& record = c.kind == 1 ? static_cast<CSMBios_Sensor&>(voltage) : temperature;
        EXPECT_EQ(Stored(record, c.kind, index).Resolution, c.published);
        // A new index per case means a new handle, so Stored() cannot return the entry of an
        // earlier case.
        ++index;
    }
}

TEST_F(DescriptionTest, CoolingDeviceHasOnlyItsNominalSpeed)
{
    CSMBios_TYPE27 fan = CoolingDevice(0);
    fan.Description = "CPU Fan";
    fan.NominalSpeed = 3000;
    fan.LowerCritical = 500;
    CSMBios_TYPE27 shortFan = CoolingDevice(1);  // structure too short to carry a nominal speed

    const CSensorInformation info = Stored(fan, CCacheUtils::MapTypeFan, 0);
    EXPECT_EQ(info.Description, "CPU Fan");
    EXPECT_EQ(info.NominalReading, 3000);
    EXPECT_EQ(info.LowerThresholdCritical, 500);
    // SMBIOS cooling device records carry no accuracy, range or resolution, so these fields are
    // expected to have no value.
    EXPECT_EQ(info.Accuracy, NoValue);
    EXPECT_EQ(info.MaxReadable, NoValue);
    EXPECT_EQ(info.MinReadable, NoValue);
    EXPECT_EQ(info.Resolution, NoResolution);
    EXPECT_EQ(info.BaseUnits, 19);
    EXPECT_EQ(info.SensorType, 5);
    EXPECT_EQ(info.UnitModifier, 0);
    EXPECT_EQ(info.PossibleStates, OkThenCritical);

    EXPECT_EQ(Stored(shortFan, CCacheUtils::MapTypeFan, 1).NominalReading, NoValue);
}

TEST_F(DescriptionTest, SensorWithoutThresholdStructureHasNoThresholds)
{
    CSMBios_TYPE26 voltage = VoltageProbe(0);
    CSMBios_TYPE27 fan = CoolingDevice(0);
    CSMBios_TYPE28 temperature = TemperatureProbe(0);
    ExpectNoThresholds(Stored(voltage, CCacheUtils::MapTypeVoltage, 0));
    ExpectNoThresholds(Stored(fan, CCacheUtils::MapTypeFan, 0));
    ExpectNoThresholds(Stored(temperature, CCacheUtils::MapTypeTemperature, 0));
    // Sensors of different kinds may share an index.
    EXPECT_EQ(SensorHandles(), (CSensorHandleList{0x00010000ul, 0x00020000ul, 0x00030000ul}));
}

TEST_F(DescriptionTest, IndexIsTheLowByteOfTheOemValue)
{
    // 0x0102 has the low byte 2, so the index is 2 and not 258.
    CSMBios_TYPE26 probe = VoltageProbe(0x00000102);
    CSensorInformation information;
    m_Processor.StoreSensorInformation(information, &probe);
    EXPECT_EQ(SensorHandles(), CSensorHandleList{CCacheUtils::MakeHandle(CCacheUtils::MapTypeVoltage, 2)});
}

TEST_F(DescriptionTest, UnknownKindIsLoggedAndNotAdded)
{
    // 0 and 4 lie just outside the known kinds 1 to 3. Below 10, decimal and hexadecimal digits
    // agree, so std::to_string fits the hex number in the log.
    for (int kind : {0, 4})
    {
        SCOPED_TRACE(kind);
        CSMBios_TYPE26 probe = VoltageProbe(1);
        probe.SensorKind = kind;
        probe.Description = "Odd";
        CSensorInformation information;
        // A marker to show that a refused record leaves the caller's object as it was.
        information.Description = "caller's";
        LogCapture log;
        m_Processor.StoreSensorInformation(information, &probe);
        EXPECT_TRUE(log.Contains(LOG_ERROR, "CopySensorInformation - Unknown sensor type=0x" + std::to_string(kind)));
        EXPECT_EQ(information.Description, "caller's");
        EXPECT_TRUE(information.PossibleStates.empty());
    }
    EXPECT_TRUE(SensorHandles().empty());
}

TEST_F(DescriptionTest, RecordThatDoesNotFitItsKindIsNotRead)
{
    // A cooling device record claiming to be a voltage probe has no probe fields to read.
    CSMBios_TYPE27 fan = CoolingDevice(1);
    // 1 is a known kind, so it is the record's own type that causes the refusal; kind and type
    // have to agree.
    fan.SensorKind = 1;
    CSensorInformation information;
    LogCapture log;
    m_Processor.StoreSensorInformation(information, &fan);
    EXPECT_TRUE(log.Contains(LOG_ERROR, "CopySensorInformation - Unknown sensor type=0x1"));
    EXPECT_TRUE(SensorHandles().empty());
}

TEST_F(DescriptionTest, LedIsKeyedByItsBitMap)
{
    CSMBios_TYPE128 record;
    // An LED has no separate index: the bit map fills the lower half of its handle.
    record.BitMap = 0x0040;
    record.Description = "Power LED";
    CLedInformation information;
    m_Processor.StoreLedInformation(information, &record);

    CLedHandleList handles;
    m_Processor.EnumerateLedHandles(handles);
    EXPECT_EQ(handles, CLedHandleList{CCacheUtils::MakeHandle(CCacheUtils::MapTypeLed, 0x0040)});
    CLedInformation stored;
    ASSERT_EQ(m_Processor.GetLedInformation(handles.front(), stored), SC_OK);
    EXPECT_EQ(stored.BitMap, 0x0040);
    // The record is given no urgency, yet 5 is expected.
    EXPECT_EQ(stored.Urgency, 5);
    EXPECT_EQ(stored.Description, "Power LED");
}
}
