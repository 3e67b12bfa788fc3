// The benchmark program: Google Benchmark's own flags, and --quick for a short run that only
// shows every benchmark still works (the CTest smoke test runs it so).

#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
const char LogConfig[] = "/etc/ulmo-sp/log.conf";

// The library reads its log level from its configuration file; figures are only comparable at
// the same level, so the output says which one applied.
std::string LogLevelInForce()
{
    std::ifstream config(LogConfig);
    if (!config)
        return std::string("LOG_INFO (the default: no ") + LogConfig + ")";
    std::string line;
    std::string level = "LOG_INFO (the default: no Level line)";
    while (std::getline(config, line))
        if (line.compare(0, 6, "Level=") == 0)
            level = line + " (from " + LogConfig + ")";
    return level;
}
}

int main(int argc, char** argv)
{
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
    BenchRun::SetQuick(quick);

    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::AddCustomContext("library log level", LogLevelInForce());
    if (quick)
        benchmark::AddCustomContext("quick run", "durations and samples cut short: the figures mean nothing");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return BenchRun::Failures() == 0 ? 0 : 1;
}
