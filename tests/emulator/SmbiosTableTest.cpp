// The firmware table an emulated terminal hands out, read as the library's discovery reads it.

#include "EmulatorTestSupport.h"

#include <map>

using namespace emutest;

namespace {

// Fetches the SMBIOS table from the emulated terminal, splits it into structures and checks that
// the service processor's sensors, thresholds and LEDs can be found by following handles. Discover
// does the following: from the processor to the components that name it, and from each component
// to its sensor and thresholds. The tests then compare what was found with the built-in profiles,
// or with a profile given as text whose values must arrive in the table's units. The last test
// checks that faulty profiles are refused with a message that tells the mistake.
constexpr std::uint16_t kNoHandle = 0xFFFF;
// The 16-bit pattern a table field holds when its value is unknown. It differs from 0, which is a
// real value, as for a voltage minimum of 0.
constexpr std::uint16_t kNoValue = 0x8000;

// What discovery finds in a table: the processor's sensors by kind, with their thresholds.
struct Discovered
{
    std::string biosVersion;
    std::vector<std::string> devices;
    std::map<int, std::vector<const Structure*>> sensorsByType;  // 26, 27, 28, in component order
    std::map<const Structure*, std::string> names;               // the component's description
    // A sensor without an entry has no threshold structure; an entry that is null means its
    // component names a handle the table does not contain. The pointers here point into the vector
    // given to Discover, so they can be followed only while that vector lives.
    std::map<const Structure*, const Structure*> thresholds;
    std::vector<const Structure*> leds;
};

// Works in two passes, because a component may stand before the structures it names: the first
// indexes every structure by handle and picks out the processor, the second resolves the
// components' handles.
Discovered Discover(const std::vector<Structure>& structures)
{
    Discovered found;
    std::map<std::uint16_t, const Structure*> byHandle;
    const Structure* processor = nullptr;
    for (const Structure& s : structures)
    {
        byHandle[s.Handle()] = &s;
        if (s.Type() == 34)
        {
            found.devices.push_back(s.String(4));
            if (s.String(4) == "Orvex ZEB Service Processor")
                processor = &s;
        }
        if (s.Type() == 128)
            found.leds.push_back(&s);
    }
    if (!structures.empty())
        found.biosVersion = structures.front().String(5);
    for (const Structure& s : structures)
    {
        // Offset 5 holds the handle of the device a component belongs to. Components of other
        // devices, such as the hardware monitor, are passed over, and without a processor no
        // sensor is found at all.
        if (s.Type() != 35 || processor == nullptr || s.Word(5) != processor->Handle())
            continue;
        // The count comes first because operator[] alone would insert an empty entry for an
        // unknown handle.
        const Structure* sensor = byHandle.count(s.Word(7)) ? byHandle[s.Word(7)] : nullptr;
        if (sensor == nullptr)
        {
            ADD_FAILURE() << "component " << s.Handle() << " names no structure";
            continue;
        }
        // Appending keeps the components' order, which the check of reply positions relies on.
        found.sensorsByType[sensor->Type()].push_back(sensor);
        found.names[sensor] = s.String(4);
        if (s.Word(9) != kNoHandle)
            found.thresholds[sensor] = byHandle.count(s.Word(9)) ? byHandle[s.Word(9)] : nullptr;
    }
    return found;
}

class ProfileTable : public EmulatorTest
{
protected:
    // Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void
    // function, and this one returns the structures.
    std::vector<Structure> FetchStructures()
    {
        const SmbiosFetch fetch = FetchSmbios(fd);
        EXPECT_EQ(fetch.result, 0) << std::strerror(fetch.error);
        EXPECT_GT(fetch.raw->Length, 0u);
        EXPECT_LE(fetch.raw->Length, sizeof fetch.raw->Data);
        return SplitTable(fetch.Table());
    }
};

TEST_F(ProfileTable, DefaultTerminalDescribesItsServiceProcessor)
{
    const std::vector<Structure> structures = FetchStructures();
    ASSERT_FALSE(structures.empty());
    EXPECT_EQ(structures.front().Type(), 0);
    EXPECT_EQ(structures.back().Type(), 127);

    const Discovered found = Discover(structures);
    EXPECT_EQ(found.biosVersion.substr(0, 2), "8D");
    EXPECT_EQ(found.devices, (std::vector<std::string>{"Orvex LPC Super I/O Hardware Monitor", "Orvex ZEB Service Processor"}));
    // at() throws when a type is absent, so a missing kind of sensor fails the test instead of
    // passing as an empty list.
    ASSERT_GE(found.sensorsByType.at(26).size(), 4u);
    ASSERT_GE(found.sensorsByType.at(27).size(), 3u);
    ASSERT_GE(found.sensorsByType.at(28).size(), 3u);
    for (const auto& [type, sensors] : found.sensorsByType)
    {
        // The OEM-defined double word sits at offset 8 in a cooling device (type 27) and at offset
        // 16 in the voltage and temperature probes (types 26 and 28).
        const std::size_t oemOffset = type == 27 ? 8 : 16;
        for (std::size_t i = 0; i < sensors.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "type " << type << " sensor " << i);
            EXPECT_FALSE(found.names.at(sensors[i]).empty());
            EXPECT_EQ(sensors[i]->Dword(oemOffset) & 0xFF, i) << "the low byte is the reply position";
            ASSERT_TRUE(found.thresholds.count(sensors[i]));
            const Structure* thresholds = found.thresholds.at(sensors[i]);
            ASSERT_NE(thresholds, nullptr);
            EXPECT_EQ(thresholds->Type(), 36);
            // One critical limit is enough, lower (offset 8) or upper (offset 10); a fan may state
            // just the lower one.
            EXPECT_FALSE(thresholds->Word(8) == kNoValue && thresholds->Word(10) == kNoValue)
                << "a critical threshold to watch";
        }
    }
    ASSERT_GE(found.leds.size(), 4u);
    // Collects the bits seen so far: after a mask of 0x0001, a mask of 0x0003 would overlap in bit
    // 0 and fail.
    std::uint16_t masks = 0;
    for (const Structure* led : found.leds)
    {
        EXPECT_FALSE(led->String(6).empty());
        EXPECT_EQ(masks & led->Word(4), 0) << "each LED its own bit";
        masks |= led->Word(4);
    }
}

TEST_F(ProfileTable, EntryTerminalHasTheChassisFan)
{
    emulator->LoadProfile("entry");
    const Discovered found = Discover(FetchStructures());
    EXPECT_EQ(found.biosVersion.substr(0, 2), "84");
    std::vector<std::string> fans;
    for (const Structure* fan : found.sensorsByType.at(27))
        fans.push_back(found.names.at(fan));
    EXPECT_NE(std::find(fans.begin(), fans.end(), "Chassis Fan"), fans.end());
}

// A person's units become the firmware's: millivolts, tenths of a degree, rpm; 0x8000 where the
// profile states nothing.
TEST_F(ProfileTable, ProfileValuesBecomeSmbiosFields)
{
    emulator->LoadProfileText(R"(
        [bios]
        vendor = "Test Vendor"
        version = "X9.77"
        release_date = "01/02/2023"
        [[voltage]]
        description = "+12V"
        probe_description = "VIN3"
        nominal = 12.0
        minimum = 0
        maximum = 15
        resolution = 0.0005
        tolerance = 0.12
        accuracy = 1.5
        lower_critical = 10.8
        upper_critical = 13.2
        [[fan]]
        description = "Chassis Fan"
        nominal = 2400
        lower_critical = 600
        [[fan]]
        description = "Blower"
        reading = 1000
        [[temperature]]
        description = "Intake"
        nominal = 25.5
        lower_critical = -10
        upper_non_recoverable = 90
    )");
    const std::vector<Structure> structures = FetchStructures();
    const Discovered found = Discover(structures);
    EXPECT_EQ(structures.front().String(4), "Test Vendor");
    EXPECT_EQ(found.biosVersion, "X9.77");
    EXPECT_EQ(structures.front().String(8), "01/02/2023");

    const Structure& voltage = *found.sensorsByType.at(26).at(0);
    EXPECT_EQ(found.names.at(&voltage), "+12V");
    EXPECT_EQ(voltage.String(4), "VIN3");
    EXPECT_EQ(voltage.Word(6), 15000);  // maximum, mV
    // A stated 0 stays 0 and does not turn into the unknown value.
    EXPECT_EQ(voltage.Word(8), 0);      // minimum
    // 0.0005 V is 0.5 mV, so 5 tenths.
    EXPECT_EQ(voltage.Word(10), 5);     // resolution, tenths of a mV
    EXPECT_EQ(voltage.Word(12), 120);   // tolerance, mV
    EXPECT_EQ(voltage.Word(14), 150);   // accuracy, hundredths of a percent
    EXPECT_EQ(voltage.Word(20), 12000); // nominal
    const Structure& voltageLimits = *found.thresholds.at(&voltage);
    EXPECT_EQ(voltageLimits.Word(4), kNoValue);
    EXPECT_EQ(voltageLimits.Word(8), 10800);
    EXPECT_EQ(voltageLimits.Word(10), 13200);

    const Structure& fan = *found.sensorsByType.at(27).at(0);
    EXPECT_EQ(found.names.at(&fan), "Chassis Fan");
    EXPECT_EQ(fan.Word(12), 2400);
    EXPECT_EQ(found.thresholds.at(&fan)->Word(8), 600);
    const Structure& blower = *found.sensorsByType.at(27).at(1);
    EXPECT_EQ(blower.Dword(8) & 0xFF, 1u);
    // The blower states a reading but no nominal speed, and the reading does not stand in for it.
    EXPECT_EQ(blower.Word(12), kNoValue);
    EXPECT_FALSE(found.thresholds.count(&blower)) << "no thresholds, no threshold structure";

    const Structure& temperature = *found.sensorsByType.at(28).at(0);
    EXPECT_EQ(temperature.Word(20), 255);
    EXPECT_EQ(temperature.Word(6), kNoValue);
    // -10 degrees is -100 tenths, stored in two's complement: 65536 - 100 = 65436 = 0xFF9C.
    EXPECT_EQ(found.thresholds.at(&temperature)->Word(8), 0xFF9C);  // -10.0 degrees
    EXPECT_EQ(found.thresholds.at(&temperature)->Word(14), 900);

    // A bare end-of-table structure: type 127, length 4, handle 0, then the two zero bytes that
    // close an empty string set. It replaces the profile's table, and the open descriptor serves
    // it at the next fetch.
    emulator->SetSmbios({0x7F, 0x04, 0x00, 0x00, 0x00, 0x00});
    const SmbiosFetch replaced = FetchSmbios(fd);
    EXPECT_EQ(replaced.Table(), (std::vector<std::uint8_t>{0x7F, 0x04, 0x00, 0x00, 0x00, 0x00}));
}

TEST(TerminalProfileText, MistakesAreRefusedWithTheirPlace)
{
    if (!EmulatorControl::Available())
        GTEST_SKIP() << "needs the emulated terminal";
    EmulatorControl emulator;
    struct Case
    {
        const char* toml;
        const char* told;
    };
    const Case cases[] = {
        {"[bios]\nversion = \"8D\"\n[[fan]]\ndescription = \"F\"\nnominl = 3000\n", "unknown key \"nominl\""},
        {"[bios]\nvendor = \"Orvex\"\n", "BIOS version"},
        {"[[led]]\nmask = 1\n", "[bios]"},
        {"[bios]\nversion = \"8D\"\n[[temperature]]\ndescription = \"T\"\nnominal = 300\n", "nominal is out of range"},
        {"[bios]\nversion = \"8D\"\n[[voltage]]\ndescription = \"V\"\n", "needs a reading or a nominal value"},
        {"[bios]\nversion = \"8D\"\n[[led]]\ndescription = \"L\"\n", "needs its mask"},
        {"[bios]\nversion = \"8D\"\n[[led]]\ndescription = \"L\"\nmask = 0x10000\n", "integer from 1 to 65535"},
        {"[bios]\nversion = \"8D\"\n[[fan]]\ndescription = \"F\"\nnominal = \"fast\"\n", "must be a number"},
        {"[bios\nversion = \"8D\"\n", "test profile"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.toml);
        EXPECT_THROW(emulator.LoadProfileText(c.toml), std::runtime_error);
        EXPECT_NE(EmulatorControl::LastError().find(c.told), std::string::npos) << EmulatorControl::LastError();
    }

    // Each of these voltages is valid by itself, so their number is the one thing left to refuse.
    std::string seventeen = "[bios]\nversion = \"8D\"\n";
    for (int i = 0; i < 17; ++i)
        seventeen += "[[voltage]]\ndescription = \"V" + std::to_string(i) + "\"\nnominal = 1.0\n";
    EXPECT_THROW(emulator.LoadProfileText(seventeen), std::runtime_error);
    EXPECT_NE(EmulatorControl::LastError().find("at most 16"), std::string::npos);

    // A bare name that matches no profile is answered with the list of built-in ones, while a path
    // is named in its own message.
    EXPECT_THROW(emulator.LoadProfile("nosuch"), std::runtime_error);
    EXPECT_NE(EmulatorControl::LastError().find("built-in: default, entry"), std::string::npos);
    EXPECT_THROW(emulator.LoadProfile("/nonexistent/terminal.toml"), std::runtime_error);
    EXPECT_NE(EmulatorControl::LastError().find("/nonexistent/terminal.toml"), std::string::npos);
}

}  // namespace
