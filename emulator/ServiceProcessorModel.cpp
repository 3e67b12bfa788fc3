/*
 * Answers read requests from the stored readings and LED word, and turns threshold crossings into
 * queued alert frames. Configuring and accepted new readings run the same watch step, which
 * compares the value with the critical limits, flips the sensor's alarm bit on a change and queues
 * a frame. Taking alerts empties one queue shared by the kinds, oldest first.
 */
#include "ServiceProcessorModel.h"

#include "Frame.h"
#include "TerminalProfile.h"

namespace qel::emu {

namespace {

constexpr std::uint8_t kLedFrameType = 0xED;

std::optional<SensorKind> KindOfFrameType(std::uint8_t type)
{
    for (SensorKind kind : kAllKinds)
        if (KindFrameType(kind) == type)
            return kind;
    return std::nullopt;
}

void AppendBigEndian16(std::vector<std::uint8_t>& bytes, unsigned value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

void ServiceProcessorModel::Configure(const TerminalProfile& profile)
{
    m_Alerts.clear();
    m_LedWord = profile.LedWord();
    for (SensorKind kind : kAllKinds)
    {
        Bank& bank = BankOf(kind);
        // Replacing the bank also zeroes its alert map, so the watch below sees each sensor as out
        // of alarm.
        bank = Bank{};
        for (const ProfileSensor& sensor : profile.Sensors(kind))
            bank.sensors.push_back({sensor.description, sensor.reading, sensor.lowerCritical, sensor.upperCritical});
        // A separate pass, because an alert carries the readings of the whole bank, which must be
        // filled first.
        for (std::size_t i = 0; i < bank.sensors.size(); ++i)
            Watch(kind, i);
    }
}

std::optional<std::vector<std::uint8_t>> ServiceProcessorModel::ReadReply(std::uint8_t type) const
{
    if (type == kLedFrameType)
    {
        std::vector<std::uint8_t> word;
        AppendBigEndian16(word, m_LedWord);
        return Frame::Make(type, word);
    }
    const std::optional<SensorKind> kind = KindOfFrameType(type);
    if (!kind)
        return std::nullopt;
    return Frame::Make(type, ReadingBytes(*kind));
}

std::optional<std::vector<std::uint8_t>> ServiceProcessorModel::TakeAlert()
{
    if (m_Alerts.empty())
        return std::nullopt;
    std::vector<std::uint8_t> frame = std::move(m_Alerts.front());
    m_Alerts.pop_front();
    return frame;
}

bool ServiceProcessorModel::SetReading(SensorKind kind, std::size_t index, unsigned raw)
{
    Bank& bank = BankOf(kind);
    // Refused before anything is stored, so a bad index or value leaves readings, map and queue as
    // they were.
    if (index >= bank.sensors.size() || raw > MaxRawReading(kind))
        return false;
    bank.sensors[index].raw = raw;
    Watch(kind, index);
    return true;
}

std::optional<unsigned> ServiceProcessorModel::Reading(SensorKind kind, std::size_t index) const
{
    const Bank& bank = BankOf(kind);
    if (index >= bank.sensors.size())
        return std::nullopt;
    return bank.sensors[index].raw;
}

std::optional<std::size_t> ServiceProcessorModel::IndexOf(SensorKind kind, const std::string& description) const
{
    const Bank& bank = BankOf(kind);
    for (std::size_t i = 0; i < bank.sensors.size(); ++i)
        if (bank.sensors[i].description == description)
            return i;
    return std::nullopt;
}

void ServiceProcessorModel::Watch(SensorKind kind, std::size_t index)
{
    Bank& bank = BankOf(kind);
    const Sensor& sensor = bank.sensors[index];
    const int value = ReadingInFirmwareUnits(kind, sensor.raw);
    // Position i owns bit i; a parsed profile holds at most 16 sensors of a kind, so indexes stay
    // within 0 to 15.
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << index);
    const bool inAlarm = (bank.alertMap & bit) != 0;

    bool changes;
    // Leaving needs both limits cleared, and a missing limit does not hold the alarm. With an
    // upper limit of 700 (70 degrees), 71 degrees enters, 70 stays in, and 69 leaves, as 690 <=
    // 700 - 10.
    if (inAlarm)
        changes = (!sensor.lowerCritical || value >= *sensor.lowerCritical + kHysteresis) &&
                  (!sensor.upperCritical || value <= *sensor.upperCritical - kHysteresis);
    else
        changes = (sensor.lowerCritical && value < *sensor.lowerCritical) ||
                  (sensor.upperCritical && value > *sensor.upperCritical);
    if (!changes)
        return;

    bank.alertMap ^= bit;
    std::vector<std::uint8_t> data;
    // The data is the map after the flip, then the bank's readings: temperatures of 71 and 25 with
    // the first in alarm give 00 01 47 19 in hex.
    AppendBigEndian16(data, bank.alertMap);
    const std::vector<std::uint8_t> readings = ReadingBytes(kind);
    data.insert(data.end(), readings.begin(), readings.end());
    m_Alerts.push_back(Frame::Make(KindFrameType(kind), data));
}

std::vector<std::uint8_t> ServiceProcessorModel::ReadingBytes(SensorKind kind) const
{
    std::vector<std::uint8_t> bytes;
    for (const Sensor& sensor : BankOf(kind).sensors)
    {
        if (KindValueWidth(kind) == 1)
            bytes.push_back(static_cast<std::uint8_t>(sensor.raw));
        else
            AppendBigEndian16(bytes, sensor.raw);
    }
    return bytes;
}

}  // namespace qel::emu
