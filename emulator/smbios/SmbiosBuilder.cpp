/*
 * Assembles SMBIOS tables in memory. A typed Add method writes its fields into a zeroed area and
 * collects the strings, then the private Add fits the area to the stated length, fills in the
 * header and appends the structure to a list. Build joins the list into bytes on demand, so a
 * structure can still be altered by its handle after it was added. Order in the list is order in
 * the table.
 */
#include "SmbiosBuilder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qel::smbios {

namespace {

// Formatted area of one structure, written at fixed offsets, little-endian.
class Area
{
public:
    // Offsets count from the start of the structure, header included, so fields begin at 4; bytes
    // 0 to 3 stay zero until SmbiosBuilder::Add fills them.
    explicit Area(std::size_t size) : m_Bytes(size, 0) {}

    // The wider writers all end here, so at() makes a field beyond the area throw
    // std::out_of_range instead of writing past the buffer.
    void Byte(std::size_t offset, uint8_t value) { m_Bytes.at(offset) = value; }
    void Word(std::size_t offset, uint16_t value)
    {
        // Low byte first: 0xF000 is stored as 00 F0.
        Byte(offset, static_cast<uint8_t>(value));
        Byte(offset + 1, static_cast<uint8_t>(value >> 8));
    }
    void Dword(std::size_t offset, uint32_t value)
    {
        Word(offset, static_cast<uint16_t>(value));
        Word(offset + 2, static_cast<uint16_t>(value >> 16));
    }
    void Qword(std::size_t offset, uint64_t value)
    {
        Dword(offset, static_cast<uint32_t>(value));
        Dword(offset + 4, static_cast<uint32_t>(value >> 32));
    }
    std::vector<uint8_t> Take() { return std::move(m_Bytes); }

private:
    std::vector<uint8_t> m_Bytes;
};

// Collects a structure's strings and hands out their numbers; empty strings get number 0.
class Strings
{
public:
    // Numbers are 1-based positions in the string-set, so the order of calls fixes them: "A", "",
    // "B" give 1, 0, 2. An empty text is not stored, since its lone NUL would read as the end of
    // the set. Equal texts are stored twice.
    uint8_t Number(const std::string& text)
    {
        if (text.empty())
            return 0;
        m_Texts.push_back(text);
        return static_cast<uint8_t>(m_Texts.size());
    }
    std::vector<std::string> Take() { return std::move(m_Texts); }

private:
    std::vector<std::string> m_Texts;
};

// Fills the caller's strings as well as the area, so it must run before strings.Take().
std::vector<uint8_t> ProbeArea(const Probe& probe, Strings& strings)
{
    Area area(22);
    area.Byte(4, strings.Number(probe.description));
    area.Byte(5, probe.locationAndStatus);
    area.Word(6, probe.maximumValue);
    area.Word(8, probe.minimumValue);
    area.Word(10, probe.resolution);
    area.Word(12, probe.tolerance);
    area.Word(14, probe.accuracy);
    area.Dword(16, probe.oemDefined);
    area.Word(20, probe.nominalValue);
    return area.Take();
}

}  // namespace

uint16_t SmbiosBuilder::AddBiosInformation(const BiosInformation& bios)
{
    Strings strings;
    Area area(24);
    area.Byte(4, strings.Number(bios.vendor));
    area.Byte(5, strings.Number(bios.version));
    area.Word(6, bios.startingSegment);
    area.Byte(8, strings.Number(bios.releaseDate));
    area.Byte(9, bios.romSize);
    area.Qword(10, bios.characteristics);
    area.Byte(18, bios.extensionByte1);
    area.Byte(19, bios.extensionByte2);
    area.Byte(20, bios.biosMajorRelease);
    area.Byte(21, bios.biosMinorRelease);
    area.Byte(22, bios.firmwareMajorRelease);
    area.Byte(23, bios.firmwareMinorRelease);
    // The area is built at full size whatever bios.length says; Add does the cutting or padding.
    return Add(0, bios, area.Take(), bios.length, strings.Take());
}

uint16_t SmbiosBuilder::AddVoltageProbe(const VoltageProbe& probe)
{
    Strings strings;
    auto area = ProbeArea(probe, strings);
    return Add(26, probe, std::move(area), probe.length, strings.Take());
}

uint16_t SmbiosBuilder::AddTemperatureProbe(const TemperatureProbe& probe)
{
    Strings strings;
    auto area = ProbeArea(probe, strings);
    return Add(28, probe, std::move(area), probe.length, strings.Take());
}

uint16_t SmbiosBuilder::AddCoolingDevice(const CoolingDevice& device)
{
    Strings strings;
    Area area(15);
    area.Word(4, device.temperatureProbeHandle);
    area.Byte(6, device.deviceTypeAndStatus);
    area.Byte(7, device.coolingUnitGroup);
    area.Dword(8, device.oemDefined);
    area.Word(12, device.nominalSpeed);
    // A structure cut before the description field carries no string for it.
    if (device.length > 14)
        area.Byte(14, strings.Number(device.description));
    return Add(27, device, area.Take(), device.length, strings.Take());
}

uint16_t SmbiosBuilder::AddManagementDevice(const ManagementDevice& device)
{
    Strings strings;
    Area area(11);
    area.Byte(4, strings.Number(device.description));
    area.Byte(5, device.deviceType);
    area.Dword(6, device.address);
    area.Byte(10, device.addressType);
    return Add(34, device, area.Take(), device.length, strings.Take());
}

uint16_t SmbiosBuilder::AddComponent(const ManagementDeviceComponent& component)
{
    Strings strings;
    Area area(11);
    area.Byte(4, strings.Number(component.description));
    // The handles are packed at odd offsets right after the string number. They are stored
    // unchecked, so the structures they name are usually added first to obtain their handles.
    area.Word(5, component.managementDeviceHandle);
    area.Word(7, component.componentHandle);
    area.Word(9, component.thresholdHandle);
    return Add(35, component, area.Take(), component.length, strings.Take());
}

uint16_t SmbiosBuilder::AddThresholds(const ThresholdData& thresholds)
{
    Area area(16);
    area.Word(4, thresholds.lowerNonCritical);
    area.Word(6, thresholds.upperNonCritical);
    area.Word(8, thresholds.lowerCritical);
    area.Word(10, thresholds.upperCritical);
    area.Word(12, thresholds.lowerNonRecoverable);
    area.Word(14, thresholds.upperNonRecoverable);
    return Add(36, thresholds, area.Take(), thresholds.length, {});
}

uint16_t SmbiosBuilder::AddLed(const OemLed& led)
{
    Strings strings;
    Area area(7);
    area.Word(4, led.bitMap);
    area.Byte(6, strings.Number(led.description));
    return Add(128, led, area.Take(), led.length, strings.Take());
}

uint16_t SmbiosBuilder::AddEnd()
{
    // A bare header with an automatic handle. Build does not add this structure itself, and
    // structures added later still follow it.
    return Add(127, StructureHeader{}, std::vector<uint8_t>(4, 0), 4, {});
}

uint16_t SmbiosBuilder::Raw(uint8_t type, const std::vector<uint8_t>& formatted,
                            const std::vector<std::string>& strings, std::optional<uint16_t> handle)
{
    // Room for the header, which Add overwrites.
    std::vector<uint8_t> bytes(4, 0);
    bytes.insert(bytes.end(), formatted.begin(), formatted.end());
    StructureHeader header;
    header.handle = handle;
    // Taken before bytes is moved from. One byte holds at most 255, so `formatted` may be up to
    // 251 bytes long.
    const auto length = static_cast<uint8_t>(bytes.size());
    return Add(type, header, std::move(bytes), length, strings);
}

void SmbiosBuilder::AppendBytes(const std::vector<uint8_t>& bytes)
{
    // The bytes are kept with the last structure, so they stay between it and whatever is added
    // next.
    auto& target = m_Structures.empty() ? m_Leading : m_Structures.back().trailer;
    target.insert(target.end(), bytes.begin(), bytes.end());
}

void SmbiosBuilder::SetLengthByte(uint16_t handle, uint8_t length)
{
    // Emit goes by the size of the vector, not by this byte, so later structures keep their
    // offsets. Add stores at least 4 bytes, so index 1 exists.
    Find(handle).bytes[1] = length;
}

void SmbiosBuilder::Unterminated(uint16_t handle)
{
    Find(handle).terminated = false;
}

void SmbiosBuilder::Emit(const Structure& structure, std::vector<uint8_t>& table)
{
    // With the one string "AB" the structure is followed by 41 42 00 00, or 41 42 00 when
    // unterminated; with no strings by 00 00, or a single 00.
    table.insert(table.end(), structure.bytes.begin(), structure.bytes.end());
    for (const auto& text : structure.strings)
    {
        table.insert(table.end(), text.begin(), text.end());
        table.push_back(0);
    }
    // An empty string-set is still two NULs; the closing NUL is the one Unterminated drops.
    if (structure.strings.empty())
        table.push_back(0);
    if (structure.terminated)
        table.push_back(0);
    table.insert(table.end(), structure.trailer.begin(), structure.trailer.end());
}

std::vector<uint8_t> SmbiosBuilder::Build() const
{
    std::vector<uint8_t> table(m_Leading);
    for (const auto& structure : m_Structures)
        Emit(structure, table);
    return table;
}

std::vector<uint8_t> SmbiosBuilder::BuildTruncated(std::size_t size) const
{
    auto table = Build();
    // Without the min, a size beyond the table would pad it with zeros.
    table.resize(std::min(size, table.size()));
    return table;
}

std::size_t SmbiosBuilder::OffsetOf(uint16_t handle) const
{
    // A reference into m_Structures, not a copy: the loop below stops by comparing addresses.
    const Structure& wanted = Find(handle);
    std::vector<uint8_t> before(m_Leading);
    // Replaying Emit counts strings, dropped NULs and trailers exactly as Build writes them. The
    // structure's own bytes are left out, so the size reached is its start.
    for (const Structure* s = m_Structures.data(); s != &wanted; ++s)
        Emit(*s, before);
    return before.size();
}

uint16_t SmbiosBuilder::Add(uint8_t type, const StructureHeader& header, std::vector<uint8_t> formatted,
                            uint8_t length, std::vector<std::string> strings)
{
    // The 4-byte header is always written, even when the length byte claims less.
    formatted.resize(std::max<std::size_t>(length, 4), 0);
    // A voltage probe of length 20 has by now lost bytes 20 and 21, its nominal value; one of
    // length 24 has gained two zeros.
    const uint16_t handle = TakeHandle(header.handle);
    formatted[0] = type;
    // Written as asked even below 4: a length of 2 gives four header bytes whose length byte says
    // 2.
    formatted[1] = length;
    formatted[2] = static_cast<uint8_t>(handle);
    formatted[3] = static_cast<uint8_t>(handle >> 8);
    m_Structures.push_back(Structure{handle, std::move(formatted), std::move(strings), true, {}});
    return handle;
}

uint16_t SmbiosBuilder::TakeHandle(std::optional<uint16_t> wanted)
{
    // A requested handle is taken as it is, even if already in use, which allows tables with
    // duplicate handles. The counter does not move.
    if (wanted)
        return *wanted;
    auto taken = [this](uint16_t handle) {
        return std::any_of(m_Structures.begin(), m_Structures.end(),
                           [handle](const Structure& s) { return s.handle == handle; });
    };
    // With handles 0 and 1 requested earlier, the first automatic handle is 2 and the counter then
    // stands at 3.
    while (taken(m_NextHandle))
        ++m_NextHandle;
    return m_NextHandle++;
}

SmbiosBuilder::Structure& SmbiosBuilder::Find(uint16_t handle)
{
    // The const reference selects the const overload; calling Find directly would recurse into
    // this one. Casting const away is valid because this object is itself not const here.
    const auto& self = *this;
    return const_cast<Structure&>(self.Find(handle));
}

const SmbiosBuilder::Structure& SmbiosBuilder::Find(uint16_t handle) const
{
    for (const auto& structure : m_Structures)
        if (structure.handle == handle)
            return structure;
    // An unknown handle throws, so callers use the result without a null check. The reference they
    // get holds until the next Add, which may move the structures.
    throw std::invalid_argument("SmbiosBuilder: no structure with handle " + std::to_string(handle));
}

}  // namespace qel::smbios
