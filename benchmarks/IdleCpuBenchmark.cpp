// The processor time the whole process uses while a started service sits idle with alert
// polling on: nothing reads, no alert is pending. Nothing else runs in the process meanwhile
// (this thread sleeps), so everything counted is the polling thread's, the emulated driver's
// answers to its polls included; nothing is subtracted.

#include "BenchRun.h"
#include "RunningService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds RunTime(10000);
constexpr std::chrono::milliseconds QuickRunTime(500);

double ProcessCpuSeconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_IdleCpu(benchmark::State& state)
{
    try
    {
        RunningService terminal;
        EmulatorControl& emulator = terminal.Emulator();
        const auto pollsSoFar = [&] { return emulator.Count(QELEMU_COUNT_EXCHANGES, QELEMU_FRAME_ALERT_POLL); };
        for (auto _ : state)
        {
            const unsigned long pollsBefore = pollsSoFar();
            const double cpuBefore = ProcessCpuSeconds();
            const auto begin = Clock::now();
            std::this_thread::sleep_for(BenchRun::Duration(RunTime, QuickRunTime));
            const double cpu = ProcessCpuSeconds() - cpuBefore;
            const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
            const unsigned long polls = pollsSoFar() - pollsBefore;
            if (polls == 0)
                return BenchRun::Fail(state, "the polling thread did not poll");
            state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
            state.counters["polls_per_s"] = static_cast<double>(polls) / wall;
            state.counters["cpu_us_per_poll"] = 1e6 * cpu / static_cast<double>(polls);
        }
    }
    catch (const std::exception& error)
    {
        BenchRun::Fail(state, error.what());
    }
}
}

BENCHMARK(BM_IdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
