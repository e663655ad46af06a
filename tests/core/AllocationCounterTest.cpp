// The counter behind every "allocates nothing" test of the core: it must see the C allocation
// functions the core uses (std::aligned_alloc above all) as well as operator new, in this build
// and under the sanitizers, and only on the counting thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/AllocationCounter.h"

namespace
{
void* volatile escaped = nullptr; // keeps allocation pairs from being elided

struct Counted
{
    std::int64_t allocations, frees;
};

Counted count (const std::function<void()>& fn)
{
    AllocationCounter::Scope scope;
    fn();
    return { scope.allocations(), scope.frees() };
}
} // namespace

TEST (AllocationCounter, SeesEveryAllocationFunctionAndItsFree)
{
    ASSERT_TRUE (AllocationCounter::isCounting()) << "counting through " << AllocationCounter::method() << " is not set up";

    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::int64_t allocations, frees;
    };
    const Case cases[] {
        { "std::aligned_alloc", [] { escaped = std::aligned_alloc (64, 256); std::free (escaped); }, 1, 1 },
        { "malloc", [] { escaped = std::malloc (48); std::free (escaped); }, 1, 1 },
        { "calloc", [] { escaped = std::calloc (3, 16); std::free (escaped); }, 1, 1 },
        { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 32, 100) == 0) escaped = p; std::free (escaped); }, 1, 1 },
        { "memalign", [] { escaped = memalign (64, 128); std::free (escaped); }, 1, 1 },
        { "realloc growing a block", [] { escaped = std::malloc (8); escaped = std::realloc (escaped, 1 << 16); std::free (escaped); }, 2, 1 },
        { "operator new", [] { escaped = new double (1.0); delete static_cast<double*> (escaped); }, 1, 1 },
        { "aligned operator new", [] { escaped = ::operator new (96, std::align_val_t (64)); ::operator delete (escaped, std::align_val_t (64)); }, 1, 1 },
        { "strdup inside the C library", [] { escaped = strdup ("copied by the C library"); std::free (escaped); }, 1, 1 },
        { "nothing", [] { escaped = nullptr; }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto seen = count (c.run);
        // A sanitizer's realloc moves a block as allocate-and-free: at least what the C library does.
        if (std::string (c.name) == "realloc growing a block")
        {
            EXPECT_GE (seen.allocations, c.allocations);
            EXPECT_GE (seen.frees, c.frees);
            continue;
        }
        EXPECT_EQ (seen.allocations, c.allocations) << AllocationCounter::method();
        EXPECT_EQ (seen.frees, c.frees) << AllocationCounter::method();
    }

    const auto growing = count ([] { std::vector<float> v (10); v.resize (100000); });
    EXPECT_GE (growing.allocations, 2);
    EXPECT_GE (growing.frees, 2);
}

TEST (AllocationCounter, CountsOnlyTheThreadThatOpenedTheScope)
{
    AllocationCounter::Scope scope;
    std::thread other ([] {
        for (int i = 0; i < 50; ++i)
        {
            escaped = std::aligned_alloc (64, 64);
            std::free (escaped);
            auto p = std::make_unique<int> (i);
        }
    });
    other.join();
    // Starting and joining the thread allocates its state here: only that, not the other's loop.
    EXPECT_LT (scope.allocations(), 10);
    EXPECT_LT (scope.frees(), 10);
}
