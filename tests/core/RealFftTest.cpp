/*
 * Checks the in-place real transform against slow direct sums, known spectra and invalid lengths.
 * A buffer holds n real values or n / 2 + 1 complex bins as real and imaginary pairs, so it needs
 * n + 2 floats in both directions. Forward results are compared with naiveForward and inverse
 * results with naiveInverse, neither of which scales, so a round trip multiplies by n. The fixture
 * forces a tier before each test body runs, which puts both code paths through the same checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/render/Dft.h"
#include "core/render/RealFft.h"
#include "tests/core/KernelTestSupport.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

/** Direct half-spectrum sum in double precision, usual sign. */
std::vector<double> naiveForward (const std::vector<float>& x)
{
    const auto n = static_cast<std::int64_t> (x.size());
    // Bins 0 to n / 2 as pairs: n = 8 gives 5 bins and 10 values.
    std::vector<double> spectrum (static_cast<std::size_t> (n + 2), 0.0);
    for (std::int64_t k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (std::int64_t j = 0; j < n; ++j)
        {
            // Whole turns are removed while the product is still an integer, which keeps the angle
            // small and exact. With n = 2048, j = 2047 and k = 1024 the remainder is 1024, half a
            // turn, instead of over a thousand turns.
            const double angle = -2.0 * kPi * static_cast<double> ((j * k) % n) / static_cast<double> (n);
            re += x[static_cast<std::size_t> (j)] * std::cos (angle);
            im += x[static_cast<std::size_t> (j)] * std::sin (angle);
        }
        spectrum[static_cast<std::size_t> (2 * k)] = re;
        spectrum[static_cast<std::size_t> (2 * k + 1)] = im;
    }
    return spectrum;
}

/** Direct unscaled inverse over all n bins, the upper ones conjugates; bin 0 and n/2 taken as real. */
std::vector<double> naiveInverse (const std::vector<float>& spectrum, std::int64_t n)
{
    std::vector<double> x (static_cast<std::size_t> (n), 0.0);
    for (std::int64_t j = 0; j < n; ++j)
    {
        double sum = 0.0;
        for (std::int64_t k = 0; k < n; ++k)
        {
            // The upper bins are not stored, as they mirror the lower ones: with n = 8, bin 6
            // reads bin 2 and flips the sign of its imaginary part.
            const std::int64_t b = k <= n / 2 ? k : n - k;
            const double re = spectrum[static_cast<std::size_t> (2 * b)];
            double im = spectrum[static_cast<std::size_t> (2 * b + 1)];
            // These two bins are their own mirror image, so a real signal cannot have an imaginary
            // part there.
            if (b == 0 || 2 * b == n)
                im = 0.0;
            if (k > n / 2)
                im = -im;
            const double angle = 2.0 * kPi * static_cast<double> ((j * k) % n) / static_cast<double> (n);
            // Only the real part is summed; the imaginary parts of mirrored bins cancel.
            sum += re * std::cos (angle) - im * std::sin (angle);
        }
        x[static_cast<std::size_t> (j)] = sum;
    }
    return x;
}

/** Single-precision rounding of an n-point transform of values in [-1, 1]. */
double tolerance (std::int32_t n)
{
    // Grows with the root of n and its logarithm: about 2.7e-6 for n = 2 and 6.0e-4 for n = 2048.
    return 3e-7 * std::sqrt (static_cast<double> (n)) * std::log2 (static_cast<double> (n) + 1.0) * 4.0;
}

// The seed fixes the signal, so a failure can be repeated.
std::vector<float> randomSignal (std::size_t count, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (auto& s : v)
        s = u (rng);
    return v;
}

/** Every test runs on the portable passes (tier 3) and on the AVX2 passes (tier 0). */
class RealFft : public testing::TestWithParam<int>
{
protected:
    // The order matters: first the check that the tier can run here, then the forcing, then proof
    // that the expected path is really in use. Without the last step both runs could take the same
    // path unnoticed.
    void SetUp() override
    {
        LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
        tier = std::make_unique<KernelTest::ForcedTier> (GetParam());
        ASSERT_TRUE (tier->accepted);
        ASSERT_EQ (Tvk::RealFft::vectorPath(), GetParam() == 0);
    }

    // Held by pointer because it can be created only after the check in SetUp; it then lasts as
    // long as the fixture.
    std::unique_ptr<KernelTest::ForcedTier> tier;
};

struct Tables
{
    Tvk::Dft dft;
    Tables (std::int32_t a, std::int32_t b) { dft.setup (a, b); }
};
} // namespace

TEST_P (RealFft, ForwardMatchesDirectSumAtEveryLength)
{
    Tables t (2, 2048);
    for (std::int32_t n = 2; n <= 2048; n *= 2)
    {
        SCOPED_TRACE (n);
        auto x = randomSignal (static_cast<std::size_t> (n), static_cast<std::uint32_t> (n));
        const auto expected = naiveForward (x);
        std::vector<float> a (x);
        // The forward transform writes two floats more than it reads. The 99s show whether the
        // last bin is really written.
        a.resize (static_cast<std::size_t> (n + 2), 99.0f);
        Tvk::RealFft::transform (*t.dft.tables, a.data(), n, 0u);
        double worst = 0.0;
        for (std::int32_t i = 0; i < n + 2; ++i)
            worst = std::max (worst, std::abs (a[static_cast<std::size_t> (i)] - expected[static_cast<std::size_t> (i)]));
        EXPECT_LT (worst, tolerance (n));
        EXPECT_EQ (a[1], 0.0f) << "imaginary part of DC";
        EXPECT_EQ (a[static_cast<std::size_t> (n + 1)], 0.0f) << "imaginary part of Nyquist";
    }
}

TEST_P (RealFft, InverseMatchesDirectSumAtEveryLength)
{
    Tables t (2, 2048);
    for (std::int32_t n = 2; n <= 2048; n *= 2)
    {
        SCOPED_TRACE (n);
        // Any half spectrum, including nonzero imaginary parts at DC and Nyquist, which must be ignored.
        auto spectrum = randomSignal (static_cast<std::size_t> (n + 2), 7u + static_cast<std::uint32_t> (n));
        const auto expected = naiveInverse (spectrum, n);
        std::vector<float> a (spectrum);
        Tvk::RealFft::transform (*t.dft.tables, a.data(), n, 1u);
        double worst = 0.0;
        for (std::int32_t j = 0; j < n; ++j)
            worst = std::max (worst, std::abs (a[static_cast<std::size_t> (j)] - expected[static_cast<std::size_t> (j)]));
        // The inverse sums n bins of size ~1, twice the forward's spread.
        EXPECT_LT (worst, 2.0 * tolerance (n));
        // The result fills n floats, and the two left over from the last bin must be cleared, not
        // left with old spectrum values.
        EXPECT_EQ (a[static_cast<std::size_t> (n)], 0.0f);
        EXPECT_EQ (a[static_cast<std::size_t> (n + 1)], 0.0f);
    }
}

TEST_P (RealFft, ForwardThenInverseGivesNTimesTheInput)
{
    Tables t (2, 2048);
    for (std::int32_t n : { 2, 4, 8, 64, 512, 2048 })
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (static_cast<std::size_t> (n), 3u);
        std::vector<float> a (x);
        a.resize (static_cast<std::size_t> (n + 2), 0.0f);
        Tvk::RealFft::transform (*t.dft.tables, a.data(), n, 0u);
        Tvk::RealFft::transform (*t.dft.tables, a.data(), n, 5u); // any nonzero flag is inverse
        // Neither direction divides by n, so 0.5 comes back as 1024 when n = 2048. The tolerance
        // grows with n for the same reason.
        for (std::int32_t j = 0; j < n; ++j)
            ASSERT_NEAR (a[static_cast<std::size_t> (j)], n * x[static_cast<std::size_t> (j)], n * 4e-6) << j;
    }
}

TEST_P (RealFft, ImpulsesAndPureTonesLandOnTheirBins)
{
    Tables t (2, 1024);
    const std::int32_t n = 1024;
    std::vector<float> a (n + 2, 0.0f);
    a[0] = 1.0f;
    Tvk::RealFft::transform (*t.dft.tables, a.data(), n, 0u);
    // An impulse at index 0 meets a factor of exactly 1 in each bin, so the comparison can be
    // exact.
    for (std::int32_t k = 0; k <= n / 2; ++k)
    {
        ASSERT_EQ (a[2 * k], 1.0f) << k;
        ASSERT_EQ (a[2 * k + 1], 0.0f) << k;
    }

    struct Tone { bool sine; std::int32_t bin; };
    // Bins 1 and 511 are the lowest and highest between DC and Nyquist, which is bin 512 here.
    for (const Tone tone : { Tone { false, 1 }, Tone { false, 37 }, Tone { true, 5 }, Tone { true, 511 } })
    {
        SCOPED_TRACE (testing::Message() << (tone.sine ? "sine " : "cosine ") << tone.bin);
        for (std::int32_t j = 0; j < n; ++j)
        {
            const double angle = 2.0 * kPi * tone.bin * j / n;
            a[static_cast<std::size_t> (j)] = static_cast<float> (tone.sine ? std::sin (angle) : std::cos (angle));
        }
        Tvk::RealFft::transform (*t.dft.tables, a.data(), n, 0u);
        for (std::int32_t k = 0; k <= n / 2; ++k)
        {
            const double re = k == tone.bin && ! tone.sine ? n / 2.0 : 0.0;
            // A tone of height 1 puts n / 2 = 512 into its bin. The forward transform has a
            // negative exponent, so a sine lands as -512 in the imaginary part.
            const double im = k == tone.bin && tone.sine ? -n / 2.0 : 0.0;
            ASSERT_NEAR (a[2 * k], re, 2e-3) << k;
            ASSERT_NEAR (a[2 * k + 1], im, 2e-3) << k;
        }
    }
}

TEST_P (RealFft, TwoPointsAreSumAndDifference)
{
    Tables t (2, 2);
    // The sum 3 - 1.5 = 1.5 is bin 0 and the difference 3 + 1.5 = 4.5 is bin 1. The two 7s are not
    // input and must be overwritten.
    float a[4] = { 3.0f, -1.5f, 7.0f, 7.0f };
    Tvk::RealFft::transform (*t.dft.tables, a, 2, 0u);
    EXPECT_EQ (a[0], 1.5f);
    EXPECT_EQ (a[1], 0.0f);
    EXPECT_EQ (a[2], 4.5f);
    EXPECT_EQ (a[3], 0.0f);
}

TEST_P (RealFft, LengthsOutsideTheTableSetAreErrors)
{
    Tables t (256, 1024);
    // Sized for the largest length tried, so a call that wrongly went ahead with 4096 would still
    // stay inside the buffer.
    std::vector<float> a (4096 + 2, 0.0f);
    // 128 and 2048 lie just outside the tables, while 1000 is inside their range but not a power
    // of two.
    for (std::int32_t n : { 128, 2048, 4096, 0, 1, -512, 3, 1000 })
    {
        SCOPED_TRACE (n);
        EXPECT_THROW (Tvk::RealFft::transform (*t.dft.tables, a.data(), n, 0u), std::invalid_argument);
        EXPECT_THROW (Tvk::RealFft::requireLength (t.dft.tables, n), std::invalid_argument);
    }
    for (std::int32_t n : { 256, 512, 1024 })
        EXPECT_NO_THROW (Tvk::RealFft::requireLength (t.dft.tables, n));
    EXPECT_THROW (Tvk::RealFft::requireLength (nullptr, 512), std::invalid_argument);

    // The work-buffer form refuses a length its buffer cannot hold.
    Tvk::Dft borrowed;
    // The tables still belong to t, which must outlive this object.
    borrowed.borrowTables (t.dft.tables);
    borrowed.allocateWork (512);
    EXPECT_NO_THROW (Tvk::RealFft::transform (borrowed, 512, 0u));
    // The tables do cover 1024; here it is the work buffer, allocated for 512, that sets the
    // limit.
    EXPECT_THROW (Tvk::RealFft::transform (borrowed, 1024, 0u), std::invalid_argument);
}

// Runs every TEST_P above once per tier, with tierName supplying the suffix of the test name.
INSTANTIATE_TEST_SUITE_P (Tiers, RealFft, testing::Values (0, 3), KernelTest::tierName);
