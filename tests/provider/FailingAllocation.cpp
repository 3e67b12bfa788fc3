#include "FailingAllocation.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace
{
// Allocations still to pass before the failing one, plus one; 0 when disarmed.
std::atomic<unsigned> g_Countdown{0};

// True for the allocation armed to fail; counts the armed ones down.
bool ShouldFail()
{
    unsigned left = g_Countdown.load();
    while (left != 0 && !g_Countdown.compare_exchange_weak(left, left - 1))
    {
    }
    return left == 1;
}
}

void failingAllocation::FailNth(unsigned nth)
{
    g_Countdown = nth;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (ShouldFail())
        return nullptr;
    try
    {
        return ::operator new(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
