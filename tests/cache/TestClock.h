#ifndef QEL_TESTS_TESTCLOCK_H
#define QEL_TESTS_TESTCLOCK_H

#include "CacheUtils.h"

#include <atomic>

// Replaces the cache's clock while it lives, so tests move time by hand instead of sleeping.
class TestClock
{
public:
    explicit TestClock(unsigned long now) { Set(now); CCacheUtils::SetTickSourceForTesting(&Now); }
    ~TestClock() { CCacheUtils::SetTickSourceForTesting(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    static void Set(unsigned long now) { s_Now.store(now); }

private:
    static unsigned long Now() { return s_Now.load(); }
    static inline std::atomic<unsigned long> s_Now{0};
};

#endif
