/*
 * Runs the built qelsp program as a child process and checks its exit status, standard output and
 * standard error. Status 2 stands for a bad command line, 1 for a command that failed and 0 for
 * success. The smbios tests write table bytes to a temporary file: SmallTerminal() makes the raw
 * table, Dump() puts an entry point before it, and Sealed() then fills in the checksums. Changed()
 * alters a copy, and whether it runs before or after Sealed() decides whether the checksums are
 * right when the program reads the file.
 */
#include "ToolRun.h"

#include "SmbiosBuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
// QELSP_PATH has to come from the build as a string holding the program's path, since RunTool does
// not search PATH.
const std::string Qelsp = QELSP_PATH;

ToolResult Qel(std::vector<std::string> args)
{
    ToolRun run;
    run.argv = std::move(args);
    run.argv.insert(run.argv.begin(), Qelsp);
    return RunTool(run);
}

TEST(QelspTool, UsageErrorsExitWithTwo)
{
    // Values that a loose number parser would take are among these: 2x has a valid start, nan and
    // 1e3 are valid for strtod, and the twenty nines exceed 64 bits. The empty first row runs
    // qelsp with no command.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"sensor"},
        {"sensors", "--jsn"},
        {"sensors", "extra"},
        {"sensors", "--json=yes"},
        {"sensors", "--json", "--json"},
        {"leds", "-j"},
        {"watch", "--count"},
        {"watch", "--count", "0"},
        {"watch", "--count", "-1"},
        {"watch", "--count", "2x"},
        {"watch", "--count", "99999999999999999999"},
        {"watch", "--duration", "0"},
        {"watch", "--duration", "-5"},
        {"watch", "--duration=nan"},
        {"watch", "--duration", "1e3"},
        {"monitor", "--json"},
        {"smbios", "--file"},
    };
    for (const std::vector<std::string>& line : lines)
    {
        const ToolResult result = Qel(line);
        std::string shown;
        for (const std::string& arg : line)
            shown += " " + arg;
        // Status 2 and not 1 shows that the line was refused as a usage error before a missing
        // driver could be reported.
        EXPECT_EQ(result.exitStatus, 2) << "qelsp" << shown << "\n" << result.err;
        EXPECT_EQ(result.out, "") << "qelsp" << shown;
        EXPECT_NE(result.err, "") << "qelsp" << shown;
    }
}

TEST(QelspTool, EveryCommandHasHelp)
{
    const ToolResult top = Qel({"--help"});
    EXPECT_EQ(top.exitStatus, 0);
    for (const char* command : {"sensors", "leds", "watch", "monitor", "smbios"})
    {
        EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
        for (const char* flag : {"--help", "-h"})
        {
            const ToolResult help = Qel({command, flag});
            EXPECT_EQ(help.exitStatus, 0) << command;
            // rfind with position 0 can match at the very start only, so this tests for a prefix
            // without searching the whole text.
            EXPECT_EQ(help.out.rfind(std::string("Usage: qelsp ") + command, 0), 0u) << command << "\n" << help.out;
            EXPECT_NE(help.out.find("Exit status"), std::string::npos) << command;
        }
    }
}

TEST(QelspTool, WithoutTheDriverSaysWhatToCheck)
{
    // With the device node present the commands could get past opening the driver, so the test is
    // skipped.
    if (access("/dev/qelsvcp", F_OK) == 0)
        GTEST_SKIP() << "this machine has a /dev/qelsvcp";
    for (const char* command : {"sensors", "leds", "watch", "monitor", "smbios"})
    {
        const ToolResult result = Qel({command});
        EXPECT_EQ(result.exitStatus, 1) << command;
        // Only the message: none of the library's log reaches the console.
        EXPECT_EQ(result.out, "") << command;
        EXPECT_NE(result.err.find("SC_DRIVER_OPEN_FAILED (6)"), std::string::npos) << command << "\n" << result.err;
        EXPECT_NE(result.err.find("/dev/qelsvcp cannot be opened"), std::string::npos) << command;
    }
}

// Holds one of each thing start-up asks for: a known BIOS version, the service processor, a sensor
// tied to it and an LED. Keep the table shorter than 255 bytes: a case further down sets its
// length field to 255 and expects that to run past the end of the file.
std::vector<unsigned char> SmallTerminal()
{
    using namespace qel::smbios;
    SmbiosBuilder table;
    BiosInformation bios;
    bios.version = "X9.02";
    table.AddBiosInformation(bios);
    ManagementDevice device;
    device.description = "Orvex ZEB Service Processor";
    const uint16_t chip = table.AddManagementDevice(device);
    TemperatureProbe probe;
    ManagementDeviceComponent component;
    component.description = "CPU";
    component.managementDeviceHandle = chip;
    component.componentHandle = table.AddTemperatureProbe(probe);
    table.AddComponent(component);
    OemLed led;
    led.bitMap = 1;
    led.description = "Power";
    table.AddLed(led);
    table.AddEnd();
    return table.Build();
}

TEST(QelspTool, DecodesATableFile)
{
    const TemporaryFile table(SmallTerminal());
    const ToolResult good = Qel({"smbios", "--file", table.Path()});
    EXPECT_EQ(good.exitStatus, 0) << good.err;
    EXPECT_NE(good.out.find("Model:        Morvath Premium"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("Start-up would succeed with 1 sensor(s) and 1 LED(s)."), std::string::npos) << good.out;

    const TemporaryFile empty({});
    // No file was created at the second path, so an empty file and a missing one are both tried.
    // The error has to name the path in either case.
    for (const std::string& path : {empty.Path(), empty.Path() + ".missing"})
    {
        const ToolResult bad = Qel({"smbios", "--file=" + path});
        EXPECT_EQ(bad.exitStatus, 1) << path;
        EXPECT_EQ(bad.err.rfind("qelsp smbios: ", 0), 0u) << bad.err;
        EXPECT_NE(bad.err.find(path), std::string::npos) << bad.err;
    }
}
}

namespace
{
// What 'dmidecode --dump-bin' writes around a table: the entry point at offset 0, its table
// address rewritten to 32 and its checksums made good again, zeros, the table at 32. Version 2
// is a 31-byte "_SM_" entry point (with "_DMI_" at 0x10), version 3 a 24-byte "_SM3_" one.
std::vector<unsigned char> Dump(int major, const std::vector<unsigned char>& table)
{
    std::vector<unsigned char> file(32, 0);
    // Writes width bytes, lowest first, as SMBIOS stores numbers: 300 in 2 bytes becomes 0x2C,
    // 0x01. The 64-bit parameter is needed for width 8, where the shift reaches 56.
    const auto put = [&](std::size_t offset, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            file[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    if (major == 3)
    {
        std::memcpy(file.data(), "_SM3_", 5);
        file[0x06] = 0x18;
        file[0x07] = 3, file[0x08] = 3, file[0x09] = 0, file[0x0A] = 1;
        put(0x0C, table.size(), 4);
        put(0x10, 32, 8);
    }
    else
    {
        std::memcpy(file.data(), "_SM_", 4);
        file[0x05] = 0x1F;
        file[0x06] = 2, file[0x07] = 8;
        put(0x08, 64, 2);
        std::memcpy(file.data() + 0x10, "_DMI_", 5);
        put(0x16, table.size(), 2);
        put(0x18, 32, 4);
        put(0x1C, 4, 2);
        // Binary-coded decimal for 2.8, the same version as at 0x06 and 0x07.
        file[0x1E] = 0x28;
    }
    // The checksum bytes are still 0 here, so a caller that wants a good dump has to pass the
    // result through Sealed().
    file.insert(file.end(), table.begin(), table.end());
    return file;
}

// Makes the checksum byte at `at` good for the `length` bytes from `from`.
void Seal(std::vector<unsigned char>& file, std::size_t from, std::size_t length, std::size_t at)
{
    // The old checksum must not count in the sum. If the other bytes add up to 0x1F3, the low byte
    // is 0xF3 and the checksum becomes 0x0D, which makes 0x200. A low byte of 0 gives 0x100, which
    // the cast cuts to 0.
    file[at] = 0;
    unsigned sum = 0;
    for (std::size_t i = from; i < from + length; ++i)
        sum += file[i];
    file[at] = static_cast<unsigned char>(0x100 - (sum & 0xFF));
}

std::vector<unsigned char> Sealed(std::vector<unsigned char> file)
{
    // The fourth byte is the digit 3 in _SM3_ and an underscore in _SM_.
    if (file[3] == '3')
        Seal(file, 0, 0x18, 0x05);
    else
    {
        // The inner sum goes first because its byte at 0x15 lies within the 31 bytes that the
        // outer sum covers.
        Seal(file, 0x10, 0x0F, 0x15);
        Seal(file, 0, 0x1F, 0x04);
    }
    return file;
}

// Takes the bytes by value, so the v2 and v3 dumps shared by several cases stay as they were.
template <typename Change>
std::vector<unsigned char> Changed(std::vector<unsigned char> file, Change change)
{
    change(file);
    return file;
}

TEST(QelspTool, DecodesADmidecodeDumpOfEitherEntryPoint)
{
    const std::vector<unsigned char> table = SmallTerminal();
    // The table's true size is expected in each case, also where the entry point gives a larger
    // one or 40 further bytes follow the table.
    const std::string size = "SMBIOS table: " + std::to_string(table.size()) + " bytes\n";
    std::vector<unsigned char> trailing = Dump(2, table);
    trailing.insert(trailing.end(), 40, 0xEE);
    // Setting byte 0x0D to 0x20 makes the size field at least 0x2000, or 8192 bytes, far more than
    // the table holds.
    const std::vector<std::tuple<std::string, std::vector<unsigned char>, std::string>> dumps = {
        {"3.x", Sealed(Dump(3, table)), "SMBIOS 3.3.0 entry point (_SM3_)"},
        {"2.x", Sealed(Dump(2, table)), "SMBIOS 2.8 entry point (_SM_)"},
        // The 3.x entry point gives the table's largest size; dmidecode writes what it read.
        {"3.x, the table shorter than its largest size",
         Sealed(Changed(Dump(3, table), [](auto& file) { file[0x0D] = 0x20; })), "SMBIOS 3.3.0"},
        {"2.x, bytes after the table", Sealed(trailing), "SMBIOS 2.8"},
    };
    for (const auto& [name, bytes, entryPoint] : dumps)
    {
        const TemporaryFile dump(bytes);
        const ToolResult result = Qel({"smbios", "--file", dump.Path()});
        EXPECT_EQ(result.exitStatus, 0) << name << "\n" << result.err;
        EXPECT_EQ(result.out.rfind("dmidecode --dump-bin file: " + entryPoint, 0), 0u) << name << "\n" << result.out;
        EXPECT_NE(result.out.find("the table at offset 0x20\n" + size), std::string::npos) << name << "\n" << result.out;
        EXPECT_NE(result.out.find("Start-up would succeed with 1 sensor(s) and 1 LED(s)."), std::string::npos) << name;
    }
    // A raw table is shown as before, without a line about a dump.
    const TemporaryFile raw(table);
    const ToolResult result = Qel({"smbios", "--file", raw.Path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.rfind(size, 0), 0u) << result.out;
}

TEST(QelspTool, RefusesAFileThatIsNeitherATableNorAGoodDump)
{
    const std::vector<unsigned char> v3 = Sealed(Dump(3, SmallTerminal()));
    const std::vector<unsigned char> v2 = Sealed(Dump(2, SmallTerminal()));
    const auto cut = [](std::vector<unsigned char> file, std::size_t size) {
        file.resize(size);
        return file;
    };
    // Content with NUL bytes needs a std::string built with its length, as in the last two rows; a
    // bare literal would end at its first NUL.
    const auto text = [](const std::string& content) { return std::vector<unsigned char>(content.begin(), content.end()); };
    // A change made after sealing leaves a wrong sum: flipping bit 0 of byte 0x0B, which was 0,
    // makes it 0x01. Sealed(Changed(...)) makes the sums good again, so that the checks behind
    // them are reached. The entry point length of 0x10 is reported although its sum is wrong too,
    // so the length has to be checked before the checksum. In the text file the second byte, a
    // space, is read as the first structure's length, 0x20, which is why its strings are sought
    // from offset 0x20.
    const std::vector<std::pair<std::vector<unsigned char>, std::string>> files = {
        {cut(v3, 20), "the file ends at byte 20, inside the SMBIOS 3.x entry point of 24 bytes (its length at offset 0x06)"},
        {cut(v2, 5), "the file ends at byte 5, before the entry point length at offset 0x05 (1 byte(s))"},
        {Changed(v3, [](auto& file) { file[0x06] = 0x10; }),
         "the SMBIOS 3.x entry point's length (offset 0x06) is 0x10, less than the 0x18 bytes of its fields"},
        {Changed(v3, [](auto& file) { file[0x0B] ^= 0x01; }),
         "bad checksum: the 24 bytes of the SMBIOS 3.x entry point from offset 0x00 add up to 0x01 modulo 256, not 0"},
        {Changed(v2, [](auto& file) { file[0x04] ^= 0x80; }),
         "bad checksum: the 31 bytes of the SMBIOS 2.x entry point from offset 0x00 add up to 0x80"},
        // Both sums of the 2.x entry point matter: a changed table length, the outer one made good.
        {Changed(v2, [](auto& file) { ++file[0x16], Seal(file, 0, 0x1F, 0x04); }),
         "bad checksum: the 15 bytes of the intermediate part of the SMBIOS 2.x entry point from offset 0x10"},
        {Sealed(Changed(v2, [](auto& file) { file[0x10] = 'X'; })),
         "the SMBIOS 2.x entry point has no intermediate anchor _DMI_ at offset 0x10"},
        // The firmware's own entry point, as /sys/firmware/dmi/tables/smbios_entry_point holds it.
        {cut(Sealed(Changed(v3, [](auto& file) { file[0x13] = 0x7B; })), 24),
         "the entry point gives the table's offset as 0x7b000020 (offset 0x10), outside the file of 24 bytes"},
        {Sealed(Changed(v3, [](auto& file) { file[0x10] = 0x08; })),
         "the entry point gives the table's offset as 0x08 (offset 0x10), inside the entry point"},
        {Sealed(Changed(v2, [](auto& file) { file[0x16] = 0xFF; })),
         "the entry point gives a table of 255 bytes (offset 0x16) at offset 0x20, past the end of the file of " +
             std::to_string(v2.size()) + " bytes"},
        {Sealed(Changed(v2, [](auto& file) { file[0x16] = file[0x17] = 0; })),
         "the entry point gives the table's length as 0 (offset 0x16)"},
        {text("_DMI_ and what follows"), "begins with a legacy DMI entry point (_DMI_), which qelsp does not read"},
        {text("\x7F\x04"), "neither a raw SMBIOS structure table nor a 'dmidecode --dump-bin' file: its 2 bytes are less than a structure's header"},
        {text("# A text file\nwith no NUL byte in it\n"),
         "its first structure's strings, from offset 0x20, have no end (two NUL bytes) in the file"},
        {text(std::string("\x00\x02\x00\x00\x00\x00", 6)), "its first structure's length (offset 0x01) is 0x02, less than the 4 bytes of its header"},
        {text(std::string("\x00\x40\x00\x00\x00\x00", 6)), "its first structure's length (offset 0x01) of 64 bytes leaves no room for its strings in the file of 6 bytes"},
    };
    for (const auto& [bytes, reason] : files)
    {
        const TemporaryFile file(bytes);
        const ToolResult result = Qel({"smbios", "--file", file.Path()});
        EXPECT_EQ(result.exitStatus, 1) << reason;
        EXPECT_EQ(result.out, "") << reason;
        EXPECT_EQ(result.err.rfind("qelsp smbios: " + file.Path() + ": ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(reason), std::string::npos) << "wanted: " << reason << "\ngot: " << result.err;
    }
}
}
