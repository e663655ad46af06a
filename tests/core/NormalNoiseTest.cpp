/*
 * Checks a normal noise source with two generators: a scalar one with its own state, and a block
 * one that advances 32 lanes together and yields 32 samples a pass. init seeds both and records
 * whether wide vectors are usable, which decides the generator that fill draws from. A tier
 * therefore has to be forced before init, not after. Fixed values pin the start of both sequences,
 * and the vector and portable block code must agree exactly.
 */
#include "KernelTestSupport.h"

#include "core/nn/NormalNoise.h"
#include "core/nn/kernels/CpuFeatures.h"

using Tvk::NormalNoise;

namespace
{
bool hasAvx2() { return Tvk::CpuFeatures::current().canRunAvx2(); }

/** Restores the processor's own tier when a test that forces one ends. */
struct ForcedTier
{
    explicit ForcedTier (int tier) : accepted (Tvk::KernelTable::forceTier (tier)) {}
    ~ForcedTier() { Tvk::KernelTable::forceTier (-1); }
    // What forceTier returned; a test must check it before relying on the tier.
    bool accepted;
};
} // namespace

TEST (NormalNoise, ScalarSamplesAreTheSameEverywhere)
{
    NormalNoise noise;
    NormalNoise::init (noise);
    const double expected[] = { 0.83482855182, -0.46203100296, -0.14075303733 };
    for (double e : expected)
        EXPECT_NEAR (NormalNoise::next (noise.scalar, 0.0, 1.0), e, 5e-12);

    // A state kept elsewhere, seeded alike, draws the same sequence; mean and deviation scale it.
    NormalNoise::Scalar own = NormalNoise::scalarSeed;
    // The first draw becomes 10 + 2 x 0.83482855182 = 11.66965710364. The tolerance is twice the
    // one above because a deviation of 2 doubles any error in the draw.
    EXPECT_NEAR (NormalNoise::next (own, 10.0, 2.0), 10.0 + 2.0 * 0.83482855182, 1e-11);
    // With deviation 0 the draw drops out and the mean comes back exactly.
    EXPECT_EQ (NormalNoise::next (own, 3.25, 0.0), 3.25);
}

TEST (NormalNoise, ScalarSamplesStayWithinSixDeviations)
{
    NormalNoise::Scalar state = NormalNoise::scalarSeed;
    double sum = 0.0, squares = 0.0;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
    {
        const double v = NormalNoise::next (state, 0.0, 1.0);
        ASSERT_LE (std::fabs (v), 6.0);
        sum += v;
        squares += v * v;
    }
    // The seed is fixed, so the result does not vary from run to run. For 20000 samples the
    // standard error of the mean is about 0.007, well inside 0.05.
    EXPECT_NEAR (sum / count, 0.0, 0.05);
    EXPECT_NEAR (squares / count, 1.0, 0.05);
}

TEST (NormalNoise, BlockSamplesStartWithTheKnownValues)
{
    NormalNoise noise;
    NormalNoise::init (noise);
    // Lane k starts at the base seed plus k, so lane 31 holds 2463534273.
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ (noise.lanes[k], 2463534242u + static_cast<std::uint32_t> (k));

    float out[32];
    NormalNoise::fillBlock8Portable (noise.lanes, out, 32);
    const float expected[] = { 0.87725049f, 1.56800175f, 0.59497845f, -0.40091237f };
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (out[k], expected[k], 2e-7f) << "lane " << k;
}

TEST (NormalNoise, VectorAndPortableBlocksAgreeBitForBit)
{
    if (! hasAvx2())
        GTEST_SKIP() << "needs AVX2";

    NormalNoise a, b;
    NormalNoise::init (a);
    NormalNoise::init (b);
    // The lanes carry on from one count to the next, so a mismatch after a partial or empty call
    // would reach later ones. 95 is two full passes and 31 samples of a third.
    for (int count : { 32, 1, 40, 0, 64, 95, 7 })
    {
        // The extra element holds 5, and the check up to i <= count shows whether either version
        // writes past its end.
        std::vector<float> va (static_cast<std::size_t> (count) + 1, 5.0f), vb (va);
        Tvk::NoiseKernels::fillBlock8Avx2 (a.lanes, va.data(), count);
        NormalNoise::fillBlock8Portable (b.lanes, vb.data(), count);
        for (int i = 0; i <= count; ++i)
            ASSERT_EQ (va[static_cast<std::size_t> (i)], vb[static_cast<std::size_t> (i)]) << "count " << count << " sample " << i;
        for (int k = 0; k < 32; ++k)
            ASSERT_EQ (a.lanes[k], b.lanes[k]) << "count " << count << " lane " << k;
    }
}

TEST (NormalNoise, PartialPassesDropTheRestOfTheirPass)
{
    NormalNoise noise;
    NormalNoise::init (noise);
    std::vector<float> passes (96);
    NormalNoise::fillBlock8 (noise.lanes, passes.data(), 96); // three whole passes, for reference

    NormalNoise::init (noise);
    // 40 samples take one full pass of 32 and 8 of the next.
    std::vector<float> first (41, 9.0f), second (32);
    NormalNoise::fillBlock8 (noise.lanes, first.data(), 40);
    EXPECT_EQ (first[40], 9.0f) << "only 40 samples written";
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (first[static_cast<std::size_t> (i)], passes[static_cast<std::size_t> (i)]) << i;

    // The next call starts a new pass: the 24 unused samples of the second pass are gone.
    NormalNoise::fillBlock8 (noise.lanes, second.data(), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (second[static_cast<std::size_t> (i)], passes[64 + static_cast<std::size_t> (i)]) << i;

    // Count 0 writes nothing and leaves the lanes.
    std::vector<std::uint32_t> lanes (noise.lanes, noise.lanes + 32);
    float untouched = 1.5f;
    NormalNoise::fillBlock8 (noise.lanes, &untouched, 0);
    EXPECT_EQ (untouched, 1.5f);
    EXPECT_TRUE (std::equal (lanes.begin(), lanes.end(), noise.lanes));
}

TEST (NormalNoise, FillTakesTheBlockPathOnlyWithWideVectors)
{
    {
        // This block ends before a tier is forced, so init sees the processor's own tier.
        NormalNoise noise;
        NormalNoise::init (noise);
        EXPECT_EQ (noise.noWideVectors, hasAvx2() ? 0 : 1);
    }

    // A processor without AVX2 (forced tier 1): fill draws scalar samples in order.
    ForcedTier forced (1);
    ASSERT_TRUE (forced.accepted);
    NormalNoise noise;
    NormalNoise::init (noise);
    EXPECT_EQ (noise.noWideVectors, 1);
    float out[5];
    NormalNoise::fill (noise, out, 5);
    NormalNoise::Scalar state = NormalNoise::scalarSeed;
    for (float v : out)
        EXPECT_EQ (v, static_cast<float> (NormalNoise::next (state, 0.0, 1.0)));
}

TEST (NormalNoise, FillOnTheBlockPathMatchesTheBlockGenerator)
{
    if (! hasAvx2())
        GTEST_SKIP() << "needs AVX2";
    NormalNoise noise, reference;
    NormalNoise::init (noise);
    NormalNoise::init (reference);
    ASSERT_EQ (noise.noWideVectors, 0);

    // 70 samples are two full passes and 6 of a third.
    std::vector<float> got (70), expected (70);
    NormalNoise::fill (noise, got.data(), 70);
    NormalNoise::fillBlock8Portable (reference.lanes, expected.data(), 70);
    EXPECT_EQ (got, expected);

    // Seeded again, the sequence starts over.
    NormalNoise::init (noise);
    NormalNoise::fill (noise, got.data(), 4);
    EXPECT_NEAR (got[0], 0.87725049f, 2e-7f);
}
