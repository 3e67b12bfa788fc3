#include "DataCache.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Longer than any small-string buffer, so a copy that met a replacement would read freed memory.
const std::string AlarmState = "Critical - a state text long enough to live on the heap";
const std::string CalmState = "Ok - a state text long enough to live on the heap as well";
constexpr unsigned long AlarmReading = 1;
constexpr unsigned long CalmReading = 2;
constexpr int Writes = 20000;
constexpr unsigned short Fans = 4;
}

// The polling thread replaces states while callers copy records out; every copy must show a state
// together with the reading stored with it.
TEST(DataCacheThreadTest, ReadersNeverSeeAStateApartFromItsReading)
{
    LogCapture log; // keeps the many trace lines away from the log file
    CDataCache cache;
    for (unsigned short index = 0; index < Fans; ++index)
    {
        CSensorInformation info;
        info.Description = "Fan " + std::to_string(index);
        cache.AddFan(info, index);
        cache.UpdateFanState(index, CalmState, CalmReading);
    }
    CLedInformation led;
    led.BitMap = 0x0001;
    cache.AddLed(led, 0x0001);
    cache.m_bLocked = true;

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < Writes; ++i)
        {
            const bool alarm = i % 2 == 0;
            const unsigned short index = static_cast<unsigned short>(i % Fans);
            cache.UpdateFanState(index, alarm ? AlarmState : CalmState, alarm ? AlarmReading : CalmReading);
            cache.SetFanAlertMap(static_cast<unsigned short>(i));
            cache.UpdateLedStates(static_cast<unsigned short>(i));
            cache.UpdateLastFanReadTime();
        }
        writing = false;
    });

    std::atomic<int> torn{0};
    std::atomic<long> copies{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            do
            {
                for (unsigned short index = 0; index < Fans; ++index)
                {
                    CInternalSensor sensor;
                    if (cache.GetSensor(0x00020000UL | index, sensor) != SC_OK)
                        ++torn;
                    const bool alarm = sensor.m_State == AlarmState && sensor.m_Reading == AlarmReading;
                    const bool calm = sensor.m_State == CalmState && sensor.m_Reading == CalmReading;
                    if (!alarm && !calm)
                        ++torn;
                    ++copies;

                    // The callers' read: freshness test and copy of reading and state alone.
                    CSensorReading reading;
                    SERVICE_CODE result = SC_OK;
                    if (!cache.GetFreshSensorReading(0x00020000UL | index, reading, result))
                        result = cache.GetSensorReading(0x00020000UL | index, reading);
                    const bool readAlarm = reading.CurrentState == AlarmState
                        && reading.CurrentReading == static_cast<std::int32_t>(AlarmReading);
                    const bool readCalm = reading.CurrentState == CalmState
                        && reading.CurrentReading == static_cast<std::int32_t>(CalmReading);
                    if (result != SC_OK || (!readAlarm && !readCalm))
                        ++torn;
                }
                CSensorHandleList handles;
                cache.EnumerateSensorHandles(handles);
                if (handles.size() != Fans)
                    ++torn;
                CInternalLed lit;
                if (cache.GetLed(0x00040001UL, lit) != SC_OK)
                    ++torn;
                cache.GetFanAlertMap();
                cache.FansNeedReading();
            } while (writing);
        });
    writer.join();
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(0, torn.load());
    EXPECT_GT(copies.load(), 0);
    // The last write (i = Writes - 1, odd) left fan 3 calm, and the one before left fan 2 in alarm.
    CInternalSensor last;
    ASSERT_EQ(SC_OK, cache.GetSensor(0x00020002UL, last));
    EXPECT_EQ(AlarmState, last.m_State);
    EXPECT_EQ(static_cast<unsigned short>(Writes - 1), cache.GetFanAlertMap());
}
