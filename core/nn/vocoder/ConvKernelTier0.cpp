// Built for AVX2 + FMA + F16C; see ConvKernel.h for the order each output keeps.
#include "core/nn/vocoder/ConvKernel.h"

#include <immintrin.h>

namespace NVGen::ConvKernel
{
namespace
{
    inline __m256 widen (const Tvk::Half* p)
    {
        return _mm256_cvtph_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)));
    }

    /** The SSE rectifier of RowOps on eight lanes: x >= 0 keeps x (-0 too), else slope x. */
    inline __m256 leaky8 (__m256 x, __m256 slope)
    {
        return _mm256_blendv_ps (_mm256_mul_ps (slope, x), x, _mm256_cmp_ps (x, _mm256_setzero_ps(), _CMP_GE_OQ));
    }

    /** F output frames of one 16-column block, first frame j. 2F accumulators, two
        weight registers and a broadcast stay in registers over every tap. */
    template <int F>
    void block (const Plan& p, const Tvk::Half* w, const float* bias, std::int32_t live, const Rows& input,
                const OutputRows& output, const Rows& residual, std::int32_t column, std::int32_t j) noexcept
    {
        __m256 acc[F][2];
#pragma GCC unroll 8
        for (int f = 0; f < F; ++f)
            acc[f][0] = acc[f][1] = _mm256_setzero_ps();

        const std::int32_t n = p.inChannels;
        for (std::int32_t k = 0; k < p.taps; ++k)
        {
            const float* xs[F];
#pragma GCC unroll 8
            for (int f = 0; f < F; ++f)
                xs[f] = input.row ((j + f) * p.stride + k * p.dilation);
            for (std::int32_t i = 0; i < n; ++i, w += Plan::width)
            {
                const __m256 w0 = widen (w);
                const __m256 w1 = widen (w + 8);
#pragma GCC unroll 8
                for (int f = 0; f < F; ++f)
                {
                    const __m256 xi = _mm256_broadcast_ss (xs[f] + i);
                    acc[f][0] = _mm256_fmadd_ps (w0, xi, acc[f][0]);
                    acc[f][1] = _mm256_fmadd_ps (w1, xi, acc[f][1]);
                }
            }
        }

        const __m256 b0 = _mm256_loadu_ps (bias);
        const __m256 b1 = _mm256_loadu_ps (bias + 8);
        const __m256 slope = _mm256_set1_ps (p.slope);
#pragma GCC unroll 8
        for (int f = 0; f < F; ++f)
        {
            __m256 v0 = _mm256_add_ps (acc[f][0], b0);
            __m256 v1 = _mm256_add_ps (acc[f][1], b1);
            if (p.leakyOutput)
            {
                v0 = leaky8 (v0, slope);
                v1 = leaky8 (v1, slope);
            }
            float* y = output.row (j + f) + column;
            if (residual.data != nullptr)
            {
                const float* r = residual.row (j + f) + column;
                if (live == Plan::width)
                {
                    v0 = _mm256_add_ps (v0, _mm256_loadu_ps (r));
                    v1 = _mm256_add_ps (v1, _mm256_loadu_ps (r + 8));
                }
                else
                {
                    // Rows end after the live columns: read no further.
                    alignas (32) float extra[Plan::width] = {};
                    for (std::int32_t c = 0; c < live; ++c)
                        extra[c] = r[c];
                    v0 = _mm256_add_ps (v0, _mm256_load_ps (extra));
                    v1 = _mm256_add_ps (v1, _mm256_load_ps (extra + 8));
                }
            }
            if (live == Plan::width)
            {
                _mm256_storeu_ps (y, v0);
                _mm256_storeu_ps (y + 8, v1);
            }
            else
            {
                alignas (32) float sums[Plan::width];
                _mm256_store_ps (sums, v0);
                _mm256_store_ps (sums + 8, v1);
                for (std::int32_t c = 0; c < live; ++c)
                    y[c] = sums[c];
            }
        }
    }
} // namespace

void runTier0 (const Plan& p, const Rows& input, const OutputRows& output, const Rows& residual,
               std::int32_t frames) noexcept
{
    const std::int32_t blocks = p.blocks();
    for (std::int32_t b = 0; b < blocks; ++b)
    {
        const Tvk::Half* w = p.weights + b * p.blockHalves();
        const float* bias = p.bias + b * Plan::width;
        const std::int32_t column = b * Plan::width;
        const std::int32_t live = p.outChannels - column < Plan::width ? p.outChannels - column : Plan::width;
        std::int32_t j = 0;
        for (; j + 5 <= frames; j += 5)
            block<5> (p, w, bias, live, input, output, residual, column, j);
        switch (frames - j)
        {
            case 1: block<1> (p, w, bias, live, input, output, residual, column, j); break;
            case 2: block<2> (p, w, bias, live, input, output, residual, column, j); break;
            case 3: block<3> (p, w, bias, live, input, output, residual, column, j); break;
            case 4: block<4> (p, w, bias, live, input, output, residual, column, j); break;
            default: break;
        }
    }
}

void leakyGatherTier0 (float* dst, const Rows& src, std::int32_t count, std::int32_t width, float slope) noexcept
{
    const __m256 s = _mm256_set1_ps (slope);
    const __m128 s4 = _mm_set1_ps (slope);
    for (std::int32_t g = 0; g < count; ++g, dst += width)
    {
        const float* x = src.row (g);
        std::int32_t c = 0;
        for (; c + 8 <= width; c += 8)
            _mm256_storeu_ps (dst + c, leaky8 (_mm256_loadu_ps (x + c), s));
        for (; c + 4 <= width; c += 4)
        {
            const __m128 v = _mm_loadu_ps (x + c);
            const __m128 keep = _mm_cmpge_ps (v, _mm_setzero_ps());
            _mm_storeu_ps (dst + c, _mm_blendv_ps (_mm_mul_ps (s4, v), v, keep));
        }
        for (; c < width; ++c)
            dst[c] = x[c] >= 0.0f ? x[c] : slope * x[c];
    }
}
} // namespace NVGen::ConvKernel
