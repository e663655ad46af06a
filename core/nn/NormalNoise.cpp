/*
 * Makes normal samples by summing twelve uniform draws, from either a four-word scalar generator
 * or a block of 32 independent lanes. init must come first: it allocates and seeds the lanes and
 * records which generator fill will use. The two keep separate state and give different sequences,
 * while both forms of the block generator do the same arithmetic on the same lanes.
 */
#include "core/nn/NormalNoise.h"

#include "core/nn/kernels/CpuFeatures.h"
#include "core/nn/kernels/KernelTable.h"

#include <cstdlib>
#include <stdexcept>

namespace Tvk
{
namespace
{
    inline std::uint32_t xorshift128 (NormalNoise::Scalar& s) noexcept
    {
        const std::uint32_t t = s.x ^ (s.x << 11);
        s.x = s.y;
        s.y = s.z;
        s.z = s.w;
        s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
        return s.w;
    }

    bool blockPathAvailable()
    {
        // A forced tier stands for a processor of that tier: only tier 0 has AVX2.
        const int forced = KernelTable::forcedTier();
        if (forced >= 0)
            return forced == 0;
        return CpuFeatures::current().canRunAvx2();
    }
} // namespace

NormalNoise::~NormalNoise()
{
    std::free (lanes);
}

void NormalNoise::init (NormalNoise& noise)
{
    // A repeated init keeps the block and just seeds it again, which restarts the sequences.
    if (noise.lanes == nullptr)
    {
        noise.lanes = static_cast<std::uint32_t*> (std::aligned_alloc (32, laneCount * sizeof (std::uint32_t)));
        if (noise.lanes == nullptr)
            throw std::runtime_error ("Failed to alloc memory.");
    }

    noise.scalar = scalarSeed;
    // Distinct starting values keep the lanes from repeating one another, and none is zero, a
    // state xorshift could never leave.
    for (int k = 0; k < laneCount; ++k)
        noise.lanes[k] = laneSeed + static_cast<std::uint32_t> (k);
    noise.noWideVectors = blockPathAvailable() ? 0 : 1;
}

std::uint32_t NormalNoise::nextWord (Scalar& state) noexcept { return xorshift128 (state); }

double NormalNoise::next (Scalar& state, double mean, double deviation) noexcept
{
    std::uint64_t sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += xorshift128 (state);
    // The subtracted constant is the mean of the sum, 6 * 4294967295. Twelve draws at their
    // maximum give mean + 6 * deviation, the furthest a sample can lie. The sum needs 64 bits, as
    // twelve 32-bit words overflow 32.
    return mean + (static_cast<double> (sum) - 25769803770.0) * deviation / 4294967295.0;
}

void NormalNoise::fill (NormalNoise& noise, float* out, std::int32_t count) noexcept
{
    if (noise.noWideVectors != 0)
    {
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float> (next (noise.scalar, 0.0, 1.0));
        return;
    }
    fillBlock8 (noise.lanes, out, count);
}

void NormalNoise::fillBlock8 (std::uint32_t* lanes, float* out, std::int32_t count) noexcept
{
    if (CpuFeatures::current().canRunAvx2())
        NoiseKernels::fillBlock8Avx2 (lanes, out, count);
    else
        fillBlock8Portable (lanes, out, count);
}

void NormalNoise::fillBlock8Portable (std::uint32_t* lanes, float* out, std::int32_t count) noexcept
{
    if (count <= 0)
        return;

    constexpr float scale = 2.3283064365386963e-10f; // 2^-32
    // Rounds up: 40 samples take two passes, the second keeping 8.
    const std::int32_t passes = (count + laneCount - 1) / laneCount;
    float pass[laneCount];

    for (std::int32_t p = 0; p < passes; ++p)
    {
        for (int k = 0; k < laneCount; ++k)
            pass[k] = 0.0f;

        for (int step = 0; step < 12; ++step)
            for (int k = 0; k < laneCount; ++k)
            {
                std::uint32_t v = lanes[k];
                v ^= v << 13;
                v ^= v >> 17;
                v ^= v << 5;
                lanes[k] = v;
                // Read as signed, a draw is already centred on zero and scales to about -0.5..0.5,
                // so no mean is subtracted.
                pass[k] += static_cast<float> (static_cast<std::int32_t> (v));
            }

        const std::int32_t keep = count - p * laneCount < laneCount ? count - p * laneCount : laneCount;
        for (std::int32_t k = 0; k < keep; ++k)
            out[p * laneCount + k] = pass[k] * scale;
    }
}

} // namespace Tvk
