#ifndef QEL_TESTS_WAITFOR_H
#define QEL_TESTS_WAITFOR_H

#include <chrono>
#include <functional>
#include <thread>

// Waits, within a bound (only against a hang), for the condition; the result tells whether it
// came true.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

#endif
