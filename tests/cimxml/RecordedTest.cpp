// Answers and export requests recorded from SFCB and OpenPegasus serving our provider on the
// default emulated terminal (data/recorded/), read as the exporter reads them: every instance
// against the classes of our MOF and the terminal's profile, the ERROR answer and the two alerts
// of a fan that stops and starts again.
#include "MofReader.h"
#include "TestData.h"

#include "ExportRequestReader.h"
#include "ResponseParser.h"
#include "ZebClasses.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <stdexcept>

using namespace qelsp::cimxml;

namespace
{
// One parameter of the suite. The directory picks the recordings, and the other fields hold what
// differs from one object manager to the other. What must be the same for both, the sensors and
// LEDs of the emulated terminal, is in kSensors and kLeds instead.
struct ObjectManager
{
    const char* directory; // below data/recorded
    const char* errorText; // the description its ERROR answer gives, after the status name
    // Index 0 belongs to the alert of the stopped fan, index 1 to that of the fan running again:
    // the order of files[] in FanStopsAlertsAreRead, which indexes both arrays with the same i.
    std::array<const char*, 2> alertIds;
    // Compared as text, down to the microsecond and the UTC offset, so new recordings need new
    // values here.
    std::array<const char*, 2> alertTimes;
};

// UnknownClassIsACimError compares the error text whole, not in part. The two object managers word
// the description differently for the same status 5, so each has its own text here.
const ObjectManager kObjectManagers[] = {
    {"sfcb", "(CIM_ERR_INVALID_CLASS): Class not found", {"1", "2"},
     {"20261218145536.678996+000", "20261218145538.684635+000"}},
    {"pegasus", "(CIM_ERR_INVALID_CLASS): CIM_ERR_INVALID_CLASS: ZEB_NoSuchClass", {"1008", "1010"},
     {"20261218145602.348568+000", "20261218145604.351546+000"}},
};

// GoogleTest prints a parameter with this operator when a test fails. Without it the message would
// show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ObjectManager& om)
{
    return out << om.directory;
}

// The head of a recorded message: its first line (status or request line), then header fields.
std::vector<std::string> HeadLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline takes off the '\n' and empty lines are skipped, so the blank line that ends a head
    // is not in the result. ReadAnswer has to supply it itself.
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The answer to the recorded request, as libcurl hands it over: head lines, then the body in
// network-sized pieces.
CimResult ReadAnswer(const std::string& recording, const char* messageId,
                     const std::vector<PropertyRequirement>& required)
{
    // The parser compares the answer with this method and message ID, so messageId must be the one
    // the recorded request was sent with: "1" for the sensors, "2" for the LEDs, "3" for the
    // unknown class. The property list stays empty, so no property is passed over.
    CimRequest request;
    request.method = "EnumerateInstances";
    request.messageId = messageId;
    ResponseParser parser(request, CimXmlLimits{}, required);
    // The line ends that HeadLines took off are put back, and the bare "\r\n" after the loop ends
    // the head. The body may only follow after that.
    for (const std::string& line : HeadLines(ReadData(recording + ".head")))
        parser.Header(line + "\r\n");
    parser.Header("\r\n");
    const std::string body = ReadData(recording + ".xml");
    // A body of 2500 bytes arrives as 1024, 1024 and 452 bytes, so elements are cut at arbitrary
    // places, as they are on a connection.
    constexpr std::size_t kPiece = 1024;
    // When Body returns false the parser wants no more data. Finish is called all the same, for it
    // is what hands over the result or the failure.
    for (std::size_t at = 0; at < body.size(); at += kPiece)
        if (!parser.Body(body.data() + at, std::min(kPiece, body.size() - at)))
            break;
    return parser.Finish();
}

// The class as our MOF declares it, with the properties it declares itself.
const MofClass& DeclaredClass(const std::string& className)
{
    // Read on the first call and kept until the process ends, so the references returned stay
    // valid and the file is parsed once for all tests.
    static const MofFile mof = ReadMofFile(QELSP_PROVIDER_MOF);
    const MofClass* declared = mof.Class(className);
    // There is no class to return a reference to, so this throws. GoogleTest turns the exception
    // into a failure of the running test, and the message names the class.
    if (declared == nullptr)
        throw std::runtime_error("class " + className + " is not in " QELSP_PROVIDER_MOF);
    return *declared;
}

std::string UpperCase(std::string text)
{
    // toupper is undefined for a negative value other than EOF, and char may be signed, hence the
    // cast to unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every property the class declares is there with the declared type; those not in maybeNull
// have a value.
void ExpectDeclaredProperties(const CimInstance& instance, const MofClass& declaredClass,
                              const std::set<std::string>& maybeNull)
{
    // The loop goes over the declaration, not over the instance: properties the instance has
    // beyond those declared here, inherited ones for example, are not an error.
    for (const MofProperty& declared : declaredClass.properties)
    {
        const std::string& name = declared.name;
        const CimProperty* property = instance.Find(name);
        if (property == nullptr)
        {
            // A missing property is reported and skipped, so the lines below never use a null
            // pointer and one gap does not hide the next.
            ADD_FAILURE() << name << " is missing";
            continue;
        }
        EXPECT_EQ(CimTypeName(property->type), declared.type) << name;
        EXPECT_EQ(property->isArray, declared.isArray) << name;
        // A property in maybeNull is only let off having a value. It must still be present, with
        // the declared type and array flag checked above.
        if (maybeNull.count(name) == 0)
        {
            EXPECT_FALSE(property->isNull) << name;
        }
    }
}

// Name, DeviceID and the path's one key, which is Name.
void ExpectNamed(const CimInstance& instance, const std::string& className, const std::string& name,
                 const std::string& deviceId)
{
    EXPECT_EQ(instance.className, className);
    // ASSERT_ guards the dereference that follows. When it fails it leaves only this helper: the
    // calling test goes on with its next check of the same instance.
    ASSERT_TRUE(instance.path);
    EXPECT_EQ(instance.path->className, className);
    ASSERT_EQ(instance.path->keys.size(), 1u);
    // Compared in upper case, since CIM names ignore letter case and the key may be spelled "Name"
    // or "NAME".
    EXPECT_EQ(UpperCase(instance.path->keys[0].name), "NAME");
    // For the row "CPU Fan" with device ID "00020000" this expects "CPU Fan(00020000)", and the
    // Name property must hold the same text as the key.
    EXPECT_EQ(instance.path->keys[0].value, name + "(" + deviceId + ")");
    ASSERT_NE(instance.Find("Name"), nullptr);
    EXPECT_EQ(instance.Find("Name")->value, name + "(" + deviceId + ")");
    ASSERT_NE(instance.Find("DeviceID"), nullptr);
    EXPECT_EQ(instance.Find("DeviceID")->value, deviceId);
    ASSERT_NE(instance.Find("CreationClassName"), nullptr);
    EXPECT_EQ(instance.Find("CreationClassName")->value, className);
}

using Value = std::optional<std::int64_t>;

// For failure messages only. It tells a missing property from a NULL one, which ExpectValue's
// comparison cannot, as both come out there as nullopt.
std::string Shown(const CimProperty* property)
{
    if (property == nullptr)
        return "missing";
    return property->isNull ? "NULL" : property->value;
}

// An expected nullopt is met by a NULL property and by a missing one alike. That a declared
// property is present is for ExpectDeclaredProperties to check.
void ExpectValue(const CimInstance& instance, const char* name, Value expected)
{
    const CimProperty* property = instance.Find(name);
    const Value actual = property ? property->AsInteger() : std::nullopt;
    EXPECT_EQ(actual, expected) << name << " is " << Shown(property);
}

// The default profile's sensors in the provider's integers: millivolts, rpm, tenths of a degree.
struct SensorRow
{
    const char* name;
    const char* deviceId;
    int sensorType;
    int baseUnits;
    int unitModifier;
    std::int64_t reading;
    std::int64_t nominal;
    // lower non-critical, critical, fatal, then upper non-critical, critical, fatal
    std::array<Value, 6> thresholds;
};

// In the order of SensorRow::thresholds: the sensor test pairs name t with threshold t, so the two
// must change together.
const char* const kThresholdNames[] = {"LowerThresholdNonCritical", "LowerThresholdCritical", "LowerThresholdFatal",
                                       "UpperThresholdNonCritical", "UpperThresholdCritical", "UpperThresholdFatal"};

// Rows stand in the order of the recorded instances, because the test compares by index. The real
// value is the reading times ten to the power of unitModifier: 1210 with -3 is 1.210 volts, 470
// with -1 is 47.0 degrees, and a fan's 3150 with 0 is 3150 rpm. An empty {} is a threshold the
// sensor does not have, expected as NULL.
const SensorRow kSensors[] = {
    {"CPU Core", "00010000", 3, 5, -3, 1210, 1200, {{1140, 1080, 960, 1260, 1320, 1440}}},
    {"+3.3V", "00010001", 3, 5, -3, 3300, 3300, {{3140, 2970, {}, 3460, 3630, {}}}},
    {"+5V", "00010002", 3, 5, -3, 5040, 5000, {{4750, 4500, {}, 5250, 5500, {}}}},
    {"+12V", "00010003", 3, 5, -3, 11970, 12000, {{11400, 10800, 9600, 12600, 13200, 14400}}},
    {"CMOS Battery", "00010004", 3, 5, -3, 3050, 3000, {{2700, 2500, {}, {}, {}, {}}}},
    {"CPU Fan", "00020000", 5, 19, 0, 3150, 3200, {{1200, 800, 400, {}, {}, {}}}},
    {"Chassis Fan", "00020001", 5, 19, 0, 2380, 2400, {{900, 600, {}, {}, {}, {}}}},
    {"Power Supply Fan", "00020002", 5, 19, 0, 2760, 2800, {{1000, 700, {}, {}, {}, {}}}},
    {"CPU", "00030000", 2, 2, -1, 470, 450, {{{}, {}, {}, 750, 850, 950}}},
    {"System Board", "00030001", 2, 2, -1, 360, 350, {{{}, 50, {}, 550, 650, {}}}},
    {"Power Supply", "00030002", 2, 2, -1, 410, 400, {{{}, {}, {}, 700, 800, {}}}},
};

struct LedRow
{
    const char* name;
    const char* deviceId;
    int alarmState; // 2 lit, 1 off
};

// In the order of the recorded instances too. Only Power is lit, so the AlarmState check covers
// both states.
const LedRow kLeds[] = {
    {"Power", "00040001", 2},      {"Disk Activity", "00040002", 1},    {"Service Required", "00040004", 1},
    {"Fan Fault", "00040008", 1}, {"Over Temperature", "00040010", 1},
};

// Each TEST_P of this fixture runs once for every entry of kObjectManagers.
class RecordedTest : public testing::TestWithParam<ObjectManager>
{
protected:
    // Gives a name without extension, such as "recorded/sfcb/enumerate-leds". The callers add
    // ".head" or ".xml".
    std::string Recording(const char* name) const { return std::string("recorded/") + GetParam().directory + "/" + name; }
};

TEST_P(RecordedTest, SensorsAreTheTerminals)
{
    // With the requirements passed in, an answer lacking a property the exporter needs already
    // fails at Ok(), before any row is compared.
    const CimResult result = ReadAnswer(Recording("enumerate-sensors"), "1", ZebClasses::SensorRequirements());
    ASSERT_TRUE(result.Ok()) << result.failure->Describe();
    // Has to stop the test when it fails, because the loop below indexes the instances by the rows
    // of kSensors.
    ASSERT_EQ(result.instances.size(), std::size(kSensors));
    // Readings the firmware gives no value for (fans have no probe range) may be NULL.
    std::set<std::string> maybeNull = {"MinReadable", "MaxReadable", "Accuracy", "Resolution"};
    // Here any threshold may be NULL. Which ones really are is settled row by row further down,
    // such as the three upper ones of a fan.
    maybeNull.insert(std::begin(kThresholdNames), std::end(kThresholdNames));
    const MofClass& declared = DeclaredClass(ZebClasses::kSensor);
    for (std::size_t i = 0; i < std::size(kSensors); ++i)
    {
        const SensorRow& row = kSensors[i];
        const CimInstance& sensor = result.instances[i];
        SCOPED_TRACE(row.name);
        ExpectNamed(sensor, ZebClasses::kSensor, row.name, row.deviceId);
        ExpectDeclaredProperties(sensor, declared, maybeNull);
        ExpectValue(sensor, "SensorType", row.sensorType);
        ExpectValue(sensor, "BaseUnits", row.baseUnits);
        ExpectValue(sensor, "UnitModifier", row.unitModifier);
        ExpectValue(sensor, "CurrentReading", row.reading);
        ExpectValue(sensor, "NominalReading", row.nominal);
        for (std::size_t t = 0; t < row.thresholds.size(); ++t)
            ExpectValue(sensor, kThresholdNames[t], row.thresholds[t]);
        // One state fits all rows because each reading lies within its own thresholds: CPU Core's
        // 1210 is between 1140 and 1260, CPU's 470 is below 750.
        EXPECT_EQ(sensor.Find("CurrentState")->value, "Ok");
        const std::vector<std::optional<std::string>> states = {"Ok", "Critical"};
        EXPECT_EQ(sensor.Find("PossibleStates")->values, states);
    }
}

TEST_P(RecordedTest, LedsAreTheTerminals)
{
    const CimResult result = ReadAnswer(Recording("enumerate-leds"), "2", ZebClasses::LedRequirements());
    ASSERT_TRUE(result.Ok()) << result.failure->Describe();
    ASSERT_EQ(result.instances.size(), std::size(kLeds));
    const MofClass& declared = DeclaredClass(ZebClasses::kLed);
    for (std::size_t i = 0; i < std::size(kLeds); ++i)
    {
        const LedRow& row = kLeds[i];
        const CimInstance& led = result.instances[i];
        SCOPED_TRACE(row.name);
        ExpectNamed(led, ZebClasses::kLed, row.name, row.deviceId);
        // The empty set means that every property the LED class declares must have a value.
        ExpectDeclaredProperties(led, declared, {});
        ExpectValue(led, "AlarmState", row.alarmState);
        ExpectValue(led, "Urgency", 5);
        EXPECT_EQ(led.Find("VisibleAlarm")->AsBoolean(), true);
        EXPECT_EQ(led.Find("AudibleAlarm")->AsBoolean(), false);
    }
}

TEST_P(RecordedTest, UnknownClassIsACimError)
{
    // Requirements are passed although the answer holds no instance: the failure must be the
    // object manager's error, not a complaint about missing properties.
    const CimResult result = ReadAnswer(Recording("enumerate-no-such-class"), "3", ZebClasses::SensorRequirements());
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.failure->kind, CimFailure::Kind::Cim) << result.failure->Describe();
    EXPECT_EQ(result.failure->code, 5);
    EXPECT_EQ(result.failure->Describe(), std::string("CIM error 5 ") + GetParam().errorText);
}

TEST_P(RecordedTest, FanStopsAlertsAreRead)
{
    // One reader serves both requests, so the second alert also shows that nothing of the first is
    // left in it.
    const ExportRequestReader reader(ZebClasses::kAlert, ZebClasses::AlertRequirements(), CimXmlLimits{});
    const char* const files[] = {"export-fan-critical", "export-fan-ok"};
    const char* const states[] = {"Critical", "Ok"};
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(files[i]);
        const std::vector<std::string> head = HeadLines(ReadData(Recording(files[i]) + ".head"));
        ASSERT_FALSE(head.empty());
        // rfind with position 0 looks at the start of the line only, so a result of 0 means that
        // the request line begins with "POST ".
        EXPECT_EQ(head[0].rfind("POST ", 0), 0u);
        HttpHeaders headers;
        for (std::size_t line = 1; line < head.size(); ++line)
            ASSERT_TRUE(headers.AddLine(head[line])) << head[line];

        const ExportReadResult result = reader.Read(headers, ReadData(Recording(files[i]) + ".xml"));
        ASSERT_FALSE(result.rejection) << result.rejection->text;
        EXPECT_EQ(result.request.messageId, GetParam().alertIds[i]);
        const CimInstance& alert = result.request.indication;
        EXPECT_EQ(alert.className, ZebClasses::kAlert);
        // Both alerts come from the same sensor, the "CPU Fan" row of kSensors. Only state, time
        // and message ID differ between them.
        EXPECT_EQ(alert.Find("Name")->value, "CPU Fan(00020000)");
        EXPECT_EQ(alert.Find("CurrentState")->value, states[i]);
        EXPECT_EQ(alert.Find("IndicationTime")->type, CimType::DateTime);
        EXPECT_EQ(alert.Find("IndicationTime")->value, GetParam().alertTimes[i]);
    }
}

// The directory becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores only, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(ObjectManagers, RecordedTest, testing::ValuesIn(kObjectManagers),
                         [](const testing::TestParamInfo<ObjectManager>& info) { return info.param.directory; });
}
