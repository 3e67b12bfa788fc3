// Many callers at once while the service processor raises and clears alerts: readers on several
// threads, listeners coming and going, the cache's clock racing ahead. Bounded by the number of
// alerts, which the polling thread fetches one per pass. Run it under the thread sanitizer.
#include "ServiceFixture.h"

#include "LogHandler.h"
#include "LogRecord.h"
#include "Logger.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace
{
using namespace e2e;

// Keeps the Error records only, so that the threads' many trace lines cost nothing.
class ErrorLog : public LogHandler
{
public:
    ErrorLog() : m_pPrevious(Logger::SetHandlerForTesting(this)) {}
    ~ErrorLog() override { Logger::SetHandlerForTesting(m_pPrevious); }
    void Log(LogRecord& record) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Errors.push_back(record.GetText());
    }
    _LOG_LEVEL GetLevel() override { return LOG_ERROR; }
    std::vector<std::string> Errors() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Errors;
    }

private:
    LogHandler* const m_pPrevious;
    mutable std::mutex m_Mutex; // guards m_Errors
    std::vector<std::string> m_Errors;
};

bool IsState(const std::string& state)
{
    return state == "Ok" || state == "Critical";
}

// What went wrong on any thread; checked once they have all ended.
class Violations
{
public:
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_What.push_back(what);
    }
    std::vector<std::string> All() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_What;
    }

private:
    mutable std::mutex m_Mutex; // guards m_What
    std::vector<std::string> m_What;
};

// Registered for the whole run: records every call, and reads the sensor it is told about from
// inside the call, which must already show the state it was told.
class SteadyListener : public RecordingListener
{
public:
    SteadyListener(CService& service, Violations& violations) : m_Service(service), m_Violations(violations) {}
    void SensorStateChanged(unsigned long handle, std::string& state, unsigned long reading) override
    {
        if (!IsState(state))
            m_Violations.Add("told state " + state);
        CSensorReading current;
        if (m_Service.ReadSensor(handle, current) != SC_OK || current.CurrentState != state)
            m_Violations.Add("read inside the call disagrees with " + state);
        RecordingListener::SensorStateChanged(handle, state, reading);
    }

private:
    CService& m_Service;
    Violations& m_Violations;
};

// Registered and unregistered over and over; must never be called, nor still be in a call, once
// unregistering returned. Its calls take a while, so that unregistering often meets one.
class ChurningListener : public ISensorStateListener
{
public:
    explicit ChurningListener(Violations& violations) : m_Violations(violations) {}
    void SensorStateChanged(unsigned long, std::string& state, unsigned long) override
    {
        if (m_bUnregistered)
            m_Violations.Add("called after its unregistering returned");
        if (!IsState(state))
            m_Violations.Add("told state " + state);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (m_bUnregistered)
            m_Violations.Add("unregistering returned during the call");
        ++m_Calls;
    }
    std::atomic<bool> m_bUnregistered{false};
    std::atomic<int> m_Calls{0};

private:
    Violations& m_Violations;
};

// A sensor the emulated service processor drives in and out of alarm; raw values in its units,
// readings in the cache's.
struct Toggled
{
    int kind;
    unsigned short index;
    unsigned alarmRaw, normalRaw;
    unsigned long alarm, normal;
    unsigned long handle() const { return Handle(static_cast<unsigned long>(kind), index); }
};

const Toggled ToggledSensors[] = {
    {QELEMU_FAN, 0, 0, 3150, 0, 3150},            // CPU fan stops
    {QELEMU_TEMPERATURE, 1, 70, 36, 700, 360},    // system board above 65 degrees
    {QELEMU_VOLTAGE, 0, 140, 121, 1400, 1210},    // CPU core above 1.32 V
};
constexpr int Cycles = 3;
constexpr std::size_t Alerts = 2 * Cycles * std::size(ToggledSensors);

class ServiceStressTest : public ServiceTest
{
protected:
    ErrorLog m_Errors;
};

TEST_F(ServiceStressTest, ConcurrentReadsListenersAndAlertsStayConsistent)
{
    CSensorHandleList sensors;
    CLedHandleList leds;
    ASSERT_EQ(SC_OK, Service().EnumerateSensorHandles(sensors));
    ASSERT_EQ(SC_OK, Service().EnumerateLedHandles(leds));
    // Readings each sensor may show: its start-up reading, or either of its toggled ones.
    std::map<unsigned long, std::set<std::int32_t>> allowed;
    for (unsigned long handle : sensors)
        allowed[handle] = {Read(handle).CurrentReading};
    for (const Toggled& sensor : ToggledSensors)
        allowed[sensor.handle()] = {static_cast<std::int32_t>(sensor.alarm), static_cast<std::int32_t>(sensor.normal)};
    std::map<unsigned long, bool> ledsOn;
    for (unsigned long handle : leds)
        ledsOn[handle] = LedOn(handle);

    Violations violations;
    SteadyListener steady(Service(), violations);
    Service().RegisterSensorStateListener(&steady);

    std::atomic<bool> stop{false};
    std::atomic<unsigned long> reads{0};
    std::atomic<unsigned long> criticalSeen{0};
    std::vector<std::thread> threads;

    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            while (!stop)
            {
                for (unsigned long handle : sensors)
                {
                    CSensorReading reading;
                    if (Service().ReadSensor(handle, reading) != SC_OK)
                        violations.Add("ReadSensor failed");
                    else if (!IsState(reading.CurrentState))
                        violations.Add("read state " + reading.CurrentState);
                    else if (allowed.at(handle).count(reading.CurrentReading) == 0)
                        violations.Add("read " + std::to_string(reading.CurrentReading));
                    if (reading.CurrentState == "Critical")
                        ++criticalSeen;
                }
                for (unsigned long handle : leds)
                {
                    CLedReading reading;
                    if (Service().ReadLed(handle, reading) != SC_OK || reading.IsOn != ledsOn.at(handle))
                        violations.Add("LED read changed");
                }
                ++reads;
            }
        });
    std::atomic<int> churns{0};
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            while (!stop)
            {
                auto listener = std::make_unique<ChurningListener>(violations);
                Service().RegisterSensorStateListener(listener.get());
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                Service().UnregisterSensorStateListener(listener.get());
                listener->m_bUnregistered = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                listener.reset(); // a late call would now touch freed memory
                ++churns;
            }
        });
    threads.emplace_back([&] {
        // Makes every kind due every few milliseconds, so readers meet on the device.
        unsigned long now = Start;
        while (!stop)
        {
            TestClock::Set(now += 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::size_t expectedEvents = 0;
    for (int cycle = 0; cycle < Cycles && !HasFailure(); ++cycle)
    {
        for (bool alarm : {true, false})
        {
            for (const Toggled& sensor : ToggledSensors)
                Emulator().SetReading(sensor.kind, sensor.index, alarm ? sensor.alarmRaw : sensor.normalRaw);
            expectedEvents += std::size(ToggledSensors);
            EXPECT_TRUE(WaitFor([&] { return steady.Events().size() >= expectedEvents; }, std::chrono::seconds(20)))
                << "cycle " << cycle;
            if (alarm)
            {
                // Held in alarm until a reader has seen it.
                const unsigned long seen = criticalSeen;
                EXPECT_TRUE(WaitFor([&] { return criticalSeen > seen; }));
            }
        }
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    Service().UnregisterSensorStateListener(&steady);

    const std::vector<std::string> found = violations.All();
    EXPECT_TRUE(found.empty()) << found.size() << " violations, the first: " << found.front();
    EXPECT_TRUE(m_Errors.Errors().empty()) << m_Errors.Errors().front();
    EXPECT_GT(reads.load(), 0u);
    EXPECT_GT(churns.load(), 0);

    // Every crossing told once, in order per sensor, with the reading that crossed.
    EXPECT_EQ(Alerts, Emulator().Count(QELEMU_COUNT_ALERTS_DELIVERED));
    const std::vector<StateChangeEvent> events = steady.Events();
    EXPECT_EQ(Alerts, events.size());
    for (const Toggled& sensor : ToggledSensors)
    {
        std::vector<StateChangeEvent> told, expected;
        for (const StateChangeEvent& event : events)
            if (event.handle == sensor.handle())
                told.push_back(event);
        for (int cycle = 0; cycle < Cycles; ++cycle)
        {
            expected.push_back({sensor.handle(), "Critical", sensor.alarm});
            expected.push_back({sensor.handle(), "Ok", sensor.normal});
        }
        EXPECT_EQ(expected, told) << std::hex << sensor.handle();
        EXPECT_EQ("Ok", Read(sensor.handle()).CurrentState);
    }
}
}
