// The benchmark program of the service library and the provider: Google Benchmark's own flags,
// and --quick for a short run that only shows every benchmark still works (the CTest smoke test
// runs it so).

#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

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
    return BenchRun::Main(argc, argv, [] { benchmark::AddCustomContext("library log level", LogLevelInForce()); });
}
