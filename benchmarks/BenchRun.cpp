#include "BenchRun.h"

bool BenchRun::s_Quick = false;
std::atomic<int> BenchRun::s_Failures{0};

void BenchRun::Fail(benchmark::State& state, const std::string& reason)
{
    ++s_Failures;
    state.SkipWithError(reason.c_str());
}
