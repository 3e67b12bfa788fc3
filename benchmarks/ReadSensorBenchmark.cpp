// A cached read through CService::ReadSensor against the least a cached read must do: copy the
// reading and its state text out of a std::map under a std::mutex. Both run in alternating
// batches in the same loop, so clock changes and the polling thread's work fall on both alike.
// The library's kind is refreshed from the service processor once per 500 ms, as it is for every
// caller; that exchange is part of the figure.

#include "BenchRun.h"
#include "RunningService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int BatchSize = 256;

class BaselineCache
{
public:
    // As many records as the library's map of that kind holds, under the same indices.
    BaselineCache(const std::vector<unsigned short>& indices, const CSensorReading& reading)
    {
        for (unsigned short index : indices)
            m_Records[index] = reading;
    }

    // Not inlined: a library read is a call too.
    __attribute__((noinline)) bool Read(unsigned short index, CSensorReading& out) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Records.find(index);
        if (found == m_Records.end())
            return false;
        out.CurrentReading = found->second.CurrentReading;
        out.CurrentState = found->second.CurrentState;
        return true;
    }

private:
    mutable std::mutex m_Mutex; // guards m_Records
    std::map<unsigned short, CSensorReading> m_Records;
};

double Nanoseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::nano>(duration).count();
}

void BM_CachedReadSensor(benchmark::State& state)
{
    try
    {
        RunningService terminal;
        CService& service = terminal.Service();
        const unsigned long handle = terminal.FirstSensorOfType(QELEMU_VOLTAGE);
        CSensorReading reading;
        if (service.ReadSensor(handle, reading) != SC_OK)
            return BenchRun::Fail(state, "ReadSensor failed");
        std::vector<unsigned short> voltages;
        for (unsigned long other : terminal.SensorHandles())
            if (other >> 16 == handle >> 16)
                voltages.push_back(static_cast<unsigned short>(other & 0xFFFF));
        const BaselineCache baseline(voltages, reading);
        const auto index = static_cast<unsigned short>(handle & 0xFFFF);
        CSensorReading copy;

        Clock::duration libraryTime{};
        Clock::duration baselineTime{};
        long failures = 0;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            for (int i = 0; i < BatchSize; ++i)
            {
                failures += service.ReadSensor(handle, reading) != SC_OK;
                benchmark::ClobberMemory();
            }
            const auto libraryDone = Clock::now();
            for (int i = 0; i < BatchSize; ++i)
            {
                failures += !baseline.Read(index, copy);
                benchmark::ClobberMemory();
            }
            const auto baselineDone = Clock::now();
            libraryTime += libraryDone - start;
            baselineTime += baselineDone - libraryDone;
            state.SetIterationTime(std::chrono::duration<double>(libraryDone - start).count());
        }
        if (failures != 0 || reading.CurrentState != copy.CurrentState)
            return BenchRun::Fail(state, "a read failed, or the two read different state texts");

        const double reads = static_cast<double>(state.iterations()) * BatchSize;
        state.SetItemsProcessed(static_cast<int64_t>(reads));
        state.counters["library_ns"] = Nanoseconds(libraryTime) / reads;
        state.counters["baseline_ns"] = Nanoseconds(baselineTime) / reads;
        state.counters["ratio"] = Nanoseconds(libraryTime) / Nanoseconds(baselineTime);
    }
    catch (const std::exception& error)
    {
        BenchRun::Fail(state, error.what());
    }
}
}

// Time per batch of BatchSize library reads.
BENCHMARK(BM_CachedReadSensor)->UseManualTime()->Unit(benchmark::kMicrosecond);
