// Built for AVX2 + FMA + F16C; see ConvKernel.h for the order each output keeps.
#include "core/nn/vocoder/ConvKernel.h"

#include <immintrin.h>

namespace NVGen::ConvKernel
{
namespace
{
    // Loads eight binary16 values, with no alignment needed, and widens them to float, which is
    // exact.
    inline __m256 widen (const Tvk::Half* p)
    {
        return _mm256_cvtph_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)));
    }

    /** The SSE rectifier of RowOps on eight lanes: x >= 0 keeps x (-0 too), else slope x. */
    inline __m256 leaky8 (__m256 x, __m256 slope)
    {
        // The ordered comparison is false for NaN, so a NaN takes the multiplied branch and stays
        // NaN.
        return _mm256_blendv_ps (_mm256_mul_ps (slope, x), x, _mm256_cmp_ps (x, _mm256_setzero_ps(), _CMP_GE_OQ));
    }

    /** Sixteen outputs, or the first `live` of them where a row ends sooner. */
    inline void store (float* y, __m256 v0, __m256 v1, bool whole, std::int32_t live)
    {
        if (whole)
        {
            _mm256_storeu_ps (y, v0);
            _mm256_storeu_ps (y + 8, v1);
            return;
        }
        // A partial row goes through a buffer, so memory past the live columns is not written.
        alignas (32) float sums[Plan::width];
        _mm256_store_ps (sums, v0);
        _mm256_store_ps (sums + 8, v1);
        for (std::int32_t c = 0; c < live; ++c)
            y[c] = sums[c];
    }

    /** Where one pass writes: B blocks from `column`, `live` outputs in the last of them. */
    struct Span
    {
        // Column index of the first block within a row.
        std::int32_t column;
        // Between 1 and 16; at 16 the last block is stored whole like the others.
        std::int32_t live;
    };

    /** F output frames (first frame j) of B neighbouring 16-column blocks. Every output's
        sum is one chain of dependent multiply-adds, so only outputs run side by side:
        2 F B accumulators stay in registers over every tap (F B >= 4 keeps both pipes busy). */
    template <int F, int B>
    void pass (const Plan& p, const Tvk::Half* w, const float* bias, Span span, const Rows& input,
               const OutputRows& output, const Rows& residual, const OutputRows& copy, std::int32_t j) noexcept
    {
        // Distance between the weights of neighbouring blocks for the same tap and input. With 3
        // taps and 32 input channels it is 3 x 32 x 16 = 1536 halves.
        const std::ptrdiff_t blockStep = p.blockHalves();
        __m256 acc[F][B][2];
#pragma GCC unroll 8
        for (int f = 0; f < F; ++f)
#pragma GCC unroll 4
            for (int b = 0; b < B; ++b)
            {
                acc[f][b][0] = p.biasFirst ? _mm256_loadu_ps (bias + 16 * b) : _mm256_setzero_ps();
                acc[f][b][1] = p.biasFirst ? _mm256_loadu_ps (bias + 16 * b + 8) : _mm256_setzero_ps();
            }

        const std::int32_t n = p.inChannels;
        // The weight pointer moves on by 16 per input and is not reset between taps, so this loop
        // order has to match the order in which the weights are stored.
        for (std::int32_t k = 0; k < p.taps; ++k)
        {
            const float* xs[F];
#pragma GCC unroll 8
            // Frame j + f reads its tap k from input row (j + f) x stride + k x dilation: frame 6
            // with stride 1 and dilation 3 takes tap 2 from row 12.
            for (int f = 0; f < F; ++f)
                xs[f] = input.row ((j + f) * p.stride + k * p.dilation);
            for (std::int32_t i = 0; i < n; ++i, w += Plan::width)
            {
                __m256 w0[B], w1[B];
#pragma GCC unroll 4
                for (int b = 0; b < B; ++b)
                {
                    // Each weight is widened once and then used by all F frames.
                    w0[b] = widen (w + b * blockStep);
                    w1[b] = widen (w + b * blockStep + 8);
                }
#pragma GCC unroll 8
                for (int f = 0; f < F; ++f)
                {
                    const __m256 xi = _mm256_broadcast_ss (xs[f] + i);
#pragma GCC unroll 4
                    for (int b = 0; b < B; ++b)
                    {
                        // The fused multiply-add rounds once, so splitting it into a product and a
                        // sum would change result bits.
                        acc[f][b][0] = _mm256_fmadd_ps (w0[b], xi, acc[f][b][0]);
                        acc[f][b][1] = _mm256_fmadd_ps (w1[b], xi, acc[f][b][1]);
                    }
                }
            }
        }

        const __m256 slope = _mm256_set1_ps (p.slope);
        const __m256 copySlope = _mm256_set1_ps (p.copySlope);
#pragma GCC unroll 8
        for (int f = 0; f < F; ++f)
        {
            float* y = output.row ((j + f) * p.outputStep) + span.column;
            // The residual is taken from the same row number as the output, not from the input row
            // of the frame.
            const float* r = residual.data != nullptr ? residual.row ((j + f) * p.outputStep) + span.column : nullptr;
            float* leaked = copy.data != nullptr ? copy.row ((j + f) * p.outputStep) + span.column : nullptr;
#pragma GCC unroll 4
            for (int b = 0; b < B; ++b)
            {
                __m256 v0 = acc[f][b][0];
                __m256 v1 = acc[f][b][1];
                // The order below fixes the result: the bias goes in before the leak, and the
                // residual after it, so the residual itself is not leaked.
                if (! p.biasFirst)
                {
                    v0 = _mm256_add_ps (v0, _mm256_loadu_ps (bias + 16 * b));
                    v1 = _mm256_add_ps (v1, _mm256_loadu_ps (bias + 16 * b + 8));
                }
                if (p.leakyOutput)
                {
                    v0 = leaky8 (v0, slope);
                    v1 = leaky8 (v1, slope);
                }
                // Only the last block of a span can be partial.
                const bool whole = b + 1 < B || span.live == Plan::width;
                if (r != nullptr)
                {
                    if (whole)
                    {
                        v0 = _mm256_add_ps (v0, _mm256_loadu_ps (r + 16 * b));
                        v1 = _mm256_add_ps (v1, _mm256_loadu_ps (r + 16 * b + 8));
                    }
                    else
                    {
                        // Rows end after the live columns: read no further.
                        alignas (32) float extra[Plan::width] = {};
                        // The remaining entries stay zero, and the sums they are added to are not
                        // stored.
                        for (std::int32_t c = 0; c < span.live; ++c)
                            extra[c] = r[16 * b + c];
                        v0 = _mm256_add_ps (v0, _mm256_load_ps (extra));
                        v1 = _mm256_add_ps (v1, _mm256_load_ps (extra + 8));
                    }
                }
                // The residual was read before this store, so it may be the output row itself. The
                // leaked copy is computed from the registers, so when copy and output are the same
                // rows the leaked values replace the plain ones.
                store (y + 16 * b, v0, v1, whole, span.live);
                if (leaked != nullptr)
                    store (leaked + 16 * b, leaky8 (v0, copySlope), leaky8 (v1, copySlope), whole, span.live);
            }
        }
    }

    /** All frames of the blocks [first, first + B), five at a time. */
    template <int B>
    void frames (const Plan& p, std::int32_t first, const Rows& input, const OutputRows& output, const Rows& residual,
                 const OutputRows& copy, std::int32_t count) noexcept
    {
        const Tvk::Half* w = p.weights + first * p.blockHalves();
        const float* bias = p.bias + first * Plan::width;
        const std::int32_t column = first * Plan::width;
        const std::int32_t lastColumn = column + (B - 1) * Plan::width;
        // With 40 output channels, block 2 starts at column 32 and has 8 live outputs. For four
        // blocks over 60 channels the last one starts at 48 and has 12.
        const Span span { column, p.outChannels - lastColumn < Plan::width ? p.outChannels - lastColumn : Plan::width };
        std::int32_t j = 0;
        // Five frames of one block use ten accumulators, which together with two weight vectors
        // and one input fit the sixteen AVX registers.
        for (; j + 5 <= count; j += 5)
            pass<5, B> (p, w, bias, span, input, output, residual, copy, j);
        // The frame count is a template argument, so the rest needs one call per size. A count of
        // 12 runs passes at 0 and 5, then two frames at 10; a count of 0 runs nothing.
        switch (count - j)
        {
            case 1: pass<1, B> (p, w, bias, span, input, output, residual, copy, j); break;
            case 2: pass<2, B> (p, w, bias, span, input, output, residual, copy, j); break;
            case 3: pass<3, B> (p, w, bias, span, input, output, residual, copy, j); break;
            case 4: pass<4, B> (p, w, bias, span, input, output, residual, copy, j); break;
            default: break;
        }
    }
} // namespace

void runTier0 (const Plan& p, const Rows& input, const OutputRows& output, const Rows& residual,
               const OutputRows& copy, std::int32_t count) noexcept
{
    // Each block reads all input channels again after earlier blocks have stored their columns, so
    // the input rows must not be output rows of the same call. The leakyInput flag is not
    // consulted here; the input has to arrive already leaked.
    const std::int32_t blocks = p.blocks();
    std::int32_t b = 0;
    if (count < 3)
    {
        // One or two frames give too few chains per block: four blocks side by side.
        for (; b + 4 <= blocks; b += 4)
            frames<4> (p, b, input, output, residual, copy, count);
    }
    // Takes every block when there are three or more frames, otherwise those left over from the
    // groups of four. Two frames of 96 channels run blocks 0 to 3 together, then 4 and 5 singly.
    // The grouping does not affect the values, since each output has its own sum.
    for (; b < blocks; ++b)
        frames<1> (p, b, input, output, residual, copy, count);
}

void leakyGatherTier0 (float* dst, const Rows& src, std::int32_t count, std::int32_t width, float slope) noexcept
{
    const __m256 s = _mm256_set1_ps (slope);
    const __m128 s4 = _mm_set1_ps (slope);
    // The destination is packed at `width` floats per row, whatever the stride of the source, and
    // the source row number wraps through its mask.
    for (std::int32_t g = 0; g < count; ++g, dst += width)
    {
        const float* x = src.row (g);
        std::int32_t c = 0;
        // A width of 30 takes three steps of eight, one of four and two single values, so nothing
        // past the row is read or written.
        for (; c + 8 <= width; c += 8)
            _mm256_storeu_ps (dst + c, leaky8 (_mm256_loadu_ps (x + c), s));
        for (; c + 4 <= width; c += 4)
        {
            const __m128 v = _mm_loadu_ps (x + c);
            const __m128 keep = _mm_cmpge_ps (v, _mm_setzero_ps());
            _mm_storeu_ps (dst + c, _mm_blendv_ps (_mm_mul_ps (s4, v), v, keep));
        }
        // The same rule as the vector steps: zero and above are kept, all else, NaN included, is
        // multiplied by the slope.
        for (; c < width; ++c)
            dst[c] = x[c] >= 0.0f ? x[c] : slope * x[c];
    }
}
} // namespace NVGen::ConvKernel
