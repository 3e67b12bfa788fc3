#ifndef QEL_TESTS_PROVIDER_FAILINGALLOCATION_H
#define QEL_TESTS_PROVIDER_FAILINGALLOCATION_H

// The test executable's own nothrow operator new, which the loaded provider binds to: it answers
// like the standard one until a test makes one of the coming allocations fail.
namespace failingAllocation
{
// The `nth` nothrow allocation from now on (1: the next one) yields null; 0 disarms.
void FailNth(unsigned nth);
}

#endif
