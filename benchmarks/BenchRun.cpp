#include "BenchRun.h"

#include <algorithm>

bool BenchRun::s_Quick = false;
std::atomic<int> BenchRun::s_Failures{0};

std::chrono::milliseconds BenchRun::Duration(std::chrono::milliseconds full)
{
    if (!s_Quick)
        return full;
    return std::max(full / 10, std::chrono::milliseconds(100));
}

void BenchRun::Fail(benchmark::State& state, const std::string& reason)
{
    ++s_Failures;
    state.SkipWithError(reason.c_str());
}
