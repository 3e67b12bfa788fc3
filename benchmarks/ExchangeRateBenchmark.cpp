// Eight callers read every sensor and LED without pause for 2 s. The cache answers a kind for
// 500 ms after its last read; when the kind turns stale, each caller that asks before the new
// reply is decoded exchanges as well. So the exchanges of a kind come in refreshes: at most one
// refresh per 500 ms, and at most one exchange per caller in each. The emulator counts the
// exchanges by frame type; a sampler watches the counters every millisecond to tell the
// refreshes apart.

#include "BenchRun.h"
#include "RunningService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int Callers = 8;
constexpr std::chrono::milliseconds RunTime(2000);
// Still long enough for each kind to be refreshed once.
constexpr std::chrono::milliseconds QuickRunTime(700);
constexpr std::chrono::milliseconds ReadInterval(500);
// Exchanges closer together than this belong to one refresh; refreshes lie ReadInterval apart.
constexpr std::chrono::milliseconds RefreshGap(100);

struct Kind
{
    const char* counter;
    unsigned frameType;
};

const Kind Kinds[] = {
    {"volt_per_500ms", QELEMU_FRAME_VOLTAGES},
    {"fan_per_500ms", QELEMU_FRAME_FANS},
    {"temp_per_500ms", QELEMU_FRAME_TEMPERATURES},
    {"led_per_500ms", QELEMU_FRAME_LEDS},
};
constexpr int KindCount = sizeof Kinds / sizeof Kinds[0];

// The exchange count of one kind each time the sampler saw it grow.
struct Change
{
    Clock::time_point when;
    unsigned long count;
};

struct Refreshes
{
    int number = 0;
    unsigned long largest = 0; // exchanges in the largest refresh
    double shortestGapMs = std::numeric_limits<double>::infinity(); // between refresh starts
};

Refreshes Group(unsigned long initial, const std::vector<Change>& changes)
{
    Refreshes refreshes;
    unsigned long before = initial; // the count when the current refresh began
    unsigned long latest = initial;
    Clock::time_point start;
    Clock::time_point last;
    for (const Change& change : changes)
    {
        if (refreshes.number == 0 || change.when - last > RefreshGap)
        {
            if (refreshes.number > 0)
            {
                refreshes.largest = std::max(refreshes.largest, latest - before);
                refreshes.shortestGapMs =
                    std::min(refreshes.shortestGapMs, Milliseconds(change.when - start).count());
            }
            before = latest;
            start = change.when;
            ++refreshes.number;
        }
        last = change.when;
        latest = change.count;
    }
    refreshes.largest = std::max(refreshes.largest, latest - before);
    return refreshes;
}

void ReadEverything(RunningService& terminal, std::atomic<bool>& failed)
{
    CService& service = terminal.Service();
    CSensorReading sensor;
    CLedReading led;
    for (unsigned long handle : terminal.SensorHandles())
        if (service.ReadSensor(handle, sensor) != SC_OK)
            failed = true;
    for (unsigned long handle : terminal.LedHandles())
        if (service.ReadLed(handle, led) != SC_OK)
            failed = true;
}

void BM_ExchangesPerKind(benchmark::State& state)
{
    try
    {
        RunningService terminal;
        EmulatorControl& emulator = terminal.Emulator();
        for (auto _ : state)
        {
            std::atomic<bool> stop{false};
            std::atomic<bool> failed{false};
            std::atomic<unsigned long> passes{0};
            unsigned long initial[KindCount];
            std::vector<Change> changes[KindCount];
            for (int k = 0; k < KindCount; ++k)
                initial[k] = emulator.Count(QELEMU_COUNT_EXCHANGES, Kinds[k].frameType);

            const auto begin = Clock::now();
            std::thread sampler([&] {
                unsigned long seen[KindCount];
                std::copy(initial, initial + KindCount, seen);
                while (!stop)
                {
                    const auto now = Clock::now();
                    for (int k = 0; k < KindCount; ++k)
                    {
                        const unsigned long count = emulator.Count(QELEMU_COUNT_EXCHANGES, Kinds[k].frameType);
                        if (count != seen[k])
                            changes[k].push_back({now, seen[k] = count});
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            std::vector<std::thread> callers;
            for (int c = 0; c < Callers; ++c)
                callers.emplace_back([&] {
                    while (!stop)
                    {
                        ReadEverything(terminal, failed);
                        ++passes;
                    }
                });
            std::this_thread::sleep_for(BenchRun::Duration(RunTime, QuickRunTime));
            stop = true;
            for (std::thread& caller : callers)
                caller.join();
            sampler.join();
            const auto end = Clock::now();
            if (failed)
                return BenchRun::Fail(state, "a read failed");

            const double intervals = Milliseconds(end - begin) / ReadInterval;
            double worstRate = 0;
            int mostRefreshes = 0;
            unsigned long largestRefresh = 0;
            double shortestGap = std::numeric_limits<double>::infinity();
            for (int k = 0; k < KindCount; ++k)
            {
                const unsigned long total = emulator.Count(QELEMU_COUNT_EXCHANGES, Kinds[k].frameType) - initial[k];
                const double rate = static_cast<double>(total) / intervals;
                const Refreshes refreshes = Group(initial[k], changes[k]);
                state.counters[Kinds[k].counter] = rate;
                worstRate = std::max(worstRate, rate);
                mostRefreshes = std::max(mostRefreshes, refreshes.number);
                largestRefresh = std::max(largestRefresh, refreshes.largest);
                shortestGap = std::min(shortestGap, refreshes.shortestGapMs);
            }
            state.counters["exchanges_per_kind_per_500ms"] = worstRate;
            // In 2 s: 4, or 3 or 5 depending on where the refreshes fall against the window.
            state.counters["refreshes"] = mostRefreshes;
            state.counters["max_per_refresh"] = static_cast<double>(largestRefresh);
            // Infinite when no kind was refreshed twice (a quick run).
            state.counters["min_refresh_gap_ms"] = shortestGap;
            state.counters["callers"] = Callers;
            state.counters["passes_per_s"] =
                static_cast<double>(passes.load()) / std::chrono::duration<double>(end - begin).count();
        }
    }
    catch (const std::exception& error)
    {
        BenchRun::Fail(state, error.what());
    }
}
}

BENCHMARK(BM_ExchangesPerKind)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
