// Faults injected into the emulated driver and processor, and the counters tests rely on.

#include "EmulatorTestSupport.h"

using namespace emutest;
using Bytes = std::vector<std::uint8_t>;

namespace {

class InjectedFaults : public EmulatorTest
{
};

TEST_F(InjectedFaults, DeviceAndFirmwareTableFaultsLastTheirCount)
{
    // The arguments are the fault, a frame type (unused here, so 0) and how often it strikes. Two
    // opens fail as if the device node were absent, and the third succeeds.
    emulator->Fault(QELEMU_FAULT_DEVICE_MISSING, 0, 2);
    for (int i = 0; i < 2; ++i)
    {
        errno = 0;
        EXPECT_EQ(open(SVCP_DEVICE_PATH, O_RDONLY), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    const int reopened = open(SVCP_DEVICE_PATH, O_RDONLY);
    EXPECT_GE(reopened, 0);
    close(reopened);

    // The undisturbed length is taken first, as the yardstick for the fetch after each fault. The
    // fixture's fd was opened before the faults and stays usable.
    const std::uint32_t length = FetchSmbios(fd).raw->Length;
    ASSERT_GT(length, 0u);
    struct Case
    {
        int fault;
        int result;
        int error;
        std::uint32_t length;
    };
    const Case cases[] = {
        {QELEMU_FAULT_SMBIOS_FAILS, -1, EIO, 0},
        {QELEMU_FAULT_SMBIOS_LENGTH_ZERO, 0, 0, 0},
        {QELEMU_FAULT_SMBIOS_LENGTH_HUGE, 0, 0, SVCP_RAW_SMBIOS_DATA_SIZE + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fault " << c.fault);
        emulator->Fault(c.fault);
        const SmbiosFetch spoiled = FetchSmbios(fd);
        EXPECT_EQ(spoiled.result, c.result);
        // After a failed call errno is what counts. The other two faults report success, so the
        // bad length is the only sign a caller gets.
        if (c.result != 0)
        {
            EXPECT_EQ(spoiled.error, c.error);
        }
        else
        {
            EXPECT_EQ(spoiled.raw->Length, c.length);
        }
        EXPECT_EQ(FetchSmbios(fd).raw->Length, length) << "one fetch only";
    }
}

TEST_F(InjectedFaults, FailedExchangesCountDownPerFrameType)
{
    // The count of 2 is used up by voltage reads alone: the fan read in between succeeds and
    // leaves one failure for the next voltage read. The third voltage read is whole again.
    emulator->Fault(QELEMU_FAULT_EXCHANGE_FAILS, QELEMU_FRAME_VOLTAGES, 2);
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_VOLTAGES).error, EIO);
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_FANS).result, 0) << "another type is not affected";
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_VOLTAGES).error, EIO);
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_VOLTAGES).result, 0);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_VOLTAGES), 3u) << "failed ones count too";

    // A failed poll leaves the alert for the next one.
    emulator->SetReading(QELEMU_FAN, 0, 0);
    // Without a count the fault strikes once. The alert must leave the queue only when a poll
    // delivers it, or a single failed call would lose it for good.
    emulator->Fault(QELEMU_FAULT_EXCHANGE_FAILS, QELEMU_FRAME_ALERT_POLL);
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_ALERT_POLL).error, EIO);
    EXPECT_EQ(emulator->PendingAlerts(), 1u);
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_ALERT_POLL).packet.AlertReceived, 1u);

    // Type 0 is every type; count 0 disarms.
    emulator->Fault(QELEMU_FAULT_EXCHANGE_FAILS, 0, QELEMU_ALWAYS);
    for (std::uint8_t type : {QELEMU_FRAME_LEDS, QELEMU_FRAME_TEMPERATURES, QELEMU_FRAME_LEDS, QELEMU_FRAME_ALERT_POLL})
        EXPECT_EQ(Exchange(fd, type).error, EIO);
    emulator->Fault(QELEMU_FAULT_EXCHANGE_FAILS, 0, 0);
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_LEDS).result, 0);
}

TEST_F(InjectedFaults, SpoiledRepliesPassEveryCheckButTheirOwn)
{
    struct Case
    {
        const char* what;
        int fault;
        std::uint8_t request;
        std::uint8_t type;         // the type the reply carries
        unsigned reportedLength;   // Response.BufferLength
        bool checksumHolds;
    };
    // Wrong types get a matching checksum, so that only the type is at fault. A count mismatch
    // shortens the reported length by one reading and leaves the frame alone: two bytes for a fan
    // (9 to 7, or 11 to 9 in an alert), one for a temperature (6 to 5).
    const Case cases[] = {
        {"bad checksum", QELEMU_FAULT_BAD_CHECKSUM, QELEMU_FRAME_TEMPERATURES, 0xA4, 6, false},
        {"wrong type", QELEMU_FAULT_WRONG_TYPE, QELEMU_FRAME_VOLTAGES, 0xA2, 13, true},
        {"wrong type of LED reply", QELEMU_FAULT_WRONG_TYPE, QELEMU_FRAME_LEDS, 0xA6, 5, true},
        {"count disagrees with length", QELEMU_FAULT_COUNT_MISMATCH, QELEMU_FRAME_FANS, 0xA2, 7, true},
        {"temperatures one short", QELEMU_FAULT_COUNT_MISMATCH, QELEMU_FRAME_TEMPERATURES, 0xA4, 5, true},
        {"length 64", QELEMU_FAULT_LENGTH_64, QELEMU_FRAME_LEDS, 0xED, 64, true},
        {"bad checksum of an alert", QELEMU_FAULT_BAD_CHECKSUM, QELEMU_FRAME_ALERT_POLL, 0xA2, 11, false},
        {"alert of a non-sensor type", QELEMU_FAULT_WRONG_TYPE, QELEMU_FRAME_ALERT_POLL, 0xED, 11, true},
        {"alert one reading short", QELEMU_FAULT_COUNT_MISMATCH, QELEMU_FRAME_ALERT_POLL, 0xA2, 9, true},
        {"alert length 64", QELEMU_FAULT_LENGTH_64, QELEMU_FRAME_ALERT_POLL, 0xA2, 64, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the fault and the fan reading of the previous case. Without it fan 0 would
        // already be at 0, and setting it to 0 again would be no change to report.
        emulator->Reset();
        const bool alert = c.request == QELEMU_FRAME_ALERT_POLL;
        if (alert)
            emulator->SetReading(QELEMU_FAN, 0, 0);
        // An alert cannot be sampled beforehand, since the poll would take it from the queue;
        // plain reads can be repeated and must match afterwards.
        const Bytes intact = alert ? Bytes{} : Exchange(fd, c.request).Reply();
        emulator->Fault(c.fault, c.request);

        const Exchanged spoiled = Exchange(fd, c.request);
        ASSERT_EQ(spoiled.result, 0);
        EXPECT_EQ(spoiled.packet.AlertReceived, alert ? 1u : 0u);
        EXPECT_EQ(spoiled.packet.Response.BufferLength, c.reportedLength);
        EXPECT_EQ(spoiled.packet.Response.Buffer[1], c.type);
        // The count still places the checksum, also where it lies past the reported length.
        const Bytes whole(spoiled.packet.Response.Buffer, spoiled.packet.Response.Buffer + spoiled.packet.Response.Buffer[0] + 1);
        // Uses the count byte instead of Reply(), which would cut the frame at the reported
        // length. A fan frame reported as 7 bytes still has count 8, so all 9 bytes are summed.
        EXPECT_EQ(ChecksumHolds(whole), c.checksumHolds);
        if (!alert)
        {
            EXPECT_EQ(Exchange(fd, c.request).Reply(), intact) << "the next reply is whole again";
        }
    }
}

TEST_F(InjectedFaults, ShortAlertReplyComesWithAlertReceived)
{
    emulator->SetReading(QELEMU_FAN, 0, 0);
    emulator->Fault(QELEMU_FAULT_SHORT_ALERT);
    // The frame is valid by count and checksum (A2+00+5E is 0x100) but has one data byte where a
    // real alert has eight. A reader that trusts AlertReceived alone would read past its end.
    const Exchanged shortAlert = Exchange(fd, QELEMU_FRAME_ALERT_POLL);
    ASSERT_EQ(shortAlert.result, 0);
    EXPECT_EQ(shortAlert.packet.AlertReceived, 1u);
    EXPECT_EQ(shortAlert.Reply(), (Bytes{0x03, 0xA2, 0x00, 0x5E}));
    EXPECT_EQ(emulator->PendingAlerts(), 1u) << "the real alert still waits";
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_ALERT_POLL).Reply().size(), 11u);
}

TEST_F(InjectedFaults, UnknownFaultsAreRefused)
{
    EXPECT_THROW(emulator->Fault(0), std::runtime_error);
    EXPECT_THROW(emulator->Fault(QELEMU_FAULT_SHORT_ALERT + 1), std::runtime_error);
    // A frame type is a single byte, so 0x100 can match no request. Refusing it keeps a test from
    // arming a fault that would never strike.
    EXPECT_THROW(emulator->Fault(QELEMU_FAULT_BAD_CHECKSUM, 0x100), std::runtime_error);
}

TEST_F(InjectedFaults, CountersTellWhatReachedTheDriver)
{
    Exchange(fd, QELEMU_FRAME_VOLTAGES);
    Exchange(fd, QELEMU_FRAME_FANS);
    Exchange(fd, QELEMU_FRAME_FANS);
    Exchange(fd, QELEMU_FRAME_ALERT_POLL);
    FetchSmbios(fd);
    // Set after the first poll, so that poll finds nothing and the second one delivers the alert.
    // Both count as exchanges.
    emulator->SetReading(QELEMU_TEMPERATURE, 2, 99);
    Exchange(fd, QELEMU_FRAME_ALERT_POLL);

    EXPECT_EQ(emulator->Count(QELEMU_COUNT_OPENS), 1u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_REQUESTS, SVCP_IOCTL_REQUEST_RESPONSE), 5u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_REQUESTS, SVCP_IOCTL_GET_RAW_SMBIOS), 1u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_FANS), 2u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_VOLTAGES), 1u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_TEMPERATURES), 0u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_ALERT_POLL), 2u);
    // One voltage read, two fan reads and two polls make 5. The firmware table fetch is a request
    // of its own and not an exchange.
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES), 5u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_ALERTS_DELIVERED), 1u);

    emulator->Reset();
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES), 0u);
    // Reset clears the count although the fixture's descriptor is still open, so later counts
    // start from the reset.
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_OPENS), 0u);
}

}  // namespace
