#include "core/nn/kernels/CpuFeatures.h"

#include <atomic>
#include <cpuid.h>

namespace Tvk
{
namespace
{
    std::uint64_t readXcr0()
    {
        std::uint32_t eax = 0, edx = 0;
        // xgetbv is only legal once the OS has set OSXSAVE; the caller checks that.
        __asm__ volatile ("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
        return (static_cast<std::uint64_t> (edx) << 32) | eax;
    }
} // namespace

CpuFeatures CpuFeatures::read()
{
    CpuFeatures f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid (0, &a, &b, &c, &d) == 0)
        return f;
    f.maxLeaf = a;

    if (f.maxLeaf >= 1)
    {
        __cpuid (1, a, b, c, d);
        f.leaf1Ecx = c;
        f.leaf1Edx = d;
    }
    if (f.maxLeaf >= 7)
    {
        __cpuid_count (7, 0, a, b, c, d);
        f.leaf7Ebx = b;
    }
    if ((f.leaf1Ecx >> 27) & 1u)
        f.xcr0 = readXcr0();
    return f;
}

CpuFeatures CpuFeatures::current()
{
    // CPUID traps to the hypervisor on virtual machines, so it is read once.
    // Without a lock: a thread that loses the race uses its own reading.
    static std::atomic<int> state { 0 }; // 0 unread, 1 being stored, 2 ready
    static CpuFeatures cached;

    if (state.load (std::memory_order_acquire) == 2)
        return cached;

    const auto f = read();
    int expected = 0;
    if (state.compare_exchange_strong (expected, 1, std::memory_order_acq_rel))
    {
        cached = f;
        state.store (2, std::memory_order_release);
    }
    return f;
}

} // namespace Tvk
