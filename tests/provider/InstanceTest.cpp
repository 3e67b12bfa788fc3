/*
 * Tests the provider's instance operations as a client would see them: a request goes through
 * m_Provider, readings come from an emulated terminal, and the Outcome holds the status and
 * whatever was returned. The expected names and properties are tables describing the default
 * terminal, compared in order. ProviderInstanceTest creates both interfaces before a test body
 * runs, whereas the bare terminal test creates them itself because its profile has to be loaded
 * first. Broker failures are armed with FailOn before the request they should hit, and the log
 * serves as evidence of steps that an Outcome does not show.
 */
#include "ProviderFixture.h"

#include <cmpidt.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using qel::broker::InstanceRecord;
using qel::broker::PathRecord;
using qel::broker::Value;
using Properties = std::vector<std::pair<std::string, Value>>;

// These builders fix the CMPI type beside the number, so a table row states both. Readings and
// thresholds are signed 32 bit, while Hysteresis and Resolution are unsigned 32 bit; choosing the
// wrong builder changes what is expected.
Value S32(std::int64_t value) { return Value::Signed(CMPI_sint32, value); }
Value U16(std::uint64_t value) { return Value::Unsigned(CMPI_uint16, value); }
Value U32(std::uint64_t value) { return Value::Unsigned(CMPI_uint32, value); }
Value Chars(const std::string& text) { return Value::Chars(text); }
Value Bool(bool value) { return Value::Boolean(value); }
// The list is the same for each sensor in the tables, whatever its kind. LEDs publish no
// PossibleStates.
Value States() { return Value::Array(CMPI_chars, {Value::Chars("Ok"), Value::Chars("Critical")}); }

// Copying into a vector keeps the record's own order, so comparing with a table fails on a wrong
// order, a missing property and a surplus one alike.
Properties PropertiesOf(const InstanceRecord& instance)
{
    return Properties(instance.properties.begin(), instance.properties.end());
}

// The result points into the vector passed in, so callers keep the Outcome in a named variable for
// as long as they use it. Instances without a Name are passed over, and the comparison is exact,
// unlike the prefix match of getInstance.
const InstanceRecord* Find(const std::vector<InstanceRecord>& instances, const std::string& name)
{
    for (const InstanceRecord& instance : instances)
        if (instance.Property("Name") != nullptr && instance.Property("Name")->Text() == name)
            return &instance;
    // Callers assert on null before they dereference the result.
    return nullptr;
}

// The order is the model's order: voltages, fans, then temperatures. The upper four digits of the
// identifier tell the kind (0001, 0002, 0003) and the lower four count from 0 within it, so
// Chassis Fan(00020001) is the emulator's fan 1.
const std::vector<std::string> kSensorNames = {
    "CPU Core(00010000)", "+3.3V(00010001)",        "+5V(00010002)",      "+12V(00010003)",
    "CMOS Battery(00010004)", "CPU Fan(00020000)",  "Chassis Fan(00020001)", "Power Supply Fan(00020002)",
    "CPU(00030000)",      "System Board(00030001)", "Power Supply(00030002)"};
// For LEDs the lower four digits are the LED's bit in the LED word rather than an index, hence 1,
// 2, 4, 8, 10 in hexadecimal. Setting the word to 0x0003 therefore lights Power and Disk Activity.
const std::vector<std::string> kLedNames = {"Power(00040001)", "Disk Activity(00040002)",
                                            "Service Required(00040004)", "Fan Fault(00040008)",
                                            "Over Temperature(00040010)"};

// Instances of the default terminal, every property in publishing order; the fan and the
// temperature leave out what the firmware does not state.
struct InstanceCase
{
    // Becomes part of the generated test name, so it has to be unique in the table and made of
    // letters and digits.
    const char* label;
    const char* className;
    // The full published Name, used both to find the instance in an enumeration and as the key of
    // a retrieval.
    std::string name;
    // Listed in the order the provider publishes them, since the comparison depends on order.
    Properties properties;
};

// Several texts derive from the same parts: description "CPU Core" and identifier 00010000 give
// the Name "CPU Core(00010000)", the Caption "Voltage(00010000)" and the Description "CPU
// Core(00010000): Voltage sensor". Numbers are scaled by UnitModifier as a power of ten: with -3 a
// reading of 1210 means 1.210, and with -1 a reading of 470 means 47.0. The fan has modifier 0, so
// 3150 is the plain value. The two LED rows differ in AlarmState, 2 when lit and 1 when dark,
// while Urgency and the alarm flags stay the same.
const InstanceCase kInstances[] = {
    {"VoltageWithEveryThreshold", "ZEB_SpNumericSensor", "CPU Core(00010000)",
     {{"Accuracy", S32(150)},
      {"BaseUnits", U16(5)},
      {"Caption", Chars("Voltage(00010000)")},
      {"CreationClassName", Chars("ZEB_SpNumericSensor")},
      {"CurrentReading", S32(1210)},
      {"CurrentState", Chars("Ok")},
      {"Description", Chars("CPU Core(00010000): Voltage sensor")},
      {"DeviceID", Chars("00010000")},
      {"Hysteresis", U32(10)},
      {"IsLinear", Bool(true)},
      {"LowerThresholdCritical", S32(1080)},
      {"LowerThresholdFatal", S32(960)},
      {"LowerThresholdNonCritical", S32(1140)},
      {"MaxReadable", S32(2550)},
      {"MinReadable", S32(0)},
      {"Name", Chars("CPU Core(00010000)")},
      {"NominalReading", S32(1200)},
      {"OtherSensorTypeDescription", Chars("")},
      {"PossibleStates", States()},
      {"RateUnits", U16(0)},
      {"Resolution", U32(10)},
      {"SensorType", U16(3)},
      {"SystemCreationClassName", Chars("Computer System")},
      {"SystemName", Chars("Talvane POS Sensor Drivers")},
      {"UnitModifier", S32(-3)},
      {"UpperThresholdCritical", S32(1320)},
      {"UpperThresholdFatal", S32(1440)},
      {"UpperThresholdNonCritical", S32(1260)}}},
    {"FanWithoutLimitsOrUpperThresholds", "ZEB_SpNumericSensor", "CPU Fan(00020000)",
     {{"BaseUnits", U16(19)},
      {"Caption", Chars("Tachometer(00020000)")},
      {"CreationClassName", Chars("ZEB_SpNumericSensor")},
      {"CurrentReading", S32(3150)},
      {"CurrentState", Chars("Ok")},
      {"Description", Chars("CPU Fan(00020000): Tachometer sensor")},
      {"DeviceID", Chars("00020000")},
      {"Hysteresis", U32(10)},
      {"IsLinear", Bool(true)},
      {"LowerThresholdCritical", S32(800)},
      {"LowerThresholdFatal", S32(400)},
      {"LowerThresholdNonCritical", S32(1200)},
      {"Name", Chars("CPU Fan(00020000)")},
      {"NominalReading", S32(3200)},
      {"OtherSensorTypeDescription", Chars("")},
      {"PossibleStates", States()},
      {"RateUnits", U16(0)},
      {"SensorType", U16(5)},
      {"SystemCreationClassName", Chars("Computer System")},
      {"SystemName", Chars("Talvane POS Sensor Drivers")},
      {"UnitModifier", S32(0)}}},
    {"TemperatureWithUpperThresholdsOnly", "ZEB_SpNumericSensor", "CPU(00030000)",
     {{"Accuracy", S32(300)},
      {"BaseUnits", U16(2)},
      {"Caption", Chars("Temperature(00030000)")},
      {"CreationClassName", Chars("ZEB_SpNumericSensor")},
      {"CurrentReading", S32(470)},
      {"CurrentState", Chars("Ok")},
      {"Description", Chars("CPU(00030000): Temperature sensor")},
      {"DeviceID", Chars("00030000")},
      {"Hysteresis", U32(10)},
      {"IsLinear", Bool(true)},
      {"MaxReadable", S32(1270)},
      {"MinReadable", S32(0)},
      {"Name", Chars("CPU(00030000)")},
      {"NominalReading", S32(450)},
      {"OtherSensorTypeDescription", Chars("")},
      {"PossibleStates", States()},
      {"RateUnits", U16(0)},
      {"Resolution", U32(10)},
      {"SensorType", U16(2)},
      {"SystemCreationClassName", Chars("Computer System")},
      {"SystemName", Chars("Talvane POS Sensor Drivers")},
      {"UnitModifier", S32(-1)},
      {"UpperThresholdCritical", S32(850)},
      {"UpperThresholdFatal", S32(950)},
      {"UpperThresholdNonCritical", S32(750)}}},
    {"LitLed", "ZEB_LedAlarmDevice", "Power(00040001)",
     {{"AlarmState", U16(2)},
      {"AudibleAlarm", Bool(false)},
      {"Caption", Chars("Lumivia LED(00040001)")},
      {"CreationClassName", Chars("ZEB_LedAlarmDevice")},
      {"Description", Chars("Power(00040001): Lumivia LED")},
      {"DeviceID", Chars("00040001")},
      {"MotionAlarm", Bool(false)},
      {"Name", Chars("Power(00040001)")},
      {"SystemCreationClassName", Chars("Computer System")},
      {"SystemName", Chars("Talvane POS Sensor Drivers")},
      {"Urgency", U16(5)},
      {"VisibleAlarm", Bool(true)}}},
    {"DarkLed", "ZEB_LedAlarmDevice", "Disk Activity(00040002)",
     {{"AlarmState", U16(1)},
      {"AudibleAlarm", Bool(false)},
      {"Caption", Chars("Lumivia LED(00040002)")},
      {"CreationClassName", Chars("ZEB_LedAlarmDevice")},
      {"Description", Chars("Disk Activity(00040002): Lumivia LED")},
      {"DeviceID", Chars("00040002")},
      {"MotionAlarm", Bool(false)},
      {"Name", Chars("Disk Activity(00040002)")},
      {"SystemCreationClassName", Chars("Computer System")},
      {"SystemName", Chars("Talvane POS Sensor Drivers")},
      {"Urgency", U16(5)},
      {"VisibleAlarm", Bool(true)}}},
};

// Base of the tests that need a provider already created on the default terminal. A test that must
// change the profile or inject a device fault beforehand cannot use it.
class ProviderInstanceTest : public ProviderTest
{
protected:
    void SetUp() override
    {
        // A skip requested in the base SetUp returns from that function alone, so control comes
        // back here. Without the check, the interfaces would be created for a test that is already
        // skipped.
        ProviderTest::SetUp();
        if (!IsSkipped())
            CreateBoth();
    }
};

TEST_F(ProviderInstanceTest, NamesOfBothClassesInModelOrderWithoutReading)
{
    // Pairs each class with a pointer to its name table, so one loop body covers both without
    // copying the tables.
    const std::pair<const char*, const std::vector<std::string>*> classes[] = {{kSensorClass, &kSensorNames},
                                                                              {kLedClass, &kLedNames}};
    for (const auto& [className, names] : classes)
    {
        SCOPED_TRACE(className);
        const Outcome outcome = m_Provider.EnumerateInstanceNames(ClassPath(className));
        EXPECT_EQ(outcome.rc, CMPI_RC_OK);
        EXPECT_FALSE(outcome.hasMessage);
        EXPECT_EQ(outcome.result.doneCalls, 1u);
        // A names request answers with object paths, so the list of instances has to stay empty.
        EXPECT_TRUE(outcome.result.instances.empty());
        std::vector<PathRecord> expected;
        // The expected paths are built in table order, and the vector comparison below therefore
        // also checks the order in which the provider returned them.
        for (const std::string& name : *names)
            expected.push_back(InstancePath(className, name));
        EXPECT_EQ(outcome.result.paths, expected);
    }
    // Names come from the model, so listing them must not cost a reading of the terminal. The
    // fault test counts this same log text to see how many sensors were read.
    EXPECT_FALSE(m_Log.Contains("ServiceProcessorProvider::UpdateReading"));
}

// Runs its test once for each row of kInstances, on top of the fixture that creates both
// interfaces.
class ProviderInstancePropertiesTest : public ProviderInstanceTest, public testing::WithParamInterface<InstanceCase>
{
};

// Fetches the same instance by enumeration and by key and holds both against one table row, so the
// two ways of publishing cannot drift apart unnoticed.
TEST_P(ProviderInstancePropertiesTest, EnumerationAndRetrievalPublishEveryProperty)
{
    const InstanceCase& expected = GetParam();
    const Outcome all = m_Provider.EnumerateInstances(ClassPath(expected.className));
    ASSERT_EQ(all.rc, CMPI_RC_OK);
    EXPECT_EQ(all.result.doneCalls, 1u);
    // The row's class is turned into a string so that the text is compared and not a pointer. The
    // whole list is checked here, even though the row describes a single instance.
    EXPECT_EQ(NamesOf(all.result.instances),
              std::string(expected.className) == kSensorClass ? kSensorNames : kLedNames);
    const InstanceRecord* enumerated = Find(all.result.instances, expected.name);
    ASSERT_NE(enumerated, nullptr);
    EXPECT_EQ(PropertiesOf(*enumerated), expected.properties);
    EXPECT_EQ(enumerated->path, InstancePath(expected.className, expected.name));

    // The key is the full Name with its identifier, so the prefix match cannot stop at another
    // instance.
    const Outcome one = m_Provider.GetInstance(InstancePath(expected.className, expected.name));
    ASSERT_EQ(one.rc, CMPI_RC_OK);
    EXPECT_EQ(one.result.doneCalls, 1u);
    ASSERT_EQ(one.result.instances.size(), 1u);
    EXPECT_EQ(PropertiesOf(one.result.instances[0]), expected.properties);
}

INSTANTIATE_TEST_SUITE_P(DefaultTerminal, ProviderInstancePropertiesTest, testing::ValuesIn(kInstances),
                         [](const testing::TestParamInfo<InstanceCase>& info) { return info.param.label; });

// Each request reads what it publishes anew; the model keeps the fresh values.
TEST_F(ProviderInstanceTest, PublishedReadingsFollowTheTerminal)
{
    // Fan 1 is Chassis Fan(00020001), which the request below picks out by the first part of its
    // name.
    m_Emulator->SetReading(QELEMU_FAN, 1, 2000);
    // Bits 0x0001 and 0x0002 are Power and Disk Activity. Power is lit on the default terminal
    // already, so Disk Activity is the one that changes.
    m_Emulator->SetLedWord(0x0003);
    // Answers an empty Value when the request does not yield exactly one instance or the property
    // is absent. A poll then counts as not yet fulfilled instead of dereferencing null.
    auto property = [this](const char* className, const char* name, const char* property) {
        const Outcome one = m_Provider.GetInstance(InstancePath(className, name));
        return one.result.instances.size() == 1 && one.result.instances[0].Property(property) != nullptr
                   ? *one.result.instances[0].Property(property)
                   : Value();
    };
    // The service library answers from its cache for 500 ms after a reading.
    EXPECT_TRUE(Eventually([&] { return property(kSensorClass, "Chassis Fan", "CurrentReading") == S32(2000); }));
    // The LED is polled in the same way, since its new state may also show up with a delay.
    EXPECT_TRUE(Eventually([&] { return property(kLedClass, "Disk Activity", "AlarmState") == U16(2); }));
    // Power was lit before the change as well, so no waiting is needed.
    EXPECT_EQ(property(kLedClass, "Power", "AlarmState"), U16(2));

    // By now the retrieval has seen 2000, and the enumeration has to publish the same value.
    const Outcome all = m_Provider.EnumerateInstances(ClassPath(kSensorClass));
    const InstanceRecord* fan = Find(all.result.instances, "Chassis Fan(00020001)");
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(*fan->Property("CurrentReading"), S32(2000));
}

// Namespace and class are tested by every operation, the namespace first and without regard to
// case, the class exactly. Every answer ends with one CMReturnDone.
struct RequestCase
{
    const char* nameSpace;
    const char* className;
    // The status expected from all three operations, as they share the same checks.
    CMPIrc rc;
};

// The row with root/interop and CIM_Sensor is wrong on both counts and expects the namespace
// error, which proves the order of the checks. ZEB_SpNumericSensorAlert begins with a served class
// name, so a comparison by prefix would wrongly let it through. The lower case class name is
// refused although the upper case namespace is accepted.
const RequestCase kRequests[] = {
    {"root/cimv2", "ZEB_SpNumericSensor", CMPI_RC_OK},
    {"ROOT/CIMV2", "ZEB_LedAlarmDevice", CMPI_RC_OK},
    {"root/interop", "ZEB_SpNumericSensor", CMPI_RC_ERR_INVALID_NAMESPACE},
    {"", "ZEB_SpNumericSensor", CMPI_RC_ERR_INVALID_NAMESPACE},
    {"root/interop", "CIM_Sensor", CMPI_RC_ERR_INVALID_NAMESPACE},
    {"root/cimv2", "zeb_spnumericsensor", CMPI_RC_ERR_INVALID_CLASS},
    {"root/cimv2", "ZEB_SpNumericSensorAlert", CMPI_RC_ERR_INVALID_CLASS},
    {"root/cimv2", "", CMPI_RC_ERR_INVALID_CLASS},
};

TEST_F(ProviderInstanceTest, NamespaceAndClassDecideFirst)
{
    for (const RequestCase& request : kRequests)
    {
        SCOPED_TRACE(std::string(request.nameSpace) + ":" + request.className);
        PathRecord path(request.nameSpace, request.className);
        // The braces run the three requests from left to right. The key is added to a copy, which
        // leaves path without keys. An empty Name begins any name, so getInstance finds the first
        // instance once namespace and class have passed.
        const Outcome outcomes[] = {m_Provider.EnumerateInstanceNames(path), m_Provider.EnumerateInstances(path),
                                    m_Provider.GetInstance(PathRecord(path).AddKey("Name", Value::Chars("")))};
        for (const Outcome& outcome : outcomes)
        {
            EXPECT_EQ(outcome.rc, request.rc);
            EXPECT_FALSE(outcome.hasMessage);
            EXPECT_EQ(outcome.result.doneCalls, 1u);
            // Names fill paths and the other two operations fill instances, so an accepted request
            // has content in one of the lists and a refused one has it in neither.
            EXPECT_EQ(outcome.result.paths.empty() && outcome.result.instances.empty(), request.rc != CMPI_RC_OK);
        }
    }
    // The object path is logged as the client sent it, before it is judged: two of these three
    // lines belong to refused requests. Each line is checked for a different operation.
    EXPECT_TRUE(m_Log.Contains(
        LOG_DEBUG, "ServiceProcessorProvider::enumInstanceNames - Reference object path: class = zeb_spnumericsensor, "
                   "namespace = root/cimv2\n"));
    EXPECT_TRUE(m_Log.Contains(
        LOG_DEBUG, "ServiceProcessorProvider::enumInstances - Reference object path: class = CIM_Sensor, namespace = "
                   "root/interop\n"));
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::getInstance - Object path: class = "
                                          "ZEB_LedAlarmDevice, namespace = ROOT/CIMV2"));
}

// getInstance takes the first value whose Name begins with the key, case respected.
struct KeyCase
{
    const char* className;
    // Held as a Value rather than a string, so rows can pass the key as either CMPI text type,
    // chars or string.
    Value key;
    const char* found;  // null: no instance
};

// "CPU" begins three names, CPU Core, CPU Fan and CPU(00030000), and the first in model order
// wins; adding the parenthesis leaves just the temperature sensor. The trailing space makes a key
// longer than the name it resembles, so nothing matches. An LED's name finds nothing in the sensor
// class.
const KeyCase kKeys[] = {
    {"ZEB_SpNumericSensor", Value::Chars("Chassis Fan"), "Chassis Fan(00020001)"},
    {"ZEB_SpNumericSensor", Value::Chars("CPU"), "CPU Core(00010000)"},
    {"ZEB_SpNumericSensor", Value::Chars("CPU("), "CPU(00030000)"},
    {"ZEB_SpNumericSensor", Value::Chars(""), "CPU Core(00010000)"},
    {"ZEB_SpNumericSensor", Value::String("Power Supply Fan(00020002)"), "Power Supply Fan(00020002)"},
    {"ZEB_SpNumericSensor", Value::Chars("Power Supply Fan(00020002) "), nullptr},
    {"ZEB_SpNumericSensor", Value::Chars("cpu core"), nullptr},
    {"ZEB_SpNumericSensor", Value::Chars("Power(00040001)"), nullptr},
    {"ZEB_LedAlarmDevice", Value::Chars("Fan"), "Fan Fault(00040008)"},
    {"ZEB_LedAlarmDevice", Value::String(""), "Power(00040001)"},
};

TEST_F(ProviderInstanceTest, KeySelectsTheFirstNameItBegins)
{
    for (const KeyCase& key : kKeys)
    {
        SCOPED_TRACE(std::string(key.className) + " key \"" + key.key.Text() + "\"");
        const Outcome outcome = m_Provider.GetInstance(ClassPath(key.className).AddKey("Name", key.key));
        EXPECT_EQ(outcome.result.doneCalls, 1u);
        EXPECT_FALSE(outcome.hasMessage);
        if (key.found != nullptr)
        {
            EXPECT_EQ(outcome.rc, CMPI_RC_OK);
            // Exactly one instance comes back, even when the key begins several names.
            EXPECT_EQ(NamesOf(outcome.result.instances), std::vector<std::string>{key.found});
        }
        else
        {
            // An unmatched key gives the general failure status, not a separate status for
            // something not found.
            EXPECT_EQ(outcome.rc, CMPI_RC_ERR_FAILED);
            EXPECT_TRUE(outcome.result.instances.empty());
        }
    }
    // Three rows of kKeys expect no instance. The log spans the whole loop, so adding such a row
    // means raising this number.
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::getInstance - No instance found"), 3u);
}

// A key that is no text, or none at all, fails the request as not found.
TEST_F(ProviderInstanceTest, KeyThatIsNoTextFails)
{
    const Outcome number = m_Provider.GetInstance(ClassPath(kSensorClass).AddKey("Name", Value::Signed(CMPI_sint32, 7)));
    EXPECT_EQ(number.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(number.result.doneCalls, 1u);
    // The key query succeeded: its own status, without a message, is what failed the request.
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "ServiceProcessorProvider::getInstance - CMPIStatus 0, "));

    // No key is added here, so the path names the class alone.
    const Outcome missing = m_Provider.GetInstance(ClassPath(kSensorClass));
    EXPECT_EQ(missing.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(missing.result.doneCalls, 1u);
    EXPECT_TRUE(missing.result.instances.empty());
    // The log was not cleared in between, so the count covers both requests.
    EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::getInstance - No instance found"), 2u);
}

// A broker call that fails ends the request where it is: what was returned stays returned, and
// a request that returned nothing ends as not found.
struct FaultCase
{
    const char* label;
    // Name of the broker function to fail, as FailOn takes it.
    const char* function;
    // Which call of that function fails, counted from 1.
    unsigned call;
    bool names;  // enumerate names rather than instances
    // How many paths or instances reach the client before the failure.
    std::size_t returned;
};

// When the fourth path is refused, three have been returned. The third setProperty still belongs
// to the first sensor, so nothing is complete. Each sensor creates one array, its PossibleStates,
// so the second newArray belongs to the second sensor and one instance is already out.
const FaultCase kFaults[] = {
    {"FirstPathRefused", "newObjectPath", 1, true, 0},
    {"FourthPathRefused", "newObjectPath", 4, true, 3},
    {"FirstInstanceRefused", "newInstance", 1, false, 0},
    {"ThirdInstanceRefused", "newInstance", 3, false, 2},
    {"ThirdPropertyRefused", "Instance.setProperty", 3, false, 0},
    {"SecondStatesArrayRefused", "newArray", 2, false, 1},
};

class ProviderBrokerFaultTest : public ProviderInstanceTest, public testing::WithParamInterface<FaultCase>
{
};

TEST_P(ProviderBrokerFaultTest, EndsTheEnumerationAtTheFailure)
{
    const FaultCase& fault = GetParam();
    // Armed after SetUp has created the interfaces and right before the request it is meant for.
    m_Broker.FailOn(fault.function, fault.call, CMPI_RC_ERR_FAILED);
    const Outcome outcome = fault.names ? m_Provider.EnumerateInstanceNames(ClassPath(kSensorClass))
                                        : m_Provider.EnumerateInstances(ClassPath(kSensorClass));
    // Shows that the fault was consumed, so the failure below comes from it.
    EXPECT_TRUE(m_Broker.PendingFaults().empty());
    EXPECT_EQ(outcome.rc, CMPI_RC_ERR_FAILED);
    EXPECT_FALSE(outcome.hasMessage);
    EXPECT_EQ(outcome.result.doneCalls, 1u);
    const std::size_t returned = fault.names ? outcome.result.paths.size() : outcome.result.instances.size();
    EXPECT_EQ(returned, fault.returned);
    // These messages spell out "enumerate", whereas the object path lines of the same operations
    // say "enumInstances". Both spellings have to match the provider's log exactly.
    const std::string operation = fault.names ? "enumerateInstanceNames" : "enumerateInstances";
    // The number is the status injected above, CMPI_RC_ERR_FAILED being 1.
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "ServiceProcessorProvider::" + operation + " - CMPIStatus 1, "));
    EXPECT_EQ(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::" + operation + " - No instances found"),
              fault.returned == 0);
    // The values after the failing one were not visited.
    if (!fault.names)
    {
        // A sensor is read before its instance is built, so the failing one counts too: with the
        // third instance refused, two are returned and three are read.
        EXPECT_EQ(m_Log.Count("ServiceProcessorProvider::UpdateReading (Sensor)"), fault.returned + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ProviderBrokerFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.label; });

TEST_F(ProviderInstanceTest, RefusedPropertyDropsTheRequestedInstance)
{
    // A status other than the general failure is injected, to tell what the broker said from what
    // the client is told.
    m_Broker.FailOn("Instance.setProperty", 3, CMPI_RC_ERR_ACCESS_DENIED);
    const Outcome outcome = m_Provider.GetInstance(InstancePath(kLedClass, "Fan Fault"));
    // The client gets the general failure; the broker's own status, 2 for access denied, appears
    // in the log only.
    EXPECT_EQ(outcome.rc, CMPI_RC_ERR_FAILED);
    EXPECT_TRUE(outcome.result.instances.empty());
    EXPECT_EQ(outcome.result.doneCalls, 1u);
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "ServiceProcessorProvider::getInstance - CMPIStatus 2, "));
    EXPECT_TRUE(m_Log.Contains(LOG_DEBUG, "ServiceProcessorProvider::getInstance - No instance found"));
}

// A terminal whose only sensor states no limits, thresholds, accuracy or resolution.
const char kBareTerminal[] = R"(
[bios]
version = "8D.31.07"

[[voltage]]
description = "Bare"
nominal = 5.00

[[led]]
description = "Power"
mask = 0x0001
)";

// Derives from ProviderTest directly, because the default fixture would create the provider before
// the profile could be replaced.
class ProviderBareTerminalTest : public ProviderTest
{
};

TEST_F(ProviderBareTerminalTest, UnstatedMeasuresAreLeftOut)
{
    // Has to come before CreateBoth, since the model is built while the provider initialises.
    m_Emulator->LoadProfileText(kBareTerminal);
    CreateBoth();
    const Outcome sensors = m_Provider.EnumerateInstances(ClassPath(kSensorClass));
    ASSERT_EQ(sensors.rc, CMPI_RC_OK);
    ASSERT_EQ(sensors.result.instances.size(), 1u);
    // Compared with the full voltage case, Accuracy, Resolution, both limits and the six
    // thresholds are absent rather than published as zero. Hysteresis is still 10 although the
    // profile does not state it. The nominal 5.00 becomes 5000 under UnitModifier -3, and the
    // current reading equals it.
    const Properties expected = {{"BaseUnits", U16(5)},
                                 {"Caption", Chars("Voltage(00010000)")},
                                 {"CreationClassName", Chars("ZEB_SpNumericSensor")},
                                 {"CurrentReading", S32(5000)},
                                 {"CurrentState", Chars("Ok")},
                                 {"Description", Chars("Bare(00010000): Voltage sensor")},
                                 {"DeviceID", Chars("00010000")},
                                 {"Hysteresis", U32(10)},
                                 {"IsLinear", Bool(true)},
                                 {"Name", Chars("Bare(00010000)")},
                                 {"NominalReading", S32(5000)},
                                 {"OtherSensorTypeDescription", Chars("")},
                                 {"PossibleStates", States()},
                                 {"RateUnits", U16(0)},
                                 {"SensorType", U16(3)},
                                 {"SystemCreationClassName", Chars("Computer System")},
                                 {"SystemName", Chars("Talvane POS Sensor Drivers")},
                                 {"UnitModifier", S32(-3)}};
    EXPECT_EQ(PropertiesOf(sensors.result.instances[0]), expected);
}
}
