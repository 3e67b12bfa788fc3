/*
 * Takes --quick out of the command line, leaves the other arguments to Google Benchmark, and turns
 * the failures counted during the run into the exit status.
 */
#include "BenchRun.h"

#include <cstring>
#include <vector>

bool BenchRun::s_Quick = false;
std::atomic<int> BenchRun::s_Failures{0};

int BenchRun::Main(int argc, char** argv, const std::function<void()>& addContext)
{
    // Writable and static, because the library takes char* arguments and this one must stay valid
    // as long as argv's own strings do.
    static char quickMinTime[] = "--benchmark_min_time=0.01";
    std::vector<char*> arguments{argv[0]};
    bool quick = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            arguments.push_back(argv[i]);
    }
    // First, so that a --benchmark_min_time given on the command line still wins.
    if (quick)
        arguments.insert(arguments.begin() + 1, quickMinTime);
    SetQuick(quick);

    // Counted before the null terminator goes in, as argc leaves out argv's. Initialize then
    // lowers it as it removes the flags it knows, so anything left after the program name is a
    // mistyped argument.
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    addContext();
    if (quick)
        benchmark::AddCustomContext("quick run", "durations and samples cut short: the figures mean nothing");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return Failures() == 0 ? 0 : 1;
}

void BenchRun::Fail(benchmark::State& state, const std::string& reason)
{
    ++s_Failures;
    state.SkipWithError(reason.c_str());
}
