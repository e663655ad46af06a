#pragma once
#include <cstdint>

namespace Tvk
{
/**
    Deterministic Gaussian noise: each sample is the sum of twelve uniform draws
    shifted to mean 0 (Irwin-Hall, variance 1). Single samples come from a
    xorshift128 state; blocks come from 32 lanes of 32-bit xorshift on
    processors with AVX2, so block noise differs between processor kinds.
*/
struct NormalNoise
{
    /** Marsaglia's xorshift128 state, words in this order. */
    struct Scalar
    {
        std::uint32_t x, y, z, w;
    };

    static constexpr Scalar scalarSeed { 2714967881u, 2238813396u, 1250077441u, 3820100336u };
    static constexpr std::uint32_t laneSeed = 2463534242u; // lane k starts at laneSeed + k
    static constexpr int laneCount = 32;

    std::uint32_t* lanes = nullptr; // 32 lane states, 32-byte aligned, owned
    Scalar scalar {};
    std::int32_t noWideVectors = 0;

    NormalNoise() = default;
    ~NormalNoise();
    NormalNoise (const NormalNoise&) = delete;
    NormalNoise& operator= (const NormalNoise&) = delete;

    /** Allocates the lane block (once), seeds both generators and picks the block
        path from the processor. Throws "Failed to alloc memory." when the block
        can't be had. */
    static void init (NormalNoise& noise);

    /** One xorshift128 step of a four-word state: its next 32-bit output. */
    static std::uint32_t nextWord (Scalar& state) noexcept;

    /** One normal sample from a four-word state (twelve xorshift128 steps). */
    static double next (Scalar& state, double mean, double deviation) noexcept;

    /** count standard normal samples; the block path when the processor has AVX2. */
    static void fill (NormalNoise& noise, float* out, std::int32_t count) noexcept;

    /** The 32-lane generator: passes of 32 samples; a partial last pass still
        advances every lane and keeps only its first samples. */
    static void fillBlock8 (std::uint32_t* lanes, float* out, std::int32_t count) noexcept;

    /** The same arithmetic without vector instructions, for processors without AVX2. */
    static void fillBlock8Portable (std::uint32_t* lanes, float* out, std::int32_t count) noexcept;
};

namespace NoiseKernels
{
    /** AVX2 form of NormalNoise::fillBlock8; processors with AVX2 only. */
    void fillBlock8Avx2 (std::uint32_t* lanes, float* out, std::int32_t count) noexcept;
} // namespace NoiseKernels

} // namespace Tvk
