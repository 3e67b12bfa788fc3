#ifndef QEL_SMBIOS_BUILDER_H
#define QEL_SMBIOS_BUILDER_H

// Builds SMBIOS structure tables structure by structure, field by field: the fixtures of the
// discovery tests and the tables of the emulated terminals. Every typed structure starts from the
// values firmware writes when it knows nothing (0x8000 for unknown readings and thresholds, 0xFFFF
// for "no structure" handles, "unknown" status codes). Its `length` is the honest size of the
// formatted area: shorter cuts the trailing fields off, longer pads with zeros. String fields turn
// into the structure's string-set in field order; an empty string is string number 0.
//
// Malformed tables: SetLengthByte (a length byte that lies), Unterminated (a string-set without its
// closing NUL), Raw / AppendBytes (anything at all), BuildTruncated (cut at any byte) and simply not
// calling AddEnd (no end-of-table structure).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::smbios {

// Fields every typed structure shares. An unset handle is assigned by the builder (0, 1, 2, ...,
// skipping handles already taken).
struct StructureHeader
{
    std::optional<uint16_t> handle;
};

constexpr uint16_t kNoHandle = 0xFFFF;  // "no such structure" in a handle field
constexpr uint16_t kUnknown = 0x8000;   // "no value" in a reading or threshold field

// Type 0, BIOS information.
struct BiosInformation : StructureHeader
{
    uint8_t length = 24;
    std::string vendor;
    std::string version;
    std::string releaseDate;
    uint16_t startingSegment = 0xF000;
    uint8_t romSize = 0x0F;                 // (n + 1) * 64 KiB
    uint64_t characteristics = 0x08;        // bit 3: characteristics not supported
    uint8_t extensionByte1 = 0;
    uint8_t extensionByte2 = 0;
    uint8_t biosMajorRelease = 0xFF;        // 0xFF: not supported
    uint8_t biosMinorRelease = 0xFF;
    uint8_t firmwareMajorRelease = 0xFF;
    uint8_t firmwareMinorRelease = 0xFF;
};

// Types 26 (voltage probe) and 28 (temperature probe) share one layout; a voltage probe counts
// in millivolts (resolution in 0.1 mV), a temperature probe in 0.1 degC (resolution in 0.001 degC).
struct Probe : StructureHeader
{
    uint8_t length = 22;                    // 20: no nominal value
    std::string description;
    uint8_t locationAndStatus = 0x42;       // status unknown (bits 7:5), location unknown (4:0)
    uint16_t maximumValue = kUnknown;
    uint16_t minimumValue = kUnknown;
    uint16_t resolution = kUnknown;
    uint16_t tolerance = kUnknown;
    uint16_t accuracy = kUnknown;
    uint32_t oemDefined = 0;
    uint16_t nominalValue = kUnknown;
};
struct VoltageProbe : Probe {};
struct TemperatureProbe : Probe {};

// Type 27, cooling device.
struct CoolingDevice : StructureHeader
{
    uint8_t length = 15;                    // 12: no nominal speed, 14: no description
    uint16_t temperatureProbeHandle = kNoHandle;
    uint8_t deviceTypeAndStatus = 0x42;     // status unknown (bits 7:5), type unknown (4:0)
    uint8_t coolingUnitGroup = 0;           // 0: not part of a group
    uint32_t oemDefined = 0;
    uint16_t nominalSpeed = kUnknown;
    std::string description;
};

// Type 34, management device.
struct ManagementDevice : StructureHeader
{
    uint8_t length = 11;
    std::string description;
    uint8_t deviceType = 0x02;              // unknown
    uint32_t address = 0;
    uint8_t addressType = 0x02;             // unknown
};

// Type 35, management device component.
struct ManagementDeviceComponent : StructureHeader
{
    uint8_t length = 11;
    std::string description;
    uint16_t managementDeviceHandle = kNoHandle;
    uint16_t componentHandle = kNoHandle;
    uint16_t thresholdHandle = kNoHandle;
};

// Type 36, management device threshold data.
struct ThresholdData : StructureHeader
{
    uint8_t length = 16;
    uint16_t lowerNonCritical = kUnknown;
    uint16_t upperNonCritical = kUnknown;
    uint16_t lowerCritical = kUnknown;
    uint16_t upperCritical = kUnknown;
    uint16_t lowerNonRecoverable = kUnknown;
    uint16_t upperNonRecoverable = kUnknown;
};

// Type 128, the OEM record of one diagnostic LED.
struct OemLed : StructureHeader
{
    uint8_t length = 7;
    uint16_t bitMap = 0;                    // the LED's bit in the LED state word
    std::string description;
};

class SmbiosBuilder
{
public:
    // Each Add appends one structure and returns its handle.
    uint16_t AddBiosInformation(const BiosInformation& bios);
    uint16_t AddVoltageProbe(const VoltageProbe& probe);
    uint16_t AddCoolingDevice(const CoolingDevice& device);
    uint16_t AddTemperatureProbe(const TemperatureProbe& probe);
    uint16_t AddManagementDevice(const ManagementDevice& device);
    uint16_t AddComponent(const ManagementDeviceComponent& component);
    uint16_t AddThresholds(const ThresholdData& thresholds);
    uint16_t AddLed(const OemLed& led);
    uint16_t AddEnd();                      // type 127

    // Any structure: `formatted` is the formatted area after the 4-byte header, the length byte
    // becomes 4 + its size; `strings` form the string-set (string numbers 1, 2, ...).
    uint16_t Raw(uint8_t type, const std::vector<uint8_t>& formatted,
                 const std::vector<std::string>& strings = {},
                 std::optional<uint16_t> handle = std::nullopt);
    // Bytes written verbatim after the structures added so far.
    void AppendBytes(const std::vector<uint8_t>& bytes);

    // Malformations of a structure already added (named by its handle, first match).
    void SetLengthByte(uint16_t handle, uint8_t length);  // the formatted bytes stay as they are
    void Unterminated(uint16_t handle);                   // string-set without its closing NUL

    std::vector<uint8_t> Build() const;
    std::vector<uint8_t> BuildTruncated(std::size_t size) const;  // the first `size` bytes of Build()
    // Where the structure with this handle starts in Build()'s output.
    std::size_t OffsetOf(uint16_t handle) const;

private:
    struct Structure
    {
        uint16_t handle;
        std::vector<uint8_t> bytes;         // header and formatted area
        std::vector<std::string> strings;
        bool terminated = true;
        std::vector<uint8_t> trailer;       // AppendBytes after this structure
    };

    uint16_t Add(uint8_t type, const StructureHeader& header, std::vector<uint8_t> formatted,
                 uint8_t length, std::vector<std::string> strings);
    uint16_t TakeHandle(std::optional<uint16_t> wanted);
    static void Emit(const Structure& structure, std::vector<uint8_t>& table);
    Structure& Find(uint16_t handle);
    const Structure& Find(uint16_t handle) const;

    std::vector<uint8_t> m_Leading;         // AppendBytes before the first structure
    std::vector<Structure> m_Structures;
    uint16_t m_NextHandle = 0;
};

}  // namespace qel::smbios

#endif
