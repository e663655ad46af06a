// 128-bit kernels (SSE2). Products and sums are rounded separately, in the
// reference order per output; wide blocks run in passes of at most 32 outputs
// so that every accumulator of a pass stays in a register.
#include "core/nn/kernels/HalfFloat.h"
#include "core/nn/kernels/Kernels.h"

#include <cstddef>
#include <emmintrin.h>

namespace Tvk::Kernels
{
namespace
{
    // The index is widened before the multiplication, so a large row index times the stride is
    // formed in pointer width and cannot overflow 32 bits.
    inline const float* rowAt (const float* w, std::int32_t i, std::int32_t stride)
    {
        return w + static_cast<std::ptrdiff_t> (i) * stride;
    }

    /** P outputs (a multiple of 4, at most 32) of one input vector. */
    template <int P, bool accumulate>
    inline void pass (const float* w, const float* x, float* y, std::int32_t n, std::int32_t stride)
    {
        constexpr int V = P / 4;
        // At P = 32 this is eight accumulators, which leaves room among the sixteen SSE registers
        // of x86-64 for the broadcast input and the products.
        __m128 acc[V];
        #pragma GCC unroll 16
        // Without accumulate the old contents of y are not read, so y may be uninitialised. With n
        // = 0 the pass then writes zeros, while the accumulating form stores y back unchanged.
        for (int v = 0; v < V; ++v)
            acc[v] = accumulate ? _mm_loadu_ps (y + 4 * v) : _mm_setzero_ps();

        for (std::int32_t i = 0; i < n; ++i)
        {
            const float* row = rowAt (w, i, stride);
            // One input is spread over all lanes and multiplied by its row of weights, so each
            // lane is one output and sums its inputs in index order. No lanes are ever added to
            // each other.
            const __m128 xi = _mm_set1_ps (x[i]);
            #pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                acc[v] = _mm_add_ps (acc[v], _mm_mul_ps (_mm_loadu_ps (row + 4 * v), xi));
        }

        #pragma GCC unroll 16

        for (int v = 0; v < V; ++v)
            _mm_storeu_ps (y + 4 * v, acc[v]);
    }

    // Cuts W outputs into passes that each walk all n inputs again. W = 96 gives passes at columns
    // 0, 32 and 64; W = 16 gives a single pass of 16. The stride stays that of the full row, so w
    // + p picks the same columns in each row. Above 32 outputs x must not overlap y, because the
    // first pass stores before the second one reads x.
    template <int W, bool accumulate>
    void product (const float* w, const float* x, float* y, std::int32_t n, std::int32_t stride)
    {
        constexpr int P = W < 32 ? W : 32;
        for (int p = 0; p < W; p += P)
            pass<P, accumulate> (w + p, x, y + p, n, stride);
    }

    /** P outputs of K input vectors sharing one weight block; 2 <= K <= 5. */
    template <int P, int K>
    inline void multiPass (const float* w, const float* const* xs, float* const* ys, std::int32_t n,
                           std::int32_t stride)
    {
        constexpr int V = P / 4;
        // The callers keep K x V small enough for sixteen registers: 2 x 4 or 4 x 2 makes eight
        // accumulators and 5 x 2 makes ten, plus V weights and one broadcast input.
        __m128 acc[K][V];
        #pragma GCC unroll 16
        for (int k = 0; k < K; ++k)
            #pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                acc[k][v] = _mm_loadu_ps (ys[k] + 4 * v);

        for (std::int32_t i = 0; i < n; ++i)
        {
            const float* row = rowAt (w, i, stride);
            __m128 weights[V];
            #pragma GCC unroll 16
            // The weights of a row are loaded once and reused by all K inputs, which is the gain
            // over K separate products.
            for (int v = 0; v < V; ++v)
                weights[v] = _mm_loadu_ps (row + 4 * v);
            #pragma GCC unroll 16
            for (int k = 0; k < K; ++k)
            {
                const __m128 xi = _mm_set1_ps (xs[k][i]);
                #pragma GCC unroll 16
                for (int v = 0; v < V; ++v)
                    acc[k][v] = _mm_add_ps (acc[k][v], _mm_mul_ps (weights[v], xi));
            }
        }

        #pragma GCC unroll 16

        for (int k = 0; k < K; ++k)
            #pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                _mm_storeu_ps (ys[k] + 4 * v, acc[k][v]);
    }

    // The two results lie back to back in y: x0 adds to y[0..32) and x1 to y[32..64). Doing all 32
    // columns at once would need sixteen accumulators, so the columns are split into two halves of
    // 16.
    void mulAddBatch2 (const float* w, const float* x0, const float* x1, float* y, std::int32_t n,
                       std::int32_t stride)
    {
        const float* xs[2] = { x0, x1 };
        for (int p = 0; p < 32; p += 16)
        {
            float* ys[2] = { y + p, y + 32 + p };
            multiPass<16, 2> (w + p, xs, ys, n, stride);
        }
    }

    // The four results of 16 outputs follow one another in y, so the second pass (p = 8) updates
    // y[8..16), y[24..32), y[40..48) and y[56..64).
    void mulAddBatch4 (const float* w, const float* x0, const float* x1, const float* x2, const float* x3,
                       float* y, std::int32_t n, std::int32_t stride)
    {
        const float* xs[4] = { x0, x1, x2, x3 };
        for (int p = 0; p < 16; p += 8)
        {
            float* ys[4] = { y + p, y + 16 + p, y + 32 + p, y + 48 + p };
            multiPass<8, 4> (w + p, xs, ys, n, stride);
        }
    }

    // Unlike the two batches above, each result has its own pointer, so the five outputs need not
    // be adjacent.
    void mulAddBatch5 (const float* w, const float* x0, const float* x1, const float* x2, const float* x3,
                       const float* x4, float* y0, float* y1, float* y2, float* y3, float* y4,
                       std::int32_t n, std::int32_t stride)
    {
        const float* xs[5] = { x0, x1, x2, x3, x4 };
        for (int p = 0; p < 16; p += 8)
        {
            float* ys[5] = { y0 + p, y1 + p, y2 + p, y3 + p, y4 + p };
            multiPass<8, 5> (w + p, xs, ys, n, stride);
        }
    }

    // Lane l of out becomes the sum of a[8g + l] * b[8g + l] over all groups. The eight sums are
    // overwritten, not accumulated, and are not added together; zero groups give eight zeros.
    void dotLanes (const float* a, const float* b, float* out, std::int32_t groups)
    {
        __m128 lo = _mm_setzero_ps();
        __m128 hi = _mm_setzero_ps();
        for (std::int32_t g = 0; g < groups; ++g)
        {
            lo = _mm_add_ps (lo, _mm_mul_ps (_mm_loadu_ps (a + 8 * g), _mm_loadu_ps (b + 8 * g)));
            hi = _mm_add_ps (hi, _mm_mul_ps (_mm_loadu_ps (a + 8 * g + 4), _mm_loadu_ps (b + 8 * g + 4)));
        }
        _mm_storeu_ps (out, lo);
        _mm_storeu_ps (out + 4, hi);
    }

    // Writes 8 x groups values, where out[k] belongs to the phase (k + 1) x phase. The low 23 bits
    // of a phase give the polynomial argument and bit 23 gives the sign, so the result repeats
    // every 2^24 phase units.
    void harmonicCosines (float* out, std::int32_t groups, float x)
    {
        // The coefficients are stored as bit patterns, so they are reinterpreted; a numeric
        // conversion would give different values.
        const __m128 a1 = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (Harmonic::a1)));
        const __m128 a3 = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (Harmonic::a3)));
        const __m128 a5 = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (Harmonic::a5)));
        const __m128 a7 = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (Harmonic::a7)));
        const __m128 scale = _mm_set1_ps (Harmonic::fractionScale);
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128i fractionMask = _mm_set1_epi32 (0x7FFFFF);
        const __m128i signMask = _mm_set1_epi32 (static_cast<int> (0x80000000u));

        // Rounded to nearest (the default MXCSR mode).
        const auto phase = static_cast<std::uint32_t> (_mm_cvtss_si32 (_mm_set_ss (x * Harmonic::phaseScale)));
        // The lanes start at 1, 2, 3 and 4 times the phase and step by four, so vector k holds
        // multiples 4k + 1 to 4k + 4. Wrapping modulo 2^32 does no harm, because only the low 24
        // bits are used.
        __m128i v = _mm_setr_epi32 (static_cast<int> (phase), static_cast<int> (2u * phase),
                                    static_cast<int> (3u * phase), static_cast<int> (4u * phase));
        const __m128i step = _mm_set1_epi32 (static_cast<int> (4u * phase));

        for (std::int32_t k = 0; k < 2 * groups; ++k)
        {
            // The masked value is below 2^23, so it is non-negative and converts to float exactly.
            const __m128 f = _mm_cvtepi32_ps (_mm_and_si128 (v, fractionMask));
            const __m128 t = _mm_sub_ps (_mm_mul_ps (f, scale), one);
            const __m128 t2 = _mm_mul_ps (t, t);
            __m128 p = _mm_add_ps (a5, _mm_mul_ps (t2, a7));
            p = _mm_add_ps (a3, _mm_mul_ps (t2, p));
            p = _mm_add_ps (a1, _mm_mul_ps (t2, p));
            const __m128 c = _mm_mul_ps (t, p);
            // Moves bit 23 to the float sign position. For v = 0x800000 the fraction is 0 and the
            // sign flips; for v = 0x1000000 both are clear again, as for v = 0.
            const __m128i sign = _mm_and_si128 (_mm_slli_epi32 (v, 8), signMask);
            _mm_storeu_ps (out + 4 * k, _mm_xor_ps (c, _mm_castsi128_ps (sign)));
            v = _mm_add_epi32 (v, step);
        }
    }

    // Adds to out[k * outStride] the 16-term dot product of c with row (start + k) & mask. The
    // mask has to be a power of two minus one for the rows to wrap as a ring: start = 6 and mask =
    // 7 visit rows 6, 7, 0, 1.
    void ringDot (const float* c, const float* rows, std::int32_t start, std::int32_t rowStride,
                  std::int32_t mask, float* out, std::int32_t outStride, std::int32_t count)
    {
        const __m128 c0 = _mm_loadu_ps (c);
        const __m128 c1 = _mm_loadu_ps (c + 4);
        const __m128 c2 = _mm_loadu_ps (c + 8);
        const __m128 c3 = _mm_loadu_ps (c + 12);

        for (std::int32_t k = 0; k < count; ++k)
        {
            const float* row = rows + static_cast<std::ptrdiff_t> ((start + k) & mask) * rowStride;
            // The four products are added in pairs, then the lanes in pairs. This grouping fixes
            // the rounding, so changing it can change the last bits of the result.
            const __m128 s01 = _mm_add_ps (_mm_mul_ps (c0, _mm_loadu_ps (row)), _mm_mul_ps (c1, _mm_loadu_ps (row + 4)));
            const __m128 s23 = _mm_add_ps (_mm_mul_ps (c2, _mm_loadu_ps (row + 8)), _mm_mul_ps (c3, _mm_loadu_ps (row + 12)));
            const __m128 s = _mm_add_ps (s01, s23);
            // lanes (0 + 1) + (2 + 3)
            const __m128 pairs = _mm_add_ps (s, _mm_shuffle_ps (s, s, _MM_SHUFFLE (2, 3, 0, 1)));
            const __m128 total = _mm_add_ss (pairs, _mm_movehl_ps (pairs, pairs));
            out[static_cast<std::ptrdiff_t> (k) * outStride] += _mm_cvtss_f32 (total);
        }
    }
} // namespace

void fillTier1 (KernelTable& t)
{
    // Resetting first gives entries not assigned below their default instead of a value from an
    // earlier fill.
    t = KernelTable {};
    t.mulAddF32x16 = product<16, true>;
    t.mulAddF32x32 = product<32, true>;
    t.mulAddF32x32Batch2 = mulAddBatch2;
    t.mulAddF32x16Batch4 = mulAddBatch4;
    t.mulAddF32x64 = product<64, true>;
    t.mulAddF32x96 = product<96, true>;
    t.mulAddF32Batch5 = mulAddBatch5;
    t.mulF32x32 = product<32, false>;
    t.mulF32x64 = product<64, false>;
    t.mulF32x96 = product<96, false>;
    t.mulF32x64Alt = product<64, false>;
    t.dotLanesF32 = dotLanes;
    t.harmonicCosines = harmonicCosines;
    // SSE2 has no half-to-float instruction, so this tier takes the portable conversion.
    t.halfToFloat = HalfFloat::halfToFloatPortable;
    t.ringDotF32 = ringDot;
    t.tier = 1;
}

} // namespace Tvk::Kernels
