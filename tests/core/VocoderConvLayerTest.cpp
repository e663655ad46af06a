// The streaming convolution layers of the vocoder, one layer at a time, against
// their closed forms: ordinary (strided, dilated, three input modes) and transposed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "core/nn/MemberKeys.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/nn/vocoder/ConvLayer.h"
#include "tools/modelwriter/WeightWriter.h"
#include "KernelTestSupport.h"

namespace
{
using NVGen::ConvLayer;
using NVGen::LayerCursor;

// The tests compute their expected sums from these same floats, so the weights have to come back
// unchanged from whichever encoding a case uses, half precision included.
std::vector<float> grid (std::size_t count, std::uint32_t seed)
{
    Tvk::Writer::WeightSource source (Tvk::Writer::Fill::random, seed);
    return source.weights (count); // values on a 1/4096 grid: exact in binary16
}

/** A layer object with weights stored as the encoding wants them (input-major for "*F32" of a transposed layer). */
picojson::object layerObject (const std::vector<float>& w, int out, int in, int taps, const std::vector<float>& bias,
                              Tvk::Writer::Encoding encoding, bool transposed)
{
    // The tests index weights as output, input, tap, and only the transposed f32 form needs
    // another order. With 4 inputs, 16 outputs and 6 taps, the weight of output 1, input 2, tap 3
    // sits at (1 * 4 + 2) * 6 + 3 = 39 in w and moves to (2 * 16 + 1) * 6 + 3 = 201 in stored.
    std::vector<float> stored = w;
    if (transposed && encoding == Tvk::Writer::Encoding::f32)
    {
        std::size_t index = 0;
        for (int i = 0; i < in; ++i)
            for (int o = 0; o < out; ++o)
                for (int t = 0; t < taps; ++t)
                    stored[index++] = w[(static_cast<std::size_t> (o) * in + i) * taps + t];
    }
    picojson::object obj;
    obj[NVGen::ModelKeys::weight()] = Tvk::Writer::encodeFloats (stored, encoding);
    obj[NVGen::ModelKeys::bias()] = Tvk::Writer::encodeFloats (bias, encoding);
    return obj;
}

// A zero-filled frame ring with its own memory. The ring points into this object's storage, so a
// copied Ring would still refer to the first one's rows; pass it by reference.
struct Ring
{
    std::vector<float> storage;
    Tvk::FrameRing ring;
    Ring (int width, int depth)
    {
        ring.width = width;
        // Rows are padded to a multiple of 8 floats: 5 channels take 8 and 20 take 24.
        ring.stride = (width + 7) / 8 * 8;
        ring.depth = depth;
        // The depth must be a power of two for this to work as a bit mask. The tests also address
        // negative frames, which such a mask wraps to the end: -1 & 63 is 63.
        ring.mask = depth - 1;
        storage.assign (static_cast<std::size_t> (depth * ring.stride), 0.0f);
        ring.data = storage.data();
    }
    float at (int frame, int c) const { return NVGen::ringRow (ring, frame)[c]; }
};

// The reference works in double, so its own rounding stays far below the tolerance the float layer
// is held to.
double leaky (double x, double s) { return x >= 0 ? x : s * x; }

// The tests declare it ahead of their layers, so the kernels and the arena outlive what was loaded
// with them.
struct Fixture
{
    Tvk::KernelTable kernels;
    NVGen::Arena arena { 1 << 22 };
    Fixture() { Tvk::KernelTable::selectForCpu (kernels); }
};
} // namespace

TEST (VocoderConvLayer, OrdinaryStepsMatchTheCrossCorrelation)
{
    struct Case
    {
        // As the reference below applies it, mode 0 leaks nothing, mode 1 leaks the inputs before
        // the products and mode 2 leaks the finished sum. inputLag counts input frames and
        // outputLag output frames. Each case keeps inputLag equal to stride times outputLag.
        int in, out, kernel, stride, dilation, mode, inputLag, outputLag;
        std::vector<int> blocks;
    };
    const std::vector<Case> cases = {
        { 3, 5, 3, 1, 1, 0, 1, 1, { 1, 1, 6, 2 } },
        { 4, 16, 3, 2, 3, 1, 4, 2, { 2, 10, 4, 10 } },  // five-frame products when 5 outputs
        { 16, 32, 4, 2, 1, 2, 6, 3, { 10, 20, 2 } },
        { 8, 16, 7, 1, 5, 1, 20, 20, { 5, 5, 1, 9 } },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        const auto w = grid (static_cast<std::size_t> (c.out * c.in * c.kernel), 3);
        const auto bias = grid (static_cast<std::size_t> (c.out), 4);
        ConvLayer layer;
        ConvLayer::load (layer, layerObject (w, c.out, c.in, c.kernel, bias, Tvk::Writer::Encoding::f32, false),
                         NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), c.in, c.out, 0.1f, c.kernel, c.stride,
                         c.dilation, c.mode, f.kernels, f.arena, -1, c.out % 16 == 0 ? 16 : 0);
        // The -1 passed to load leaves the delay at half the kernel, rounded down, times the
        // dilation: kernel 7 with dilation 5 gives 3 * 5 = 15.
        EXPECT_EQ (layer.delay, c.kernel / 2 * c.dilation);
        layer.inputLag = c.inputLag;
        layer.outputLag = c.outputLag;

        int total = 0;
        for (int n : c.blocks)
            total += n;
        // The longest case has 32 frames, so nothing wraps in 256 rows, and the reference can
        // still read any input frame after the last step.
        Ring input (c.in, 256), output (c.out, 256);
        const auto x = grid (static_cast<std::size_t> (total * c.in), 5);
        for (int t = 0; t < total; ++t)
            for (int i = 0; i < c.in; ++i)
                NVGen::ringRow (input.ring, t)[i] = 4.0f * x[static_cast<std::size_t> (t * c.in + i)];
        const auto before = input.storage;

        std::vector<float> gather (4096), scratch (4096);
        LayerCursor cursor;
        // The same cursor goes through all the blocks, so a step has to pick up its older taps
        // from frames that earlier steps consumed.
        for (int n : c.blocks)
            ConvLayer::process (layer, cursor, gather.data(), scratch.data(), input.ring, output.ring, n);
        EXPECT_EQ (cursor.read, total);
        EXPECT_EQ (cursor.write, total / c.stride);
        EXPECT_EQ (input.storage, before) << "the input ring is never changed";

        // The distance from an output's position to its first tap. For stride 2, dilation 3, lags
        // 4 and 2 and delay 3, it is 4 + 3 - 2 * 2 = 3, so output 0 reads frames -3, 0 and 3,
        // centred on frame 0.
        const int shift = c.inputLag + layer.delay - c.stride * c.outputLag;
        double worst = 0.0;
        // The write cursor starts at 0 and rows land outputLag behind it, so the first row is
        // -outputLag. In the last case, 20 outputs with lag 20 fill rows -20 to -1.
        for (int m = -c.outputLag; m < total / c.stride - c.outputLag; ++m)
            for (int o = 0; o < c.out; ++o)
            {
                double sum = bias[static_cast<std::size_t> (o)];
                for (int k = 0; k < c.kernel; ++k)
                {
                    const int t = m * c.stride - shift + k * c.dilation;
                    for (int i = 0; i < c.in; ++i)
                    {
                        // Frames before the start count as silence, matching the zeros the ring
                        // was filled with.
                        const double v = t < 0 || t >= total ? 0.0 : input.at (t, i);
                        sum += w[(static_cast<std::size_t> (o) * c.in + i) * c.kernel + k] * (c.mode == 1 ? leaky (v, 0.1) : v);
                    }
                }
                if (c.mode == 2)
                    sum = leaky (sum, 0.1);
                worst = std::max (worst, std::abs (sum - output.at (m, o)));
            }
        // The layer adds in float and perhaps in another order than this loop, so the check is on
        // closeness; the bit-exact comparison is the next test's work.
        EXPECT_LT (worst, 1e-5) << "kernel " << c.kernel << " stride " << c.stride << " mode " << c.mode;
    }
}

namespace
{
// Where a step puts its leaked values: nowhere, in a ring of their own while the output stays
// unleaked, or in the output ring itself, which then holds only leaked values.
enum class Copy
{
    none,
    apart,
    inPlace
};

// Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal. The memcpy reads the bits
// without breaking the aliasing rules.
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

/** Values off any coarse grid, so a change in the order of the sums changes their bits. */
std::vector<float> fine (std::size_t count, std::uint32_t seed, bool halfExact)
{
    KernelTest::Values values (seed);
    std::vector<float> v (count);
    // Weights are asked for with halfExact because the one-pass copy stores them as halves. A
    // weight that changed in that conversion would make the two paths differ for a reason other
    // than the order of the sums.
    for (auto& x : v)
        x = halfExact ? KernelTest::roundToHalf (values.next()) : values.next();
    return v;
}
} // namespace

// Each output in the order the per-tap products keep: from zero, taps in gather order, inputs
// in order (fused on tier 0, rounded twice elsewhere), then the bias, the leak and the residual.
TEST (VocoderConvLayer, OneKernelOverAllTapsGivesTheReferenceBits)
{
    struct Case
    {
        const char* name;
        int in, out, kernel, stride, dilation, mode, inputLag, outputLag;
        bool residual;
        Copy copy;
        // Tells the step that the input ring already holds leaked values, so a mode 1 layer must
        // not apply its slope again.
        bool inputLeaked;
        std::vector<int> blocks;
    };
    const Copy none = Copy::none, apart = Copy::apart, inPlace = Copy::inPlace;
    const std::vector<Case> cases = {
        { "16 channels, K 7, dilation 5, residual", 16, 16, 7, 1, 5, 1, 15, 15, true, none, false, { 5, 20, 3, 30, 7, 25 } },
        { "32 channels, K 7, dilation 3, residual", 32, 32, 7, 1, 3, 1, 9, 9, true, none, false, { 10, 1, 24, 5, 30 } },
        { "16 channels, leaked input, leaked copy", 16, 16, 7, 1, 3, 1, 9, 9, true, apart, true, { 5, 20, 3, 30, 7 } },
        { "32 channels, stored leaked in place", 32, 32, 7, 1, 1, 1, 3, 3, true, inPlace, true, { 20, 5, 1, 30 } },
        { "20 outputs: last block of 4", 16, 20, 7, 1, 3, 1, 9, 9, true, apart, false, { 5, 9, 13, 30, 20 } },
        { "24 outputs: last block of 8", 8, 24, 7, 1, 1, 0, 3, 3, false, none, false, { 6, 15, 40, 9 } },
        { "5 outputs: one narrow block", 3, 5, 3, 1, 2, 1, 2, 2, false, inPlace, false, { 1, 2, 3, 4, 5 } },
        { "stride 4, leaky output", 32, 64, 8, 4, 1, 2, 8, 2, false, none, false, { 20, 4, 40, 16 } },
        { "stride 2, leaky output, 1 input", 1, 16, 4, 2, 1, 2, 4, 2, false, none, false, { 10, 6, 50 } },
    };
    const float copySlope = 0.01f;
    // Each case runs on every kernel tier this machine can execute, since the expected rounding
    // depends on the tier.
    for (const int tier : KernelTest::runnableTiers())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", tier " + std::to_string (tier));
            const Tvk::KernelTable kernels = KernelTest::tableFor (tier);
            NVGen::Arena arena { 1 << 22 };
            const auto w = fine (static_cast<std::size_t> (c.out * c.in * c.kernel), 11, true);
            const auto bias = fine (static_cast<std::size_t> (c.out), 12, false);
            const auto object = layerObject (w, c.out, c.in, c.kernel, bias, Tvk::Writer::Encoding::f32, false);
            // Both layers load the same object with the same settings. Only the first gets the
            // one-pass copy, so any difference between them comes from the path taken.
            ConvLayer fused, perTap;
            for (ConvLayer* layer : { &fused, &perTap })
            {
                ConvLayer::load (*layer, object, NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), c.in, c.out, 0.1f,
                                 c.kernel, c.stride, c.dilation, c.mode, kernels, arena, -1, c.out % 16 == 0 ? 16 : 0);
                layer->inputLag = c.inputLag;
                layer->outputLag = c.outputLag;
            }
            ConvLayer::prepareFused (fused, arena);
            // Tier 0's per-tap products sum a last block narrower than 16 unfused (no kernel of that
            // width); every vocoder layer has a multiple of 16 outputs, where they fuse.
            const bool perTapAgrees = tier != 0 || c.out % 16 == 0;
            // On other tiers the preparation leaves the pointer null and both layers run the
            // per-tap products, which the reference still checks.
            ASSERT_EQ (fused.fused.weights != nullptr, tier == 0) << "the one-pass kernel is tier 0's path";

            // Rings of 64 rows: the steps wrap around them, as the generator's do.
            Ring input (c.in, 64), residual (c.out, 64), outFused (c.out, 64), outPerTap (c.out, 64);
            Ring copyFused (c.out, 64), copyPerTap (c.out, 64);
            const float slope = 0.1f;
            const int shift = c.inputLag + fused.delay - c.stride * c.outputLag;
            int total = 0;
            // The input ring overwrites old frames once it wraps, so the reference reads the whole
            // signal from this linear copy.
            std::vector<float> signal, extra;
            LayerCursor atFused, atPerTap;
            std::vector<float> gather (8192), scratch (8192);
            for (int n : c.blocks)
            {
                const auto fresh = fine (static_cast<std::size_t> (n * c.in), 100u + static_cast<std::uint32_t> (total), false);
                signal.insert (signal.end(), fresh.begin(), fresh.end());
                for (int t = total; t < total + n; ++t)
                    for (int i = 0; i < c.in; ++i)
                        NVGen::ringRow (input.ring, t)[i] = signal[static_cast<std::size_t> (t * c.in + i)];
                // Taken before the step moves the cursor: the first row the step will write, and
                // therefore where the residual rows must already lie.
                const int firstOut = atFused.write - c.outputLag;
                // With stride 4, 20 frames consumed and a block of 4, this is 24 / 4 - 20 / 4 = 1.
                // The blocks here are multiples of their stride, which the layer needs to give the
                // same number.
                const int outs = (total + n) / c.stride - total / c.stride;
                // At least one row is requested, so the source is not asked for an empty set.
                const auto r = fine (static_cast<std::size_t> (std::max (outs, 1) * c.out), 500u + static_cast<std::uint32_t> (total), false);
                for (int m = 0; m < outs; ++m)
                    for (int o = 0; o < c.out; ++o)
                        NVGen::ringRow (residual.ring, firstOut + m)[o] = r[static_cast<std::size_t> (m * c.out + o)];
                total += n;

                // Each layer has its own cursor, output and copy, while the input and residual
                // rings are shared. The gather and scratch buffers are shared too, so a step may
                // not rely on what they held before it.
                for (auto [layer, cursor, out, copy] : { std::tuple { &fused, &atFused, &outFused, &copyFused },
                                                          std::tuple { &perTap, &atPerTap, &outPerTap, &copyPerTap } })
                {
                    NVGen::StepExtras extras;
                    extras.residual = c.residual ? &residual.ring : nullptr;
                    // For inPlace the copy's target is the output ring itself, so the leaked value
                    // replaces the plain one.
                    extras.leakedCopy = c.copy == apart ? &copy->ring : c.copy == inPlace ? &out->ring : nullptr;
                    extras.copySlope = copySlope;
                    extras.inputLeaked = c.inputLeaked;
                    ConvLayer::process (*layer, *cursor, gather.data(), scratch.data(), input.ring, out->ring, n, extras);
                }
                ASSERT_EQ (atFused.write, atPerTap.write);
                ASSERT_EQ (atFused.write - firstOut - c.outputLag, outs);

                int wrong = 0;
                // Only the rows of this step are compared, and at once, because later blocks
                // overwrite them in the 64-row ring.
                for (int m = firstOut; m < firstOut + outs; ++m)
                    for (int o = 0; o < c.out; ++o)
                    {
                        // Float addition is not associative, so this loop is the definition of the
                        // expected bits: starting from the bias, or swapping the tap and input
                        // loops, would change them.
                        float acc = 0.0f;
                        for (int k = 0; k < c.kernel; ++k)
                        {
                            const int t = m * c.stride - shift + k * c.dilation;
                            for (int i = 0; i < c.in; ++i)
                            {
                                // No upper check is needed, as the lags keep the newest tap inside
                                // the signal. In the first case the last output after N frames is
                                // N - 16, and its last tap reads N - 16 - 15 + 30 = N - 1, the
                                // newest frame.
                                float x = t < 0 ? 0.0f : signal[static_cast<std::size_t> (t * c.in + i)];
                                if (c.mode == 1 && ! c.inputLeaked)
                                    x = x >= 0.0f ? x : slope * x;
                                const float wi = w[(static_cast<std::size_t> (o) * c.in + i) * c.kernel + k];
                                // The fused form rounds once for each product and sum, the other
                                // form twice, so one formula could not match both kinds of kernel.
                                acc = tier == 0 ? std::fmaf (wi, x, acc) : acc + wi * x;
                            }
                        }
                        float v = acc + bias[static_cast<std::size_t> (o)];
                        if (c.mode == 2)
                            v = v >= 0.0f ? v : slope * v;
                        // The residual joins after the output leak and before the leaked copy, so
                        // the copy is the leak of the complete sum.
                        if (c.residual)
                            v = v + residual.at (m, o);
                        const float leaked = v >= 0.0f ? v : copySlope * v;
                        if (c.copy == inPlace)
                            v = leaked;
                        const float got = outFused.at (m, o);
                        if (c.copy == apart
                            && (bitsOf (copyFused.at (m, o)) != bitsOf (leaked)
                                || (perTapAgrees && bitsOf (copyPerTap.at (m, o)) != bitsOf (leaked))))
                        {
                            // Each mismatch is counted but only the first three of a step are
                            // printed, which keeps a broken kernel from flooding the log.
                            if (++wrong <= 3)
                                ADD_FAILURE() << "frame " << m << " output " << o << ": leaked copies " << copyFused.at (m, o)
                                              << " and " << copyPerTap.at (m, o) << ", reference " << leaked;
                        }
                        if (bitsOf (got) != bitsOf (v) || (perTapAgrees && bitsOf (outPerTap.at (m, o)) != bitsOf (v)))
                        {
                            if (++wrong <= 3)
                                ADD_FAILURE() << "frame " << m << " output " << o << ": one pass " << got << ", per tap "
                                              << outPerTap.at (m, o) << ", reference " << v;
                        }
                    }
                EXPECT_EQ (wrong, 0) << "after " << total << " input frames";
            }
            // Nothing beyond the live outputs of a row is written, the stride's padding included.
            for (int row = 0; row < 64; ++row)
                for (int p = c.out; p < outFused.ring.stride; ++p)
                    EXPECT_EQ (outFused.storage[static_cast<std::size_t> (row * outFused.ring.stride + p)], 0.0f);
        }
}

// The up-sampling in one pass per phase: each output from its bias, tap j of its phase after
// tap j - 1, inputs in order, then the branch added; the per-tap products give the same bits.
TEST (VocoderConvLayer, OnePassUpsamplingGivesTheReferenceBits)
{
    struct Case
    {
        const char* name;
        // offset shifts the output rows against the input and sourceLag holds back the newest
        // input frames; both enter the row numbers computed below.
        int in, out, kernel, factor, offset, sourceLag;
        bool branch;
        Copy copy;
        bool inputLeaked;
        std::vector<int> blocks;
    };
    const Copy none = Copy::none, apart = Copy::apart, inPlace = Copy::inPlace;
    const std::vector<Case> cases = {
        { "factor 4, two taps a phase, 32 to 16, branch", 32, 16, 8, 4, 2, 2, true, none, false, { 5, 1, 10, 3 } },
        { "factor 2, two taps a phase, 16 channels", 16, 16, 4, 2, 1, 1, false, none, false, { 5, 20, 2 } },
        { "leaked input, leaked copy", 16, 32, 8, 4, 2, 1, true, apart, true, { 5, 4, 1 } },
        { "factor 5, one frame a step, 64 to 32, branch", 64, 32, 10, 5, 3, 1, true, inPlace, false, { 1, 1, 1, 4 } },
        { "one tap a phase, 40 outputs: last block of 8", 8, 40, 3, 3, 2, 0, true, apart, false, { 2, 5, 7 } },
    };
    const float copySlope = 0.01f;
    for (const int tier : KernelTest::runnableTiers())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", tier " + std::to_string (tier));
            const Tvk::KernelTable kernels = KernelTest::tableFor (tier);
            NVGen::Arena arena { 1 << 22 };
            const auto w = fine (static_cast<std::size_t> (c.out * c.in * c.kernel), 31, true);
            const auto bias = fine (static_cast<std::size_t> (c.out), 32, false);
            const auto object = layerObject (w, c.out, c.in, c.kernel, bias, Tvk::Writer::Encoding::f32, true);
            ConvLayer fused, perTap;
            for (ConvLayer* layer : { &fused, &perTap })
            {
                ConvLayer::loadTransposed (*layer, object, NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), c.in,
                                           c.out, c.kernel, c.factor, 1, 1, kernels, arena, c.offset, 16);
                layer->sourceLag = c.sourceLag;
            }
            ConvLayer::prepareFusedTransposed (fused, arena);
            ASSERT_EQ (fused.fused.weights != nullptr, tier == 0) << "the one-pass kernel is tier 0's path";
            const bool perTapAgrees = tier != 0 || c.out % 16 == 0;

            // The step leaks its input rows in place, so each layer needs its own input ring.
            // Sharing one would make the second layer leak the negative values twice.
            Ring inFused (c.in, 64), inPerTap (c.in, 64), branch (c.out, 256), outFused (c.out, 256), outPerTap (c.out, 256);
            Ring copyFused (c.out, 256), copyPerTap (c.out, 256);
            // Whole taps per phase only: kernel 8 with factor 4 uses 8 taps, and a remainder of
            // the division would be left out.
            const int used = c.kernel / c.factor * c.factor;
            std::vector<float> activated; // input frames as the layer reads them
            // Writing starts at -offset, so that input 0 meets tap 0 at output row -offset once
            // the source lag is taken off the rows.
            LayerCursor atFused { 0, -fused.offset }, atPerTap { 0, -perTap.offset };
            int total = 0;
            for (int n : c.blocks)
            {
                const auto fresh = fine (static_cast<std::size_t> (n * c.in), 700u + static_cast<std::uint32_t> (total), false);
                for (int t = total; t < total + n; ++t)
                    for (int i = 0; i < c.in; ++i)
                    {
                        const float v = fresh[static_cast<std::size_t> ((t - total) * c.in + i)];
                        NVGen::ringRow (inFused.ring, t)[i] = NVGen::ringRow (inPerTap.ring, t)[i] = v;
                    }
                // With factor 4, offset 2 and source lag 2, the first step starts at row -2 - 4 *
                // 2 = -10, and its 5 frames fill rows -10 to 9. The branch must be in those rows
                // before the step adds it.
                const int firstOut = atFused.write - c.factor * c.sourceLag;
                const auto b = fine (static_cast<std::size_t> (n * c.factor * c.out), 900u + static_cast<std::uint32_t> (total), false);
                for (int t = 0; t < n * c.factor; ++t)
                    for (int o = 0; o < c.out; ++o)
                        NVGen::ringRow (branch.ring, firstOut + t)[o] = b[static_cast<std::size_t> (t * c.out + o)];
                total += n;

                // Kept from before the step, to show that rows marked as leaked already come back
                // unchanged.
                const auto given = inFused.storage;
                for (auto [layer, cursor, in, out, copy] :
                     { std::tuple { &fused, &atFused, &inFused, &outFused, &copyFused },
                       std::tuple { &perTap, &atPerTap, &inPerTap, &outPerTap, &copyPerTap } })
                {
                    NVGen::StepExtras extras;
                    extras.residual = c.branch ? &branch.ring : nullptr;
                    extras.leakedCopy = c.copy == apart ? &copy->ring : c.copy == inPlace ? &out->ring : nullptr;
                    extras.copySlope = copySlope;
                    extras.inputLeaked = c.inputLeaked;
                    ConvLayer::processTransposed (*layer, *cursor, in->ring, out->ring, n, extras);
                }
                ASSERT_EQ (atFused.write, atPerTap.write);
                EXPECT_EQ (inFused.storage, inPerTap.storage) << "both activate their input rows in place alike";
                if (c.inputLeaked)
                    EXPECT_EQ (inFused.storage, given) << "rows leaked already are read as they are";
                // Adds just the frames that became usable in this step. The newest sourceLag
                // frames are still raw in the ring, so taking them now would give the reference
                // unleaked values. After 5 frames with lag 2, frames 0 to 2 are taken.
                for (int t = static_cast<int> (activated.size()) / c.in; t < total - c.sourceLag; ++t)
                    for (int i = 0; i < c.in; ++i)
                        activated.push_back (inFused.at (t, i));

                int wrong = 0;
                for (int T = firstOut; T < firstOut + n * c.factor; ++T)
                    for (int o = 0; o < c.out; ++o)
                    {
                        // The sum starts from the bias here, while the ordinary layer adds it
                        // last; the rounding differs, so the two references cannot share this
                        // loop.
                        float acc = bias[static_cast<std::size_t> (o)];
                        // Taps of T's phase in order: q = T + offset - factor m, m from the newest input back.
                        const int phase = ((T + c.offset) % c.factor + c.factor) % c.factor;
                        for (int q = phase; q < used; q += c.factor)
                        {
                            // The division is exact because q has the same remainder as T +
                            // offset. For row 7 with offset 2 and factor 4, the phase is 1: tap 1
                            // reads frame 2 and tap 5 reads frame 1.
                            const int m = (T + c.offset - q) / c.factor;
                            for (int i = 0; i < c.in; ++i)
                            {
                                const float x = m < 0 ? 0.0f : activated[static_cast<std::size_t> (m * c.in + i)];
                                const float wi = w[(static_cast<std::size_t> (o) * c.in + i) * c.kernel + q];
                                acc = tier == 0 ? std::fmaf (wi, x, acc) : acc + wi * x;
                            }
                        }
                        // The branch is added to the finished sum and before the leak, so the
                        // leaked values include it.
                        if (c.branch)
                            acc = acc + branch.at (T, o);
                        const float leaked = acc >= 0.0f ? acc : copySlope * acc;
                        if (c.copy == inPlace)
                            acc = leaked;
                        if (c.copy == apart
                            && (bitsOf (copyFused.at (T, o)) != bitsOf (leaked)
                                || (perTapAgrees && bitsOf (copyPerTap.at (T, o)) != bitsOf (leaked))))
                        {
                            if (++wrong <= 3)
                                ADD_FAILURE() << "row " << T << " output " << o << ": leaked copies " << copyFused.at (T, o)
                                              << " and " << copyPerTap.at (T, o) << ", reference " << leaked;
                        }
                        const float got = outFused.at (T, o);
                        if (bitsOf (got) != bitsOf (acc) || (perTapAgrees && bitsOf (outPerTap.at (T, o)) != bitsOf (acc)))
                        {
                            if (++wrong <= 3)
                                ADD_FAILURE() << "row " << T << " output " << o << ": one pass " << got << ", per tap "
                                              << outPerTap.at (T, o) << ", reference " << acc;
                        }
                    }
                EXPECT_EQ (wrong, 0) << "after " << total << " input frames";
            }
        }
}

// The number of outputs is worked out for each step on its own, and frames left over from the
// division are consumed without carrying into the next step. A caller that wants total / stride
// outputs has to pass blocks that are multiples of the stride.
TEST (VocoderConvLayer, StepsOfOddLengthStillConsumeEveryFrame)
{
    Fixture f;
    ConvLayer layer;
    const auto w = grid (2 * 2 * 4, 1);
    ConvLayer::load (layer, layerObject (w, 2, 2, 4, { 0.0f, 0.0f }, Tvk::Writer::Encoding::array, false),
                     NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), 2, 2, 0.1f, 4, 4, 1, 0, f.kernels, f.arena, 3, 0);
    // The 3 passed to load replaces the default, which would be 4 / 2 * 1 = 2.
    EXPECT_EQ (layer.delay, 3);
    Ring input (2, 64), output (2, 64);
    std::vector<float> gather (256), scratch (256);
    LayerCursor cursor;
    ConvLayer::process (layer, cursor, gather.data(), scratch.data(), input.ring, output.ring, 6);
    EXPECT_EQ (cursor.read, 6);
    // 6 / 4 gives one output and the other two frames are dropped.
    EXPECT_EQ (cursor.write, 1);
    ConvLayer::process (layer, cursor, gather.data(), scratch.data(), input.ring, output.ring, 3);
    EXPECT_EQ (cursor.read, 9);
    // 3 / 4 gives none, so the cursor stays at 1 although 9 frames in all would make two outputs.
    EXPECT_EQ (cursor.write, 1);
}

TEST (VocoderConvLayer, TransposedStepsMatchTheUpsampling)
{
    struct Case
    {
        int in, out, kernel, factor, offset, sourceLag;
        // The three encodings go through the same closed form, so a wrong storage order for one of
        // them shows up as a wrong sum.
        Tvk::Writer::Encoding encoding;
        std::vector<int> blocks;
    };
    const std::vector<Case> cases = {
        { 4, 16, 6, 3, 2, 1, Tvk::Writer::Encoding::f32, { 1, 5, 2, 5 } },   // two taps a phase
        { 4, 16, 7, 3, 2, 1, Tvk::Writer::Encoding::f16, { 5, 1, 5 } },      // the seventh tap is never used
        { 8, 16, 16, 8, 4, 3, Tvk::Writer::Encoding::array, { 10, 1, 1 } },  // f = 8, both taps of every phase
        { 6, 5, 2, 2, 1, 0, Tvk::Writer::Encoding::f32, { 3, 4 } },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        const auto w = grid (static_cast<std::size_t> (c.out * c.in * c.kernel), 7);
        const auto bias = grid (static_cast<std::size_t> (c.out), 8);
        ConvLayer layer;
        ConvLayer::loadTransposed (layer, layerObject (w, c.out, c.in, c.kernel, bias, c.encoding, true),
                                   NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), c.in, c.out, c.kernel, c.factor,
                                   1, 1, f.kernels, f.arena, c.offset, 16);
        layer.sourceLag = c.sourceLag;

        int total = 0;
        for (int n : c.blocks)
            total += n;
        Ring input (c.in, 64), output (c.out, 512);
        const auto x = grid (static_cast<std::size_t> (total * c.in), 9);
        // The steps overwrite the input rows with leaked values, so the raw ones are saved here
        // for the reference.
        std::vector<double> original (static_cast<std::size_t> (total * c.in));
        for (int t = 0; t < total; ++t)
            for (int i = 0; i < c.in; ++i)
                NVGen::ringRow (input.ring, t)[i] = original[static_cast<std::size_t> (t * c.in + i)]
                    = x[static_cast<std::size_t> (t * c.in + i)];

        // The cursor begins at -offset and gains factor rows for each frame: 13 frames at factor 3
        // and offset 2 end at 13 * 3 - 2 = 37.
        LayerCursor cursor { 0, -layer.offset };
        for (int n : c.blocks)
            ConvLayer::processTransposed (layer, cursor, input.ring, output.ring, n);
        EXPECT_EQ (cursor.read, total);
        EXPECT_EQ (cursor.write, total * c.factor - c.offset);

        // Activated in place: every row the steps used, the last sourceLag rows not yet.
        for (int t = 0; t < total; ++t)
            for (int i = 0; i < c.in; ++i)
            {
                const float v = static_cast<float> (original[static_cast<std::size_t> (t * c.in + i)]);
                // With 12 frames and a source lag of 3, frames 0 to 8 are leaked and 9 to 11 still
                // hold their raw values. Leaking those early would apply the slope a second time
                // when a later step reaches them.
                EXPECT_EQ (input.at (t, i), t < total - c.sourceLag && v < 0.0f ? 0.1f * v : v) << t;
            }

        // Kernel 7 with factor 3 gives 7 / 3 * 3 = 6, so tap 6 is left out of the expected sum as
        // well.
        const int used = c.kernel / c.factor * c.factor;
        // The lowest row written, for offset 2, factor 3 and source lag 1: -2 - 3 * 1 = -5.
        const int first = -c.offset - c.factor * c.sourceLag;
        double worst = 0.0;
        for (int T = first; T < first + total * c.factor; ++T)
            for (int o = 0; o < c.out; ++o)
            {
                double sum = bias[static_cast<std::size_t> (o)];
                for (int m = 0; m < total - c.sourceLag; ++m)
                {
                    // Tries each input and keeps those whose tap exists. For row 4 with offset 2,
                    // factor 3 and 6 used taps, frame 0 would need tap 6 and is skipped, frame 1
                    // meets tap 3, frame 2 meets tap 0, and later frames give negative taps.
                    const int q = T + c.offset - c.factor * m;
                    if (q < 0 || q >= used)
                        continue;
                    for (int i = 0; i < c.in; ++i)
                        sum += w[(static_cast<std::size_t> (o) * c.in + i) * c.kernel + q]
                               * leaky (original[static_cast<std::size_t> (m * c.in + i)], 0.1);
                }
                worst = std::max (worst, std::abs (sum - output.at (T, o)));
            }
        EXPECT_LT (worst, 1e-5) << "kernel " << c.kernel << " factor " << c.factor;
    }
}

TEST (VocoderConvLayer, RefusesWhatItCannotRun)
{
    Fixture f;
    ConvLayer layer;
    const auto w = grid (4 * 4 * 7, 1);
    const auto obj = layerObject (w, 4, 4, 7, { 0, 0, 0, 0 }, Tvk::Writer::Encoding::f32, true);
    // Three taps a phase, and 17 phases, are outside what the transposed step runs.
    EXPECT_ANY_THROW (ConvLayer::loadTransposed (layer, obj, NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), 4, 4,
                                                 7, 2, 1, 1, f.kernels, f.arena, -1, 16));
    EXPECT_ANY_THROW (ConvLayer::loadTransposed (layer, obj, NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), 4, 4,
                                                 17, 17, 1, 1, f.kernels, f.arena, -1, 16));
    // 7 / 4 leaves one tap a phase, which is accepted. The same layer object was refused twice
    // just before, so a failed load must leave it fit to be loaded again.
    ConvLayer::loadTransposed (layer, obj, NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), 4, 4, 7, 4, 1, 1,
                               f.kernels, f.arena, -1, 16);
    EXPECT_EQ (layer.offset, 3);
    // Zero outputs must be refused at load.
    EXPECT_ANY_THROW (ConvLayer::load (layer, obj, NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), 4, 0, 0.1f, 7, 1,
                                       1, 0, f.kernels, f.arena, -1, 16));
}

// The one-pass copy is optional: an arena without room for it leaves the layer on the
// per-tap products instead of failing the load.
TEST (VocoderConvLayer, NoRoomForTheOnePassCopyKeepsThePerTapProducts)
{
    Fixture f;
    const auto w = grid (16 * 16 * 7, 1);
    // Stored in the ordinary order but also loaded as transposed below. That works because both
    // sides have 16 channels, and this test looks only at the pointers, not at the sums.
    const auto object = layerObject (w, 16, 16, 7, std::vector<float> (16, 0.0f), Tvk::Writer::Encoding::f32, false);
    ConvLayer layer, transposed;
    ConvLayer::load (layer, object, NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), 16, 16, 0.1f, 7, 1, 1, 1,
                     f.kernels, f.arena, -1, 16);
    ConvLayer::loadTransposed (transposed, object, NVGen::ModelKeys::weight(), NVGen::ModelKeys::bias(), 16, 16, 7, 4, 1,
                               1, f.kernels, f.arena, -1, 16);
    NVGen::Arena small { 2048 }; // the one block needs 7 x 16 x 16 halves: 3584 bytes
    EXPECT_NO_THROW (ConvLayer::prepareFused (layer, small));
    EXPECT_NO_THROW (ConvLayer::prepareFusedTransposed (transposed, small));
    EXPECT_EQ (layer.fused.weights, nullptr);
    EXPECT_EQ (transposed.fused.weights, nullptr);
    // A copy that does not fit must take nothing from the arena, so what remains is still there
    // for others.
    EXPECT_EQ (small.used(), 0);

    // The attempt without room must leave the layer intact, since the same layer is prepared again
    // here from the larger arena.
    ConvLayer::prepareFused (layer, f.arena);
    EXPECT_EQ (layer.fused.weights != nullptr, f.kernels.tier == 0) << "with room, tier 0 takes the copy";
}
