// The CIM class definitions and the two registrations that qelsp-register hands to SFCB and
// OpenPegasus: they parse as MOF, every property the provider sets is declared with the type
// it is set with, Name is the only key, and both registrations name the provider, its library
// and exactly these classes in root/cimv2.
#include "MofReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// QEL_DEPLOY_DATADIR has to expand to a string literal, because the paths are formed by joining
// adjacent literals. The files are opened when the tests run, so a failure can come from the
// deployed text alone.
const std::string ClassMof = QEL_DEPLOY_DATADIR "/qelsvcprov.mof";
const std::string PegasusRegistration = QEL_DEPLOY_DATADIR "/qelsvcprov-registration.mof";
const std::string SfcbRegistration = QEL_DEPLOY_DATADIR "/qelsvcprov.reg";

// Membership here decides which rule the key test applies: a listed class must have the key Name,
// and a class left out is held to the rules for an indication.
const std::set<std::string> InstanceClasses = {"ZEB_SpNumericSensor", "ZEB_LedAlarmDevice"};
const std::string AlertClass = "ZEB_SpNumericSensorAlert";

// A property as the provider sets it: its name and CMPI type.
struct Published
{
    // The property name is compared with its exact spelling when the MOF is checked for undeclared
    // or surplus properties.
    const char* name;
    // The type is kept as text and serves as the lookup key in MofDeclarationFor, so it must be
    // spelled as it is there.
    const char* cmpiType;
};

// Maintained by hand: a property added to or removed from the provider has to change here and in
// the MOF together, since the test compares the two in both directions. A row with a new CMPI type
// also needs an entry in MofDeclarationFor.
const std::map<std::string, std::vector<Published>> PublishedProperties = {
    {"ZEB_SpNumericSensor",
     {{"Accuracy", "CMPI_sint32"},
      {"BaseUnits", "CMPI_uint16"},
      {"Caption", "CMPI_chars"},
      {"CreationClassName", "CMPI_chars"},
      {"CurrentReading", "CMPI_sint32"},
      {"CurrentState", "CMPI_chars"},
      {"Description", "CMPI_chars"},
      {"DeviceID", "CMPI_chars"},
      {"Hysteresis", "CMPI_uint32"},
      {"IsLinear", "CMPI_boolean"},
      {"LowerThresholdCritical", "CMPI_sint32"},
      {"LowerThresholdFatal", "CMPI_sint32"},
      {"LowerThresholdNonCritical", "CMPI_sint32"},
      {"MaxReadable", "CMPI_sint32"},
      {"MinReadable", "CMPI_sint32"},
      {"Name", "CMPI_chars"},
      {"NominalReading", "CMPI_sint32"},
      {"OtherSensorTypeDescription", "CMPI_chars"},
      {"PossibleStates", "CMPI_charsA"},
      {"RateUnits", "CMPI_uint16"},
      {"Resolution", "CMPI_uint32"},
      {"SensorType", "CMPI_uint16"},
      {"SystemCreationClassName", "CMPI_chars"},
      {"SystemName", "CMPI_chars"},
      {"UnitModifier", "CMPI_sint32"},
      {"UpperThresholdCritical", "CMPI_sint32"},
      {"UpperThresholdFatal", "CMPI_sint32"},
      {"UpperThresholdNonCritical", "CMPI_sint32"}}},
    {"ZEB_LedAlarmDevice",
     {{"AlarmState", "CMPI_uint16"},
      {"AudibleAlarm", "CMPI_boolean"},
      {"Caption", "CMPI_chars"},
      {"CreationClassName", "CMPI_chars"},
      {"Description", "CMPI_chars"},
      {"DeviceID", "CMPI_chars"},
      {"MotionAlarm", "CMPI_boolean"},
      {"Name", "CMPI_chars"},
      {"SystemCreationClassName", "CMPI_chars"},
      {"SystemName", "CMPI_chars"},
      {"Urgency", "CMPI_uint16"},
      {"VisibleAlarm", "CMPI_boolean"}}},
    // IndicationTime (CMPI_dateTime) comes from the standard indication class.
    {"ZEB_SpNumericSensorAlert", {{"Name", "CMPI_chars"}, {"CurrentState", "CMPI_chars"}}},
};

// The MOF declaration a CMPI type needs: type and whether it is an array.
std::string MofDeclarationFor(const std::string& cmpiType)
{
    static const std::map<std::string, std::string> Types = {
        {"CMPI_chars", "string"},     {"CMPI_charsA", "string[]"}, {"CMPI_boolean", "boolean"},
        {"CMPI_uint16", "uint16"},    {"CMPI_uint32", "uint32"},   {"CMPI_sint32", "sint32"},
        {"CMPI_dateTime", "datetime"}};
    // at() throws for a type without an entry, so an unlisted type fails the test instead of being
    // compared with an empty string.
    return Types.at(cmpiType);
}

// Spells a parsed property the way MofDeclarationFor spells a CMPI type, so the two can be
// compared as strings: type "string" with isArray set gives "string[]", the form expected for
// CMPI_charsA.
std::string DeclarationOf(const MofProperty& property)
{
    return property.type + (property.isArray ? "[]" : "");
}

// Binary mode keeps line endings as they are in the file. A file that cannot be opened yields an
// empty string, not an error, so the caller has to check for content it expects.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Parsed afresh for each caller, so no test depends on what another did with the result.
MofFile Classes()
{
    return ReadMofFile(ClassMof);
}

TEST(ClassMofTest, DeclaresEveryPublishedPropertyWithItsTypeAndNothingElse)
{
    MofFile const file = Classes();
    std::set<std::string> declaredClasses;
    for (const MofClass& declared : file.classes)
        declaredClasses.insert(declared.name);
    // Equality of the sets catches a missing class as well as an extra one. The parentheses around
    // the expected set keep the commas inside its braces from splitting the macro's arguments.
    EXPECT_EQ(declaredClasses, (std::set<std::string>{"ZEB_SpNumericSensor", "ZEB_LedAlarmDevice", AlertClass}));
    // Registration instances belong in the separate registration file; the class file must hold
    // declarations only.
    EXPECT_TRUE(file.instances.empty());

    for (const auto& [className, published] : PublishedProperties)
    {
        SCOPED_TRACE(className);
        const MofClass* declared = file.Class(className);
        // Stops the test here, because the pointer is dereferenced below.
        ASSERT_NE(declared, nullptr);
        std::set<std::string> names;
        for (const Published& property : published)
        {
            names.insert(property.name);
            // A missing property is recorded without leaving the loop, so one run reports all the
            // properties that are absent from the class.
            const MofProperty* declaration = declared->Property(property.name);
            if (declaration == nullptr)
                ADD_FAILURE() << property.name << " is set by the provider but not declared";
            else
                EXPECT_EQ(DeclarationOf(*declaration), MofDeclarationFor(property.cmpiType)) << property.name;
        }
        // The reverse direction: names now holds what the provider sets, and a declared property
        // outside it would be one that clients see but never get a value for.
        for (const MofProperty& property : declared->properties)
            EXPECT_TRUE(names.count(property.name)) << property.name << " is declared but never set by the provider";
    }
}

TEST(ClassMofTest, NameIsTheOnlyKeyOfTheInstanceClasses)
{
    MofFile const file = Classes();
    for (const MofClass& declared : file.classes)
    {
        SCOPED_TRACE(declared.name);
        // Collected in a vector and compared whole, so no key, a second key or a key other than
        // Name each fail, and the message shows what was found.
        std::vector<std::string> keys;
        for (const MofProperty& property : declared.properties)
            if (property.Has("Key"))
                keys.push_back(property.name);
        if (InstanceClasses.count(declared.name))
        {
            EXPECT_EQ(keys, std::vector<std::string>{"Name"});
            EXPECT_FALSE(declared.Has("Indication"));
        }
        else
        {
            // An indication is delivered, never looked up by a path: no key.
            EXPECT_TRUE(keys.empty());
            EXPECT_TRUE(declared.Has("Indication"));
        }
        // Every class is placed in the standard schema rather than standing alone.
        EXPECT_EQ(declared.superclass.compare(0, 4, "CIM_"), 0) << declared.superclass;
    }
}

TEST(PegasusRegistrationTest, RegistersOneCmpiModuleServingTheThreeClasses)
{
    MofFile const file = ReadMofFile(PegasusRegistration);
    EXPECT_TRUE(file.classes.empty());

    // These point into file.instances, so file must stay alive and unchanged while they are used.
    std::vector<const MofInstance*> modules, providers, capabilities;
    for (const MofInstance& instance : file.instances)
    {
        if (instance.className == "PG_ProviderModule")
            modules.push_back(&instance);
        else if (instance.className == "PG_Provider")
            providers.push_back(&instance);
        else if (instance.className == "PG_ProviderCapabilities")
            capabilities.push_back(&instance);
        else
            ADD_FAILURE() << "unexpected instance of " << instance.className;
    }
    // The counts are asserted because element 0 of both vectors is used from here on.
    ASSERT_EQ(modules.size(), 1u);
    ASSERT_EQ(providers.size(), 1u);
    // A missing property or one of another kind becomes a marker text, so the comparison fails
    // with a readable message and no null pointer is followed.
    auto const text = [](const MofInstance& instance, const char* property) {
        const MofValue* value = instance.Value(property);
        return value != nullptr && value->kind == MofValue::Kind::String ? value->text : std::string("<not a string>");
    };
    // The module's name is not fixed by the test. Whatever it is, the provider and each capability
    // must refer to it, since the instances are linked only by these strings.
    std::string const module = text(*modules[0], "Name");
    EXPECT_EQ(text(*modules[0], "Location"), "qelsvcprov");
    EXPECT_EQ(text(*modules[0], "InterfaceType"), "CMPI");
    // The registration must carry the version of the build, so the two have to change together.
    EXPECT_EQ(text(*modules[0], "Version"), QEL_PROJECT_VERSION);
    EXPECT_EQ(text(*providers[0], "Name"), "ServiceProcessorProvider");
    EXPECT_EQ(text(*providers[0], "ProviderModuleName"), module);

    // ProviderType 2 is an instance provider, 4 an indication provider.
    std::map<std::string, std::string> types;
    std::set<std::string> ids;
    for (const MofInstance* capability : capabilities)
    {
        std::string const className = text(*capability, "ClassName");
        SCOPED_TRACE(className);
        EXPECT_EQ(text(*capability, "ProviderModuleName"), module);
        EXPECT_EQ(text(*capability, "ProviderName"), "ServiceProcessorProvider");
        // insert() reports false in second when the ID is already in the set.
        EXPECT_TRUE(ids.insert(text(*capability, "CapabilityID")).second) << "CapabilityID given twice";
        // Namespaces is an array even for a single namespace, so the value is read from elements.
        // Both assertions guard the access to element 0.
        const MofValue* namespaces = capability->Value("Namespaces");
        ASSERT_NE(namespaces, nullptr);
        ASSERT_EQ(namespaces->elements.size(), 1u);
        EXPECT_EQ(namespaces->elements[0].text, "root/cimv2");
        const MofValue* providerType = capability->Value("ProviderType");
        ASSERT_NE(providerType, nullptr);
        ASSERT_EQ(providerType->elements.size(), 1u);
        // Gathered by class and compared after the loop, so a class without a capability fails
        // just as an unexpected class or a wrong type does.
        types[className] = providerType->elements[0].text;
    }
    EXPECT_EQ(types, (std::map<std::string, std::string>{
                         {"ZEB_SpNumericSensor", "2"}, {"ZEB_LedAlarmDevice", "2"}, {AlertClass, "4"}}));
}

// SFCB's registration: a "[Class]" line, then "key: value" lines, per class.
std::map<std::string, std::map<std::string, std::string>> ReadSfcbRegistration(const std::string& text)
{
    std::map<std::string, std::map<std::string, std::string>> entries;
    std::istringstream in(text);
    std::string line, current;
    // Counts blank and comment lines too, so the number in an error is the line's position in the
    // text.
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // Indentation is skipped for all kinds of line. Only spaces and tabs count as blank here;
        // a carriage return does not.
        size_t const start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        if (line[start] == '[')
        {
            size_t const end = line.find(']', start);
            // Nothing but blanks may follow the bracket, so "[A] x" is refused instead of being
            // read as class A.
            if (end == std::string::npos || line.find_first_not_of(" \t", end + 1) != std::string::npos)
                throw MofError("line " + std::to_string(number) + ": malformed class line");
            // For "[A]" start is 0 and end is 2, so substr(1, 1) gives "A". Later key lines belong
            // to this class until the next class line.
            current = line.substr(start + 1, end - start - 1);
            // emplace leaves an existing entry alone and reports false, which turns a repeated
            // class into an error instead of a silent merge.
            if (!entries.emplace(current, std::map<std::string, std::string>{}).second)
                throw MofError("line " + std::to_string(number) + ": class " + current + " registered twice");
            continue;
        }
        // The first colon separates key from value, so a value may itself contain colons.
        size_t const colon = line.find(':', start);
        // current is empty until a class line has been read, so a setting placed before the first
        // one is refused here.
        if (current.empty() || colon == std::string::npos)
            throw MofError("line " + std::to_string(number) + ": expected 'key: value' inside a class entry");
        // In "  type: instance" start is 2 and colon is 6, giving the key "type". Blanks before
        // the colon would stay in the key.
        std::string const key = line.substr(start, colon - start);
        size_t const valueStart = line.find_first_not_of(" \t", colon + 1);
        // A key with nothing after its colon is kept with an empty value. Trailing blanks are not
        // trimmed, so they would make the value differ from the expected text.
        std::string const value = valueStart == std::string::npos ? "" : line.substr(valueStart);
        if (!entries[current].emplace(key, value).second)
            throw MofError("line " + std::to_string(number) + ": " + key + " given twice for " + current);
    }
    return entries;
}

// No 'unload' key: SFCB may unload the idle provider, which it keeps while a subscription exists.
TEST(SfcbRegistrationTest, RegistersTheProviderForTheThreeClassesInOneGroup)
{
    // An unreadable or empty file gives no entries and skips the loop; the comparison of types at
    // the end is what fails then.
    auto const entries = ReadSfcbRegistration(ReadText(SfcbRegistration));
    std::map<std::string, std::string> types;
    for (const auto& [className, fields] : entries)
    {
        SCOPED_TRACE(className);
        // A missing type is stored as an empty string, so it shows up in the final comparison and
        // at() is not called on an absent key.
        types[className] = fields.count("type") ? fields.at("type") : "";
        // Only the type differs between the classes. It is removed from a copy and the rest is
        // compared whole, so a missing key, a changed value or an added key such as unload fails.
        std::map<std::string, std::string> common = fields;
        common.erase("type");
        EXPECT_EQ(common, (std::map<std::string, std::string>{{"provider", "ServiceProcessorProvider"},
                                                              {"location", "qelsvcprov"},
                                                              {"namespace", "root/cimv2"},
                                                              {"group", "ServiceProcessorProvider"}}));
    }
    EXPECT_EQ(types, (std::map<std::string, std::string>{
                         {"ZEB_SpNumericSensor", "instance"}, {"ZEB_LedAlarmDevice", "instance"}, {AlertClass, "indication"}}));
}

// One case for each check in ReadSfcbRegistration: a setting outside a class, a line without a
// colon, a repeated key, a repeated class, and text after the closing bracket. Without them, a
// reader that skipped bad lines could let a broken registration pass.
TEST(SfcbRegistrationTest, ReaderRejectsMalformedEntries)
{
    EXPECT_THROW(ReadSfcbRegistration("provider: P\n"), MofError);
    EXPECT_THROW(ReadSfcbRegistration("[A]\n provider P\n"), MofError);
    EXPECT_THROW(ReadSfcbRegistration("[A]\n type: instance\n type: indication\n"), MofError);
    EXPECT_THROW(ReadSfcbRegistration("[A]\n[A]\n"), MofError);
    EXPECT_THROW(ReadSfcbRegistration("[A] x\n"), MofError);
}

// The reader must refuse what a MOF compiler refuses, or "it parses" would say nothing.
struct BadMof
{
    // Describes the row in test output; it is not compared with the exception's message.
    const char* fault;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadMof.
// Without it, the parameter would be printed as raw bytes.
void PrintTo(const BadMof& bad, std::ostream* out)
{
    *out << bad.fault;
}

class MofReaderRejectsTest : public ::testing::TestWithParam<BadMof>
{
};

TEST_P(MofReaderRejectsTest, Fault)
{
    // Any other exception type fails as well, so the reader must report the fault itself and not
    // stumble over it in some library call.
    EXPECT_THROW(ReadMof(GetParam().text), MofError) << GetParam().text;
}

// Each row should hold just the named fault, or it could be refused for another reason and prove
// nothing. "property twice" uses B and b, and "class twice" uses A and a, because names that
// differ only in case count as the same. Methods are refused too, so a class that declares one
// cannot be read by these tests.
INSTANTIATE_TEST_SUITE_P(
    Faults, MofReaderRejectsTest,
    ::testing::Values(
        BadMof{"missing semicolon after a property", "class A { string B }; "},
        BadMof{"missing semicolon after a class", "class A { string B; }"},
        BadMof{"unknown type", "class A { text B; };"},
        BadMof{"unterminated string", "[Description (\"x)] class A { };"},
        BadMof{"unclosed comment", "/* class A { };"},
        BadMof{"unclosed qualifier list", "[Key class A { string B; };"},
        BadMof{"unknown flavor", "[Key : Sometimes] class A { };"},
        BadMof{"property twice", "class A { string B; uint16 b; };"},
        BadMof{"qualifier twice", "class A { [Key, key] string B; };"},
        BadMof{"class twice", "class A { }; class a { };"},
        BadMof{"key on an array", "class A { [Key] string B[]; };"},
        BadMof{"override of another property", "class A : C { [Override (\"D\")] string B; };"},
        BadMof{"string default for a number", "class A { uint16 B = \"1\"; };"},
        BadMof{"array default for a scalar", "class A { uint16 B = {1}; };"},
        BadMof{"malformed number", "class A { uint16 B = 12x; };"},
        BadMof{"instance value without semicolon", "instance of A { B = 1 };"},
        BadMof{"stray text", "classy A { };"},
        BadMof{"method", "class A { uint32 Start(); };"}));

TEST(MofReaderTest, ReadsWhatCompilersAccept)
{
    MofFile const file = ReadMof(
        "#pragma locale (\"en_US\")\n"
        "// comment\n"
        "[Abstract, Description (\"two \" \"parts\\n\") : ToSubclass Translatable]\n"
        "class A : CIM_B { [Key, Override (\"Name\")] string Name; /* c */ uint8 V[4] = {1, 0x2F, -3};\n"
        "  real64 R = 1.5e3; boolean F = false; datetime T = null; };\n"
        "instance of A { Name = \"n\"; V = {}; };\n");
    ASSERT_EQ(file.classes.size(), 1u);
    const MofClass& a = file.classes[0];
    EXPECT_EQ(a.superclass, "CIM_B");
    // Asked for in lower case although the text says Description, so this also checks that
    // qualifier lookup ignores case.
    ASSERT_NE(a.Qualifier("description"), nullptr);
    // Adjacent strings are joined and escapes decoded: "two " and "parts\n" become one text ending
    // in a real newline.
    EXPECT_EQ(a.Qualifier("description")->value.text, "two parts\n");
    ASSERT_EQ(a.properties.size(), 5u);
    EXPECT_TRUE(a.properties[1].isArray);
    // The array is declared with size 4 but has three initial values; the reader keeps the three
    // and does not pad them.
    EXPECT_EQ(a.properties[1].defaultValue.elements.size(), 3u);
    // Index 2 is R, as properties keep their declaration order; 1.5e3 must be classed as a real
    // number.
    EXPECT_EQ(a.properties[2].defaultValue.kind, MofValue::Kind::Real);
    ASSERT_EQ(file.instances.size(), 1u);
    // Property lookup on an instance ignores case as well: "name" finds Name.
    EXPECT_EQ(file.instances[0].Value("name")->text, "n");
}
}
