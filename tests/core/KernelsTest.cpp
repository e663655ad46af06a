// Every kernel of every tier against naive references: a double-precision sum
// with an error bound for all tiers, and the tier's own rounding model (tiers 1
// and 3 round each product and sum, tier 0 fuses them) which must match exactly.
#include "KernelTestSupport.h"

#include <functional>

using KernelTest::Scratch;
using KernelTest::Values;
using Tvk::Half;
using Tvk::KernelTable;

namespace
{
// The two can differ in the last bits. With both factors 1 + 2^-12 and a sum of -(1 + 2^-11), the
// exact product is 1 + 2^-11 + 2^-24: separate rounding drops the 2^-24 and gives 0, while fused
// keeps it and gives 2^-24.
enum class Rounding
{
    separate,
    fused
};

Rounding roundingOf (int tier) { return tier == 0 ? Rounding::fused : Rounding::separate; }

/** One product entry seen uniformly: K inputs, K outputs of `width` floats each. */
struct ProductEntry
{
    // Slot passed to KernelTable::entry for the null check. It must name the same kernel that call
    // invokes, or the check guards the wrong pointer.
    int index;
    const char* name;
    int width;
    bool half;
    // True if the kernel adds to what its outputs already hold, false if it overwrites them.
    bool accumulate;
    int inputs;
    // w is untyped because half decides whether it points to Half or float weights. xs and ys hold
    // one pointer for each input, but the two- and four-input entries pass on only ys[0], so there
    // the outputs of all inputs must lie back to back.
    std::function<void (const KernelTable&, const void* w, const float* const* xs, float* const* ys, int n, int stride)> call;
};

template <typename T>
const T* as (const void* w) { return static_cast<const T*> (w); }

// Fn is deduced from the member pointer, and half follows from it, so the flag can't disagree with
// the weight type the kernel reads.
template <typename Fn>
ProductEntry singleEntry (int index, const char* name, int width, bool accumulate, Fn KernelTable::*member)
{
    constexpr bool half = std::is_same_v<Fn, Tvk::Kernel::ProductF16>;
    return { index, name, width, half, accumulate, 1,
             [member] (const KernelTable& t, const void* w, const float* const* xs, float* const* ys, int n, int stride) {
                 if constexpr (half)
                     (t.*member) (as<Half> (w), xs[0], ys[0], n, stride);
                 else
                     (t.*member) (as<float> (w), xs[0], ys[0], n, stride);
             } };
}

std::vector<ProductEntry> productEntries()
{
    using F = float;
    using H = Half;
    std::vector<ProductEntry> e;
    auto single = [&e] (int index, const char* name, int width, bool, bool accumulate, auto member) {
        e.push_back (singleEntry (index, name, width, accumulate, member));
    };
    single (0, "mulAddF32x16", 16, false, true, &KernelTable::mulAddF32x16);
    single (1, "mulAddF32x32", 32, false, true, &KernelTable::mulAddF32x32);
    single (4, "mulAddF32x64", 64, false, true, &KernelTable::mulAddF32x64);
    single (5, "mulAddF32x96", 96, false, true, &KernelTable::mulAddF32x96);
    single (6, "mulAddF16x16", 16, true, true, &KernelTable::mulAddF16x16);
    single (7, "mulAddF16x32", 32, true, true, &KernelTable::mulAddF16x32);
    single (13, "mulAddF16x64", 64, true, true, &KernelTable::mulAddF16x64);
    single (14, "mulAddF16x96", 96, true, true, &KernelTable::mulAddF16x96);
    single (15, "mulF32x32", 32, false, false, &KernelTable::mulF32x32);
    single (16, "mulF32x64", 64, false, false, &KernelTable::mulF32x64);
    single (17, "mulF32x96", 96, false, false, &KernelTable::mulF32x96);
    single (18, "mulF16x32", 32, true, false, &KernelTable::mulF16x32);
    single (19, "mulF16x64", 64, true, false, &KernelTable::mulF16x64);
    single (20, "mulF16x96", 96, true, false, &KernelTable::mulF16x96);
    single (21, "mulF32x64Alt", 64, false, false, &KernelTable::mulF32x64Alt);

    // The two- and four-input entries write their outputs side by side in one vector.
    e.push_back ({ 2, "mulAddF32x32Batch2", 32, false, true, 2, [] (const KernelTable& t, const void* w, const float* const* xs, float* const* ys, int n, int s) {
                      t.mulAddF32x32Batch2 (as<F> (w), xs[0], xs[1], ys[0], n, s); } });
    e.push_back ({ 8, "mulAddF16x32Batch2", 32, true, true, 2, [] (const KernelTable& t, const void* w, const float* const* xs, float* const* ys, int n, int s) {
                      t.mulAddF16x32Batch2 (as<H> (w), xs[0], xs[1], ys[0], n, s); } });
    e.push_back ({ 3, "mulAddF32x16Batch4", 16, false, true, 4, [] (const KernelTable& t, const void* w, const float* const* xs, float* const* ys, int n, int s) {
                      t.mulAddF32x16Batch4 (as<F> (w), xs[0], xs[1], xs[2], xs[3], ys[0], n, s); } });
    e.push_back ({ 9, "mulAddF16x16Batch4", 16, true, true, 4, [] (const KernelTable& t, const void* w, const float* const* xs, float* const* ys, int n, int s) {
                      t.mulAddF16x16Batch4 (as<H> (w), xs[0], xs[1], xs[2], xs[3], ys[0], n, s); } });
    // The five-input entries take a separate output pointer for each input, so these outputs need
    // not be adjacent.
    e.push_back ({ 11, "mulAddF32Batch5", 16, false, true, 5, [] (const KernelTable& t, const void* w, const float* const* xs, float* const* ys, int n, int s) {
                      t.mulAddF32Batch5 (as<F> (w), xs[0], xs[1], xs[2], xs[3], xs[4], ys[0], ys[1], ys[2], ys[3], ys[4], n, s); } });
    e.push_back ({ 12, "mulAddF16x16Batch5", 16, true, true, 5, [] (const KernelTable& t, const void* w, const float* const* xs, float* const* ys, int n, int s) {
                      t.mulAddF16x16Batch5 (as<H> (w), xs[0], xs[1], xs[2], xs[3], xs[4], ys[0], ys[1], ys[2], ys[3], ys[4], n, s); } });
    return e;
}

/** The outputs of a product computed step by step in the tier's rounding. */
float modelProduct (const std::vector<float>& w, const float* x, int o, int n, int stride, float start, Rounding r)
{
    // The old output goes in first and the terms follow in order of i. Float addition depends on
    // order, so a kernel that sums in another order or adds the start last can miss the exact
    // match.
    float acc = start;
    for (int i = 0; i < n; ++i)
    {
        // Weights are stored one row for each input element, stride apart: with stride 24, the
        // weight from x[2] to output 5 is at 2 * 24 + 5 = 53.
        const float wi = w[static_cast<std::size_t> (i) * stride + o];
        // The second form means two roundings only as long as the compiler doesn't contract it
        // into an FMA.
        acc = r == Rounding::fused ? std::fmaf (wi, x[i], acc) : acc + wi * x[i];
    }
    return acc;
}

// Runs each test once for every tier in the list below, with table already filled for that tier.
// The skip has to sit directly in SetUp, because GTEST_SKIP returns from the function it is in;
// the test body then doesn't run, so it never sees an unfilled table.
class Kernels : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
        table = KernelTest::tableFor (GetParam());
    }

    KernelTable table;
};

INSTANTIATE_TEST_SUITE_P (AllTiers, Kernels, testing::Values (0, 1, 3), KernelTest::tierName);
} // namespace

// Each output is judged twice. The double-precision sum catches wrong arithmetic within a bound,
// and modelProduct then demands the same float, which catches a changed order or rounding. The
// seed comes from the entry, n and extra, so a failure repeats with the same numbers.
TEST_P (Kernels, EveryProductMatchesTheReferenceOnEveryShape)
{
    const int tier = GetParam();
    // With n = 0, an accumulating kernel must leave its outputs as they were and the others must
    // write zeros. The odd counts reach whatever a kernel handles outside an unrolled loop.
    const int counts[] = { 0, 1, 2, 3, 7, 16, 33, 64, 131 };
    int checked = 0;

    for (const auto& entry : productEntries())
    {
        if (table.entry (entry.index) == nullptr)
            continue;
        // Counts the entries this tier has, so that a table with every product null fails at the
        // end instead of passing untested.
        ++checked;

        for (int extra : { 0, 8, 24 })
            for (int n : counts)
            {
                SCOPED_TRACE (testing::Message() << entry.name << " n=" << n << " stride=width+" << extra);
                const int W = entry.width;
                const int stride = W + extra;
                Scratch s;
                Values values (static_cast<std::uint32_t> (entry.index * 1000 + n + extra));

                // Weights beyond the width are NaN: a kernel that reads them poisons its outputs.
                std::vector<float> w (static_cast<std::size_t> (std::max (n, 1)) * stride, KernelTest::quietNaN);
                // The same weights are kept three times: wh for half kernels, wf for float
                // kernels, and w for the references. 0x7E00 is a NaN in half format, so the gap
                // after each row is poisoned in either type.
                Half* wh = s.take<Half> (static_cast<std::int64_t> (w.size()), Half { 0x7E00 });
                float* wf = s.take<float> (static_cast<std::int64_t> (w.size()), KernelTest::quietNaN);
                for (int i = 0; i < n; ++i)
                    for (int o = 0; o < W; ++o)
                    {
                        const auto at = static_cast<std::size_t> (i) * stride + o;
                        const float v = values.next();
                        wh[at] = Tvk::HalfFloat::floatToHalfPortable (v);
                        // A half kernel sees the weight after rounding to half, so the references
                        // must use that rounded value too; comparing with v would blame the kernel
                        // for the conversion.
                        w[at] = entry.half ? Tvk::HalfFloat::halfToFloatPortable (wh[at]) : v;
                        wf[at] = w[at];
                    }

                // Inputs unaligned on purpose; outputs aligned as the arena gives them.
                std::vector<const float*> xs;
                std::vector<float*> ys;
                std::vector<std::vector<float>> starts;
                std::vector<float*> guards;
                float* yBlock = s.take<float> (static_cast<std::int64_t> (W) * entry.inputs + 8, 0.0f);
                for (int k = 0; k < entry.inputs; ++k)
                {
                    // The extra float pays for the step of one, which puts x 4 bytes past an
                    // aligned address.
                    float* x = s.take<float> (n + 1, 0.0f) + 1;
                    for (int i = 0; i < n; ++i)
                        x[i] = values.next() * 4.0f;
                    xs.push_back (x);
                    // Batch2/Batch4 write into one block; Batch5 into separate vectors.
                    float* y = entry.inputs == 5 ? s.take<float> (W + 8, 0.0f) : yBlock + k * W;
                    // In a shared block the slot after one input's outputs is the next input's
                    // first output, so only the last input has room for a guard. For the 32-wide
                    // Batch2 entry that is yBlock + 64, within the 8 spare floats.
                    if (entry.inputs == 5 || k == entry.inputs - 1)
                        guards.push_back (y + W);
                    // Keeps a copy, because the kernel overwrites y in place and the references
                    // still need the old values.
                    std::vector<float> start (static_cast<std::size_t> (W));
                    for (int o = 0; o < W; ++o)
                        y[o] = start[static_cast<std::size_t> (o)] = values.next() * 8.0f;
                    ys.push_back (y);
                    starts.push_back (start);
                }
                for (float* g : guards)
                    *g = 1234.5f;

                entry.call (table, entry.half ? static_cast<const void*> (wh) : wf, xs.data(), ys.data(), n, stride);

                for (float* g : guards)
                    EXPECT_EQ (*g, 1234.5f) << "wrote past its outputs";
                for (int k = 0; k < entry.inputs; ++k)
                    for (int o = 0; o < W; ++o)
                    {
                        // The outputs are filled with random values for overwriting kernels as
                        // well, so one that adds to them by mistake misses a reference starting at
                        // 0.
                        const float start = entry.accumulate ? starts[k][static_cast<std::size_t> (o)] : 0.0f;
                        double exact = start, magnitude = std::fabs (start);
                        for (int i = 0; i < n; ++i)
                        {
                            // A product of two floats has at most 48 significant bits and is exact
                            // in a double, so only the additions round here, by far less than the
                            // float bound allows.
                            const double term = static_cast<double> (w[static_cast<std::size_t> (i) * stride + o]) * xs[k][i];
                            exact += term;
                            magnitude += std::fabs (term);
                        }
                        const float got = ys[k][o];
                        // The bound grows with the sum of absolute terms, not with the result, so
                        // cancellation doesn't cause false failures. For n = 2 and a magnitude of
                        // 6 it is 4 * 2^-24 * 6, about 1.4e-6.
                        ASSERT_NEAR (got, exact, KernelTest::sumBound (n, magnitude)) << "input " << k << " output " << o;
                        ASSERT_EQ (got, modelProduct (w, xs[k], o, n, stride, start, roundingOf (tier)))
                            << "input " << k << " output " << o;
                    }
            }
    }
    EXPECT_GT (checked, 0);
}

TEST_P (Kernels, FiveInputsAlikeGiveTheSingleInputProduct)
{
    // Picks the family the tier has: tier 0 leaves mulAddF32Batch5 null, and tiers 1 and 3 leave
    // mulAddF16x16Batch5 null, so the wrong branch would call a null pointer.
    const bool half = table.usesHalfWeights();
    Scratch s;
    Values values (5);
    const int n = 40;
    Half* wh = s.take<Half> (16 * n, Half {});
    float* wf = s.take<float> (16 * n, 0.0f);
    float* x = s.take<float> (n, 0.0f);
    for (int i = 0; i < 16 * n; ++i)
    {
        wh[i] = Tvk::HalfFloat::floatToHalfPortable (values.next());
        wf[i] = values.next();
    }
    for (int i = 0; i < n; ++i)
        x[i] = values.next();

    float* ys[5];
    // All six outputs start at the same 0.5, because these kernels accumulate and the comparison
    // is exact.
    float* single = s.take<float> (16, 0.5f);
    for (auto& y : ys)
        y = s.take<float> (16, 0.5f);

    if (half)
    {
        table.mulAddF16x16Batch5 (wh, x, x, x, x, x, ys[0], ys[1], ys[2], ys[3], ys[4], n, 16);
        table.mulAddF16x16 (wh, x, single, n, 16);
    }
    else
    {
        table.mulAddF32Batch5 (wf, x, x, x, x, x, ys[0], ys[1], ys[2], ys[3], ys[4], n, 16);
        table.mulAddF32x16 (wf, x, single, n, 16);
    }
    for (auto* y : ys)
        for (int o = 0; o < 16; ++o)
            EXPECT_EQ (y[o], single[o]) << o;
}

TEST_P (Kernels, LaneDotProductsKeepTheirLanesApart)
{
    for (int groups : { -1, 0, 1, 2, 5, 33 })
    {
        SCOPED_TRACE (groups);
        Scratch s;
        // The offset keeps the seed positive for groups = -1.
        Values values (static_cast<std::uint32_t> (groups + 10));
        const int count = 8 * std::max (groups, 0);
        float* a = s.take<float> (count + 8, 0.0f);
        float* b = s.take<float> (count + 8, 0.0f);
        for (int i = 0; i < count; ++i)
        {
            a[i] = values.next();
            b[i] = values.next() * 3.0f;
        }
        // The kernel must overwrite the 99s, not add to them. With zero or negative groups the
        // expected result is 0 in each lane, so it must write even then.
        float* out = s.take<float> (8, 99.0f);
        table.dotLanesF32 (a, b, out, groups);

        for (int l = 0; l < 8; ++l)
        {
            double exact = 0.0, magnitude = 0.0;
            float model = 0.0f;
            for (int k = 0; k < std::max (groups, 0); ++k)
            {
                // Lane l uses elements l, l + 8, l + 16 and so on: with two groups, lane 1 is a[1]
                // * b[1] + a[9] * b[9].
                const float p = a[8 * k + l], q = b[8 * k + l];
                exact += static_cast<double> (p) * q;
                magnitude += std::fabs (static_cast<double> (p) * q);
                model = roundingOf (GetParam()) == Rounding::fused ? std::fmaf (p, q, model) : model + p * q;
            }
            EXPECT_NEAR (out[l], exact, KernelTest::sumBound (groups, magnitude)) << "lane " << l;
            EXPECT_EQ (out[l], model) << "lane " << l;
        }
    }
}

namespace
{
/** The harmonic bank's steps for one k, in the tier's rounding. */
float modelHarmonic (std::uint32_t phase, int k, Rounding r)
{
    using Tvk::HalfFloat::fromBits;
    // Bit patterns fix the coefficients to the last bit, which the exact comparison with the
    // kernel depends on.
    const float a1 = fromBits (0xBFC90FAEu), a3 = fromBits (0x3F25593Cu), a5 = fromBits (0xBDA2AE79u),
                a7 = fromBits (0x3B8DFCA3u);
    // Phase counts units of 2^-24 cycle. The product may wrap at 2^32, which is harmless: 2^32 is
    // a multiple of 2^24, so only whole cycles are lost.
    const std::uint32_t v = static_cast<std::uint32_t> (k) * phase;
    // The low 23 bits give the position within a half cycle, mapped to [-1, 1). For a quarter
    // cycle v is 2^22, so t = 1 - 1 = 0 and the cosine comes out as 0.
    const float t = static_cast<float> (v & 0x7FFFFFu) * std::ldexp (1.0f, -22) - 1.0f;
    const float t2 = t * t;
    float c;
    if (r == Rounding::fused)
        c = t * std::fmaf (t2, std::fmaf (t2, std::fmaf (t2, a7, a5), a3), a1);
    else
        c = t * (a1 + t2 * (a3 + t2 * (a5 + t2 * a7)));
    // Bit 23 tells the second half of the cycle, where the cosine is the first half negated. For
    // half a cycle v is 2^23: t = -1 gives about 1, and the set bit turns it into -1.
    return (v >> 23) & 1u ? -c : c;
}

std::uint32_t phaseOf (float x, int tier)
{
    // Tier 3 truncates towards zero while the other tiers round to nearest. For x = 1e-7 the
    // scaled value is about 1.68, so tier 3 gets phase 1 and the others 2.
    const float scaled = x * 16777216.0f;
    return static_cast<std::uint32_t> (tier == 3 ? static_cast<std::int32_t> (scaled)
                                                 : static_cast<std::int32_t> (std::nearbyint (scaled)));
}
} // namespace

TEST_P (Kernels, HarmonicBankFollowsCosinesOfEveryHarmonic)
{
    const int tier = GetParam();
    const float phases[] = { 0.0f, 1e-7f, 0.013f, 0.25f, 0.3333333f, 0.5f, 0.7071f, 0.999999f, 1.0f };
    for (float x : phases)
        for (int groups : { 1, 3, 32 })
        {
            SCOPED_TRACE (testing::Message() << "x=" << x << " groups=" << groups);
            Scratch s;
            float* out = s.take<float> (8 * groups + 8, 7.0f);
            table.harmonicCosines (out, groups, x);
            EXPECT_EQ (out[8 * groups], 7.0f) << "wrote past 8 * groups";

            const auto phase = phaseOf (x, tier);
            for (int k = 1; k <= 8 * groups; ++k)
            {
                // The reference uses the quantised phase, not x itself. An error of up to one unit
                // in the phase is multiplied by k, so at k = 256 it could reach 256 / 2^24, about
                // 1.5e-5 cycle, and would be charged to the kernel.
                const double cycles = static_cast<double> ((static_cast<std::uint32_t> (k) * phase) & 0xFFFFFFu) / 16777216.0;
                ASSERT_NEAR (out[k - 1], std::cos (2.0 * M_PI * cycles), 1.5e-6) << "k=" << k;
                ASSERT_EQ (out[k - 1], modelHarmonic (phase, k, roundingOf (tier))) << "k=" << k;
            }
        }
}

TEST_P (Kernels, HarmonicBankAtQuarterAndHalfCycles)
{
    Scratch s;
    float* out = s.take<float> (16, 0.0f);
    const struct { float x; float expected[4]; } cases[] = {
        { 0.0f, { 1, 1, 1, 1 } },
        { 0.5f, { -1, 1, -1, 1 } },
        { 0.25f, { 0, -1, 0, 1 } },
    };
    for (const auto& c : cases)
    {
        table.harmonicCosines (out, 2, c.x);
        // Here k starts at 0 and stands for harmonic k + 1: for x = 0.25, k = 1 is the second
        // harmonic at half a cycle, hence -1. The four expected values repeat, since four
        // harmonics further on adds whole cycles at each of these phases.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR (out[k], c.expected[k % 4], 6e-7) << "x=" << c.x << " k=" << k + 1;
    }

    out[0] = 42.0f;
    table.harmonicCosines (out, 0, 0.3f);
    table.harmonicCosines (out, -2, 0.3f);
    EXPECT_EQ (out[0], 42.0f) << "no groups, nothing written";
}

TEST_P (Kernels, HalfToFloatConversions)
{
    // Tier 0 reads a full exponent field as infinity or NaN. The other tiers treat it as one more
    // ordinary exponent, so 0x7C00 becomes 2^16 = 65536 and 0x7E00 becomes 1.5 * 2^16 = 98304.
    const bool hardware = GetParam() == 0;
    const float inf = std::numeric_limits<float>::infinity();
    // Covers the edges of the subnormal and normal ranges. 0x3555 has exponent field 13 and
    // mantissa 341, so it is (1 + 341 / 1024) * 2^-2 = 0.333251953125.
    const struct { Half bits; float expected; } cases[] = {
        { 0x3C00, 1.0f },
        { 0xBC00, -1.0f },
        { 0x0001, std::ldexp (1.0f, -24) },
        { 0x03FF, 1023.0f * std::ldexp (1.0f, -24) },
        { 0x0400, std::ldexp (1.0f, -14) },
        { 0x7BFF, 65504.0f },
        { 0x3555, 0.333251953125f },
        { 0x7C00, hardware ? inf : 65536.0f },
        { 0xFC00, hardware ? -inf : -65536.0f },
        { 0x7E00, hardware ? std::numeric_limits<float>::quiet_NaN() : 98304.0f },
    };
    for (const auto& c : cases)
    {
        const float got = table.halfToFloat (c.bits);
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (got)) << std::hex << c.bits;
        else
            EXPECT_EQ (got, c.expected) << std::hex << c.bits;
    }
    const float negativeZero = table.halfToFloat (0x8000);
    EXPECT_EQ (negativeZero, 0.0f);
    // The comparison above takes -0 and 0 as equal, so only the sign bit shows that the sign
    // survived.
    EXPECT_TRUE (std::signbit (negativeZero));

    // Every pattern with a finite exponent field converts the same way on every tier.
    for (std::uint32_t h = 0; h < 0x10000u; ++h)
        if (((h >> 10) & 0x1Fu) != 0x1Fu)
            ASSERT_EQ (Tvk::HalfFloat::toBits (table.halfToFloat (static_cast<Half> (h))),
                       Tvk::HalfFloat::toBits (Tvk::HalfFloat::halfToFloatPortable (static_cast<Half> (h))))
                << std::hex << h;
}

TEST_P (Kernels, FloatToHalfRoundsToNearestEven)
{
    // Halves just above 1 are 2^-10 apart, so 1 + 2^-11 is an exact tie. At the top, 65520 lies
    // midway between 65504 and 65536 and rounds to infinity, while 65519 still goes down to 65504.
    const struct { float value; Half expected; } cases[] = {
        { 1.0f, 0x3C00 },
        { 1.0f + std::ldexp (1.0f, -11), 0x3C00 },                           // tie, to even
        { 1.0f + 3.0f * std::ldexp (1.0f, -11), 0x3C02 },                    // tie, to even (up)
        { 1.0f + std::ldexp (1.0f, -11) + std::ldexp (1.0f, -20), 0x3C01 },  // just past the tie
        { 65504.0f, 0x7BFF },
        { 65519.0f, 0x7BFF },
        { 65520.0f, 0x7C00 },
        { 1e9f, 0x7C00 },
        { -1e9f, 0xFC00 },
        { std::ldexp (1.0f, -24), 0x0001 },
        { std::ldexp (1.0f, -25), 0x0000 },                                  // tie to even zero
        { std::ldexp (1.5f, -25), 0x0001 },
        { -0.0f, 0x8000 },
        { std::numeric_limits<float>::infinity(), 0x7C00 },
    };
    // The portable conversion serves block matrices filled without a tier-0 table.
    for (const auto& c : cases)
        EXPECT_EQ (Tvk::HalfFloat::floatToHalfPortable (c.value), c.expected) << c.value;

    if (table.floatToHalf == nullptr)
        return; // only tier 0 has the entry
    for (const auto& c : cases)
        EXPECT_EQ (table.floatToHalf (c.value), c.expected) << c.value;
    // Only what makes a half a NaN is checked, a full exponent and a nonzero mantissa, not which
    // payload it carries.
    const Half nan = table.floatToHalf (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (nan & 0x7C00, 0x7C00);
    EXPECT_NE (nan & 0x03FF, 0);

    // The portable conversion used where tier 0 is absent gives the hardware's answers.
    Values values (77);
    // Random bit patterns spread over all exponents, so subnormals and overflowing values come up
    // as well, unlike with next(), which stays within [-1, 1).
    for (int i = 0; i < 200000; ++i)
    {
        const float f = Tvk::HalfFloat::fromBits (values.bits());
        if (std::isnan (f))
            continue;
        ASSERT_EQ (table.floatToHalf (f), Tvk::HalfFloat::floatToHalfPortable (f)) << f;
    }
    // Each finite half must survive the trip to float and back unchanged, both zeros included.
    for (std::uint32_t h = 0; h < 0x10000u; ++h)
        if ((h & 0x7C00u) != 0x7C00u)
            ASSERT_EQ (table.floatToHalf (table.halfToFloat (static_cast<Half> (h))), h) << std::hex << h;
}

TEST_P (Kernels, RowDotProductsOverPlainRowsAndRings)
{
    const int tier = GetParam();
    const bool half = tier == 0;
    struct Case { int start, mask, rowStride, outStride, count, depth; };
    // Output k reads row (start + k) & mask. A mask of -1 leaves the index alone, for plain rows;
    // otherwise depth is mask + 1, a power of two. Start 13 with mask 7 begins at row 5 and goes
    // on 6, 7, 0.
    const Case cases[] = {
        { 0, -1, 16, 1, 9, 9 },
        { 2, -1, 24, 3, 5, 7 },
        { 3, 3, 16, 1, 10, 4 },
        { 13, 7, 20, 2, 17, 8 },
        { 0, -1, 16, 1, 0, 1 },
        { 0, -1, 16, 1, -3, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start " << c.start << " mask " << c.mask << " rowStride " << c.rowStride);
        Scratch s;
        Values values (static_cast<std::uint32_t> (c.start * 31 + c.count));
        // Columns from 16 up to rowStride stay NaN, so a kernel that reads past a row's 16 values
        // shows it in its output.
        float* rows = s.take<float> (c.depth * c.rowStride, KernelTest::quietNaN);
        for (int r = 0; r < c.depth; ++r)
            for (int j = 0; j < 16; ++j)
                rows[r * c.rowStride + j] = values.next();
        float* cf = s.take<float> (16, 0.0f);
        Half* ch = s.take<Half> (16, Half {});
        for (int j = 0; j < 16; ++j)
        {
            ch[j] = Tvk::HalfFloat::floatToHalfPortable (values.next());
            cf[j] = half ? Tvk::HalfFloat::halfToFloatPortable (ch[j]) : values.next();
        }
        // Leaves slots that must not change: 5 outputs at stride 3 give 16 slots, with targets 0,
        // 3, 6, 9 and 12. A count of 0 or -3 leaves one slot and no target.
        const int outCount = std::max (c.count, 0) * c.outStride + 1;
        float* out = s.take<float> (outCount, 0.0f);
        for (int i = 0; i < outCount; ++i)
            out[i] = static_cast<float> (i) * 0.25f;

        if (half)
            table.ringDotF16 (ch, rows, c.start, c.rowStride, c.mask, out, c.outStride, c.count);
        else
            table.ringDotF32 (cf, rows, c.start, c.rowStride, c.mask, out, c.outStride, c.count);

        for (int i = 0; i < outCount; ++i)
        {
            const bool target = i % c.outStride == 0 && i / c.outStride < c.count;
            const float before = static_cast<float> (i) * 0.25f;
            if (! target)
            {
                EXPECT_EQ (out[i], before) << "untouched output " << i;
                continue;
            }
            const int k = i / c.outStride;
            const float* row = rows + ((c.start + k) & c.mask) * c.rowStride;
            double exact = before, magnitude = std::fabs (before);
            float sequential = 0.0f;
            for (int j = 0; j < 16; ++j)
            {
                exact += static_cast<double> (cf[j]) * row[j];
                magnitude += std::fabs (static_cast<double> (cf[j]) * row[j]);
                sequential = sequential + cf[j] * row[j];
            }
            EXPECT_NEAR (out[i], exact, KernelTest::sumBound (16, magnitude)) << "output " << i;
            // Tier 3 must add the 16 products in order from zero and the old output last, which
            // differs from the product kernels, where the old output goes first. The other tiers
            // are held to the error bound alone.
            if (tier == 3)
                EXPECT_EQ (out[i], before + sequential) << "output " << i;
        }
    }
}

TEST_P (Kernels, RingRowsWrapInOrder)
{
    // Row r holds r everywhere and the coefficients are ones: each output names its row.
    Scratch s;
    float* rows = s.take<float> (4 * 16, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 16; ++j)
            rows[r * 16 + j] = static_cast<float> (r);
    float* out = s.take<float> (6, 0.0f);
    if (GetParam() == 0)
        table.ringDotF16 (s.take<Half> (16, Half { 0x3C00 }), rows, 3, 16, 3, out, 1, 6);
    else
        table.ringDotF32 (s.take<float> (16, 1.0f), rows, 3, 16, 3, out, 1, 6);

    // Each value is 16 times a row number: start 3 with mask 3 visits rows 3, 0, 1, 2, 3, 0. Such
    // small integers are exact in float, so the summing order of a tier doesn't matter.
    const float expected[] = { 48, 0, 16, 32, 48, 0 };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (out[k], expected[k]) << k;
}

TEST_P (Kernels, AlternateProductTakesAnyOutputAlignment)
{
    // Dense-matrix users write 64 outputs at a time into rows of odd widths.
    Scratch s;
    Values values (21);
    const int n = 9, stride = 72;
    float* w = s.take<float> (n * stride, 0.0f);
    for (int i = 0; i < n * stride; ++i)
        w[i] = values.next();
    float* x = s.take<float> (n, 0.0f);
    for (int i = 0; i < n; ++i)
        x[i] = values.next();

    // mulF32x64 gets an aligned output and serves as the reference; both kernels must give equal
    // floats, not just close ones.
    float* aligned = s.take<float> (64, 0.0f);
    table.mulF32x64 (w, x, aligned, n, stride);
    // None of the offsets is a multiple of 4 floats, so the outputs miss even 16-byte alignment.
    // The furthest ends at 5 + 64 = 69, which leaves room in the 80 floats for the marker after
    // it.
    for (int offset : { 1, 2, 3, 5 })
    {
        float* row = s.take<float> (80, -1.0f);
        table.mulF32x64Alt (w, x, row + offset, n, stride);
        EXPECT_EQ (row[offset - 1], -1.0f);
        EXPECT_EQ (row[offset + 64], -1.0f);
        for (int o = 0; o < 64; ++o)
            ASSERT_EQ (row[offset + o], aligned[o]) << "offset " << offset << " output " << o;
    }
}
