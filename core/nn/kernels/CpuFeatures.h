#pragma once
#include <cstdint>

namespace Tvk
{
/** The processor identification bits the kernel tiers depend on. */
struct CpuFeatures
{
    std::uint32_t maxLeaf = 0;  // highest standard CPUID leaf
    std::uint32_t leaf1Ecx = 0;
    std::uint32_t leaf1Edx = 0;
    std::uint32_t leaf7Ebx = 0; // leaf 7, sub-leaf 0; zero when maxLeaf < 7
    std::uint64_t xcr0 = 0;     // XGETBV(0); zero when the OS does not enable XSAVE

    /** Reads this processor (and the OS-enabled register state). */
    static CpuFeatures read();

    /** Cached result of read(); cheap to call anywhere. */
    static CpuFeatures current();

    bool hasFma() const noexcept { return (leaf1Ecx >> 12) & 1u; }
    bool hasF16c() const noexcept { return (leaf1Ecx >> 29) & 1u; }
    bool hasSse2() const noexcept { return (leaf1Edx >> 26) & 1u; }
    bool hasAvx2Flag() const noexcept { return maxLeaf >= 7 && ((leaf7Ebx >> 5) & 1u); }

    /** The OS saves and restores the 256-bit registers (OSXSAVE set, XCR0 has SSE and AVX state). */
    bool osSavesYmm() const noexcept { return ((leaf1Ecx >> 27) & 1u) && (xcr0 & 0x6u) == 0x6u; }

    /** AVX2 instructions can actually run. */
    bool canRunAvx2() const noexcept { return hasAvx2Flag() && osSavesYmm(); }

    /** 0 with AVX2 + FMA + F16C usable, else 1 with SSE2, else 3. */
    int tier() const noexcept
    {
        if (canRunAvx2() && hasFma() && hasF16c())
            return 0;
        return hasSse2() ? 1 : 3;
    }
};

} // namespace Tvk
