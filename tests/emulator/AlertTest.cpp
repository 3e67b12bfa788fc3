// The service processor's watch of readings against their critical thresholds, seen through
// alert polls.

#include "EmulatorTestSupport.h"

using namespace emutest;
using Bytes = std::vector<std::uint8_t>;

namespace {

class ProcessorAlerts : public EmulatorTest
{
protected:
    // One poll fetches at most one alert; AlertReceived in the returned packet tells whether there
    // was one.
    Exchanged Poll() { return Exchange(fd, QELEMU_FRAME_ALERT_POLL); }
};

// The raw reading at `index` of an alert reply of `kind`.
unsigned AlertReading(const Bytes& reply, int kind, unsigned index)
{
    // Readings start at byte 4, after the length, the type and the two bytes of the alert map. A
    // temperature takes one byte, the others two with the high byte first, so fan 2 is in bytes 8
    // and 9. Using at() makes a reply that is too short fail the test.
    if (kind == QELEMU_TEMPERATURE)
        return reply.at(4 + index);
    return reply.at(4 + 2 * index) << 8 | reply.at(5 + 2 * index);
}

TEST_F(ProcessorAlerts, LeavingTheCriticalBandAndReturningPastTheHysteresisAlertOnceEach)
{
    struct Case
    {
        const char* sensor;
        int kind;
        unsigned index;
        std::uint8_t type;
        unsigned outside;      // just beyond the critical threshold
        unsigned further;      // deeper into alarm
        unsigned withinHysteresis;
        unsigned back;         // inside by the hysteresis of 10 units
    };
    // Voltages are in hundredths of a volt, so 1.08 V is 108. There and for temperatures the alarm
    // ends one count inside the threshold: 108 still holds it and 109 clears it. The fan's
    // threshold of 800 is cleared only at 810.
    const Case cases[] = {
        {"CPU Core, lower 1.08 V", QELEMU_VOLTAGE, 0, QELEMU_FRAME_VOLTAGES, 107, 50, 108, 109},
        {"+12V, upper 13.20 V", QELEMU_VOLTAGE, 3, QELEMU_FRAME_VOLTAGES, 1321, 1500, 1320, 1319},
        {"CPU Fan, lower 800 rpm", QELEMU_FAN, 0, QELEMU_FRAME_FANS, 799, 0, 809, 810},
        {"CPU, upper 85 degrees", QELEMU_TEMPERATURE, 0, QELEMU_FRAME_TEMPERATURES, 86, 120, 85, 84},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sensor);
        // The checks below expect exactly one pending alert and a single bit in the map, so
        // nothing may be left over from the previous case.
        emulator->Reset();
        // The map has one bit per sensor of the kind, numbered by index: the +12V input at index 3
        // gives 0x0008.
        const unsigned bit = 1u << c.index;

        emulator->SetReading(c.kind, c.index, c.outside);
        EXPECT_EQ(emulator->PendingAlerts(), 1u);
        Exchanged alert = Poll();
        ASSERT_EQ(alert.result, 0);
        ASSERT_EQ(alert.packet.AlertReceived, 1u);
        Bytes reply = alert.Reply();
        EXPECT_TRUE(ChecksumHolds(reply));
        // The length byte does not count itself, so a reply of 8 bytes starts with 7.
        EXPECT_EQ(reply.size(), reply.at(0) + 1u);
        EXPECT_EQ(reply.at(1), c.type);
        EXPECT_EQ(reply.at(2) << 8 | reply.at(3), bit);
        EXPECT_EQ(AlertReading(reply, c.kind, c.index), c.outside);
        EXPECT_EQ(emulator->AlertMap(c.kind), bit);
        EXPECT_EQ(Poll().packet.AlertReceived, 0u) << "one alert per change";

        // Neither moving deeper nor coming back short of the clearing value may queue an alert,
        // since the sensor never left its alarm.
        emulator->SetReading(c.kind, c.index, c.further);
        emulator->SetReading(c.kind, c.index, c.withinHysteresis);
        EXPECT_EQ(emulator->PendingAlerts(), 0u) << "still in alarm";

        emulator->SetReading(c.kind, c.index, c.back);
        alert = Poll();
        ASSERT_EQ(alert.packet.AlertReceived, 1u);
        reply = alert.Reply();
        // The return is an alert too, recognisable by its cleared bit.
        EXPECT_EQ(reply.at(2) << 8 | reply.at(3), 0);
        EXPECT_EQ(AlertReading(reply, c.kind, c.index), c.back);
        EXPECT_EQ(emulator->AlertMap(c.kind), 0u);
        EXPECT_EQ(emulator->PendingAlerts(), 0u);
    }
}

TEST_F(ProcessorAlerts, AlertRepliesCarryTheKindsMapAndAllItsReadings)
{
    // Both changes are made before the first poll. Each reply must still show the state at its own
    // change: 0x56 is 86 with the bit set, 0x54 is 84 with it cleared. The last byte makes
    // everything after the length add up to 0 modulo 256.
    emulator->SetReading(QELEMU_TEMPERATURE, 0, 86);
    emulator->SetReading(QELEMU_TEMPERATURE, 0, 84);
    EXPECT_EQ(Poll().Reply(), (Bytes{0x07, 0xA4, 0x00, 0x01, 0x56, 0x24, 0x29, 0xB8}));
    EXPECT_EQ(Poll().Reply(), (Bytes{0x07, 0xA4, 0x00, 0x00, 0x54, 0x24, 0x29, 0xBB}));

    emulator->SetReading(QELEMU_FAN, 0, 0);
    emulator->SetReading(QELEMU_FAN, 2, 0);
    // The first reply still has fan 2 turning at 0x0AC8, or 2760, although it has stopped by now;
    // the second has bits 0 and 2 set, hence 0x0005.
    EXPECT_EQ(Poll().Reply(), (Bytes{0x0A, 0xA2, 0x00, 0x01, 0x00, 0x00, 0x09, 0x4C, 0x0A, 0xC8, 0x36}));
    EXPECT_EQ(Poll().Reply(), (Bytes{0x0A, 0xA2, 0x00, 0x05, 0x00, 0x00, 0x09, 0x4C, 0x00, 0x00, 0x04}));
    EXPECT_EQ(emulator->AlertMap(QELEMU_FAN), 0x0005u);
    EXPECT_EQ(emulator->AlertMap(QELEMU_VOLTAGE), 0u);
}

TEST_F(ProcessorAlerts, ATerminalStartingInAlarmHasItsAlertPending)
{
    emulator->LoadProfileText(R"(
        [bios]
        version = "85.02"
        [[fan]]
        description = "Stalled"
        reading = 0
        lower_critical = 500
        [[fan]]
        description = "Spinning"
        reading = 2000
        lower_critical = 500
        [[fan]]
        description = "Unwatched"
        reading = 0
    )");
    // Fan 0 is below its limit from the start, without any SetReading. Fan 2 also reads 0 but has
    // no threshold, so its bit stays clear.
    EXPECT_EQ(emulator->AlertMap(QELEMU_FAN), 0x0001u);
    EXPECT_EQ(Poll().Reply(), (Bytes{0x0A, 0xA2, 0x00, 0x01, 0x00, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x86}));
    emulator->SetReading(QELEMU_FAN, 2, 5);
    EXPECT_EQ(emulator->PendingAlerts(), 0u) << "a sensor without thresholds never alerts";
}

TEST_F(ProcessorAlerts, QueuedFramesAreDeliveredVerbatimInTurn)
{
    const Bytes raw = {0x07, 0xA4, 0x00, 0x02, 0x1E, 0x28, 0x32, 0xE2};
    emulator->QueueAlertFrame(raw);
    emulator->SetReading(QELEMU_FAN, 1, 0);
    // Neither a length nor a checksum fits these two bytes, yet they must arrive as they are.
    emulator->QueueAlertFrame({0xED, 0x01});

    Exchanged first = Poll();
    EXPECT_EQ(first.packet.AlertReceived, 1u);
    EXPECT_EQ(first.Reply(), raw);
    EXPECT_EQ(Poll().Reply().at(1), QELEMU_FRAME_FANS);
    EXPECT_EQ(Poll().Reply(), (Bytes{0xED, 0x01}));
    EXPECT_EQ(Poll().packet.AlertReceived, 0u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_ALERTS_DELIVERED), 3u);
    // The fourth poll found nothing: it counts as an exchange but not as a delivered alert.
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_ALERT_POLL), 4u);
}

TEST_F(ProcessorAlerts, ControlRefusesWhatTheProcessorCannotHold)
{
    // 256 is the first value that does not fit the single byte of a temperature.
    EXPECT_THROW(emulator->SetReading(QELEMU_TEMPERATURE, 0, 256), std::runtime_error);
    EXPECT_THROW(emulator->SetReading(QELEMU_FAN, 3, 100), std::runtime_error);
    EXPECT_THROW(emulator->SetReading(7, 0, 100), std::runtime_error);
    EXPECT_THROW(emulator->SetLedWord(0x10000), std::runtime_error);
    EXPECT_THROW(emulator->QueueAlertFrame(Bytes(65, 0)), std::runtime_error);
    EXPECT_THROW(emulator->SetSmbios(Bytes(8097, 0)), std::runtime_error);
    // The refused 256 must leave the earlier reading in place, not a value cut down to a byte.
    EXPECT_EQ(emulator->Reading(QELEMU_TEMPERATURE, 0), 47u) << "unchanged";
}

}  // namespace
