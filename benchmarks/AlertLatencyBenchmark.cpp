// From the moment the emulated service processor takes a reading that crosses a critical
// threshold (and so queues an alert) to the moment the listener is called on the polling
// thread. The readings alternate between critical and nominal, so the samples alternate between
// "Critical" and "Ok". Each change waits for its own part of a poll period after the previous
// call, so the changes fall evenly on every phase of the polling thread's cycle.

#include "BenchRun.h"
#include "RunningService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int Samples = 200;
constexpr int QuickSamples = 4;
constexpr int PollPeriodUs = 100000;
constexpr std::chrono::seconds Patience(2);
constexpr std::int32_t NoValue = static_cast<std::int32_t>(0x80000000u);

// Remembers when it was last told about its sensor, and in which state.
class StampingListener : public ISensorStateListener
{
public:
    explicit StampingListener(unsigned long handle) : m_Handle(handle) {}

    void SensorStateChanged(unsigned long handle, std::string& state, unsigned long) override
    {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (handle != m_Handle || m_bTold)
            return;
        m_bTold = true;
        m_When = now;
        m_State = state;
        m_Told.notify_all();
    }

    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bTold = false;
    }

    // The time of the first call since Forget, provided it brought `state`.
    bool WaitFor(const std::string& state, Clock::time_point& when)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Told.wait_for(lock, Patience, [this] { return m_bTold; }) || m_State != state)
            return false;
        when = m_When;
        return true;
    }

private:
    const unsigned long m_Handle;
    std::mutex m_Mutex; // guards the three fields below
    std::condition_variable m_Told;
    bool m_bTold = false;
    Clock::time_point m_When;
    std::string m_State;
};

// Listener registered for the lifetime of the object.
class Registration
{
public:
    Registration(CService& service, ISensorStateListener& listener) : m_Service(service), m_Listener(listener)
    {
        m_Service.RegisterSensorStateListener(&m_Listener);
    }
    ~Registration() { m_Service.UnregisterSensorStateListener(&m_Listener); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    CService& m_Service;
    ISensorStateListener& m_Listener;
};

// Nearest rank: the smallest sample that at least `fraction` of the samples do not exceed.
double Percentile(const std::vector<double>& sorted, double fraction)
{
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

void BM_AlertLatency(benchmark::State& state)
{
    try
    {
        RunningService terminal;
        CService& service = terminal.Service();
        const unsigned long handle = terminal.FirstSensorOfType(QELEMU_TEMPERATURE);
        CSensorInformation information;
        if (service.GetSensorInformation(handle, information) != SC_OK ||
            information.UpperThresholdCritical == NoValue || information.NominalReading == NoValue)
            return BenchRun::Fail(state, "the temperature sensor lacks an upper critical threshold or nominal reading");
        // The emulator takes whole degrees; the description holds tenths.
        const unsigned index = handle & 0xFFFF;
        const unsigned critical = static_cast<unsigned>(information.UpperThresholdCritical / 10 + 5);
        const unsigned nominal = static_cast<unsigned>(information.NominalReading / 10);

        StampingListener listener(handle);
        const Registration registration(service, listener);
        const int samples = BenchRun::Quick() ? QuickSamples : Samples;
        // Phases spread evenly over the period and taken in random order: a few hundred random
        // phases would leave parts of the period thin, and the tail is what matters here.
        std::vector<std::chrono::microseconds> phases;
        for (int i = 0; i < samples; ++i)
            phases.emplace_back((2 * i + 1) * PollPeriodUs / (2 * samples));
        std::shuffle(phases.begin(), phases.end(), std::mt19937(20240501));
        std::vector<double> latencies;
        for (auto _ : state)
        {
            // A call comes right after a poll; counting the phase from it, not from this
            // thread's wake-up, keeps the wake-up's delay out of the phase.
            Clock::time_point told = Clock::now();
            for (int i = 0; i < samples; ++i)
            {
                std::this_thread::sleep_until(told + phases[i]);
                const bool raise = i % 2 == 0;
                listener.Forget();
                const auto queued = Clock::now();
                terminal.Emulator().SetReading(QELEMU_TEMPERATURE, index, raise ? critical : nominal);
                if (!listener.WaitFor(raise ? "Critical" : "Ok", told))
                    return BenchRun::Fail(state, "the listener was not told of the state change");
                latencies.push_back(Milliseconds(told - queued).count());
            }
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["samples"] = static_cast<double>(latencies.size());
        state.counters["median_ms"] = Percentile(latencies, 0.5);
        state.counters["p99_ms"] = Percentile(latencies, 0.99);
        state.counters["max_ms"] = latencies.back();
    }
    catch (const std::exception& error)
    {
        BenchRun::Fail(state, error.what());
    }
}
}

BENCHMARK(BM_AlertLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
