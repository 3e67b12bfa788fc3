// The emulated device through plain open, ioctl and close, as the service library uses it.

#include "EmulatorTestSupport.h"

#include <dlfcn.h>

#include <thread>

using namespace emutest;
using Bytes = std::vector<std::uint8_t>;

// Opens and requests made through the large-file and 64-bit-time names of the C library
// (LargeFileCalls.cpp is built with _FILE_OFFSET_BITS=64 and _TIME_BITS=64).
int OpenWithLargeFileNames(const char* path);
int IoctlWithTime64Names(int fd, unsigned long request, void* argument);

namespace {

// The fixture supplies fd, the device already open, and emulator, which sets readings and counts
// calls. The open counter therefore stands at 1 when a test body starts.
class EmulatedDevice : public EmulatorTest
{
};

TEST_F(EmulatedDevice, EachReadReturnsTheProcessorsReplyFrame)
{
    struct Case
    {
        std::uint8_t type;
        Bytes reply;  // the default terminal's starting readings
    };
    // Byte 0 counts the bytes after it, so a reply is one byte longer than its count: 0x0C makes
    // 13 bytes. Voltages and fan speeds take two bytes, high byte first, temperatures one: 0x0C4E
    // is 3150 rpm, 0x2F is 47.
    const Case cases[] = {
        {QELEMU_FRAME_VOLTAGES, {0x0C, 0xA6, 0x00, 0x79, 0x01, 0x4A, 0x01, 0xF8, 0x04, 0xAD, 0x01, 0x31, 0xBA}},
        {QELEMU_FRAME_FANS, {0x08, 0xA2, 0x0C, 0x4E, 0x09, 0x4C, 0x0A, 0xC8, 0xDD}},
        {QELEMU_FRAME_TEMPERATURES, {0x05, 0xA4, 0x2F, 0x24, 0x29, 0xE0}},
        {QELEMU_FRAME_LEDS, {0x04, 0xED, 0x00, 0x01, 0x12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(c.type));
        const Exchanged exchanged = Exchange(fd, c.type);
        ASSERT_EQ(exchanged.result, 0) << std::strerror(exchanged.error);
        EXPECT_EQ(exchanged.Reply(), c.reply);
        EXPECT_TRUE(ChecksumHolds(exchanged.Reply()));
        EXPECT_EQ(exchanged.packet.AlertReceived, 0u);
    }
}

TEST_F(EmulatedDevice, RepliesFollowTheProcessorsState)
{
    emulator->LoadProfileText(R"(
        [bios]
        version = "86.01"
        [[voltage]]
        description = "+12V"
        nominal = 12.0
        [[temperature]]
        description = "A"
        nominal = 30
        [[temperature]]
        description = "B"
        nominal = 40
        [[temperature]]
        description = "C"
        nominal = 50
    )");
    emulator->SetLedWord(0x0005);
    // Voltages travel in hundredths of a volt: 12.0 becomes 1200, or 0x04B0. The bytes after the
    // count, A6+04+B0+A6, add up to 0x200, a multiple of 256.
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_VOLTAGES).Reply(), (Bytes{0x04, 0xA6, 0x04, 0xB0, 0xA6}));
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_TEMPERATURES).Reply(), (Bytes{0x05, 0xA4, 0x1E, 0x28, 0x32, 0xE4}));
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_LEDS).Reply(), (Bytes{0x04, 0xED, 0x00, 0x05, 0x0E}));
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_FANS).Reply(), (Bytes{0x02, 0xA2, 0x5E}));  // a terminal without fans

    // Index 1 is the second sensor, B, and 255 is the most its single byte can carry. The sum
    // A4+1E+FF+32 is 0x1F3, so the checksum becomes 0x0D.
    emulator->SetReading(QELEMU_TEMPERATURE, 1, 255);
    EXPECT_EQ(Exchange(fd, QELEMU_FRAME_TEMPERATURES).Reply(), (Bytes{0x05, 0xA4, 0x1E, 0xFF, 0x32, 0x0D}));
}

// A poll that finds nothing is still a success. The caller has to look at AlertReceived before it
// reads a frame, because the response length is 0 here.
TEST_F(EmulatedDevice, AlertPollWithNothingPendingLeavesAlertReceivedZero)
{
    const Exchanged exchanged = Exchange(fd, QELEMU_FRAME_ALERT_POLL);
    ASSERT_EQ(exchanged.result, 0);
    EXPECT_EQ(exchanged.packet.AlertReceived, 0u);
    EXPECT_EQ(exchanged.packet.Response.BufferLength, 0u);
}

TEST_F(EmulatedDevice, MalformedRequestPacketsAreRefused)
{
    struct Case
    {
        const char* what;
        // Lambdas without captures convert to this plain pointer. Each spoils one field of an
        // otherwise valid packet, so a refusal points to that field.
        void (*spoil)(_SVCP_PACKET&);
    };
    const Case cases[] = {
        {"checksum off by one", [](_SVCP_PACKET& p) { p.Request.Buffer[2]++; }},
        {"count disagrees with length", [](_SVCP_PACKET& p) { p.Request.BufferLength = 4; }},
        {"length beyond the buffer", [](_SVCP_PACKET& p) { p.Request.BufferLength = 17; }},
        {"length zero", [](_SVCP_PACKET& p) { p.Request.BufferLength = 0; }},
        {"read marked as alert poll", [](_SVCP_PACKET& p) { p.AlertPoll = 1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        _SVCP_PACKET packet = RequestPacket(QELEMU_FRAME_VOLTAGES);
        c.spoil(packet);
        const Exchanged exchanged = Exchange(fd, packet);
        EXPECT_EQ(exchanged.result, -1);
        EXPECT_EQ(exchanged.error, EINVAL);
    }
    _SVCP_PACKET poll = RequestPacket(QELEMU_FRAME_ALERT_POLL);
    poll.AlertPoll = 0;
    EXPECT_EQ(Exchange(fd, poll).error, EINVAL) << "alert poll not marked as one";

    // The five cases and the unmarked poll make 6 bad requests. Refused packets are not exchanges,
    // so a test that counts exchanges sees well-formed traffic alone.
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_BAD_REQUESTS), std::size(cases) + 1);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES), 0u);
}

// These packets are consistent in themselves, so they fail with EIO rather than the EINVAL of a
// malformed one. The three differ in one way each: a foreign port, a read that carries data, and
// an unknown type.
TEST_F(EmulatedDevice, NothingAnswersAtAnotherPortOrToAnUnknownRequest)
{
    _SVCP_PACKET elsewhere = RequestPacket(QELEMU_FRAME_FANS);
    elsewhere.PortBase = 0x2A0;
    _SVCP_PACKET withData = RequestPacket(QELEMU_FRAME_FANS);
    // Count 3 covers type, one data byte and checksum, and A2+01+5D is 0x100. With BufferLength 4
    // nothing but the extra data byte is unusual.
    const std::uint8_t frame[] = {0x03, 0xA2, 0x01, 0x5D};
    std::memcpy(withData.Request.Buffer, frame, sizeof frame);
    withData.Request.BufferLength = sizeof frame;

    for (const _SVCP_PACKET& packet : {elsewhere, withData, RequestPacket(0xB0)})
    {
        const Exchanged exchanged = Exchange(fd, packet);
        EXPECT_EQ(exchanged.result, -1);
        EXPECT_EQ(exchanged.error, EIO);
    }
}

TEST_F(EmulatedDevice, OtherRequestsFailLikeUnknownOnes)
{
    _SVCP_PACKET packet = RequestPacket(QELEMU_FRAME_FANS);
    std::uint8_t scratch[32] = {};
    const unsigned long requests[] = {SVCP_IOCTL_REQUEST, SVCP_IOCTL_READ_PRIVATE_PORT_BYTE,
                                      SVCP_IOCTL_WRITE_PRIVATE_PORT_BYTE, SVCP_IOCTL_GET_STATISTICS, TCGETS};
    for (unsigned long request : requests)
    {
        SCOPED_TRACE(testing::Message() << "request 0x" << std::hex << request);
        errno = 0;
        EXPECT_EQ(ioctl(fd, request, request == SVCP_IOCTL_REQUEST ? static_cast<void*>(&packet) : scratch), -1);
        EXPECT_EQ(errno, ENOTTY);
        // A refused request is still counted under its own number, and the fresh emulator makes
        // that count exactly 1.
        EXPECT_EQ(emulator->Count(QELEMU_COUNT_REQUESTS, request), 1u);
    }
    // A request the device does serve fails differently when its argument is null: EFAULT says
    // that the number was known but the pointer unusable.
    errno = 0;
    EXPECT_EQ(ioctl(fd, SVCP_IOCTL_REQUEST_RESPONSE, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

// A number kept in a signed int arrives sign-extended on 64-bit; the kernel reads 32 bits only.
TEST_F(EmulatedDevice, RequestNumbersCompareAs32Bits)
{
    // Widening the int to long repeats its top bit through the upper half of a 64-bit value. The
    // count below is asked for by the plain number, so both forms must be taken as one request.
    const int asInt = static_cast<int>(SVCP_IOCTL_REQUEST_RESPONSE);
    _SVCP_PACKET packet = RequestPacket(QELEMU_FRAME_LEDS);
    EXPECT_EQ(ioctl(fd, static_cast<unsigned long>(static_cast<long>(asInt)), &packet), 0);
    EXPECT_EQ(packet.Response.BufferLength, 5u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_REQUESTS, SVCP_IOCTL_REQUEST_RESPONSE), 1u);
}

TEST_F(EmulatedDevice, DescriptorsAreRealAndOnlyTheDeviceIsEmulated)
{
    // This descriptor, other and fd are open together, so a repeated number would show that one
    // was made up instead of allocated by the kernel.
    const int second = open(SVCP_DEVICE_PATH, O_RDONLY | O_CLOEXEC);
    const int other = open("/dev/null", O_RDONLY);
    ASSERT_GE(second, 0);
    ASSERT_GE(other, 0);
    EXPECT_NE(second, fd);
    EXPECT_NE(other, fd);
    EXPECT_NE(other, second);
    EXPECT_EQ(fcntl(second, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // The same request on another file reaches the kernel, which knows nothing of it.
    const Exchanged elsewhere = Exchange(other, QELEMU_FRAME_FANS);
    EXPECT_EQ(elsewhere.result, -1);
    EXPECT_EQ(elsewhere.error, ENOTTY);
    EXPECT_EQ(Exchange(second, QELEMU_FRAME_FANS).result, 0);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_FANS), 1u);

    EXPECT_EQ(close(second), 0);
    EXPECT_EQ(fcntl(second, F_GETFD), -1) << "closing the device closes its descriptor";
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(close(other), 0);
    // The opens are the fixture's and second, the close is second's alone; /dev/null appears in
    // neither count.
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_OPENS), 2u);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_CLOSES), 1u);
    // A number the kernel hands out again later is an ordinary file.
    const int reused = open("/dev/null", O_RDONLY);
    // The kernel hands out the lowest free number, so this open tends to receive the one that
    // second had. If closing had left it marked as the device, the exchange would succeed instead
    // of failing with ENOTTY.
    EXPECT_EQ(Exchange(reused, QELEMU_FRAME_FANS).error, ENOTTY);
    close(reused);
}

TEST_F(EmulatedDevice, EveryOpenVariantReachesTheDevice)
{
    using Checked = int (*)(const char*, int);
    using CheckedAt = int (*)(int, const char*, int);
    std::vector<std::pair<std::string, int>> opened;
    opened.emplace_back("open64", open64(SVCP_DEVICE_PATH, O_RDONLY));
    opened.emplace_back("openat", openat(AT_FDCWD, SVCP_DEVICE_PATH, O_RDONLY));
    // For an absolute path openat ignores the directory descriptor, so even -1 must reach the
    // device.
    opened.emplace_back("openat64", openat64(-1, SVCP_DEVICE_PATH, O_RDONLY));
    opened.emplace_back("large-file build", OpenWithLargeFileNames(SVCP_DEVICE_PATH));
    // What fortified builds call; looked up as such a caller's reference is bound.
    for (const char* name : {"__open_2", "__open64_2"})
    {
        // RTLD_DEFAULT searches the loaded libraries in their usual order, so the first definition
        // wins, as it would for a linked call. The fortified functions take no mode, hence the
        // pointer type with path and flags only.
        const auto function = reinterpret_cast<Checked>(dlsym(RTLD_DEFAULT, name));
        ASSERT_NE(function, nullptr) << name;
        opened.emplace_back(name, function(SVCP_DEVICE_PATH, O_RDONLY));
    }
    for (const char* name : {"__openat_2", "__openat64_2"})
    {
        const auto function = reinterpret_cast<CheckedAt>(dlsym(RTLD_DEFAULT, name));
        ASSERT_NE(function, nullptr) << name;
        opened.emplace_back(name, function(AT_FDCWD, SVCP_DEVICE_PATH, O_RDONLY));
    }

    for (const auto& [name, descriptor] : opened)
    {
        SCOPED_TRACE(name);
        ASSERT_GE(descriptor, 0);
        _SVCP_PACKET packet = RequestPacket(QELEMU_FRAME_LEDS);
        EXPECT_EQ(IoctlWithTime64Names(descriptor, SVCP_IOCTL_REQUEST_RESPONSE, &packet), 0);
        EXPECT_EQ(packet.Response.BufferLength, 5u);
        EXPECT_EQ(close(descriptor), 0);
    }
    // Eight variants and the fixture's own open make 9. A variant that slipped past the emulator
    // would leave the count short.
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_OPENS), 1 + opened.size());
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_LEDS), opened.size());
}

TEST_F(EmulatedDevice, ExchangesFromTwoThreadsAtOnceEachGetTheirReply)
{
    constexpr int kRounds = 500;
    // Fan reads run in the main thread while the poller changes fan 0, so the speeds are
    // unpredictable and only type, length and checksum are compared. A reply mixed up with an
    // 11-byte alert would fail the length of 9.
    auto exchangeMany = [this](std::uint8_t type, std::uint8_t replyLength, int* wrong) {
        for (int i = 0; i < kRounds; ++i)
        {
            const Exchanged exchanged = Exchange(fd, type);
            if (exchanged.result != 0 || exchanged.packet.Response.Buffer[1] != type ||
                exchanged.packet.Response.BufferLength != replyLength || !ChecksumHolds(exchanged.Reply()))
                ++*wrong;
        }
    };
    // Each thread adds to its own counter, and both are read after the join, so neither needs a
    // lock.
    int wrongFans = 0;
    int wrongPolls = 0;
    std::thread poller([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            emulator->SetReading(QELEMU_FAN, 0, i % 2 == 0 ? 0 : 3000);  // every change raises an alert
            // Setting and polling alternate in this thread, so one alert is waiting at each poll.
            // Fan 0 starts at 3150 and goes to 0, 3000, 0 and so on, a change every time.
            const Exchanged exchanged = Exchange(fd, QELEMU_FRAME_ALERT_POLL);
            if (exchanged.result != 0 || exchanged.packet.AlertReceived != 1 || !ChecksumHolds(exchanged.Reply()))
                ++wrongPolls;
        }
    });
    exchangeMany(QELEMU_FRAME_FANS, 9, &wrongFans);
    poller.join();
    EXPECT_EQ(wrongFans, 0);
    EXPECT_EQ(wrongPolls, 0);
    // 500 fan reads and 500 polls make 1000 exchanges. As many alerts as polls means that none was
    // lost, merged or delivered twice.
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_EXCHANGES), 2u * kRounds);
    EXPECT_EQ(emulator->Count(QELEMU_COUNT_ALERTS_DELIVERED), unsigned(kRounds));
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own ioctl check runs before the emulator sees the call, so a buffer smaller
// than the request's encoded size is caught as it would be on the real driver.
TEST_F(EmulatedDevice, TheAddressSanitizerChecksTheRequestsBufferSize)
{
    // The threadsafe style runs the test program again for the child instead of merely forking, so
    // the child goes through SetUp and opens its own device.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::vector<std::uint8_t> tooSmall(sizeof(_SVCP_PACKET) - 6);
            ioctl(fd, SVCP_IOCTL_REQUEST_RESPONSE, tooSmall.data());
        },
        "READ of size 96");
}
#endif

}  // namespace
