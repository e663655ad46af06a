// 256-bit kernels (AVX2 + FMA + F16C). Every step of a product is one fused
// multiply-add, in input order per output; binary16 weights are widened
// exactly by the hardware as they are loaded.
#include "core/nn/kernels/FrameProducts.h"
#include "core/nn/kernels/Kernels.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace Tvk::Kernels
{
namespace
{
    // The two overloads let one template serve both weight types: eight floats are loaded as they
    // are, eight binary16 values (16 bytes) are widened. Neither needs an aligned address.
    inline __m256 load8 (const float* p) { return _mm256_loadu_ps (p); }
    inline __m256 load8 (const Half* p) { return _mm256_cvtph_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p))); }

    /** Rows ahead of the current one that the binary16 kernels prefetch. Four rows
        into L1 measured 5-10 % faster than the next row into L2 on weights that live
        in L2, and the same elsewhere. */
    constexpr int prefetchRows = 4;

    /** Prefetch the row `prefetchRows` ahead of `row` into L1 (binary16 rows only).
        Past the end of the weights this is harmless, as prefetches never fault; the
        address is formed as an integer so no pointer leaves its array. */
    template <typename T, int W>
    inline void prefetchAhead (const T* row, std::int32_t stride)
    {
        // Float rows compile to nothing here, so the shared product template can call this for
        // either type.
        if constexpr (sizeof (T) == 2)
        {
            // The final 2 is the byte size of a Half. With a stride of 96 the target lies 4 * 96 *
            // 2 = 768 bytes ahead.
            const auto ahead = reinterpret_cast<std::uintptr_t> (row)
                               + static_cast<std::uintptr_t> (prefetchRows * static_cast<std::ptrdiff_t> (stride) * 2);
            // One prefetch per 64 bytes of row: W = 96 is 192 bytes and takes three, W = 16 is 32
            // bytes and takes one.
            constexpr int bytes = W * 2;
#pragma GCC unroll 4
            for (int offset = 0; offset < bytes; offset += 64)
                _mm_prefetch (reinterpret_cast<const char*> (ahead + static_cast<std::uintptr_t> (offset)), _MM_HINT_T0);
        }
    }

    template <typename T>
    inline const T* rowAt (const T* w, std::int32_t i, std::int32_t stride)
    {
        // Widened before multiplying, so a large i * stride is not computed in 32 bits.
        return w + static_cast<std::ptrdiff_t> (i) * stride;
    }

    // Single-input kernel: y[0..W) gets W x, added to the old y when accumulate is set and
    // replacing it otherwise. Row i holds the weights of input i for all W outputs, so each input
    // is broadcast once and multiplied down its row. With n = 0 the result is the old y or zeros.
    template <typename T, int W, bool accumulate>
    void product (const T* w, const float* x, float* y, std::int32_t n, std::int32_t stride)
    {
        constexpr int V = W / 8;
        // One register per eight outputs, held across the whole input loop. W = 96 needs twelve of
        // the sixteen AVX2 registers, which leaves room for the weights and the broadcast input.
        __m256 acc[V];
        #pragma GCC unroll 16
        for (int v = 0; v < V; ++v)
            acc[v] = accumulate ? _mm256_loadu_ps (y + 8 * v) : _mm256_setzero_ps();

        for (std::int32_t i = 0; i < n; ++i)
        {
            const T* row = rowAt (w, i, stride);
            prefetchAhead<T, W> (row, stride);
            const __m256 xi = _mm256_broadcast_ss (x + i);
            #pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                acc[v] = _mm256_fmadd_ps (load8 (row + 8 * v), xi, acc[v]);
        }

        #pragma GCC unroll 16

        // y is written only after the last input has been read; until then the sums exist in acc
        // alone.
        for (int v = 0; v < V; ++v)
            _mm256_storeu_ps (y + 8 * v, acc[v]);
    }

    /** W outputs for each of K inputs through one weight block; every weight is read once. */
    template <typename T, int W, int K, bool prefetch>
    inline void multiProduct (const T* w, const float* const* xs, float* const* ys, std::int32_t n,
                              std::int32_t stride)
    {
        constexpr int V = W / 8;
        // The sums start from the present contents of ys, so callers wanting a plain product must
        // zero the outputs first. All K outputs are loaded here and stored at the end, so their
        // ranges must not overlap: a later store would overwrite an earlier one.
        __m256 acc[K][V];
        #pragma GCC unroll 16
        for (int k = 0; k < K; ++k)
            #pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                acc[k][v] = _mm256_loadu_ps (ys[k] + 8 * v);

        for (std::int32_t i = 0; i < n; ++i)
        {
            const T* row = rowAt (w, i, stride);
            if constexpr (prefetch)
                prefetchAhead<T, W> (row, stride);
            // Loaded once per row and shared by the K inputs, which saves repeating the binary16
            // conversion for each of them.
            __m256 weights[V];
            #pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                weights[v] = load8 (row + 8 * v);
            #pragma GCC unroll 16
            // Each frame has its own accumulators, so its sums see the same multiply-adds in the
            // same order as in the single-input kernel.
            for (int k = 0; k < K; ++k)
            {
                const __m256 xi = _mm256_broadcast_ss (xs[k] + i);
                #pragma GCC unroll 16
                for (int v = 0; v < V; ++v)
                    acc[k][v] = _mm256_fmadd_ps (weights[v], xi, acc[k][v]);
            }
        }

        #pragma GCC unroll 16

        for (int k = 0; k < K; ++k)
            #pragma GCC unroll 16
            for (int v = 0; v < V; ++v)
                _mm256_storeu_ps (ys[k] + 8 * v, acc[k][v]);
    }

    void mulAddF16Batch2 (const Half* w, const float* x0, const float* x1, float* y, std::int32_t n,
                          std::int32_t stride)
    {
        const float* xs[2] = { x0, x1 };
        // The two results sit back to back in y: x0 feeds y[0..32) and x1 feeds y[32..64).
        float* ys[2] = { y, y + 32 };
        multiProduct<Half, 32, 2, true> (w, xs, ys, n, stride);
    }

    void mulAddF16Batch4 (const Half* w, const float* x0, const float* x1, const float* x2, const float* x3,
                          float* y, std::int32_t n, std::int32_t stride)
    {
        const float* xs[4] = { x0, x1, x2, x3 };
        // Four runs of 16 outputs, 64 floats in all; x2, for example, feeds y[32..48).
        float* ys[4] = { y, y + 16, y + 32, y + 48 };
        multiProduct<Half, 16, 4, true> (w, xs, ys, n, stride);
    }

    // Unlike the smaller batches, each input has its own output pointer, so the five results may
    // lie apart. This one also runs without the row prefetch.
    void mulAddF16Batch5 (const Half* w, const float* x0, const float* x1, const float* x2, const float* x3,
                          const float* x4, float* y0, float* y1, float* y2, float* y3, float* y4,
                          std::int32_t n, std::int32_t stride)
    {
        const float* xs[5] = { x0, x1, x2, x3, x4 };
        float* ys[5] = { y0, y1, y2, y3, y4 };
        multiProduct<Half, 16, 5, false> (w, xs, ys, n, stride);
    }

    // Leaves eight separate sums, one per lane: out[j] is the sum over g of a[8g + j] * b[8g + j].
    // The caller adds the lanes up if it wants one number. out is overwritten, with zeros when
    // groups is 0.
    void dotLanes (const float* a, const float* b, float* out, std::int32_t groups)
    {
        __m256 acc = _mm256_setzero_ps();
        for (std::int32_t g = 0; g < groups; ++g)
            acc = _mm256_fmadd_ps (_mm256_loadu_ps (a + 8 * g), _mm256_loadu_ps (b + 8 * g), acc);
        _mm256_storeu_ps (out, acc);
    }

    inline __m256 constant (std::uint32_t bits) { return _mm256_castsi256_ps (_mm256_set1_epi32 (static_cast<int> (bits))); }

    // Fills out[i] with an approximation of cos(2 pi (i + 1) x) for 8 * groups values, x being in
    // cycles. Phases are integers whose low 24 bits are the fraction of a cycle, so whole cycles
    // drop out by wraparound and no error builds up from one harmonic to the next.
    void harmonicCosines (float* out, std::int32_t groups, float x)
    {
        const __m256 a1 = constant (Harmonic::a1);
        const __m256 a3 = constant (Harmonic::a3);
        const __m256 a5 = constant (Harmonic::a5);
        const __m256 a7 = constant (Harmonic::a7);
        const __m256 scale = _mm256_set1_ps (Harmonic::fractionScale);
        const __m256 minusOne = _mm256_set1_ps (-1.0f);
        const __m256i fractionMask = _mm256_set1_epi32 (0x7FFFFF);
        const __m256i signMask = _mm256_set1_epi32 (static_cast<int> (0x80000000u));

        // Rounded to an integer once, so each harmonic is an exact multiple of the same phase. The
        // scaled value must fit an int32, which holds for x below 128 in magnitude. Negative x
        // works through two's complement.
        const auto phase = static_cast<std::uint32_t> (_mm_cvtss_si32 (_mm_set_ss (x * Harmonic::phaseScale)));
        const __m256i multiples = _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 8);
        // Overflow here and in the step below is harmless: arithmetic modulo 2^32 keeps the low 24
        // bits right. The step moves every lane on by eight harmonics.
        __m256i v = _mm256_mullo_epi32 (multiples, _mm256_set1_epi32 (static_cast<int> (phase)));
        const __m256i step = _mm256_set1_epi32 (static_cast<int> (8u * phase));

        for (std::int32_t g = 0; g < groups; ++g)
        {
            // The low 23 bits give the position within a half cycle. They fit a float's
            // significand, so the conversion is exact, and t becomes f / 2^22 - 1, from -1 up to
            // just below 1.
            const __m256 f = _mm256_cvtepi32_ps (_mm256_and_si256 (v, fractionMask));
            const __m256 t = _mm256_fmadd_ps (f, scale, minusOne); // exact: no rounding happens here
            const __m256 t2 = _mm256_mul_ps (t, t);
            // Horner evaluation from the highest coefficient down; the last multiplication by t
            // makes the polynomial odd.
            __m256 p = _mm256_fmadd_ps (t2, a7, a5);
            p = _mm256_fmadd_ps (t2, p, a3);
            p = _mm256_fmadd_ps (t2, p, a1);
            const __m256 c = _mm256_mul_ps (t, p);
            // Bit 23 marks the second half of the cycle, where the cosine is the first half's
            // negated; shifting by 8 puts it on the float sign bit. For x = 0.25 the phase is
            // 2^22: harmonic 1 has t = 0 and gives 0, harmonic 2 has only bit 23 set, so t = -1
            // gives about 1 and the sign turns it into about -1.
            const __m256i sign = _mm256_and_si256 (_mm256_slli_epi32 (v, 8), signMask);
            _mm256_storeu_ps (out + 8 * g, _mm256_xor_ps (c, _mm256_castsi256_ps (sign)));
            v = _mm256_add_epi32 (v, step);
        }
    }

    // Adds to each of count outputs the dot product of the same 16 coefficients with successive
    // rows of a ring buffer. The coefficients are widened once, ahead of the loop.
    void ringDot (const Half* c, const float* rows, std::int32_t start, std::int32_t rowStride,
                  std::int32_t mask, float* out, std::int32_t outStride, std::int32_t count)
    {
        const __m256 c0 = load8 (c);
        const __m256 c1 = load8 (c + 8);
        alignas (32) float pairs[8];

        for (std::int32_t k = 0; k < count; ++k)
        {
            // The mask wraps the row index, so the ring length must be a power of two and mask one
            // less. With mask 7 and start 6, four steps read rows 6, 7, 0 and 1.
            const float* row = rows + static_cast<std::ptrdiff_t> ((start + k) & mask) * rowStride;
            const __m256 s = _mm256_fmadd_ps (c1, _mm256_loadu_ps (row + 8), _mm256_mul_ps (c0, _mm256_loadu_ps (row)));
            _mm256_store_ps (pairs, s);
            // Lanes are added strictly from 0 to 7; float addition is not associative, so another
            // order could change the last bits.
            float sum = pairs[0];
            for (int j = 1; j < 8; ++j)
                sum += pairs[j];
            out[static_cast<std::ptrdiff_t> (k) * outStride] += sum;
        }
    }

    // The rounding mode is fixed in the instruction (nearest, ties to even), whatever mode the
    // thread has set.
    Half floatToHalf (float f) { return static_cast<Half> (_cvtss_sh (f, _MM_FROUND_TO_NEAREST_INT)); }
} // namespace

float halfToFloatHardware (Half h) { return _cvtsh_ss (h); }

namespace
{
    /** Sixteen outputs (from column `col`) of K frames over inputs [from, from + n): the
        weights of a row serve every frame; 12 accumulators, 2 weights and a broadcast
        stay in registers. Rows of w are `stride` apart, w pointing at input `from`. */
    template <typename T, int K, bool accumulate>
    void framesSlice (const T* w, std::int32_t stride, std::int32_t from, std::int32_t n, const float* const* xs,
                      float* const* ys, std::int32_t col) noexcept
    {
        __m256 acc[K][2];
        #pragma GCC unroll 8
        for (int k = 0; k < K; ++k)
            for (int v = 0; v < 2; ++v)
                acc[k][v] = accumulate ? _mm256_loadu_ps (ys[k] + col + 8 * v) : _mm256_setzero_ps();

        const T* row = w;
        for (std::int32_t i = 0; i < n; ++i, row += stride)
        {
            const __m256 w0 = load8 (row);
            const __m256 w1 = load8 (row + 8);
            #pragma GCC unroll 8
            for (int k = 0; k < K; ++k)
            {
                // from shifts only the inputs, because w already points at the row of input from.
                const __m256 xi = _mm256_broadcast_ss (xs[k] + from + i);
                acc[k][0] = _mm256_fmadd_ps (w0, xi, acc[k][0]);
                acc[k][1] = _mm256_fmadd_ps (w1, xi, acc[k][1]);
            }
        }

        #pragma GCC unroll 8
        for (int k = 0; k < K; ++k)
            for (int v = 0; v < 2; ++v)
                _mm256_storeu_ps (ys[k] + col + 8 * v, acc[k][v]);
    }

    // Turns the run-time frame count into a template argument, so each count gets its own unrolled
    // loop. Six takes the default case.
    template <typename T, bool accumulate>
    void framesSliceOf (int frames, const T* w, std::int32_t stride, std::int32_t from, std::int32_t n,
                        const float* const* xs, float* const* ys, std::int32_t col) noexcept
    {
        switch (frames)
        {
            case 1: framesSlice<T, 1, accumulate> (w, stride, from, n, xs, ys, col); break;
            case 2: framesSlice<T, 2, accumulate> (w, stride, from, n, xs, ys, col); break;
            case 3: framesSlice<T, 3, accumulate> (w, stride, from, n, xs, ys, col); break;
            case 4: framesSlice<T, 4, accumulate> (w, stride, from, n, xs, ys, col); break;
            case 5: framesSlice<T, 5, accumulate> (w, stride, from, n, xs, ys, col); break;
            default: framesSlice<T, 6, accumulate> (w, stride, from, n, xs, ys, col); break;
        }
    }

    template <typename T>
    void framesSliceOf (bool accumulate, int frames, const T* w, std::int32_t stride, std::int32_t from,
                        std::int32_t n, const float* const* xs, float* const* ys, std::int32_t col) noexcept
    {
        if (accumulate)
            framesSliceOf<T, true> (frames, w, stride, from, n, xs, ys, col);
        else
            framesSliceOf<T, false> (frames, w, stride, from, n, xs, ys, col);
    }

    // Must match the largest K that framesSliceOf can pick, as its default case handles six frames
    // and no more.
    constexpr std::int32_t frameGroup = 6;
    /** Inputs of one widened piece of a block (at most 96 wide): 24 KiB of floats on the stack. */
    constexpr std::int32_t widenedRows = 64;
} // namespace

void blockFramesTier0 (const Half* w, std::int32_t width, std::int32_t stride, std::int32_t n,
                       const float* const* xs, float* const* ys, std::int32_t count, bool accumulate) noexcept
{
    // One group reads each weight once anyway, so widening straight from the binary16 rows costs
    // nothing extra and needs no buffer.
    if (count <= frameGroup)
    {
        for (std::int32_t col = 0; col < width; col += 16)
            framesSliceOf (accumulate, static_cast<int> (count), w + col, stride, 0, n, xs, ys, col);
        return;
    }

    // Several groups: widen the block once, in pieces of inputs read front to back. Between
    // pieces the sums wait in ys, which holds them exactly, so every output's order is unchanged.
    alignas (32) float widened[widenedRows * 96];
    // With n = 150 the pieces start at 0, 64 and 128 and hold 64, 64 and 22 inputs.
    for (std::int32_t from = 0; from < n; from += widenedRows)
    {
        const std::int32_t rows = n - from < widenedRows ? n - from : widenedRows;
        const Half* source = w + static_cast<std::ptrdiff_t> (from) * stride;
        // Rows are packed width floats apart, whatever the source stride. As width is a multiple
        // of 16, each group of eight starts on a 32-byte boundary, which the aligned store
        // requires.
        for (std::int32_t i = 0; i < rows; ++i, source += stride)
            for (std::int32_t c = 0; c < width; c += 8)
                _mm256_store_ps (widened + i * width + c, load8 (source + c));
        // Only the first piece may start from zero; later ones must add to the sums already in ys
        // or those would be lost.
        const bool sumSoFar = accumulate || from > 0;
        for (std::int32_t col = 0; col < width; col += 16)
            for (std::int32_t first = 0; first < count; first += frameGroup)
            {
                // The last group takes what is left: 8 frames run as 6 and then 2.
                const auto frames = static_cast<int> (count - first < frameGroup ? count - first : frameGroup);
                framesSliceOf (sumSoFar, frames, widened + col, width, from, rows, xs + first, ys + first, col);
            }
    }
}

void fillTier0 (KernelTable& t)
{
    // Resets the whole table first, so entries not set below are null even if the table held
    // another tier before. Here those are the float batch kernels, spare and ringDotF32.
    t = KernelTable {};
    t.mulAddF32x16 = product<float, 16, true>;
    t.mulAddF32x32 = product<float, 32, true>;
    t.mulAddF32x64 = product<float, 64, true>;
    t.mulAddF32x96 = product<float, 96, true>;
    t.mulAddF16x16 = product<Half, 16, true>;
    t.mulAddF16x32 = product<Half, 32, true>;
    t.mulAddF16x32Batch2 = mulAddF16Batch2;
    t.mulAddF16x16Batch4 = mulAddF16Batch4;
    t.mulAddF16x16Batch5 = mulAddF16Batch5;
    t.mulAddF16x64 = product<Half, 64, true>;
    t.mulAddF16x96 = product<Half, 96, true>;
    t.mulF32x32 = product<float, 32, false>;
    t.mulF32x64 = product<float, 64, false>;
    t.mulF32x96 = product<float, 96, false>;
    t.mulF16x32 = product<Half, 32, false>;
    t.mulF16x64 = product<Half, 64, false>;
    t.mulF16x96 = product<Half, 96, false>;
    // Same function as mulF32x64; the two entries differ only in their place in the table.
    t.mulF32x64Alt = product<float, 64, false>;
    t.dotLanesF32 = dotLanes;
    t.harmonicCosines = harmonicCosines;
    t.floatToHalf = floatToHalf;
    t.halfToFloat = halfToFloatHardware;
    t.ringDotF16 = ringDot;
    t.tier = 0;
}

} // namespace Tvk::Kernels
