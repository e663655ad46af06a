#include <immintrin.h>

#include <cmath>

#include "core/nn/FastMath.h"
#include "core/nn/FastMathTier0.h"
#include "core/nn/GruColumns.h"

namespace Tvk
{
namespace
{
// The last block, narrower than gruBlockRows: all its groups of eight in one pass over the inputs,
// so the running sums advance side by side instead of one latency-bound chain at a time.
template <int groups>
void columnsGroups (const float* w, const float* x, std::int32_t n, float* acc) noexcept
{
    // Unrolled by hand: left to the compiler (g++ 12 at -O2), the sums stay in a stack array that
    // every input reads and writes.
    __m256 a[groups];
#pragma GCC unroll 8
    for (int b = 0; b < groups; ++b)
        a[b] = _mm256_setzero_ps();
    for (std::int32_t j = 0; j < n; ++j, w += 8 * groups)
    {
        const __m256 xj = _mm256_broadcast_ss (x + j);
#pragma GCC unroll 8
        for (int b = 0; b < groups; ++b)
            a[b] = _mm256_add_ps (a[b], _mm256_mul_ps (_mm256_loadu_ps (w + 8 * b), xj));
    }
#pragma GCC unroll 8
    for (int b = 0; b < groups; ++b)
        _mm256_storeu_ps (acc + 8 * b, a[b]);
}

// Two narrow last blocks side by side (the input and the hidden products of one step): their sums
// advance together over the inputs both have, then the longer one finishes alone. Every sum sees
// the same products in the same order as it does alone.
template <int groups>
void columnsGroupsPair (const float* wa, const float* xa, std::int32_t na, float* acca,
                        const float* wb, const float* xb, std::int32_t nb, float* accb) noexcept
{
    __m256 a[groups], b[groups];
#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g)
        a[g] = b[g] = _mm256_setzero_ps();
    const std::int32_t both = na < nb ? na : nb;
    std::int32_t j = 0;
    for (; j < both; ++j, wa += 8 * groups, wb += 8 * groups)
    {
        const __m256 xaj = _mm256_broadcast_ss (xa + j);
        const __m256 xbj = _mm256_broadcast_ss (xb + j);
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g)
        {
            a[g] = _mm256_add_ps (a[g], _mm256_mul_ps (_mm256_loadu_ps (wa + 8 * g), xaj));
            b[g] = _mm256_add_ps (b[g], _mm256_mul_ps (_mm256_loadu_ps (wb + 8 * g), xbj));
        }
    }
    for (std::int32_t k = j; k < na; ++k, wa += 8 * groups)
    {
        const __m256 xak = _mm256_broadcast_ss (xa + k);
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g)
            a[g] = _mm256_add_ps (a[g], _mm256_mul_ps (_mm256_loadu_ps (wa + 8 * g), xak));
    }
    for (std::int32_t k = j; k < nb; ++k, wb += 8 * groups)
    {
        const __m256 xbk = _mm256_broadcast_ss (xb + k);
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g)
            b[g] = _mm256_add_ps (b[g], _mm256_mul_ps (_mm256_loadu_ps (wb + 8 * g), xbk));
    }
#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g)
    {
        _mm256_storeu_ps (acca + 8 * g, a[g]);
        _mm256_storeu_ps (accb + 8 * g, b[g]);
    }
}

void columnsTail (const float* w, std::int32_t width, const float* x, std::int32_t n, float* acc) noexcept
{
    switch (width / 8)
    {
        case 1: columnsGroups<1> (w, x, n, acc); break;
        case 2: columnsGroups<2> (w, x, n, acc); break;
        case 3: columnsGroups<3> (w, x, n, acc); break;
        case 4: columnsGroups<4> (w, x, n, acc); break;
        case 5: columnsGroups<5> (w, x, n, acc); break;
        case 6: columnsGroups<6> (w, x, n, acc); break;
        case 7: columnsGroups<7> (w, x, n, acc); break;
        default: break;
    }
}

inline __m256i bitsOf (__m256 v) noexcept { return _mm256_castps_si256 (v); }
inline __m256 floatOf (__m256i v) noexcept { return _mm256_castsi256_ps (v); }
inline __m256 broadcast (float v) noexcept { return _mm256_set1_ps (v); }
inline __m256i broadcastBits (std::int32_t v) noexcept { return _mm256_set1_epi32 (v); }
// Lanes where the signed 32-bit words compare so, as a float mask.
inline __m256 greater (__m256i a, __m256i b) noexcept { return _mm256_castsi256_ps (_mm256_cmpgt_epi32 (a, b)); }
inline __m256 equal (__m256i a, __m256i b) noexcept { return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (a, b)); }
inline __m256 pick (__m256 mask, __m256 yes, __m256 no) noexcept { return _mm256_blendv_ps (no, yes, mask); }

/**
    expm1f as the C library computes it in single precision (argument reduction by ln 2 in two
    parts, the fifth-order rational correction, the exponent put back by integer addition), every
    operation rounded as there, for the arguments tanh below hands it: u in (-2, 0) and [2, 44).
*/
[[gnu::always_inline]] inline __m256 expm1Lanes (__m256 u) noexcept
{
    const __m256 one = broadcast (1.0f);
    const __m256i hx = _mm256_and_si256 (bitsOf (u), broadcastBits (0x7fffffff));
    const __m256 negative = _mm256_cmp_ps (u, _mm256_setzero_ps(), _CMP_LT_OQ);

    // Reduction: |u| in (ln2/2, 3 ln2/2) takes k = +-1 with ln 2 split in two; above, k rounded.
    const __m256 reduced = greater (hx, broadcastBits (0x3eb17218));
    const __m256 nearOne = greater (broadcastBits (0x3f851592), hx);
    const __m256 half = pick (negative, broadcast (-0.5f), broadcast (0.5f));
    const __m256i kWide = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_mul_ps (broadcast (1.4426950216e+00f), u), half));
    const __m256 tWide = _mm256_cvtepi32_ps (kWide);
    const __m256 hiWide = _mm256_sub_ps (u, _mm256_mul_ps (tWide, broadcast (6.9313812256e-01f)));
    const __m256 loWide = _mm256_mul_ps (tWide, broadcast (9.0580006145e-06f));
    const __m256 hiNear = pick (negative, _mm256_add_ps (u, broadcast (6.9313812256e-01f)),
                                _mm256_sub_ps (u, broadcast (6.9313812256e-01f)));
    const __m256 loNear = pick (negative, broadcast (-9.0580006145e-06f), broadcast (9.0580006145e-06f));
    const __m256i kNear = _mm256_castps_si256 (pick (negative, floatOf (broadcastBits (-1)), floatOf (broadcastBits (1))));
    const __m256 hi = pick (nearOne, hiNear, hiWide);
    const __m256 lo = pick (nearOne, loNear, loWide);
    const __m256i kReduced = _mm256_castps_si256 (pick (nearOne, floatOf (kNear), floatOf (kWide)));
    const __m256 xReduced = _mm256_sub_ps (hi, lo);
    const __m256 c = _mm256_and_ps (reduced, _mm256_sub_ps (_mm256_sub_ps (hi, xReduced), lo));
    const __m256 x = pick (reduced, xReduced, u);
    const __m256i k = _mm256_and_si256 (_mm256_castps_si256 (reduced), kReduced);

    const __m256 hfx = _mm256_mul_ps (broadcast (0.5f), x);
    const __m256 hxs = _mm256_mul_ps (x, hfx);
    __m256 p = _mm256_mul_ps (hxs, broadcast (-2.0109921195e-07f));
    p = _mm256_mul_ps (hxs, _mm256_add_ps (broadcast (4.0082177293e-06f), p));
    p = _mm256_mul_ps (hxs, _mm256_add_ps (broadcast (-7.9365076090e-05f), p));
    p = _mm256_mul_ps (hxs, _mm256_add_ps (broadcast (1.5873016091e-03f), p));
    const __m256 r1 = _mm256_add_ps (one, _mm256_mul_ps (hxs, _mm256_add_ps (broadcast (-3.3333335072e-02f), p)));
    const __m256 t = _mm256_sub_ps (broadcast (3.0f), _mm256_mul_ps (r1, hfx));
    const __m256 e = _mm256_mul_ps (hxs, _mm256_div_ps (_mm256_sub_ps (r1, t), _mm256_sub_ps (broadcast (6.0f), _mm256_mul_ps (x, t))));

    // k = 0: no exponent to put back.
    const __m256 yZero = _mm256_sub_ps (x, _mm256_sub_ps (_mm256_mul_ps (x, e), hxs));

    const __m256 ek = _mm256_sub_ps (_mm256_sub_ps (_mm256_mul_ps (x, _mm256_sub_ps (e, c)), c), hxs);
    const __m256 yMinusOne = _mm256_sub_ps (_mm256_mul_ps (broadcast (0.5f), _mm256_sub_ps (x, ek)), broadcast (0.5f));
    const __m256 yOneLow = _mm256_mul_ps (broadcast (-2.0f), _mm256_sub_ps (ek, _mm256_add_ps (x, broadcast (0.5f))));
    const __m256 yOneHigh = _mm256_add_ps (one, _mm256_mul_ps (broadcast (2.0f), _mm256_sub_ps (x, ek)));
    const __m256 yOne = pick (_mm256_cmp_ps (x, broadcast (-0.25f), _CMP_LT_OQ), yOneLow, yOneHigh);

    const __m256i exponent = _mm256_slli_epi32 (k, 23);
    // k <= -2 or k > 56: exp (x) - 1 from exp (x).
    const __m256 yFar = _mm256_sub_ps (floatOf (_mm256_add_epi32 (bitsOf (_mm256_sub_ps (one, _mm256_sub_ps (ek, x))), exponent)), one);
    // 2 <= k < 23: with t = 1 - 2^-k.
    const __m256 tMid = floatOf (_mm256_sub_epi32 (broadcastBits (0x3f800000), _mm256_srlv_epi32 (broadcastBits (0x1000000), k)));
    const __m256 yMid = floatOf (_mm256_add_epi32 (bitsOf (_mm256_sub_ps (tMid, _mm256_sub_ps (ek, x))), exponent));
    // 23 <= k <= 56: with t = 2^-k.
    const __m256 tHigh = floatOf (_mm256_slli_epi32 (_mm256_sub_epi32 (broadcastBits (0x7f), k), 23));
    const __m256 yHigh = floatOf (_mm256_add_epi32 (bitsOf (_mm256_add_ps (_mm256_sub_ps (x, _mm256_add_ps (ek, tHigh)), one)), exponent));

    const __m256 far = _mm256_or_ps (greater (broadcastBits (-1), k), greater (k, broadcastBits (56)));
    const __m256 high = greater (k, broadcastBits (22));
    __m256 y = pick (high, yHigh, yMid);
    y = pick (far, yFar, y);
    y = pick (equal (k, broadcastBits (1)), yOne, y);
    y = pick (equal (k, broadcastBits (-1)), yMinusOne, y);
    y = pick (equal (k, _mm256_setzero_si256()), yZero, y);
    // |u| < 2^-25: expm1 (u) is u.
    return pick (greater (broadcastBits (0x33000000), hx), u, y);
}

/** tanhf, lane for lane: the C library's steps through expm1f, its small and large cut-offs. */
[[gnu::always_inline]] inline __m256 tanhLanes (__m256 v) noexcept
{
    const __m256 one = broadcast (1.0f);
    const __m256 two = broadcast (2.0f);
    const __m256i sign = _mm256_and_si256 (bitsOf (v), broadcastBits (static_cast<std::int32_t> (0x80000000u)));
    const __m256i ix = _mm256_and_si256 (bitsOf (v), broadcastBits (0x7fffffff));
    const __m256 magnitude = floatOf (ix);

    const __m256 atLeastOne = greater (ix, broadcastBits (0x3f7fffff));
    const __m256 twice = _mm256_mul_ps (two, magnitude);
    const __m256 t = expm1Lanes (pick (atLeastOne, twice, _mm256_xor_ps (twice, broadcast (-0.0f))));
    const __m256 zHigh = _mm256_sub_ps (one, _mm256_div_ps (two, _mm256_add_ps (t, two)));
    const __m256 zLow = _mm256_div_ps (_mm256_xor_ps (t, broadcast (-0.0f)), _mm256_add_ps (t, two));
    __m256 z = pick (atLeastOne, zHigh, zLow);
    // |v| >= 22 (and the infinities): 1 - tiny, which rounds to 1.
    z = pick (greater (ix, broadcastBits (0x41afffff)), _mm256_sub_ps (one, broadcast (1.0e-30f)), z);
    __m256 result = floatOf (_mm256_xor_si256 (bitsOf (z), sign));
    // |v| < 2^-55 (zero included): v * (1 + v).
    result = pick (greater (broadcastBits (0x24000000), ix), _mm256_mul_ps (v, _mm256_add_ps (one, v)), result);
    // NaN stays NaN, quieted as the library's 1/v + 1 leaves it.
    return pick (_mm256_cmp_ps (v, v, _CMP_UNORD_Q), _mm256_add_ps (v, v), result);
}
} // namespace

// _mm256_mul_ps then _mm256_add_ps, never a fused step, so every lane rounds as the scalar sum does.
void gruColumnsTier0 (const float* columns, std::int32_t rows, const float* x, std::int32_t n, float* acc) noexcept
{
    std::int32_t s = 0;
    for (; s + gruBlockRows <= rows; s += gruBlockRows)
        columnsGroups<8> (columns + static_cast<std::int64_t> (s) * n, x, n, acc + s);
    if (s < rows)
        columnsTail (columns + static_cast<std::int64_t> (s) * n, rows - s, x, n, acc + s);
}

void gruColumnsPairTier0 (const float* columnsA, const float* xa, std::int32_t na, float* acca,
                          const float* columnsB, const float* xb, std::int32_t nb, float* accb, std::int32_t rows) noexcept
{
    std::int32_t s = 0;
    for (; s + gruBlockRows <= rows; s += gruBlockRows)
    {
        columnsGroups<8> (columnsA + static_cast<std::int64_t> (s) * na, xa, na, acca + s);
        columnsGroups<8> (columnsB + static_cast<std::int64_t> (s) * nb, xb, nb, accb + s);
    }
    if (s == rows)
        return;
    const float* wa = columnsA + static_cast<std::int64_t> (s) * na;
    const float* wb = columnsB + static_cast<std::int64_t> (s) * nb;
    // Up to four groups each: eight running sums in all, as in a full block.
    switch ((rows - s) / 8)
    {
        case 1: columnsGroupsPair<1> (wa, xa, na, acca + s, wb, xb, nb, accb + s); break;
        case 2: columnsGroupsPair<2> (wa, xa, na, acca + s, wb, xb, nb, accb + s); break;
        case 3: columnsGroupsPair<3> (wa, xa, na, acca + s, wb, xb, nb, accb + s); break;
        case 4: columnsGroupsPair<4> (wa, xa, na, acca + s, wb, xb, nb, accb + s); break;
        default:
            columnsTail (wa, rows - s, xa, na, acca + s);
            columnsTail (wb, rows - s, xb, nb, accb + s);
            break;
    }
}

void gruGatesTier0 (const float* gi, const float* gh, const float* bi, const float* bh, float* a, std::int32_t count) noexcept
{
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        __m256 v = gi != nullptr ? _mm256_loadu_ps (gi + k) : _mm256_setzero_ps();
        v = _mm256_add_ps (_mm256_loadu_ps (gh + k), v);
        if (bi != nullptr)
            v = _mm256_add_ps (_mm256_add_ps (_mm256_loadu_ps (bi + k), v), _mm256_loadu_ps (bh + k));
        _mm256_storeu_ps (a + k, Avx::fastSigmoid (v));
    }
    gruGatesPortable (gi != nullptr ? gi + k : nullptr, gh + k, bi != nullptr ? bi + k : nullptr,
                      bh != nullptr ? bh + k : nullptr, a + k, count - k);
}
} // namespace Tvk

namespace Tvk
{
void gruCandidateTier0 (const float* gi, const float* gh, const float* bi, const float* bh, const float* r,
                        const float* z, float* h, std::int32_t count) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const auto argument = [&] (std::int32_t k) noexcept {
        __m256 q = _mm256_loadu_ps (gh + k);
        if (bh != nullptr)
            q = _mm256_add_ps (_mm256_loadu_ps (bh + k), q);
        q = _mm256_mul_ps (_mm256_loadu_ps (r + k), q);
        if (bi != nullptr)
            q = _mm256_add_ps (_mm256_loadu_ps (bi + k), q);
        if (gi != nullptr)
            q = _mm256_add_ps (_mm256_loadu_ps (gi + k), q);
        return q;
    };
    const auto update = [&] (std::int32_t k, __m256 n) noexcept {
        const __m256 zk = _mm256_loadu_ps (z + k);
        const __m256 kept = _mm256_mul_ps (_mm256_loadu_ps (h + k), zk);
        _mm256_storeu_ps (h + k, _mm256_add_ps (kept, _mm256_mul_ps (n, _mm256_sub_ps (one, zk))));
    };
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8)
        update (k, tanhLanes (argument (k)));
    gruCandidatePortable (gi != nullptr ? gi + k : nullptr, gh + k, bi != nullptr ? bi + k : nullptr,
                          bh != nullptr ? bh + k : nullptr, r + k, z + k, h + k, count - k);
}

void exactTanhTier0 (const float* x, float* y, std::int32_t count) noexcept
{
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps (y + k, tanhLanes (_mm256_loadu_ps (x + k)));
    for (; k < count; ++k)
        y[k] = std::tanh (x[k]);
}
} // namespace Tvk
