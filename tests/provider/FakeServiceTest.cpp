/*
 * Loads the provider library over the scripted service and drives it through a test broker, as an
 * object manager would. A test loads a script and has the provider made, which reads the sensors
 * and LEDs through the fake; it may then change the script or send a state change, and two tests
 * make an allocation fail during creation. Results are judged from the returned outcome, the
 * recorded service calls, the captured log and the broker's indications. The script has to be in
 * place before the provider is created, because the model is built there.
 */
#include "FailingAllocation.h"
#include "FakeService.h"

#include "support/LogCapture.h"

#include "qelbroker/Broker.h"
#include "qelbroker/FilterRequest.h"
#include "qelbroker/ProviderLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace
{
using qel::broker::InstanceRecord;
using qel::broker::Outcome;
using qel::broker::PathRecord;
using qel::broker::Value;

// As a 32-bit pattern this is 0x80000000, the value that the marker test gives the unsigned
// measures.
const std::int32_t NoValue = INT32_MIN;
const char kSensorClass[] = "ZEB_SpNumericSensor";
const char kLedClass[] = "ZEB_LedAlarmDevice";

// The defaults describe a healthy sensor: the limits rise from 960 through 1080 and 1140 to 1260,
// 1320 and 1440, and the reading of 1210 lies between the two non-critical ones, in keeping with
// the state "Ok". Type 3 is the one the provider names "Voltage".
fakeService::Sensor Sensor(unsigned long handle, const std::string& description, std::uint16_t type = 3)
{
    fakeService::Sensor sensor;
    sensor.handle = handle;
    CSensorInformation& information = sensor.information;
    information.Accuracy = 150;
    information.BaseUnits = 5;
    information.Description = description;
    information.Hysteresis = 10;
    information.IsLinear = true;
    information.LowerThresholdCritical = 1080;
    information.LowerThresholdFatal = 960;
    information.LowerThresholdNonCritical = 1140;
    information.MaxReadable = 2550;
    information.MinReadable = 0;
    information.NominalReading = 1200;
    information.PossibleStates = {"Ok", "Critical"};
    information.Resolution = 10;
    information.SensorType = type;
    information.UnitModifier = -3;
    information.UpperThresholdCritical = 1320;
    information.UpperThresholdFatal = 1440;
    information.UpperThresholdNonCritical = 1260;
    sensor.reading.CurrentReading = 1210;
    sensor.reading.CurrentState = "Ok";
    return sensor;
}

fakeService::Led Led(unsigned long handle, const std::string& description, bool lit = false)
{
    fakeService::Led led;
    led.handle = handle;
    led.information.Urgency = 5;
    led.information.Description = description;
    // Keeps the low 16 bits of the handle: 0x00040002 gives 2.
    led.information.BitMap = static_cast<std::uint16_t>(handle & 0xFFFF);
    led.reading.IsOn = lit;
    return led;
}

// Five voltages and two LEDs.
fakeService::Script Terminal()
{
    fakeService::Script script;
    // Name and handle share the index, so "Volt3" is handle 0x00010003. The case tables below
    // count on this pairing.
    for (unsigned long index = 0; index < 5; ++index)
        script.sensors.push_back(Sensor(0x00010000 + index, "Volt" + std::to_string(index)));
    script.leds = {Led(0x00040001, "Power", true), Led(0x00040002, "Disk")};
    return script;
}

// Holds one provider per test together with the broker and the log capture it works with. Most
// tests call Start() with a script; those that arm an allocation failure load the library and call
// the factory themselves.
class ProviderFakeServiceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Runs after a test that has already unloaded the provider too, so a second Unload() is
        // expected to succeed as well.
        EXPECT_TRUE(m_Provider.Unload()) << m_Provider.Error();
        EXPECT_EQ(m_Broker.Errors(), std::vector<std::string>());
    }

    void Start(const fakeService::Script& script)
    {
        // Loading the script also clears the call record, so Calls() afterwards begins with what
        // creating the provider asked for.
        fakeService::Load(script);
        ASSERT_TRUE(m_Provider.Load()) << m_Provider.Error();
        ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
        // The second factory call is expected to find the provider already built: the tests below
        // see one pass of service calls, not two.
        ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
    }
    // Creation reports success even when building fails, so the log line is what tells the two
    // apart.
    bool Initialised() const { return m_Log.Contains("ServiceProcessorProvider created and initialised"); }

    static PathRecord ClassPath(const char* className) { return PathRecord("root/cimv2", className); }
    static PathRecord InstancePath(const char* className, const std::string& key)
    {
        return ClassPath(className).AddKey("Name", Value::Chars(key));
    }
    static std::vector<std::string> NamesOf(const std::vector<InstanceRecord>& instances)
    {
        std::vector<std::string> names;
        // Each instance must carry a Name property, since the result is dereferenced unchecked by
        // the helper's contract.
        for (const InstanceRecord& instance : instances)
            names.push_back(instance.Property("Name")->Text());
        return names;
    }

    // Members are destroyed in reverse order: the provider goes first, then the broker it was
    // given, and the log capture last, so it still records what the provider logs while going
    // away.
    LogCapture m_Log;
    qel::broker::Broker m_Broker;
    qel::broker::ProviderLoader m_Provider{m_Broker, QEL_PROVIDER_PATH, "ServiceProcessorProvider"};
};

// Building asks for each handle's description and first reading in list order, sensors before
// LEDs, and stops at the first failure with its code.
struct BuildCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* label;
    // Applied to a copy of Terminal() before the provider is created.
    std::function<void(fakeService::Script&)> fault;
    std::vector<std::string> lastCalls;  // the calls the building ended with
    std::vector<std::string> logged;     // Error lines, in order
};

// In SecondSensorDescriptionFails, for example, sensors[1] is handle 0x00010001. The first sensor
// is described and read, the description of the second fails, and no call follows. The log texts
// are compared whole, so a newline at the end of a line and the spelling of the method name in it
// are part of the expectation.
const BuildCase kBuilds[] = {
    {"InitialiseFails", [](auto& s) { s.initialiseCode = SC_DRIVER_OPEN_FAILED; },
     {"Initialise"},
     {"ServiceProcessorProvider::initialize - Initialise Service Driver failed - sscode=0x00000006"}},
    {"SensorHandlesFail", [](auto& s) { s.sensorHandlesCode = SC_NOT_INITIALISED; },
     {"Initialise", "EnumerateSensorHandles"},
     {"ServiceProcessorProvider::InitSensorProvider - EnumerateSensorHandles failed, sscode=0x00000001",
      "ServiceProcessorProvider::initialize - initSensorProvider failed - sscode=0x00000001"}},
    {"SecondSensorDescriptionFails", [](auto& s) { s.sensors[1].informationCode = SC_INVALID_HANDLE; },
     {"ReadSensor(00010000)", "GetSensorInformation(00010001)"},
     {"ServiceProcessorProvider::initSensorProvider - GetSensorInformation failed, sscode=0x00000009\n",
      "ServiceProcessorProvider::initialize - initSensorProvider failed - sscode=0x00000009"}},
    {"ThirdSensorFirstReadingFails", [](auto& s) { s.sensors[2].readCode = SC_INVALID_HANDLE; },
     {"GetSensorInformation(00010002)", "ReadSensor(00010002)"},
     {"ServiceProcessorProvider::initSensorProvider - ReadSensor failed, sscode=0x00000009",
      "ServiceProcessorProvider::initialize - initSensorProvider failed - sscode=0x00000009"}},
    {"LedHandlesFail", [](auto& s) { s.ledHandlesCode = SC_NOT_INITIALISED; },
     {"ReadSensor(00010004)", "EnumerateLedHandles"},
     {"ServiceProcessorProvider::initLedProvider - EnumerateLedHandles failed, sscode=0x00000001",
      "ServiceProcessorProvider::initialize - initLedProvider - sscode=0x00000001"}},
    {"LedDescriptionFails", [](auto& s) { s.leds[0].informationCode = SC_INVALID_HANDLE; },
     {"EnumerateLedHandles", "GetLedInformation(00040001)"},
     {"ServiceProcessorProvider::initLedProvider - GetLedInformation failed, sscode=0x00000009\n",
      "ServiceProcessorProvider::initialize - initLedProvider - sscode=0x00000009"}},
    {"SecondLedReadingFails", [](auto& s) { s.leds[1].readCode = SC_INVALID_HANDLE; },
     {"GetLedInformation(00040002)", "ReadLed(00040002)"},
     {"ServiceProcessorProvider::initLedProvider - ReadLed failed, sscode=0x00000009",
      "ServiceProcessorProvider::initialize - initLedProvider - sscode=0x00000009"}},
};

// A fixture of its own, because googletest does not let TEST_F and TEST_P share one suite.
class ProviderBuildTest : public ProviderFakeServiceTest, public testing::WithParamInterface<BuildCase>
{
};

TEST_P(ProviderBuildTest, StopsAtTheFirstFailureAndLeavesTheProviderRefusing)
{
    const BuildCase& build = GetParam();
    fakeService::Script script = Terminal();
    build.fault(script);
    Start(script);

    const std::vector<std::string> calls = fakeService::Calls();
    // Without this check the iterator below could point before the start of the list.
    ASSERT_GE(calls.size(), build.lastCalls.size());
    // Comparing the tail is enough: it ends with the failing call, so a further call of any kind
    // would shift it.
    EXPECT_EQ(std::vector<std::string>(calls.end() - build.lastCalls.size(), calls.end()), build.lastCalls);
    std::vector<std::string> errors;
    for (const LogCapture::Entry& entry : m_Log.Entries())
        if (entry.level == LOG_ERROR)
            errors.push_back(entry.text);
    // The exact list also shows that the failure is logged once although Start() calls two
    // factories, so the second call does not build again.
    EXPECT_EQ(errors, build.logged);
    EXPECT_FALSE(Initialised());
    // The library is loaded and both factories succeeded, yet requests are refused because the
    // model was not completed.
    EXPECT_EQ(m_Provider.EnumerateInstances(ClassPath(kSensorClass)).rc, CMPI_RC_ERR_METHOD_NOT_AVAILABLE);
}

// The label replaces the running number that googletest would otherwise put in the test name.
INSTANTIATE_TEST_SUITE_P(Failures, ProviderBuildTest, testing::ValuesIn(kBuilds),
                         [](const testing::TestParamInfo<BuildCase>& info) { return info.param.label; });

TEST_F(ProviderFakeServiceTest, BuildingVisitsEveryHandleInListOrder)
{
    Start(Terminal());
    EXPECT_TRUE(Initialised());
    const std::vector<std::string> expected = {
        "Initialise",          "EnumerateSensorHandles",
        "GetSensorInformation(00010000)", "ReadSensor(00010000)", "GetSensorInformation(00010001)",
        "ReadSensor(00010001)", "GetSensorInformation(00010002)", "ReadSensor(00010002)",
        "GetSensorInformation(00010003)", "ReadSensor(00010003)", "GetSensorInformation(00010004)",
        "ReadSensor(00010004)", "EnumerateLedHandles", "GetLedInformation(00040001)", "ReadLed(00040001)",
        "GetLedInformation(00040002)", "ReadLed(00040002)"};
    // The list holds a single Initialise and a single visit to each handle, although both the
    // instance and the indication side were created.
    EXPECT_EQ(fakeService::Calls(), expected);
}

// Having no sensors and no LEDs is not a building failure: the provider reports itself
// initialised, and it is the requests that fail.
TEST_F(ProviderFakeServiceTest, EmptyServiceAnswersEveryRequestAsNotFound)
{
    Start(fakeService::Script());
    ASSERT_TRUE(Initialised());
    for (const char* className : {kSensorClass, kLedClass})
    {
        SCOPED_TRACE(className);
        const Outcome outcomes[] = {m_Provider.EnumerateInstanceNames(ClassPath(className)),
                                    m_Provider.EnumerateInstances(ClassPath(className)),
                                    m_Provider.GetInstance(InstancePath(className, ""))};
        for (const Outcome& outcome : outcomes)
        {
            // The failure code differs from the refusal of a provider that was not built, which is
            // CMPI_RC_ERR_METHOD_NOT_AVAILABLE.
            EXPECT_EQ(outcome.rc, CMPI_RC_ERR_FAILED);
            EXPECT_TRUE(outcome.result.paths.empty() && outcome.result.instances.empty());
            EXPECT_EQ(outcome.result.doneCalls, 1u);
        }
    }
    // Each message is expected twice, once for the sensor class and once for the LED class.
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::enumerateInstanceNames - No instances found"), 2u);
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::enumerateInstances - No instances found"), 2u);
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::getInstance - No instance found"), 2u);
}

TEST_F(ProviderFakeServiceTest, SensorTypeNamesCaptionAndDescription)
{
    // The named types end at 11. The values 12 and 0xFFFF lie beyond them and must fall back to
    // "Unknown", the same text as type 0.
    const std::pair<std::uint16_t, const char*> types[] = {
        {0, "Unknown"},     {1, "Other"},   {2, "Temperature"}, {3, "Voltage"},         {4, "Current"},
        {5, "Tachometer"},  {6, "Counter"}, {7, "Switch"},      {8, "Lock"},            {9, "Humidity"},
        {10, "SmokeDetection"}, {11, "Presence"}, {12, "Unknown"}, {0xFFFF, "Unknown"}};
    fakeService::Script script;
    // The type is added to the handle to keep handles distinct, since the sensors share the
    // description "Probe". Type 10 gets handle 0x0001000a, type 0xFFFF gets 0x0001ffff.
    for (const auto& [type, text] : types)
        script.sensors.push_back(Sensor(0x00010000 + type, "Probe", type));
    script.leds = {Led(0x00040001, "Power")};
    Start(script);

    const Outcome all = m_Provider.EnumerateInstances(ClassPath(kSensorClass));
    // The loop indexes both lists in step, so a different length has to end the test here.
    ASSERT_EQ(all.result.instances.size(), std::size(types));
    for (std::size_t index = 0; index < std::size(types); ++index)
    {
        const InstanceRecord& instance = all.result.instances[index];
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", 0x00010000u + types[index].first);
        const std::string type = types[index].second;
        // For type 10 the caption is "SmokeDetection(0001000a)" and the description
        // "Probe(0001000a): SmokeDetection sensor".
        EXPECT_EQ(instance.Property("Caption")->Text(), type + "(" + hex + ")");
        EXPECT_EQ(instance.Property("Description")->Text(), "Probe(" + std::string(hex) + "): " + type + " sensor");
    }
}

// The no-value marker leaves firmware measures out, never the reading, the modifier or the keys.
TEST_F(ProviderFakeServiceTest, MarkerLeavesOutMeasuresOnly)
{
    fakeService::Sensor sensor = Sensor(0x00010000, "Marked");
    CSensorInformation& information = sensor.information;
    // UnitModifier gets the marker along with the measures, to show that it is returned all the
    // same.
    for (std::int32_t* measure :
         {&information.Accuracy, &information.LowerThresholdCritical, &information.LowerThresholdFatal,
          &information.LowerThresholdNonCritical, &information.MaxReadable, &information.MinReadable,
          &information.NominalReading, &information.UnitModifier, &information.UpperThresholdCritical,
          &information.UpperThresholdFatal, &information.UpperThresholdNonCritical})
        *measure = NoValue;
    // These two fields are compared as unsigned values, so they get the marker's bit pattern
    // instead of the negative number.
    information.Hysteresis = 0x80000000u;
    information.Resolution = 0x80000000u;
    // An empty list of states is left out of the instance too, as the expected names below show.
    information.PossibleStates.clear();
    sensor.reading.CurrentReading = NoValue;
    fakeService::Script script;
    script.sensors = {sensor};
    script.leds = {Led(0x00040001, "Power")};
    Start(script);

    // The requested key is the bare description, while the Name property of a returned instance
    // has the handle added, as in "Volt4(00010004)".
    const Outcome one = m_Provider.GetInstance(InstancePath(kSensorClass, "Marked"));
    ASSERT_EQ(one.result.instances.size(), 1u);
    std::vector<std::string> names;
    for (const auto& property : one.result.instances[0].properties)
        names.push_back(property.first);
    // The comparison covers the order as well as the names. Accuracy, Hysteresis, Resolution, the
    // readable range, the nominal reading and the six thresholds are absent.
    const std::vector<std::string> expected = {"BaseUnits", "Caption", "CreationClassName", "CurrentReading",
                                               "CurrentState", "Description", "DeviceID", "IsLinear", "Name",
                                               "OtherSensorTypeDescription", "RateUnits", "SensorType",
                                               "SystemCreationClassName", "SystemName", "UnitModifier"};
    EXPECT_EQ(names, expected);
    // The marker comes through here as an ordinary number, because a reading is passed on whatever
    // its value.
    EXPECT_EQ(*one.result.instances[0].Property("CurrentReading"), Value::Signed(CMPI_sint32, NoValue));
    EXPECT_EQ(*one.result.instances[0].Property("UnitModifier"), Value::Signed(CMPI_sint32, NoValue));
}

// A value that cannot be read ends the request there.
struct ReadFailureCase
{
    const char* label;
    const char* className;
    // The handle whose reading fails. Sensor and LED handles do not overlap, so one field serves
    // both classes.
    unsigned long failing;
    // True asks for the whole class, false for the single instance "Volt3".
    bool enumerate;
    // The names of the instances delivered before the failure, in order.
    std::vector<std::string> returned;
    const char* logged;
};

// In ThirdOfFiveSensors the failing handle 0x00010002 comes third, so Volt0 and Volt1 are returned
// and Volt3 and Volt4 are not reached. The "-s" in the sensor messages is part of the logged text
// and has to match.
const ReadFailureCase kReadFailures[] = {
    {"ThirdOfFiveSensors", kSensorClass, 0x00010002, true, {"Volt0(00010000)", "Volt1(00010001)"},
     "ServiceProcessorProvider::UpdateReading (Sensor) -s failed to read sensor 0x00010002, sscode=0x00000009"},
    {"FirstSensor", kSensorClass, 0x00010000, true, {},
     "ServiceProcessorProvider::UpdateReading (Sensor) -s failed to read sensor 0x00010000, sscode=0x00000009"},
    {"SecondLed", kLedClass, 0x00040002, true, {"Power(00040001)"},
     "ServiceProcessorProvider::UpdateReading (Led) - failed to read led 0x00040002, sscode=0x00000009"},
    {"RequestedSensor", kSensorClass, 0x00010003, false, {},
     "ServiceProcessorProvider::UpdateReading (Sensor) -s failed to read sensor 0x00010003, sscode=0x00000009"},
};

class ProviderReadFailureTest : public ProviderFakeServiceTest, public testing::WithParamInterface<ReadFailureCase>
{
};

TEST_P(ProviderReadFailureTest, EndsTheRequestAtTheFailingValue)
{
    const ReadFailureCase& failure = GetParam();
    Start(Terminal());
    // The fault is put in after Start(), because building reads each value once and would itself
    // stop at a failing one. A request reads the value again and meets the fault there.
    fakeService::Modify([&](fakeService::Script& script) {
        for (auto& sensor : script.sensors)
            sensor.readCode = sensor.handle == failure.failing ? SC_INVALID_HANDLE : SC_OK;
        for (auto& led : script.leds)
            led.readCode = led.handle == failure.failing ? SC_INVALID_HANDLE : SC_OK;
    });
    // The key is fixed, so a case that does not enumerate must fail handle 0x00010003; with
    // another handle the request would succeed.
    const Outcome outcome = failure.enumerate ? m_Provider.EnumerateInstances(ClassPath(failure.className))
                                              : m_Provider.GetInstance(InstancePath(failure.className, "Volt3"));
    EXPECT_EQ(outcome.rc, CMPI_RC_ERR_FAILED);
    EXPECT_FALSE(outcome.hasMessage);
    // Instances already delivered are kept and the result is still completed once, although the
    // request as a whole fails.
    EXPECT_EQ(outcome.result.doneCalls, 1u);
    EXPECT_EQ(NamesOf(outcome.result.instances), failure.returned);
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, failure.logged));
    const std::string operation = failure.enumerate ? "enumerateInstances" : "getInstance";
    // The thrown status carries no message: the text in its place is empty.
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "ServiceProcessorProvider::" + operation + " - CMPIStatus 1, "));
    // "No instance" matches the singular and the plural message. It is expected only when nothing
    // was delivered: FirstSensor logs it, ThirdOfFiveSensors with its two instances does not.
    EXPECT_EQ(m_Log.Contains(LOG_DEBUG, "No instance"), failure.returned.empty());
}

INSTANTIATE_TEST_SUITE_P(Reads, ProviderReadFailureTest, testing::ValuesIn(kReadFailures),
                         [](const testing::TestParamInfo<ReadFailureCase>& info) { return info.param.label; });

// The script changes after building, so the new values can reach the answer only if the request
// reads the service again.
TEST_F(ProviderFakeServiceTest, RefreshedReadingStaysInTheModel)
{
    Start(Terminal());
    fakeService::Modify([](fakeService::Script& script) {
        // Index 1 is "Volt1" here and "Disk" in the next line, the LED that Terminal() leaves
        // unlit.
        script.sensors[1].reading = {1333, "Critical"};
        script.leds[1].reading.IsOn = true;
    });
    const Outcome sensor = m_Provider.GetInstance(InstancePath(kSensorClass, "Volt1"));
    ASSERT_EQ(sensor.result.instances.size(), 1u);
    EXPECT_EQ(*sensor.result.instances[0].Property("CurrentReading"), Value::Signed(CMPI_sint32, 1333));
    EXPECT_EQ(*sensor.result.instances[0].Property("CurrentState"), Value::Chars("Critical"));
    const Outcome led = m_Provider.GetInstance(InstancePath(kLedClass, "Disk"));
    ASSERT_EQ(led.result.instances.size(), 1u);
    EXPECT_EQ(*led.result.instances[0].Property("AlarmState"), Value::Unsigned(CMPI_uint16, 2));
}

// Allocation failures inside a factory call: the first allocation there is the provider object,
// the second its CService.
TEST_F(ProviderFakeServiceTest, ProviderThatCannotBeMadeIsNotCounted)
{
    // Start() is not used here, because the failure has to be armed between loading the library
    // and calling the factory.
    fakeService::Load(Terminal());
    ASSERT_TRUE(m_Provider.Load()) << m_Provider.Error();
    // The countdown goes from 1 to 0 on the next nothrow allocation, which is the one that yields
    // null.
    failingAllocation::FailNth(1);
    const Outcome created = m_Provider.CreateIndicationMI();
    // Disarms a countdown that the factory may not have used up, so that no later allocation is
    // hit.
    failingAllocation::FailNth(0);
    // The factory still answers OK. The logged error and the null `hdl` are the signs that no
    // provider stands behind the result.
    EXPECT_EQ(created.rc, CMPI_RC_OK);
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "ServiceProcessorProvider_Create_IndicationMI - Provider malloc failed"));
    EXPECT_EQ(m_Provider.IndicationMI()->hdl, nullptr);
    EXPECT_EQ(fakeService::Calls(), std::vector<std::string>());
    // Nothing was counted: the cleanup finds no provider.
    ASSERT_TRUE(m_Provider.IndicationCleanup().Ok());
    EXPECT_FALSE(m_Log.Contains("__drv_cleanup"));
}

TEST_F(ProviderFakeServiceTest, ProviderWithoutServiceRefusesAndCleansUp)
{
    fakeService::Load(Terminal());
    ASSERT_TRUE(m_Provider.Load()) << m_Provider.Error();
    // The first allocation lowers the count from 2 to 1 and passes, the second takes it to 0 and
    // fails: the provider exists but has no service.
    failingAllocation::FailNth(2);
    const Outcome created = m_Provider.CreateIndicationMI();
    failingAllocation::FailNth(0);
    ASSERT_TRUE(created.Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "failed to construct Service object"));
    const auto filter = qel::broker::FilterRequest::For("root/cimv2", "ZEB_SpNumericSensorAlert");
    // The refusal is the same as after a failed build, so callers need not tell the two apart.
    EXPECT_EQ(m_Provider.ActivateFilter(filter, true).rc, CMPI_RC_ERR_METHOD_NOT_AVAILABLE);

    // The indication cleanup has no service to unregister from, and the provider goes.
    ASSERT_TRUE(m_Provider.IndicationCleanup().Ok());
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::indicationCleanup"));
    EXPECT_TRUE(m_Log.Contains(LOG_INFO, "ServiceProcessorProvider - provider destroyed"));
    // Seeing the provider destroyed without this message shows that the cleanup skips the service
    // it never had.
    EXPECT_FALSE(m_Log.Contains("deleting service object"));
    // No service operation ran, Initialise included.
    EXPECT_EQ(fakeService::Calls(), std::vector<std::string>());
}

// Adds the subscription that the state change tests need. Start() has to come first, since
// Subscribe() works on a provider that is already created.
class ProviderFakeIndicationTest : public ProviderFakeServiceTest
{
protected:
    void Subscribe()
    {
        const auto filter = qel::broker::FilterRequest::For("root/cimv2", "ZEB_SpNumericSensorAlert");
        // The filter is activated before indications are enabled; the tests send changes only
        // after both have succeeded.
        ASSERT_TRUE(m_Provider.ActivateFilter(filter, true).Ok());
        ASSERT_TRUE(m_Provider.EnableIndications().Ok());
    }
};

TEST_F(ProviderFakeIndicationTest, ChangeOfAnUnknownSensorIsDropped)
{
    Start(Terminal());
    Subscribe();
    // True from Notify also proves that the subscription registered a listener with the fake.
    ASSERT_TRUE(fakeService::Notify(0x00090009, "Critical", 5));
    EXPECT_TRUE(m_Log.Contains(
        LOG_ERROR, "ServiceProcessorProvider::SensorStateChanged - Associated sensor not found, Handle=0x00090009"));
    // No thread was attached to the broker, so the change was dropped before any delivery began.
    EXPECT_EQ(m_Broker.CallCount("attachThread"), 0u);

    // A change of a known sensor follows, to show that the unknown one did not stop later
    // deliveries.
    ASSERT_TRUE(fakeService::Notify(0x00010004, "Critical", 4321));
    // The indication may arrive after Notify has returned, so the test waits for it, up to 20
    // seconds.
    ASSERT_TRUE(m_Broker.WaitForIndications(1, std::chrono::seconds(20)));
    EXPECT_EQ(m_Broker.Indications()[0].instance.Property("Name")->Text(), "Volt4(00010004)");
    EXPECT_TRUE(m_Log.Contains("ServiceProcessorProvider::SensorStateChanged(0x00010004,Critical,4321)"));
}

// State changes come in a stream on a thread of their own while the object manager's thread
// enumerates the very sensors they change; then the provider goes with threads still delivering.
TEST_F(ProviderFakeIndicationTest, ChangesRaceInstanceRequestsAndUnload)
{
    Start(Terminal());
    Subscribe();
    const unsigned changes = 200;
    // `changes` needs no capture: it is a constant integer whose value is known at compile time.
    std::thread notifier([] {
        for (unsigned change = 0; change < changes; ++change)
            fakeService::Notify(0x00010000 + change % 5, change % 2 == 0 ? "Critical" : "Ok", change);
    });
    unsigned requests = 0;
    // Requests go on until 50 of the 200 indications have arrived, so the two kinds of work
    // overlap. The limit of 10000 requests keeps the loop from running forever if deliveries stop.
    while (m_Broker.Indications().size() < changes / 4 && requests < 10000)
    {
        EXPECT_EQ(m_Provider.EnumerateInstances(ClassPath(kSensorClass)).rc, CMPI_RC_OK);
        ++requests;
    }
    // Notify calls into the provider's listener, so the notifying thread has to finish before the
    // library is unloaded. Deliveries it has started may still be under way.
    notifier.join();
    ASSERT_TRUE(m_Provider.Unload()) << m_Provider.Error();
    // Checked after the unload: the full 200 are expected, so unloading has to let the deliveries
    // under way finish and not discard them.
    EXPECT_EQ(m_Broker.CallCount("attachThread"), changes);
    EXPECT_EQ(m_Broker.Indications().size(), changes);
}
}
