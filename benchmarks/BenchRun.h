#ifndef QEL_BENCHMARKS_BENCHRUN_H
#define QEL_BENCHMARKS_BENCHRUN_H

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

// What one run of the benchmark program was asked for, and whether every benchmark managed to
// take its measurement. Google Benchmark exits 0 even when a benchmark gives up, so failures
// are counted here and become the program's exit status.
class BenchRun
{
public:
    // A quick run (--quick) only shows that each benchmark still works: durations and sample
    // counts shrink so far that its figures mean nothing.
    static void SetQuick(bool quick) { s_Quick = quick; }
    static bool Quick() { return s_Quick; }

    static std::chrono::milliseconds Duration(std::chrono::milliseconds full, std::chrono::milliseconds quick)
    {
        return s_Quick ? quick : full;
    }

    // A benchmark program's main: Google Benchmark's own flags and --quick; addContext adds the
    // program's lines to the output's context block. Non-zero when a benchmark failed.
    static int Main(int argc, char** argv, const std::function<void()>& addContext);

    // Marks the benchmark as failed with the reason; the caller returns at once.
    static void Fail(benchmark::State& state, const std::string& reason);
    static int Failures() { return s_Failures.load(); }

private:
    static bool s_Quick;
    static std::atomic<int> s_Failures;
};

#endif
