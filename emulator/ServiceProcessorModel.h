#ifndef QEL_EMU_SERVICEPROCESSORMODEL_H
#define QEL_EMU_SERVICEPROCESSORMODEL_H

#include "SensorKind.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace qel::emu {

struct TerminalProfile;

// The service processor: raw readings per kind by reply position, the LED state word, and one
// 16-bit alert map per kind. It watches every reading against the sensor's critical thresholds;
// each time a sensor enters or leaves alarm it queues one alert reply for its kind, which a later
// alert poll takes. Not locked: its owner serialises every call.
class ServiceProcessorModel
{
public:
    // Leaving alarm needs the reading back inside the band by this much, in SMBIOS units
    // (10 mV, 1 degree, 10 rpm): the hysteresis the service library publishes.
    static constexpr int kHysteresis = 10;

    // Takes the profile's sensors and LEDs; alert maps and queue start empty, then readings that
    // start outside their band raise their alerts at once.
    void Configure(const TerminalProfile& profile);

    // The reply frame to a read request of `type`, or nothing for a type it does not answer.
    std::optional<std::vector<std::uint8_t>> ReadReply(std::uint8_t type) const;
    std::optional<std::vector<std::uint8_t>> TakeAlert();
    std::size_t PendingAlerts() const { return m_Alerts.size(); }
    void QueueAlertFrame(std::vector<std::uint8_t> frame) { m_Alerts.push_back(std::move(frame)); }

    // False when the sensor does not exist or the value exceeds what the kind can report.
    bool SetReading(SensorKind kind, std::size_t index, unsigned raw);
    std::optional<unsigned> Reading(SensorKind kind, std::size_t index) const;
    std::uint16_t AlertMap(SensorKind kind) const { return BankOf(kind).alertMap; }
    std::optional<std::size_t> IndexOf(SensorKind kind, const std::string& description) const;

    void SetLedWord(std::uint16_t word) { m_LedWord = word; }
    std::uint16_t LedWord() const { return m_LedWord; }

private:
    struct Sensor
    {
        std::string description;
        unsigned raw = 0;
        std::optional<int> lowerCritical;  // SMBIOS units
        std::optional<int> upperCritical;
    };
    struct Bank
    {
        std::vector<Sensor> sensors;
        std::uint16_t alertMap = 0;
    };

    Bank& BankOf(SensorKind kind) { return m_Banks[static_cast<std::size_t>(kind) - 1]; }
    const Bank& BankOf(SensorKind kind) const { return m_Banks[static_cast<std::size_t>(kind) - 1]; }
    void Watch(SensorKind kind, std::size_t index);
    std::vector<std::uint8_t> ReadingBytes(SensorKind kind) const;

    std::array<Bank, 3> m_Banks;
    std::uint16_t m_LedWord = 0;
    std::deque<std::vector<std::uint8_t>> m_Alerts;
};

}  // namespace qel::emu

#endif
