/*
 * Turns a TOML terminal description into a profile of sensors, LEDs and processor data, and lays
 * that profile out as an SMBIOS table. Parsing converts sensor numbers at once into integer units,
 * keeping unstated values empty until the table is built, where they become the unknown marker.
 * Building works in passes, since later structures refer to earlier ones by handle. Parsing ends
 * with a trial build, so a profile too large for the driver fails while loading. A sensor's place
 * in its list serves throughout as its position in the replies.
 */
#include "TerminalProfile.h"

#include "EmulatorError.h"
#include "SmbiosBuilder.h"
#include "TomlFields.h"

#include <cmath>

namespace qel::emu {

namespace {

namespace smbios = qel::smbios;
using namespace tomlfields;

constexpr std::size_t kMaxSensorsPerKind = 16;  // one bit each in the 16-bit alert map
constexpr std::size_t kMaxTableLength = 8096;   // what the driver's structure carries
constexpr std::uint32_t kDefaultPortBase = 0x2B0;

// Converts one value of a sensor entry with `convert`, reporting a bad value at its place.
template <typename Convert>
std::optional<int> Converted(const toml::value& entry, const std::string& key, Convert convert)
{
    // An absent key stays an empty optional, so a caller can tell unstated from zero.
    const std::optional<double> number = Number(entry, key);
    if (!number)
        return std::nullopt;
    try
    {
        return convert(*number, key);
    }
    catch (const EmulatorError& error)
    {
        // The converter knows only the key; failing again at the value adds its place. Find yields
        // a value here, since a number was read under the same key.
        Fail(*Find(entry, key), error.what());
    }
}

int Unsigned16(double value, const std::string& what)
{
    const double rounded = std::round(value);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // test follows rounding, so -0.4 passes as 0.
    if (!(rounded >= 0 && rounded <= 0xFFFF))
        throw EmulatorError(what + " is out of range");
    return static_cast<int>(rounded);
}

ProfileSensor ParseSensor(SensorKind kind, const toml::value& entry)
{
    RequireKnownKeys(entry, {"description", "probe_description", "nominal", "reading", "minimum", "maximum",
                             "resolution", "tolerance", "accuracy", "lower_non_critical", "upper_non_critical",
                             "lower_critical", "upper_critical", "lower_non_recoverable", "upper_non_recoverable"});
    // AddSensorStructure copies only a fan's nominal speed, description and position, so these
    // values would be lost without a word if accepted.
    if (kind == SensorKind::Fan)
        for (const char* key : {"minimum", "maximum", "resolution", "tolerance", "accuracy"})
            if (const toml::value* value = Find(entry, key))
                Fail(*value, std::string("the firmware states no ") + key + " for a fan");

    const auto firmware = [kind](double v, const std::string& what) { return FirmwareValueFromUnits(kind, v, what); };
    // Resolution in tenths of a millivolt or thousandths of a degree, accuracy in hundredths of a percent.
    const double resolutionScale = kind == SensorKind::Voltage ? 10000.0 : 1000.0;
    // A step of 0.005 V becomes 50 tenths of a millivolt; 0.5 degrees becomes 500 thousandths.
    const auto resolution = [resolutionScale](double v, const std::string& what) { return Unsigned16(v * resolutionScale, what); };
    // The first conversion sets the scale, the second the range: temperatures may go negative in
    // firmware units, so -1 degree gives -10 and only Unsigned16 refuses it.
    const auto tolerance = [kind](double v, const std::string& what) { return Unsigned16(FirmwareValueFromUnits(kind, v, what), what); };
    const auto accuracy = [](double v, const std::string& what) { return Unsigned16(v * 100.0, what); };

    ProfileSensor sensor;
    sensor.description = String(entry, "description", "");
    if (sensor.description.empty())
        Fail(entry, std::string("a ") + KindName(kind) + " needs a description");
    sensor.probeDescription = String(entry, "probe_description", sensor.description);
    sensor.nominal = Converted(entry, "nominal", firmware);
    sensor.minimum = Converted(entry, "minimum", firmware);
    sensor.maximum = Converted(entry, "maximum", firmware);
    sensor.resolution = Converted(entry, "resolution", resolution);
    sensor.tolerance = Converted(entry, "tolerance", tolerance);
    sensor.accuracy = Converted(entry, "accuracy", accuracy);
    sensor.lowerNonCritical = Converted(entry, "lower_non_critical", firmware);
    sensor.upperNonCritical = Converted(entry, "upper_non_critical", firmware);
    sensor.lowerCritical = Converted(entry, "lower_critical", firmware);
    sensor.upperCritical = Converted(entry, "upper_critical", firmware);
    sensor.lowerNonRecoverable = Converted(entry, "lower_non_recoverable", firmware);
    sensor.upperNonRecoverable = Converted(entry, "upper_non_recoverable", firmware);

    // Choosing the key first makes an error point at the value actually used, and a written
    // reading wins over the nominal one.
    const char* readingKey = Find(entry, "reading") != nullptr ? "reading" : "nominal";
    // The nominal value may be converted a second time here, now into raw steps: 3.3 V is 3300 as
    // the nominal field but 330 as the reading. The largest raw value, 0xFFFF, fits an int, so the
    // casts lose nothing.
    const std::optional<int> reading = Converted(
        entry, readingKey, [kind](double v, const std::string& what) { return static_cast<int>(RawReadingFromUnits(kind, v, what)); });
    if (!reading)
        Fail(entry, "\"" + sensor.description + "\" needs a reading or a nominal value");
    sensor.reading = static_cast<unsigned>(*reading);
    return sensor;
}

std::vector<ProfileSensor> ParseSensors(SensorKind kind, const toml::value& root)
{
    std::vector<ProfileSensor> sensors;
    // File order is kept, and the index becomes the sensor's position in replies, its alert bit
    // and the low byte of its OEM field.
    for (const toml::value& entry : TableArray(root, KindName(kind)))
        sensors.push_back(ParseSensor(kind, entry));
    if (sensors.size() > kMaxSensorsPerKind)
        Fail(*Find(root, KindName(kind)), "at most " + std::to_string(kMaxSensorsPerKind) + " sensors of a kind fit the alert map");
    return sensors;
}

std::vector<ProfileLed> ParseLeds(const toml::value& root)
{
    std::vector<ProfileLed> leds;
    for (const toml::value& entry : TableArray(root, "led"))
    {
        RequireKnownKeys(entry, {"description", "mask", "lit"});
        ProfileLed led;
        led.description = String(entry, "description", "");
        const toml::value* mask = Find(entry, "mask");
        if (mask == nullptr)
            Fail(entry, "an LED needs its mask in the LED state word");
        // The bounds leave out 0, which would name no bit, and keep the cast to 16 bits exact.
        led.mask = static_cast<std::uint16_t>(Integer(*mask, 1, 0xFFFF));
        const toml::value* lit = Find(entry, "lit");
        if (lit != nullptr && !lit->is_boolean())
            Fail(*lit, "lit must be true or false");
        led.lit = lit != nullptr && lit->as_boolean();
        leds.push_back(led);
    }
    return leds;
}

std::uint16_t Field(const std::optional<int>& value)
{
    // Negative temperatures wrap to two's complement: -5.5 degrees is -55 and is written as
    // 0xFFC9.
    return value ? static_cast<std::uint16_t>(*value) : smbios::kUnknown;
}

bool HasThresholds(const ProfileSensor& s)
{
    // Tests presence, not value, so a limit of 0 counts as stated.
    return s.lowerNonCritical || s.upperNonCritical || s.lowerCritical || s.upperCritical ||
           s.lowerNonRecoverable || s.upperNonRecoverable;
}

// Only the low byte is the position in the replies; the firmware keeps the kind above it.
std::uint32_t OemDefined(SensorKind kind, std::size_t index)
{
    // A fan at position 2 gives 0x0202, a temperature at position 5 gives 0x0305. The 16-sensor
    // limit keeps the index inside its byte.
    return static_cast<std::uint32_t>(kind) << 8 | static_cast<std::uint32_t>(index);
}

// Voltage and temperature probes share these field names, so one template fills both. The sensor's
// current reading is not part of the structure; the processor model serves it.
template <typename ProbeType>
ProbeType MakeProbe(SensorKind kind, std::size_t index, const ProfileSensor& s)
{
    ProbeType probe;
    probe.description = s.probeDescription;
    probe.locationAndStatus = 0x67;  // status OK, on the motherboard
    probe.maximumValue = Field(s.maximum);
    probe.minimumValue = Field(s.minimum);
    probe.resolution = Field(s.resolution);
    probe.tolerance = Field(s.tolerance);
    probe.accuracy = Field(s.accuracy);
    probe.oemDefined = OemDefined(kind, index);
    probe.nominalValue = Field(s.nominal);
    return probe;
}

// Returns the new structure's handle, which the component pass later uses to tie the sensor to the
// processor. Fans leave the switch, as they take a cooling device instead of a probe.
std::uint16_t AddSensorStructure(smbios::SmbiosBuilder& builder, SensorKind kind, std::size_t index, const ProfileSensor& s)
{
    switch (kind)
    {
    case SensorKind::Voltage:
        return builder.AddVoltageProbe(MakeProbe<smbios::VoltageProbe>(kind, index, s));
    case SensorKind::Temperature:
        return builder.AddTemperatureProbe(MakeProbe<smbios::TemperatureProbe>(kind, index, s));
    case SensorKind::Fan:
        break;
    }
    smbios::CoolingDevice fan;
    fan.deviceTypeAndStatus = 0x63;  // status OK, a fan
    fan.oemDefined = OemDefined(kind, index);
    fan.nominalSpeed = Field(s.nominal);
    fan.description = s.probeDescription;
    return builder.AddCoolingDevice(fan);
}

// The version names the model; an empty one is allowed, for a terminal the library must refuse.
void ParseBios(const toml::value& root, const std::string& origin, TerminalProfile& profile)
{
    const toml::value* bios = Find(root, "bios");
    if (bios == nullptr)
        throw EmulatorError(origin + ": a profile needs a [bios] table with the version");
    RequireTable(*bios, "bios");
    RequireKnownKeys(*bios, {"vendor", "version", "release_date"});
    // Tested by presence, because String with a default would make a missing version look like an
    // empty one, which is allowed.
    if (Find(*bios, "version") == nullptr)
        Fail(*bios, "the BIOS version names the model and must be given");
    profile.biosVendor = String(*bios, "vendor", "Orvex");
    profile.biosVersion = String(*bios, "version", "");
    profile.biosReleaseDate = String(*bios, "release_date", "");
}

void ParseProcessor(const toml::value& root, TerminalProfile& profile)
{
    // Set before the table is looked up, so a profile without one still gets them; when the table
    // is there, they serve as its fallbacks.
    profile.processorDescription = "Orvex ZEB Service Processor";
    profile.portBase = kDefaultPortBase;
    const toml::value* processor = Find(root, "service_processor");
    if (processor == nullptr)
        return;
    RequireTable(*processor, "service_processor");
    RequireKnownKeys(*processor, {"description", "port_base", "other_devices"});
    profile.processorDescription = String(*processor, "description", profile.processorDescription);
    profile.portBase = static_cast<std::uint32_t>(Integer(*processor, "port_base", 0, 0xFFFF, kDefaultPortBase));
    const toml::value* others = Find(*processor, "other_devices");
    if (others == nullptr)
        return;
    if (!others->is_array())
        Fail(*others, "other_devices must be a list of descriptions");
    for (const toml::value& other : others->as_array())
    {
        if (!other.is_string())
            Fail(other, "other_devices must be a list of descriptions");
        profile.otherDevices.push_back(other.as_string().str);
    }
}

}  // namespace

TerminalProfile TerminalProfile::Parse(const std::string& text, const std::string& origin)
{
    const toml::value root = tomlfields::Parse(text, origin);
    RequireKnownKeys(root, {"bios", "service_processor", "voltage", "fan", "temperature", "led"});
    TerminalProfile profile;
    ParseBios(root, origin, profile);
    ParseProcessor(root, profile);
    profile.voltages = ParseSensors(SensorKind::Voltage, root);
    profile.fans = ParseSensors(SensorKind::Fan, root);
    profile.temperatures = ParseSensors(SensorKind::Temperature, root);
    profile.leds = ParseLeds(root);
    profile.BuildSmbios();  // a profile whose table cannot be carried is refused now, not at the first fetch
    return profile;
}

const std::vector<ProfileSensor>& TerminalProfile::Sensors(SensorKind kind) const
{
    switch (kind)
    {
    case SensorKind::Voltage: return voltages;
    case SensorKind::Fan: return fans;
    case SensorKind::Temperature: break;
    }
    return temperatures;
}

std::uint16_t TerminalProfile::LedWord() const
{
    // Lit masks are combined with OR: 0x0001 and 0x0004 give 0x0005, and a bit shared by two LEDs
    // is set when either is lit.
    std::uint16_t word = 0;
    for (const ProfileLed& led : leds)
        if (led.lit)
            word |= led.mask;
    return word;
}

// Laid out as board firmware lays it out: BIOS information first, then the probes, their
// thresholds, the management devices, the components tying them together, the LEDs, the end.
std::vector<std::uint8_t> TerminalProfile::BuildSmbios() const
{
    smbios::SmbiosBuilder builder;
    smbios::BiosInformation bios;
    bios.vendor = biosVendor;
    bios.version = biosVersion;
    bios.releaseDate = biosReleaseDate;
    builder.AddBiosInformation(bios);

    // Remembers a sensor with the handles of its structures between passes. The pointer refers
    // into the profile's own lists, which this const method does not change, so it stays valid to
    // the end.
    struct Attached
    {
        const ProfileSensor* sensor;
        std::uint16_t probe;
        std::uint16_t thresholds;
    };
    std::vector<Attached> attached;
    // Positions restart at 0 for each kind, matching the reply order. The threshold handle starts
    // as none.
    for (SensorKind kind : kAllKinds)
        for (std::size_t i = 0; i < Sensors(kind).size(); ++i)
            attached.push_back({&Sensors(kind)[i], AddSensorStructure(builder, kind, i, Sensors(kind)[i]), smbios::kNoHandle});
    for (Attached& a : attached)
    {
        // Sensors without a limit keep kNoHandle, which their component then carries.
        if (!HasThresholds(*a.sensor))
            continue;
        smbios::ThresholdData thresholds;
        thresholds.lowerNonCritical = Field(a.sensor->lowerNonCritical);
        thresholds.upperNonCritical = Field(a.sensor->upperNonCritical);
        thresholds.lowerCritical = Field(a.sensor->lowerCritical);
        thresholds.upperCritical = Field(a.sensor->upperCritical);
        thresholds.lowerNonRecoverable = Field(a.sensor->lowerNonRecoverable);
        thresholds.upperNonRecoverable = Field(a.sensor->upperNonRecoverable);
        a.thresholds = builder.AddThresholds(thresholds);
    }

    for (const std::string& other : otherDevices)
    {
        smbios::ManagementDevice device;
        device.description = other;
        builder.AddManagementDevice(device);
    }
    smbios::ManagementDevice processor;
    processor.description = processorDescription;
    processor.deviceType = 0x01;   // other
    processor.address = portBase;
    processor.addressType = 0x03;  // I/O port
    const std::uint16_t processorHandle = builder.AddManagementDevice(processor);

    // Runs after the passes above because it needs their handles for the processor, the probe and
    // the thresholds. The component carries the sensor's description, whereas the probe carries
    // the probe description, which may differ.
    for (const Attached& a : attached)
    {
        smbios::ManagementDeviceComponent component;
        component.description = a.sensor->description;
        component.managementDeviceHandle = processorHandle;
        component.componentHandle = a.probe;
        component.thresholdHandle = a.thresholds;
        builder.AddComponent(component);
    }
    for (const ProfileLed& led : leds)
    {
        smbios::OemLed record;
        // Whether the LED is lit stays out of the table; that state goes through LedWord to the
        // processor model.
        record.bitMap = led.mask;
        record.description = led.description;
        builder.AddLed(record);
    }
    builder.AddEnd();

    std::vector<std::uint8_t> table = builder.Build();
    // A table of exactly 8096 bytes still passes.
    if (table.size() > kMaxTableLength)
        throw EmulatorError("the SMBIOS table of this terminal takes " + std::to_string(table.size()) +
                            " bytes, more than the driver's " + std::to_string(kMaxTableLength));
    return table;
}

}  // namespace qel::emu
