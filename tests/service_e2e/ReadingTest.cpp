// Reads through CService: raw values of the emulated service processor reach the caller in cache
// units, each kind is exchanged at most once per read interval, and a spoiled reply makes the
// next read exchange again.
#include "ServiceFixture.h"

#include "support/LogCapture.h"

#include <string>

namespace
{
using namespace e2e;

// One handle of each kind is enough to stand for the kind; the second shows that another handle
// of the same kind shares its exchange.
struct Kind
{
    const char* name;
    std::uint8_t frameType;
    unsigned long first;
    unsigned long second;
};

const Kind Kinds[] = {
    {"voltages", 0xA6, Handle(V, 0), Handle(V, 4)},
    {"fans", 0xA2, Handle(F, 0), Handle(F, 2)},
    {"temperatures", 0xA4, Handle(T, 0), Handle(T, 2)},
    {"LEDs", 0xED, Handle(L, 0x01), Handle(L, 0x10)},
};

class ServiceReadingTest : public ServiceTest
{
protected:
    void ReadBoth(const Kind& kind)
    {
        for (unsigned long handle : {kind.first, kind.second})
        {
            if (CCacheUtils::GetMapTypeFromHandle(handle) == L)
                LedOn(handle);
            else
                Read(handle);
        }
    }

    // Exchanges of every kind's type, in the order of Kinds.
    std::vector<unsigned long> KindExchanges()
    {
        std::vector<unsigned long> counts;
        for (const Kind& kind : Kinds)
            counts.push_back(Exchanges(kind.frameType));
        return counts;
    }
};

TEST_F(ServiceReadingTest, EachKindIsExchangedAtMostOncePerReadInterval)
{
    ASSERT_EQ((std::vector<unsigned long>{1, 1, 1, 1}), KindExchanges()) << "start-up reads each kind once";

    struct Step
    {
        unsigned long advance; // ms after the previous step
        unsigned long expected; // exchanges of each kind so far
    };
    const Step steps[] = {
        {0, 1},
        {CDataCache::ReadInterval - 1, 1},
        {1, 2}, // due: one exchange for both handles of the kind
        {0, 2},
        {CDataCache::ReadInterval - 1, 2},
        {1, 3},
        {5 * CDataCache::ReadInterval, 4},
    };
    for (const Step& step : steps)
    {
        Advance(step.advance);
        SCOPED_TRACE("at " + std::to_string(m_Now - Start) + " ms");
        for (const Kind& kind : Kinds)
        {
            ReadBoth(kind);
            ReadBoth(kind);
        }
        EXPECT_EQ(std::vector<unsigned long>(4, step.expected), KindExchanges());
    }
}

TEST_F(ServiceReadingTest, RawValuesReachTheCallerInCacheUnits)
{
    // Temperatures in whole degrees, voltages in tens of millivolts (times ten, kept to 16 bits),
    // fans in rpm; all inside their bands, so no alert interferes.
    const struct
    {
        int kind;
        unsigned index;
        unsigned raw;
        unsigned long handle;
        std::int32_t expected;
    } sensors[] = {
        {QELEMU_TEMPERATURE, 0, 30, Handle(T, 0), 300},
        {QELEMU_TEMPERATURE, 1, 40, Handle(T, 1), 400},
        {QELEMU_TEMPERATURE, 2, 50, Handle(T, 2), 500},
        {QELEMU_VOLTAGE, 3, 0x04B0, Handle(V, 3), 12000},
        {QELEMU_VOLTAGE, 4, 0x1A00, Handle(V, 4), 1024},
        {QELEMU_FAN, 1, 0x1234, Handle(F, 1), 0x1234},
    };
    for (const auto& sensor : sensors)
        Emulator().SetReading(sensor.kind, sensor.index, sensor.raw);
    Emulator().SetLedWord(0x0005);
    ASSERT_EQ(0u, Emulator().PendingAlerts());
    Advance(CDataCache::ReadInterval);

    for (const auto& sensor : sensors)
    {
        const CSensorReading reading = Read(sensor.handle);
        EXPECT_EQ(sensor.expected, reading.CurrentReading) << std::hex << sensor.handle;
        EXPECT_EQ("Ok", reading.CurrentState) << std::hex << sensor.handle;
    }
    const struct
    {
        unsigned short mask;
        bool on;
    } leds[] = {{0x01, true}, {0x02, false}, {0x04, true}, {0x08, false}, {0x10, false}};
    for (const auto& led : leds)
        EXPECT_EQ(led.on, LedOn(Handle(L, led.mask))) << "mask " << led.mask;
    EXPECT_EQ((std::vector<unsigned long>{2, 2, 2, 2}), KindExchanges()) << "one exchange per kind";
}

// Changes the emulator's value behind a handle and says what the service should read for it.
unsigned long Change(EmulatorControl& emulator, unsigned long handle)
{
    const unsigned long mapType = CCacheUtils::GetMapTypeFromHandle(handle);
    const unsigned short index = CCacheUtils::GetSmbiosIndexFromHandle(handle);
    if (mapType == L)
    {
        emulator.SetLedWord(emulator.LedWord() ^ index);
        return (emulator.LedWord() & index) != 0;
    }
    const int kind = static_cast<int>(mapType); // the emulator numbers kinds as handles do
    const unsigned raw = emulator.Reading(kind, index) + 1;
    emulator.SetReading(kind, index, raw);
    return mapType == F ? raw : (raw * 10) & 0xFFFF;
}

// A reply the service rejects leaves the previous value and its read time: the next read of the
// kind exchanges again, whatever the clock says, and gets the new value.
TEST_F(ServiceReadingTest, RejectedReplyMakesTheNextReadExchangeAgain)
{
    const struct
    {
        const char* name;
        int fault;
    } faults[] = {{"bad checksum", QELEMU_FAULT_BAD_CHECKSUM}, {"wrong type", QELEMU_FAULT_WRONG_TYPE}};
    const char* const wrongTypeErrors[] = {
        "CIOUnit::UpdateVoltages - Type 0xa2 not Voltage",
        "CIOUnit::UpdateFans - Type 0xa6 not Fan",
        "CIOUnit::UpdateTemperatures - Type 0xa6 not Temperature",
        "CIOUnit::UpdateLeds - Type 0xa6 not LED",
    };
    const auto value = [&](unsigned long handle) -> unsigned long {
        if (CCacheUtils::GetMapTypeFromHandle(handle) == L)
            return LedOn(handle);
        return static_cast<unsigned long>(Read(handle).CurrentReading);
    };

    for (const auto& fault : faults)
    {
        for (std::size_t k = 0; k < std::size(Kinds); ++k)
        {
            const Kind& kind = Kinds[k];
            SCOPED_TRACE(std::string(fault.name) + ", " + kind.name);
            Advance(CDataCache::ReadInterval);
            const unsigned long previous = value(kind.first);
            const unsigned long exchanges = Exchanges(kind.frameType);
            Advance(CDataCache::ReadInterval);
            const unsigned long changed = Change(Emulator(), kind.first);
            ASSERT_NE(previous, changed);
            Emulator().Fault(fault.fault, kind.frameType, 1);
            LogCapture log;

            EXPECT_EQ(previous, value(kind.first)) << "the rejected reply changed nothing";
            EXPECT_EQ(exchanges + 1, Exchanges(kind.frameType));
            EXPECT_EQ(changed, value(kind.first)) << "read again at the same time";
            EXPECT_EQ(exchanges + 2, Exchanges(kind.frameType));
            value(kind.second);
            EXPECT_EQ(exchanges + 2, Exchanges(kind.frameType)) << "fresh again";

            std::vector<std::string> errors;
            for (const LogCapture::Entry& entry : log.Entries())
                if (entry.level == LOG_ERROR)
                    errors.push_back(entry.text);
            if (fault.fault == QELEMU_FAULT_WRONG_TYPE)
                EXPECT_EQ(std::vector<std::string>{wrongTypeErrors[k]}, errors);
            else
                EXPECT_TRUE(errors.empty()) << errors.front();
        }
    }
}
}
