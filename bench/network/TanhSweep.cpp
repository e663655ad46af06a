// Every one of the 2^32 float bit patterns through the GRU's eight-lane tanh and through the C
// library's tanhf; any pattern whose bits differ (NaNs included) is printed, and the exit status
// is 1 then. Too long for a test (45 s of one core); run it after any change to that tanh:
//   build/bench/network/lirava_tanh_sweep [threads]
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/nn/GruColumns.h"
#include "core/nn/kernels/KernelTable.h"

namespace
{
constexpr std::uint64_t patternCount = 1ull << 32;
// Must divide 2^32 evenly: 65536 chunks of 65536 patterns end exactly at 0xffffffff. Otherwise
// start + i would wrap in the last chunk and repeat low patterns.
constexpr std::uint32_t chunk = 1u << 16;

// Shared by all workers: next hands out chunks, mismatches counts across threads, and printing
// lets one thread report at a time.
struct Sweep
{
    std::atomic<std::uint64_t> next { 0 };
    std::atomic<std::uint64_t> mismatches { 0 };
    std::mutex printing;
};

// Comparing bits rather than floats matters here: with ==, a NaN would differ from itself and +0
// would equal -0.
std::uint32_t bitsOf (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

void sweepChunks (Sweep& sweep)
{
    std::vector<float> x (chunk), wide (chunk);
    for (;;)
    {
        // Each chunk goes to exactly one thread. Every worker overshoots once before stopping,
        // which the 64-bit counter absorbs; a 32-bit one would wrap to 0 and never end.
        const std::uint64_t start = sweep.next.fetch_add (chunk);
        if (start >= patternCount)
            return;
        for (std::uint32_t i = 0; i < chunk; ++i)
        {
            const auto pattern = static_cast<std::uint32_t> (start + i);
            std::memcpy (&x[i], &pattern, sizeof pattern);
        }
        Tvk::exactTanhTier0 (x.data(), wide.data(), static_cast<std::int32_t> (chunk));
        for (std::uint32_t i = 0; i < chunk; ++i)
        {
            const float want = ::tanhf (x[i]);
            if (bitsOf (wide[i]) == bitsOf (want))
                continue;
            // fetch_add returns the count before adding, so the first 20 mismatches are printed
            // while later ones are still counted.
            if (sweep.mismatches.fetch_add (1) < 20)
            {
                const std::lock_guard<std::mutex> lock (sweep.printing);
                std::printf ("0x%08x (%a): 0x%08x instead of 0x%08x\n", bitsOf (x[i]), static_cast<double> (x[i]),
                             bitsOf (wide[i]), bitsOf (want));
            }
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    Tvk::KernelTable probe;
    if (! Tvk::KernelTable::selectTier (probe, 0))
    {
        std::printf ("no AVX2 on this processor: nothing to compare\n");
        // Status 2 tells "nothing compared" apart from 1, which means differences were found.
        return 2;
    }
    unsigned threads = argc > 1 ? static_cast<unsigned> (std::strtoul (argv[1], nullptr, 10)) : std::thread::hardware_concurrency();
    // Reached when the argument is not a number, since strtoul then gives 0, or when
    // hardware_concurrency cannot tell.
    if (threads == 0)
        threads = 1;
    Sweep sweep;
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back ([&sweep] { sweepChunks (sweep); });
    // Joining first makes the count below final and keeps sweep alive for as long as workers refer
    // to it.
    for (auto& w : workers)
        w.join();
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    const std::uint64_t mismatches = sweep.mismatches.load();
    std::printf ("%llu bit patterns, %llu differing, %.1f s on %u threads\n", static_cast<unsigned long long> (patternCount),
                 static_cast<unsigned long long> (mismatches), seconds, threads);
    return mismatches == 0 ? 0 : 1;
}
