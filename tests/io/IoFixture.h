/*
 * Builds driver replies by hand and supplies an I/O unit with a small cache to decode them into,
 * so that the tests need no device. Frame() lays out the bytes with a matching checksum, and
 * Reply() puts these or deliberately wrong bytes into a packet. A test hands the packet to m_Unit,
 * which writes to m_Cache, and reads the outcome back through Reading(), State() or LedOn(). Time
 * moves only when a test sets m_Clock, which is how a read is made due.
 */
#ifndef QEL_TESTS_IOFIXTURE_H
#define QEL_TESTS_IOFIXTURE_H

#include "CacheUtils.h"
#include "DataCache.h"
#include "IOUnit.h"
#include "SvcpDriver.h"
#include "cache/TestClock.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// A reply packet carrying the given frame bytes; the length defaults to the number of bytes.
inline _SVCP_PACKET Reply(const std::vector<std::uint8_t>& bytes, int length = -1, std::uint32_t alertReceived = 0)
{
    _SVCP_PACKET packet;
    std::memset(&packet, 0, sizeof packet);
    // Bytes beyond the size of the buffer are cut off, and a shorter frame is followed by the
    // zeros set above.
    std::memcpy(packet.Response.Buffer, bytes.data(), std::min(bytes.size(), sizeof packet.Response.Buffer));
    // Any negative length means the default. The field is one byte wide, so 255 is the largest
    // length that can be reported.
    packet.Response.BufferLength = static_cast<std::uint8_t>(length < 0 ? bytes.size() : length);
    packet.AlertReceived = alertReceived;
    return packet;
}

// A well-formed frame of that type and data: count, type, data, checksum.
inline std::vector<std::uint8_t> Frame(std::uint8_t type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> frame(data.size() + 2);
    // The count covers type, data and checksum but not itself, so one data byte gives 3.
    frame[0] = static_cast<std::uint8_t>(data.size() + 2);
    frame[1] = type;
    std::copy(data.begin(), data.end(), frame.begin() + 2);
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i)
        sum += frame[i];
    // Brings the sum from the type on to 0 modulo 256. Type 0xA4 without data gives 0x100 - 0xA4 =
    // 0x5C; if the low byte of the sum is already 0, the cast turns 0x100 into 0.
    frame.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    return frame;
}

struct StateChangeEvent
{
    unsigned long handle;
    std::string state;
    unsigned long reading;
    bool operator==(const StateChangeEvent& other) const
    {
        return handle == other.handle && state == other.state && reading == other.reading;
    }
};

inline std::ostream& operator<<(std::ostream& out, const StateChangeEvent& event)
{
    // GoogleTest prints events with this. The handle is in hex and the reading in decimal, and the
    // stream is left in decimal.
    return out << std::hex << "{0x" << event.handle << ", " << event.state << ", " << std::dec << event.reading << "}";
}

// Keeps every notification it receives; safe to read while the polling thread notifies.
class RecordingListener : public ISensorStateListener
{
public:
    void SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back({handle, state, reading});
    }
    std::vector<StateChangeEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Returns a copy made under the lock, so the caller can walk through it while further
        // events arrive.
        return m_Events;
    }

private:
    mutable std::mutex m_Mutex; // guards m_Events
    std::vector<StateChangeEvent> m_Events;
};

// A cache of two voltages, three fans, three temperatures and three LEDs (bit maps 1, 2 and 4),
// an I/O unit on it that has no device, and a clock that stands still.
class IoUnitTest : public ::testing::Test
{
protected:
    static constexpr unsigned long Start = 100000;

    IoUnitTest()
    {
        AddSensors(&CDataCache::AddVoltage, "Voltage", 2);
        AddSensors(&CDataCache::AddFan, "Fan", 3);
        AddSensors(&CDataCache::AddTemperature, "Temperature", 3);
        for (unsigned short bitMap : {1, 2, 4})
        {
            CLedInformation led;
            led.Description = "LED " + std::to_string(bitMap);
            led.BitMap = bitMap;
            // The bit map also serves as the index of the LED, which is why LedOn() builds its
            // handle from it.
            m_Cache.AddLed(led, bitMap);
        }
        m_Cache.m_bLocked = true;
    }

    // The member pointer selects the kind of sensor. Indexes run from 0, the same ones Reading()
    // and State() take.
    void AddSensors(void (CDataCache::*add)(const CSensorInformation&, unsigned short), const std::string& name,
                    unsigned short count)
    {
        for (unsigned short index = 0; index < count; ++index)
        {
            CSensorInformation info;
            info.Description = name + " " + std::to_string(index);
            (m_Cache.*add)(info, index);
        }
    }

    CInternalSensor Sensor(unsigned long mapType, unsigned short index) const
    {
        CInternalSensor sensor;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. With an unknown index the test fails but goes on with a default sensor.
        EXPECT_EQ(SC_OK, m_Cache.GetSensor(CCacheUtils::MakeHandle(mapType, index), sensor));
        return sensor;
    }
    unsigned long Reading(unsigned long mapType, unsigned short index) const { return Sensor(mapType, index).m_Reading; }
    std::string State(unsigned long mapType, unsigned short index) const { return Sensor(mapType, index).m_State; }
    bool LedOn(unsigned short bitMap) const
    {
        CInternalLed led;
        EXPECT_EQ(SC_OK, m_Cache.GetLed(CCacheUtils::MakeHandle(CCacheUtils::MapTypeLed, bitMap), led));
        return led.m_bOn;
    }

    TestClock m_Clock{Start};
    LogCapture m_Log;
    CDataCache m_Cache;
    // Must stay declared after m_Cache: members are built in this order and destroyed in reverse,
    // so the cache outlives the unit that points to it.
    CIOUnit m_Unit{&m_Cache};
};

#endif
