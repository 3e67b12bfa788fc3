// The provider's instances read in the terms of the device source: what SFCB and OpenPegasus
// answered on the default emulated terminal against what the device source reads there, and
// instances unlike the provider's.
#include "RecordedObjectManager.h"
#include "support/EmulatorControl.h"

#include "CimReading.h"
#include "Collector.h"
#include "MetricsText.h"
#include "TerminalIdentity.h"
#include "ZebClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using qelsp::CimReading;
using qelsp::cimxml::CimInstance;
using qelsp::cimxml::ZebClasses;

// Checks that CIM instances, as two object managers answered them, turn into the same sensors and
// LEDs that the device source reads from the emulated terminal. One group of tests compares the
// two sources field by field. The others take a recorded answer, change it in memory with small
// helpers and pass it to CimReading::FromInstances, which either returns a reading or refuses the
// whole answer and fills in an error. Recordings are loaded afresh where they are needed, so a
// change made for one case does not reach the next.
const std::string Recorded = QELSP_RECORDED_DIR;

std::vector<CimInstance> Sensors(const std::string& objectManager)
{
    return RecordedObjectManager::Instances(Recorded + "/" + objectManager, "enumerate-sensors",
                                            ZebClasses::SensorRequirements());
}

std::vector<CimInstance> Leds(const std::string& objectManager)
{
    return RecordedObjectManager::Instances(Recorded + "/" + objectManager, "enumerate-leds", ZebClasses::LedRequirements());
}

class RecordedReading : public ::testing::TestWithParam<const char*>
{
};

// Runs once for each recording. The device source's snapshot is the expected result, so no sensor
// values are written into the test.
TEST_P(RecordedReading, IsWhatTheDeviceSourceReadsOnTheSameTerminal)
{
    if (!EmulatorControl::Available())
        GTEST_SKIP() << "needs the emulated terminal";
    // Has to exist before the collector starts, since the collector reads the terminal it
    // emulates.
    EmulatorControl emulator;  // the default profile, which the answers were recorded on
    qelsp::Collector device("test", qelsp::BiosVersionPath);
    ASSERT_EQ(device.Start(), SC_OK);
    // Held by value, so it stays usable after the collector stops.
    const qelsp::TerminalSnapshot expected = device.Snapshot();
    device.Stop();

    qelsp::SourceError error;
    const std::optional<CimReading> reading = CimReading::FromInstances(Sensors(GetParam()), Leds(GetParam()), error);
    ASSERT_TRUE(reading) << error.text;
    // Fatal, because the loop below indexes both lists by the same position.
    ASSERT_EQ(reading->sensors.size(), expected.sensors.size());
    for (size_t i = 0; i < expected.sensors.size(); ++i)
    {
        const qelsp::SensorSnapshot& got = reading->sensors[i];
        const qelsp::SensorSnapshot& want = expected.sensors[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.handle, want.handle);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_TRUE(got.readOk);
        // Compared without a tolerance: both sources must arrive at exactly the same number from
        // their own units.
        EXPECT_EQ(got.value, want.value);
        EXPECT_EQ(got.possibleStates, want.possibleStates);
        EXPECT_EQ(got.state, want.state);
        ASSERT_EQ(got.thresholds.size(), want.thresholds.size());
        for (size_t t = 0; t < want.thresholds.size(); ++t)
        {
            EXPECT_EQ(got.thresholds[t].kind, want.thresholds[t].kind) << t;
            EXPECT_EQ(got.thresholds[t].value, want.thresholds[t].value) << qelsp::ThresholdLabel(want.thresholds[t].kind);
        }
        // instanceNames runs parallel to sensors; an entry is the name with the handle in
        // brackets, as in "CPU Fan(00020000)".
        EXPECT_EQ(reading->instanceNames[i], want.name + "(" + qelsp::HandleLabel(want.handle) + ")");
    }
    ASSERT_EQ(reading->leds.size(), expected.leds.size());
    for (size_t i = 0; i < expected.leds.size(); ++i)
    {
        SCOPED_TRACE(expected.leds[i].name);
        EXPECT_EQ(reading->leds[i].handle, expected.leds[i].handle);
        EXPECT_EQ(reading->leds[i].name, expected.leds[i].name);
        EXPECT_TRUE(reading->leds[i].readOk);
        EXPECT_EQ(reading->leds[i].lit, expected.leds[i].lit);
    }
}

INSTANTIATE_TEST_SUITE_P(ObjectManagers, RecordedReading, ::testing::Values("sfcb", "pegasus"));

// Positions in the recorded sensor answer, which lists the sensors in the order of their handles.
const size_t CpuCore = 0, CpuFan = 5, Cpu = 8;

// Changes the first property of that name and makes it non-null. A name that is not there throws,
// so a misspelt one cannot leave the instance unchanged and the test without meaning.
void Set(CimInstance& instance, const char* name, const std::string& value)
{
    for (qelsp::cimxml::CimProperty& property : instance.properties)
        if (property.name == name)
        {
            property.value = value;
            property.isNull = false;
            return;
        }
    throw std::runtime_error(std::string("no property ") + name);
}

// Marks the property null but leaves its value text in place, so the reader has to go by the flag.
// An absent property is passed over silently.
void SetNull(CimInstance& instance, const char* name)
{
    for (qelsp::cimxml::CimProperty& property : instance.properties)
        if (property.name == name)
            property.isNull = true;
}

// Changes only the declared type; the value text stays, so a number can be presented as a string.
void SetType(CimInstance& instance, const char* name, qelsp::cimxml::CimType type)
{
    for (qelsp::cimxml::CimProperty& property : instance.properties)
        if (property.name == name)
            property.type = type;
}

struct RefusedCase
{
    const char* what;
    // Receives both lists, so a case can edit an instance or add a duplicate to either.
    std::function<void(std::vector<CimInstance>& sensors, std::vector<CimInstance>& leds)> change;
    const char* className;
    const char* reason;  // a part of the refusal's text
};

TEST(CimReading, RefusesInstancesUnlikeTheProvidersSayingWhich)
{
    const RefusedCase cases[] = {
        {"DeviceID of seven digits", [](auto& s, auto&) { Set(s[CpuFan], "DeviceID", "0002000"); },
         ZebClasses::kSensor, "DeviceID \"0002000\" is not eight hexadecimal digits"},
        {"DeviceID not hexadecimal", [](auto& s, auto&) { Set(s[CpuFan], "DeviceID", "0002000x"); },
         ZebClasses::kSensor, "DeviceID \"0002000x\" is not eight hexadecimal digits"},
        {"DeviceID with a sign", [](auto& s, auto&) { Set(s[CpuFan], "DeviceID", "+0020000"); },
         ZebClasses::kSensor, "is not eight hexadecimal digits"},
        {"control characters shown harmlessly", [](auto& s, auto&) { Set(s[CpuFan], "DeviceID", "0002\n000"); },
         ZebClasses::kSensor, "DeviceID \"0002?000\""},
        {"Name without the handle", [](auto& s, auto&) { Set(s[CpuFan], "Name", "CPU Fan"); },
         ZebClasses::kSensor, "Name \"CPU Fan\" does not end in (00020000)"},
        {"Name of another handle", [](auto& s, auto&) { Set(s[CpuFan], "Name", "CPU Fan(00020001)"); },
         ZebClasses::kSensor, "does not end in (00020000)"},
        {"unit unlike the type", [](auto& s, auto&) { Set(s[CpuFan], "BaseUnits", "5"); },
         ZebClasses::kSensor, "BaseUnits 5 does not suit SensorType 5"},
        {"power of ten beyond any unit", [](auto& s, auto&) { Set(s[Cpu], "UnitModifier", "-2147483648"); },
         ZebClasses::kSensor, "UnitModifier -2147483648 is out of range"},
        {"threshold that is no number",
         [](auto& s, auto&) { SetType(s[CpuCore], "LowerThresholdCritical", qelsp::cimxml::CimType::String); },
         ZebClasses::kSensor, "LowerThresholdCritical is no integer"},
        {"threshold beyond 32 bits",
         [](auto& s, auto&) {
             // The type is widened first, so that the value is a valid Sint64 and is refused for
             // its size, not for misfitting its declared type.
             SetType(s[CpuCore], "UpperThresholdFatal", qelsp::cimxml::CimType::Sint64);
             // This is 2 to the power of 32, one more than the largest unsigned 32-bit number.
             Set(s[CpuCore], "UpperThresholdFatal", "4294967296");
         },
         ZebClasses::kSensor, "UpperThresholdFatal 4294967296 is out of range"},
        {"two sensors of one handle", [](auto& s, auto&) { s.push_back(s[CpuFan]); },
         ZebClasses::kSensor, "two instances of handle 00020000"},
        {"LED of a short DeviceID", [](auto&, auto& l) { Set(l[0], "DeviceID", "40001"); },
         ZebClasses::kLed, "DeviceID \"40001\" is not eight hexadecimal digits"},
        {"two LEDs of one handle", [](auto&, auto& l) { l.push_back(l[1]); },
         ZebClasses::kLed, "two instances of handle 00040002"},
    };
    for (const RefusedCase& test : cases)
    {
        // Fresh copies for each case, so that each is refused for its own change alone.
        std::vector<CimInstance> sensors = Sensors("sfcb"), leds = Leds("sfcb");
        test.change(sensors, leds);
        qelsp::SourceError error;
        // One bad instance is enough to refuse the whole answer; the good sensors and LEDs are not
        // returned without it.
        EXPECT_FALSE(CimReading::FromInstances(sensors, leds, error)) << test.what;
        EXPECT_EQ(error.kind, "document") << test.what;
        // Tells which of the two enumerations held the bad instance, sensors or LEDs.
        EXPECT_EQ(error.className, test.className) << test.what;
        EXPECT_NE(error.text.find(test.reason), std::string::npos) << test.what << ": " << error.text;
    }
}

std::vector<unsigned long> Handles(const std::vector<qelsp::SensorSnapshot>& sensors)
{
    std::vector<unsigned long> handles;
    for (const qelsp::SensorSnapshot& sensor : sensors)
        handles.push_back(sensor.handle);
    return handles;
}

TEST(CimReading, ListsByHandleWhateverTheOrderOfTheAnswer)
{
    std::vector<CimInstance> sensors = Sensors("pegasus"), leds = Leds("pegasus");
    qelsp::SourceError error;
    const std::optional<CimReading> inOrder = CimReading::FromInstances(sensors, leds, error);
    // Sensors are turned end to end and LEDs are rotated by two, so that the third comes first;
    // neither list arrives in handle order any more.
    std::reverse(sensors.begin(), sensors.end());
    std::rotate(leds.begin(), leds.begin() + 2, leds.end());
    const std::optional<CimReading> shuffled = CimReading::FromInstances(sensors, leds, error);
    ASSERT_TRUE(inOrder && shuffled) << error.text;
    const std::vector<unsigned long> handles = Handles(inOrder->sensors);
    EXPECT_EQ(Handles(shuffled->sensors), handles);
    // Guards against both readings agreeing on the same wrong order.
    EXPECT_TRUE(std::is_sorted(handles.begin(), handles.end()));
    EXPECT_EQ(shuffled->instanceNames, inOrder->instanceNames);
    ASSERT_EQ(shuffled->leds.size(), inOrder->leds.size());
    for (size_t i = 0; i < inOrder->leds.size(); ++i)
        EXPECT_EQ(shuffled->leds[i].handle, inOrder->leds[i].handle) << i;
}

TEST(CimReading, LeavesOutWhatTheDeviceSourceLeavesOut)
{
    std::vector<CimInstance> sensors = Sensors("sfcb"), leds = Leds("sfcb");
    // An instance of a type that is not exported is left out without an error, unlike the
    // malformed ones that cause a refusal.
    Set(sensors[CpuCore], "SensorType", "4");  // a current sensor: no metric of ours
    SetNull(sensors[CpuFan], "LowerThresholdCritical");
    Set(leds[0], "AlarmState", "0");  // unknown
    Set(leds[1], "AlarmState", "3");  // flashing
    qelsp::SourceError error;
    const std::optional<CimReading> reading = CimReading::FromInstances(sensors, leds, error);
    ASSERT_TRUE(reading) << error.text;
    ASSERT_EQ(reading->sensors.size(), sensors.size() - 1);
    // With the first sensor gone, the rest move up one place, so the CPU fan recorded at position
    // 5 is now at 4.
    EXPECT_EQ(reading->sensors[0].name, "+3.3V");
    // Identities must lose the same entry, or they would no longer match the sensors.
    EXPECT_EQ(reading->identities.size(), reading->sensors.size());
    const qelsp::SensorSnapshot& fan = reading->sensors[CpuFan - 1];
    ASSERT_EQ(fan.name, "CPU Fan");
    const auto lowerCritical = [](const qelsp::ThresholdValue& t) { return t.kind == qelsp::ThresholdKind::LowerCritical; };
    EXPECT_TRUE(std::none_of(fan.thresholds.begin(), fan.thresholds.end(), lowerCritical));
    // Only the null threshold is missing; the fan's two others remain.
    EXPECT_EQ(fan.thresholds.size(), 2u);
    // The LED with the unknown state stays in the list and is marked as not read, so the positions
    // of the others do not shift.
    EXPECT_FALSE(reading->leds[0].readOk);
    // Flashing counts as lit.
    EXPECT_TRUE(reading->leds[1].readOk && reading->leds[1].lit);
}
}
