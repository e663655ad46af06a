// The resampler's design and its pull against an offline double-precision polyphase reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "engine/BesselI0.h"
#include "engine/PullHybridResampler.h"
#include "engine/ResamplerPrototype.h"
#include "engine/SynthRTEngine.h"
#include "tools/testsupport/RealtimeGuard.h"

namespace
{
using Resampler = REX::PullHybridResampler<float>;

/** A source whose stream does not depend on how it is asked for: a fixed-seed noise plus two sines. */
struct TestSignal : Resampler::ISupplier
{
    // The reserve lets supply() record its requests without allocating, as it runs inside pulls
    // that are checked for allocations.
    explicit TestSignal (int k) : kind (k) { requests.reserve (100000); }

    // A pure function of kind and index, so the reference can read any sample in any order and get
    // exactly what the resampler was given.
    static double valueAt (int kind, long long i)
    {
        if (kind == 1) // impulse at 100
            return i == 100 ? 1.0 : 0.0;
        if (kind == 2) // 1 kHz sine at the source rate
            return std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 32000.0);
        // Seeds a new generator from the index instead of running one along the stream, which
        // would tie a value to the samples read before it.
        juce::Random r ((juce::int64) i * 7919 + 13);
        return 0.5 * (r.nextDouble() * 2.0 - 1.0) + 0.3 * std::sin ((double) i * 0.05);
    }

    void supply (int n, float* dest) noexcept override
    {
        for (int i = 0; i < n; ++i)
            dest[i] = (float) valueAt (kind, produced++);
        // Stops recording at the reserved size, as growing the vector would allocate in the middle
        // of a pull.
        if (requests.size() < requests.capacity())
            requests.push_back (n);
    }

    int kind;
    long long produced = 0;
    std::vector<int> requests;
};

/** Offline reference: zero-stuff by 8, filter with 8 x the taps, then for output k find the intermediate
    step s with s L < k M <= (s + 1) L and interpolate v[s-4..s-1] with the cubic Lagrange form. */
std::vector<double> referenceResample (int kind, int hostRate, const std::vector<float>& taps, int outputs)
{
    // 256000 is the source rate of 32000 times 8. At 48000 Hz the common divisor is 16000, which
    // gives L = 3 and M = 16.
    const long long g = std::gcd ((long long) hostRate, 256000LL);
    const long long L = hostRate / g, M = 256000 / g;
    const auto upsampled = [&] (long long s) {
        // Steps before the start count as silence.
        if (s < 0) return 0.0;
        double acc = 0.0;
        // Starting at s % 8 and stepping by 8 visits only the taps that meet a real source sample;
        // the others would multiply stuffed zeros. The bound i <= s keeps the source index from
        // going negative.
        for (long long i = s % 8; i < (long long) taps.size() && i <= s; i += 8)
            acc += 8.0 * (double) taps[(size_t) i] * TestSignal::valueAt (kind, (s - i) / 8);
        return acc;
    };

    std::vector<double> out ((size_t) outputs);
    for (long long k = 0; k < outputs; ++k)
    {
        // Smallest s with (s + 1) L >= k M.
        long long s = (k * M + L - 1) / L - 1;
        // Only k = 0 gets here, with s = -1. For k = 1 at 48000 Hz, s is (16 + 2) / 3 - 1 = 5,
        // which fits 15 < 16 <= 18.
        if (s < 0) s = 0;
        // For that k = 1, t is (18 - 16) / 3 = 2/3 and u is 1/3, so the output lies a third of the
        // way from b to c.
        const double t = (double) ((s + 1) * L - k * M) / (double) L;
        const double u = 1.0 - t;
        const double a = upsampled (s - 4), b = upsampled (s - 3), c = upsampled (s - 2), d = upsampled (s - 1);
        // Gives exactly b at u = 0 and exactly c at u = 1; a and d only shape the curve between
        // them.
        out[(size_t) k] = b + u * (c - a / 3.0 - b / 2.0 - d / 6.0) + u * u * ((a + c) / 2.0 - b)
                        + u * u * u * ((d - a) / 6.0 + (b - c) / 2.0);
    }
    return out;
}

void prepareFor (Resampler& r, int hostRate, int maxBlock)
{
    r.prepare (32000, hostRate, Zel::designResamplerPrototype ((float) hostRate), 8,
               Zel::SynthRTEngine::workLengthFor (maxBlock));
}
} // namespace

TEST (ResamplerDesign, PrototypeLengthsAndFactors)
{
    // In the rows below, phase is taps / 8 rounded up to an even number and padded is that rounded
    // up to a multiple of 8: 517 / 8 = 64.6 gives 66, then 72. The factors are the host rate and
    // 256000 divided by their greatest common divisor.
    struct Case { float rate; int taps; std::uint32_t up, down; int phase, padded; };
    const Case cases[] = {
        { 44100.0f, 357, 441, 2560, 46, 48 },
        { 48000.0f, 357, 3, 16, 46, 48 },
        { 96000.0f, 357, 3, 8, 46, 48 },
        { 22050.0f, 517, 441, 5120, 66, 72 },
        { 24000.0f, 475, 3, 32, 60, 64 },
        { 16000.0f, 713, 1, 16, 90, 96 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto taps = Zel::designResamplerPrototype (c.rate);
        EXPECT_EQ ((int) taps.size(), c.taps);
        // Symmetric (linear phase) with unity gain at 0 Hz; the 8-fold table gain makes each branch unity.
        for (size_t i = 0; i < taps.size() / 2; ++i)
            ASSERT_NEAR (taps[i], taps[taps.size() - 1 - i], 1e-7f);
        const double dc = std::accumulate (taps.begin(), taps.end(), 0.0);
        EXPECT_NEAR (dc, 1.0, 0.01);

        Resampler r;
        r.prepare (32000, (int) c.rate, taps, 8, 4096);
        EXPECT_EQ (r.getUpFactor(), c.up);
        EXPECT_EQ (r.getDownFactor(), c.down);
        EXPECT_EQ (r.getPhaseLength(), c.phase);
        EXPECT_EQ (r.getPaddedPhaseLength(), c.padded);
        // The same kernel is expected at all six rates, which share the factor 8 given to
        // prepare(), whatever the padded length.
        EXPECT_EQ (r.getKernel(), &Resampler::convolve8);
    }

    Resampler r;
    prepareFor (r, 44100, 512);
    // The numerator is the work length 4096 times the down factor 2560, plus 1; the denominator is
    // the up factor 441 times 8.
    EXPECT_GE (r.getMaximumInputBlock(), 2973); // ceil (10485761 / 3528)
    // The work length is eight times the block. 513 shows that it is not rounded up to a power of
    // two.
    EXPECT_EQ (Zel::SynthRTEngine::workLengthFor (512), 4096);
    EXPECT_EQ (Zel::SynthRTEngine::workLengthFor (1024), 8192);
    EXPECT_EQ (Zel::SynthRTEngine::workLengthFor (513), 4104);
}

TEST (ResamplerDesign, BesselI0MatchesItsSeries)
{
    // Reference values of I0.
    const std::pair<float, double> cases[] = { { 0.0f, 1.0 }, { 1.0f, 1.2660658777520082 }, { 3.3953211f, 6.758339252330639 },
                                               { 8.5f, 683.1619269901158 }, { 12.5f, 30596.335155785157 }, { -2.0f, 2.2795853023360673 } };
    // Compares the ratio, so the tolerance is relative and equally strict for 1 and for 30596. The
    // negative argument checks that the function is even.
    for (const auto& [x, expected] : cases)
        EXPECT_NEAR (Zel::besselI0 (x) / expected, 1.0, 2e-6) << x;
}

TEST (ResamplerDesign, KernelsAgree)
{
    // Sized for the widest kernel, 32 phases by 12 taps; the narrower ones use less of it.
    std::vector<float> table (32 * 12), window (12);
    juce::Random r (5);
    for (auto& v : table) v = r.nextFloat() - 0.5f;
    for (auto& v : window) v = r.nextFloat() - 0.5f;

    for (const int phases : { 8, 16, 32 })
    {
        std::vector<float> fixed ((size_t) phases), any ((size_t) phases);
        const auto kernel = phases == 8 ? &Resampler::convolve8 : phases == 16 ? &Resampler::convolve16 : &Resampler::convolve32;
        kernel (table.data(), window.data(), 12, fixed.data(), phases);
        Resampler::convolveAny (table.data(), window.data(), 12, any.data(), phases);
        for (int j = 0; j < phases; ++j)
            EXPECT_NEAR (fixed[(size_t) j], any[(size_t) j], 1e-6f) << phases << " " << j;
    }

    // Filled with ones, so the check fails if a kernel with no taps leaves its output untouched
    // instead of writing zeros.
    std::vector<float> zero (8, 1.0f);
    Resampler::convolve8 (table.data(), window.data(), 0, zero.data(), 8);
    for (const float v : zero)
        EXPECT_EQ (v, 0.0f);
}

TEST (PullResampler, MatchesTheNaivePolyphaseReference)
{
    for (const int rate : { 44100, 48000, 96000, 22050 })
    {
        SCOPED_TRACE (rate);
        Resampler r;
        TestSignal signal (0);
        prepareFor (r, rate, 512);
        r.setSupplier (&signal);

        const int total = 3000;
        std::vector<float> out ((size_t) total);
        int done = 0;
        // Uneven blocks up to the prepared 512. One cycle yields 1428 samples, so the third cycle
        // is cut short after 1 + 143.
        const int blocks[] = { 1, 511, 7, 333, 512, 64 };
        for (int b = 0; done < total; ++b)
        {
            const int n = std::min (blocks[b % 6], total - done);
            // Each pull is guarded on its own, from the very first, so work put off until the
            // first call would show up too.
            const auto counts = LiravaTest::countRealtimeViolations ([&] { r.pull (out.data() + done, n); });
            ASSERT_TRUE (counts.isClean()) << counts;
            done += n;
        }

        const auto taps = Zel::designResamplerPrototype ((float) rate);
        // The reference gets the same taps as the resampler, so a difference comes from the pull
        // and not from the filter design.
        const auto expected = referenceResample (0, rate, taps, total);
        double worst = 0.0;
        for (int i = 0; i < total; ++i)
            worst = std::max (worst, std::abs ((double) out[(size_t) i] - expected[(size_t) i]));
        EXPECT_LT (worst, 2e-5);
    }
}

TEST (PullResampler, PullingInPiecesEqualsPullingAtOnce)
{
    for (const int rate : { 44100, 48000 })
    {
        Resampler whole, pieces;
        TestSignal a (0), b (0);
        prepareFor (whole, rate, 1024);
        prepareFor (pieces, rate, 1024);
        whole.setSupplier (&a);
        pieces.setSupplier (&b);

        std::vector<float> one (2048), two (2048);
        whole.pull (one.data(), 2048);
        int done = 0;
        // The pieces add up to the 2048 samples of the single pull, and 1 and 47 move the second
        // long piece to an odd offset.
        for (const int n : { 1000, 1, 47, 1000 })
        {
            pieces.pull (two.data() + done, n);
            done += n;
        }
        ASSERT_EQ (done, 2048);
        EXPECT_GT (*std::max_element (one.begin(), one.end()), 0.1f) << "silence would match in pieces too";
        // Exact equality on purpose: where a pull is split must not change the arithmetic of any
        // sample.
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (one[(size_t) i], two[(size_t) i]) << rate << " at " << i;

        // A pull longer than the prepared block is served in pieces with the same result.
        Resampler small;
        TestSignal c (0);
        // Passes a work length of 300 directly instead of going through workLengthFor(), so the
        // pull of 2048 has to be split inside.
        small.prepare (32000, rate, Zel::designResamplerPrototype ((float) rate), 8, 300);
        small.setSupplier (&c);
        std::vector<float> three (2048);
        small.pull (three.data(), 2048);
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (one[(size_t) i], three[(size_t) i]) << rate << " at " << i;
    }
}

TEST (PullResampler, ReportedLatencyMatchesTheMeasuredDelay)
{
    for (const int rate : { 44100, 48000, 96000 })
    {
        SCOPED_TRACE (rate);
        Resampler r;
        TestSignal sine (2);
        prepareFor (r, rate, 512);
        r.setSupplier (&sine);

        const int total = rate / 5;
        std::vector<float> out ((size_t) total);
        r.pull (out.data(), total);

        // Phase of the 1 kHz tone over the settled part gives the delay.
        const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0;
        double inPhase = 0.0, quadrature = 0.0;
        // Leaves out the first 20 ms while the filter settles. The remaining 180 ms are 180 whole
        // periods of the tone, so the products of sine and cosine cancel in the sums.
        for (int k = rate / 50; k < total; ++k)
        {
            const double t = (double) k / rate;
            inPhase += out[(size_t) k] * std::sin (w * t);
            quadrature += out[(size_t) k] * std::cos (w * t);
        }
        // For sin(w(t - d)) the two sums are proportional to cos(wd) and -sin(wd), so atan2 yields
        // -wd.
        double delay = -std::atan2 (quadrature, inPhase) / w;
        // The phase fixes the delay only to within one period of 1 ms. The expected 0.707 ms is
        // more than half a period and comes out as -0.293 ms, so this step is needed.
        if (delay < 0) delay += 1.0 / 1000.0;

        const int latency = Zel::SynthRTEngine::computeLatencySamples (0.0f, false, r.getTapCount(), (float) rate);
        // 357 / 2 is 178 in integers, the centre of the symmetric filter. The other 3 steps come
        // from the cubic interpolation, which reads behind the newest step.
        const double formulaSeconds = ((357 / 2) + 3) / 256000.0;
        EXPECT_NEAR (delay, formulaSeconds, 1.0 / 256000.0);
        // Rounds to whole host samples: 31 at 44100 Hz, 34 at 48000 Hz and 68 at 96000 Hz.
        EXPECT_EQ (latency, (int) std::lround ((float) formulaSeconds * (float) rate));
    }
}

TEST (PullResampler, ImpulseArrivesAfterTheFormulaDelay)
{
    Resampler r;
    TestSignal impulse (1);
    prepareFor (r, 48000, 512);
    r.setSupplier (&impulse);
    std::vector<float> out (200);
    r.pull (out.data(), 200);
    // The peak falls on a whole sample while the expected place is 183.94, so the tolerance of 1
    // accepts 183 and 184.
    const auto peak = std::max_element (out.begin(), out.end()) - out.begin();
    // Impulse at source sample 100 = 150 host samples at 48000 Hz, plus (178 + 3) / 256000 s = 33.9 samples.
    EXPECT_NEAR ((double) peak, 150.0 + 181.0 * 48000.0 / 256000.0, 1.0);
}

TEST (PullResampler, BypassAndEmptyPulls)
{
    Resampler r;
    TestSignal signal (0);
    r.setSupplier (&signal);
    // This resampler was never prepared: bypass hands the source samples through unchanged,
    // without filter or table.
    r.setBypassed (true);
    std::vector<float> out (10);
    r.pull (out.data(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (out[(size_t) i], (float) TestSignal::valueAt (0, i));

    Resampler fresh;
    TestSignal quiet (0);
    prepareFor (fresh, 44100, 512);
    fresh.setSupplier (&quiet);
    // A pull of no samples must not reach the supplier, or the source would move on without any
    // output.
    fresh.pull (out.data(), 0);
    EXPECT_TRUE (quiet.requests.empty());

    // The supplier is asked for just enough: never more than one source sample beyond the need.
    fresh.pull (out.data(), 10);
    ASSERT_EQ (quiet.requests.size(), 1u);
    // Ten outputs span 7.26 source samples, so the limit is 8 + 2 = 10.
    EXPECT_LE (quiet.requests[0], (int) std::ceil (10 * 32000.0 / 44100.0) + 2);
}

TEST (PullResampler, SkippingFiltersAtRestGivesTheFullFiltersBitsAndASilentPullIsAllPositiveZero)
{
    // Zeros with lone values between them, large, tiny, negative zero and not finite, each after a
    // gap long enough for the filters to come to rest.
    struct Sparse : Resampler::ISupplier
    {
        void supply (int n, float* dest) noexcept override
        {
            // One value falls on each source index 40, 1037, 2034 and so on, taking the six in
            // turn. Single-sample pulls reach only the first one to three of them in 3000 rounds;
            // the longer pulls reach all six.
            static const float values[] = { 0.5f, -1.0e-35f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 3.0e-8f, -0.25f };
            for (int i = 0; i < n; ++i, ++produced)
                dest[i] = produced % 997 == 40 ? values[(produced / 997) % 6] : 0.0f;
        }
        long long produced = 0;
    };
    for (const int rate : { 44100, 48000, 96000 })
        for (const int size : { 1, 31, 0 })
        {
            Resampler with, without;
            Sparse a, b;
            for (auto* r : { &with, &without })
                prepareFor (*r, rate, 512);
            with.setSupplier (&a);
            without.setSupplier (&b);
            // Always runs the full filters, and so serves as the reference for the other
            // resampler.
            without.setSilenceShortcut (false);

            std::vector<float> x (512), y (512);
            int silentPulls = 0, loudPulls = 0;
            for (int k = 0; k < 3000; ++k)
            {
                // A size of 0 stands for varying lengths from 1 to 512: 14 for k = 0, 253 for k =
                // 1.
                const int n = size > 0 ? size : (k * 7919 + 13) % 512 + 1;
                with.pull (x.data(), n);
                without.pull (y.data(), n);
                // Silence must be reported the same way with the shortcut off, so the flag cannot
                // merely mean that the shortcut was taken.
                ASSERT_EQ (with.lastPullWasSilent(), without.lastPullWasSilent()) << rate << " " << size << " pull " << k;
                bool allPositiveZero = true;
                for (int i = 0; i < n; ++i)
                {
                    // Compares bits, because NaN never equals itself and -0.0 equals 0.0: a float
                    // comparison would fail on the first and miss the second.
                    ASSERT_EQ (std::memcmp (&x[(size_t) i], &y[(size_t) i], sizeof (float)), 0)
                        << rate << " " << size << " pull " << k << " at " << i << ": " << x[(size_t) i] << " vs " << y[(size_t) i];
                    // The sign is tested separately, since -0.0 == 0.0f holds.
                    allPositiveZero = allPositiveZero && std::signbit (x[(size_t) i]) == 0 && x[(size_t) i] == 0.0f;
                }
                if (with.lastPullWasSilent())
                {
                    ASSERT_TRUE (allPositiveZero) << rate << " " << size << " pull " << k;
                }
                (with.lastPullWasSilent() ? silentPulls : loudPulls) += 1;
            }
            // Both kinds must occur, or one half of the checks above would pass without having
            // tested anything.
            EXPECT_GT (silentPulls, 0) << rate << " " << size;
            EXPECT_GT (loudPulls, 0) << rate << " " << size;
        }
}
