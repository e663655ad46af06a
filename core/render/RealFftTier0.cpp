/*
 * AVX2 and FMA passes of the real FFT, working in place on interleaved complex floats. A forward
 * transform runs complexForwardAvx2 and then the split; an inverse one runs the inverse split, the
 * same complex pass and a final conjugation. The complex pass permutes first and then merges ever
 * longer blocks, two stages at a time where it can. The splits take bins from both ends four at a
 * time and hand the middle to the portable code.
 */
#include <immintrin.h>

#include <utility>

#include "core/render/RealFftKernels.h"

namespace Tvk::RealFftKernels
{
namespace
{
// XOR with -0.0f flips just the sign bit, here in the odd lanes, which hold the imaginary parts.
inline __m256 oddSigns() { return _mm256_setr_ps (0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f); }

/** Four complex products a w, interleaved. */
inline __m256 cmul (__m256 a, __m256 w)
{
    const __m256 wr = _mm256_moveldup_ps (w);
    const __m256 wi = _mm256_movehdup_ps (w);
    const __m256 swapped = _mm256_permute_ps (a, 0xB1);
    // fmaddsub subtracts in the even lanes and adds in the odd ones, giving ar wr - ai wi and ai
    // wr + ar wi. For (1 + 2i)(3 + 4i) that is 3 - 8 = -5 and 6 + 4 = 10.
    return _mm256_fmaddsub_ps (a, wr, _mm256_mul_ps (swapped, wi));
}

/** a times -i: (r, i) becomes (i, -r). */
inline __m256 timesMinusI (__m256 a) { return _mm256_xor_ps (_mm256_permute_ps (a, 0xB1), oddSigns()); }

/** a times i: (r, i) becomes (-i, r). */
inline __m256 timesI (__m256 a)
{
    return _mm256_xor_ps (_mm256_permute_ps (a, 0xB1),
                          _mm256_setr_ps (-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f));
}

inline __m256 conj (__m256 a) { return _mm256_xor_ps (a, oddSigns()); }

/** The four complex values in reverse order. */
inline __m256 reversed (__m256 a)
{
    // Moving 64-bit lanes keeps each real part ahead of its imaginary part; 0x1B selects lanes 3,
    // 2, 1, 0.
    return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (a), 0x1B));
}

void bitReverse (const DftSizeTables& t, float* a) noexcept
{
    // A complex value is 8 bytes: swap them as doubles.
    auto* c = reinterpret_cast<double*> (a);
    // The pairs are complex indices, so unlike the float version they need no doubling here.
    for (std::int32_t p = 0; p < t.swapCount; ++p)
        std::swap (c[t.swapPairs[2 * p]], c[t.swapPairs[2 * p + 1]]);
}

/** Stages h = 1 and 2 together: a 4-point transform of every 4 neighbours. */
void firstPass (float* a, std::int32_t count) noexcept
{
    for (std::int32_t base = 0; base < count; base += 4)
    {
        // The only twiddles are 1 and -i, so no multiplication is needed. The inputs 1, 2, 3, 4
        // arrive permuted as 1, 3, 2, 4 and become 10, -2 + 2i, -2, -2 - 2i.
        float* x = a + 2 * base;
        const float y0r = x[0] + x[2], y0i = x[1] + x[3];
        const float y1r = x[0] - x[2], y1i = x[1] - x[3];
        const float y2r = x[4] + x[6], y2i = x[5] + x[7];
        const float y3r = x[4] - x[6], y3i = x[5] - x[7];
        // (-i) y3 = (y3i, -y3r)
        x[0] = y0r + y2r;
        x[1] = y0i + y2i;
        x[4] = y0r - y2r;
        x[5] = y0i - y2i;
        x[2] = y1r + y3i;
        x[3] = y1i - y3r;
        x[6] = y1r - y3i;
        x[7] = y1i + y3r;
    }
}

void radix2Pass (const DftSizeTables& t, float* a, std::int32_t count, std::int32_t h) noexcept
{
    // The stages' twiddles lie end to end, h complex values for stage h, so stage 4 starts after 1
    // + 2 = 3 of them, at float 6.
    const float* tw = t.stageTwiddles + 2 * (h - 1);
    for (std::int32_t base = 0; base < count; base += 2 * h)
    {
        float* x = a + 2 * base;
        float* y = x + 2 * h;
        // Each step handles four butterflies, so h has to be a multiple of 4.
        for (std::int32_t k = 0; k < h; k += 4)
        {
            const __m256 p = cmul (_mm256_loadu_ps (y + 2 * k), _mm256_loadu_ps (tw + 2 * k));
            const __m256 q = _mm256_loadu_ps (x + 2 * k);
            _mm256_storeu_ps (x + 2 * k, _mm256_add_ps (q, p));
            _mm256_storeu_ps (y + 2 * k, _mm256_sub_ps (q, p));
        }
    }
}

/** Stages h and 2 h together (h at least 4). */
void radix4Pass (const DftSizeTables& t, float* a, std::int32_t count, std::int32_t h) noexcept
{
    const float* tw1 = t.stageTwiddles + 2 * (h - 1);
    const float* tw2 = t.stageTwiddles + 2 * (2 * h - 1);
    for (std::int32_t base = 0; base < count; base += 4 * h)
    {
        float* x0 = a + 2 * base;
        float* x1 = x0 + 2 * h;
        float* x2 = x1 + 2 * h;
        float* x3 = x2 + 2 * h;
        for (std::int32_t k = 0; k < h; k += 4)
        {
            const __m256 w1 = _mm256_loadu_ps (tw1 + 2 * k);
            const __m256 w2 = _mm256_loadu_ps (tw2 + 2 * k);
            const __m256 a0 = _mm256_loadu_ps (x0 + 2 * k);
            const __m256 a1 = cmul (_mm256_loadu_ps (x1 + 2 * k), w1);
            const __m256 a2 = _mm256_loadu_ps (x2 + 2 * k);
            const __m256 a3 = cmul (_mm256_loadu_ps (x3 + 2 * k), w1);
            const __m256 b0 = _mm256_add_ps (a0, a1);
            const __m256 b1 = _mm256_sub_ps (a0, a1);
            const __m256 b2 = cmul (_mm256_add_ps (a2, a3), w2);
            // The second stage's twiddle for k + h is the one for k times -i, so tw2 is read only
            // for k below h.
            const __m256 b3 = timesMinusI (cmul (_mm256_sub_ps (a2, a3), w2));
            _mm256_storeu_ps (x0 + 2 * k, _mm256_add_ps (b0, b2));
            _mm256_storeu_ps (x2 + 2 * k, _mm256_sub_ps (b0, b2));
            _mm256_storeu_ps (x1 + 2 * k, _mm256_add_ps (b1, b3));
            _mm256_storeu_ps (x3 + 2 * k, _mm256_sub_ps (b1, b3));
        }
    }
}
} // namespace

void complexForwardAvx2 (const DftSizeTables& t, float* a, std::int32_t count) noexcept
{
    bitReverse (t, a);
    // firstPass touches four points at a time, so shorter inputs are finished here: two points
    // take one butterfly, a single point stays as it is.
    if (count < 4)
    {
        if (count == 2)
        {
            const float r = a[0], i = a[1];
            a[0] = r + a[2];
            a[1] = i + a[3];
            a[2] = r - a[2];
            a[3] = i - a[3];
        }
        return;
    }
    firstPass (a, count);
    std::int32_t h = 4;
    // Each radix-4 pass covers two stages; an odd stage left over goes to radix2Pass. 16 points
    // need one pass at h = 4, while 8 points go straight to radix 2.
    for (; 4 * h <= count; h *= 4)
        radix4Pass (t, a, count, h);
    if (h < count)
        radix2Pass (t, a, count, h);
}

void splitForwardAvx2 (const DftSizeTables& t, float* a, std::int32_t n) noexcept
{
    const std::int32_t half = n / 2;
    const float* tw = t.splitTwiddles;
    const __m256 halfs = _mm256_set1_ps (0.5f);
    std::int32_t k = 1;
    // Blocks of four bins from each end while the two blocks stay apart.
    for (; k + 3 < half - k - 3; k += 4)
    {
        const std::int32_t j = half - k - 3;
        const __m256 A = _mm256_loadu_ps (a + 2 * k);
        // After the reversal, lane m of B holds the conjugate of bin half - k - m, the partner of
        // lane m in A.
        const __m256 B = conj (reversed (_mm256_loadu_ps (a + 2 * j)));
        const __m256 E = _mm256_mul_ps (halfs, _mm256_add_ps (A, B));
        const __m256 O = _mm256_mul_ps (halfs, timesMinusI (_mm256_sub_ps (A, B)));
        const __m256 P = cmul (O, _mm256_loadu_ps (tw + 2 * k));
        _mm256_storeu_ps (a + 2 * k, _mm256_add_ps (E, P));
        _mm256_storeu_ps (a + 2 * j, reversed (conj (_mm256_sub_ps (E, P))));
    }
    // Also forms bins 0 and n/2, which the loop leaves alone, and does all pairs when n is too
    // short for a block.
    splitForward (t, a, n, k);
}

void splitInverseAvx2 (const DftSizeTables& t, float* a, std::int32_t n) noexcept
{
    const std::int32_t half = n / 2;
    const float* tw = t.splitTwiddles;
    std::int32_t k = 1;
    for (; k + 3 < half - k - 3; k += 4)
    {
        const std::int32_t j = half - k - 3;
        const __m256 A = _mm256_loadu_ps (a + 2 * k);
        const __m256 B = conj (reversed (_mm256_loadu_ps (a + 2 * j)));
        const __m256 F = _mm256_add_ps (A, B);
        const __m256 G = cmul (_mm256_sub_ps (A, B), conj (_mm256_loadu_ps (tw + 2 * k)));
        const __m256 iG = timesI (G);
        _mm256_storeu_ps (a + 2 * k, conj (_mm256_add_ps (F, iG)));
        // conj (conj F + i conj G) equals F - iG, so the mirrored block needs only the reversal.
        _mm256_storeu_ps (a + 2 * j, reversed (_mm256_sub_ps (F, iG)));
    }
    splitInverse (t, a, n, k);
}

void conjugateAvx2 (float* a, std::int32_t count) noexcept
{
    std::int32_t m = 0;
    for (; m + 4 <= count; m += 4)
        _mm256_storeu_ps (a + 2 * m, conj (_mm256_loadu_ps (a + 2 * m)));
    // Handles the last values when count is not a multiple of four, as with count 2.
    for (; m < count; ++m)
        a[2 * m + 1] = -a[2 * m + 1];
}
} // namespace Tvk::RealFftKernels
