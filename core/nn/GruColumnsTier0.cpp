#include <immintrin.h>

#include <cmath>

#include "core/nn/FastMath.h"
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

/**
    n groups of eight float lanes, every operation done group after group. The exact tanh below is a
    chain of some fifty dependent steps; run one group at a time, the processor overlaps barely two
    groups, while written side by side the groups' chains advance together. The operators are the
    plain AVX operations, one rounding each (no fused multiply-add), in the order written.
*/
template <int n>
struct Lanes
{
    __m256 v[n];
};

template <int n>
struct Words
{
    __m256i v[n];
};

// The operations' lambdas are always inlined too, so an unoptimised build (the sanitizer stage)
// still runs each as one instruction rather than a call.
template <int n, typename Op>
[[gnu::always_inline]] inline Lanes<n> each (Op op) noexcept
{
    Lanes<n> r;
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i)
        r.v[i] = op (i);
    return r;
}

template <int n, typename Op>
[[gnu::always_inline]] inline Words<n> eachWord (Op op) noexcept
{
    Words<n> r;
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i)
        r.v[i] = op (i);
    return r;
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> all (float c) noexcept
{
    return each<n> ([c] (int) __attribute__ ((always_inline)) { return _mm256_set1_ps (c); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator+ (const Lanes<n>& a, const Lanes<n>& b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_add_ps (a.v[i], b.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator- (const Lanes<n>& a, const Lanes<n>& b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_sub_ps (a.v[i], b.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator* (const Lanes<n>& a, const Lanes<n>& b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_mul_ps (a.v[i], b.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator/ (const Lanes<n>& a, const Lanes<n>& b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_div_ps (a.v[i], b.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator+ (const Lanes<n>& a, float b) noexcept { return a + all<n> (b); }
template <int n>
[[gnu::always_inline]] inline Lanes<n> operator+ (float a, const Lanes<n>& b) noexcept { return all<n> (a) + b; }
template <int n>
[[gnu::always_inline]] inline Lanes<n> operator- (const Lanes<n>& a, float b) noexcept { return a - all<n> (b); }
template <int n>
[[gnu::always_inline]] inline Lanes<n> operator- (float a, const Lanes<n>& b) noexcept { return all<n> (a) - b; }
template <int n>
[[gnu::always_inline]] inline Lanes<n> operator* (const Lanes<n>& a, float b) noexcept { return a * all<n> (b); }
template <int n>
[[gnu::always_inline]] inline Lanes<n> operator* (float a, const Lanes<n>& b) noexcept { return all<n> (a) * b; }

// Lane masks of float comparisons with a constant (false for NaN). The library's tests on the bit
// patterns of non-negative floats are these same tests, and the constants fold into them.
template <int predicate, int n>
[[gnu::always_inline]] inline Lanes<n> compare (const Lanes<n>& a, float b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_cmp_ps (a.v[i], _mm256_set1_ps (b), predicate); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> pick (const Lanes<n>& mask, const Lanes<n>& yes, const Lanes<n>& no) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_blendv_ps (no.v[i], yes.v[i], mask.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator& (const Lanes<n>& a, const Lanes<n>& b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_and_ps (a.v[i], b.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator| (const Lanes<n>& a, const Lanes<n>& b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_or_ps (a.v[i], b.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator^ (const Lanes<n>& a, const Lanes<n>& b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_xor_ps (a.v[i], b.v[i]); });
}

/** a without the bits of b. */
template <int n>
[[gnu::always_inline]] inline Lanes<n> clear (const Lanes<n>& a, const Lanes<n>& b) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_andnot_ps (b.v[i], a.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Words<n> bitsOf (const Lanes<n>& a) noexcept
{
    return eachWord<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_castps_si256 (a.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> floatsOf (const Words<n>& a) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_castsi256_ps (a.v[i]); });
}

/** (int32) a, truncated as C converts. */
template <int n>
[[gnu::always_inline]] inline Words<n> truncated (const Lanes<n>& a) noexcept
{
    return eachWord<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_cvttps_epi32 (a.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> converted (const Words<n>& a) noexcept
{
    return each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_cvtepi32_ps (a.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Words<n> operator+ (const Words<n>& a, const Words<n>& b) noexcept
{
    return eachWord<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_add_epi32 (a.v[i], b.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Words<n> operator- (const Words<n>& a, const Words<n>& b) noexcept
{
    return eachWord<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_sub_epi32 (a.v[i], b.v[i]); });
}

template <int n>
[[gnu::always_inline]] inline Words<n> shiftedToExponent (const Words<n>& a) noexcept
{
    return eachWord<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_slli_epi32 (a.v[i], 23); });
}

/**
    expm1f as the C library computes it in single precision (argument reduction by ln 2 in two
    parts, the fifth-order rational correction, the exponent put back by integer addition), every
    operation rounded as there, for the only arguments tanh below hands it: u = -2|v| in (-2, 0)
    and u = 2|v| in [2, 44), with magnitude |u|. So k = 1 never occurs, and the other cases are one
    chain of the same operations with per-lane operands:
    - k = 0 keeps x = u and c = 0, which the general reduction with k = 0 also gives bit for bit,
      and its result x - (x e - hxs) is q below (c = 0) plus -0;
    - k = -1 by the narrow test (|u| < 1.5 ln 2) reduces exactly as the general formula with k = -1;
    - t - (e - x) is t + (x - e) exactly, so the far, middle and zero cases share q + t, and the
      far case's final - 1 is - 0 elsewhere.
*/
template <int n>
[[gnu::always_inline]] inline Lanes<n> expm1Lanes (const Lanes<n>& u, const Lanes<n>& magnitude, const Lanes<n>& positive) noexcept
{
    const auto one = all<n> (1.0f);

    // Reduction: |u| above ln2/2 takes k (-1 below 3 ln2/2 on the negative side), else k = 0.
    const auto kWide = truncated (1.4426950216e+00f * u + pick (positive, all<n> (0.5f), all<n> (-0.5f)));
    const auto kReduced = pick (compare<_CMP_LT_OQ> (magnitude, 0x1.0a2b24p+0f), all<n> (-1.0f), converted (kWide));
    const auto tk = compare<_CMP_GT_OQ> (magnitude, 0x1.62e43p-2f) & kReduced;
    const auto hi = u - tk * 6.9313812256e-01f;
    const auto lo = tk * 9.0580006145e-06f;
    const auto x = hi - lo;
    const auto c = (hi - x) - lo;

    const auto hfx = 0.5f * x;
    const auto hxs = x * hfx;
    auto p = hxs * -2.0109921195e-07f;
    p = hxs * (4.0082177293e-06f + p);
    p = hxs * (-7.9365076090e-05f + p);
    p = hxs * (1.5873016091e-03f + p);
    const auto r1 = one + hxs * (-3.3333335072e-02f + p);
    const auto t = 3.0f - r1 * hfx;
    const auto e = hxs * ((r1 - t) / (6.0f - x * t));
    const auto ek = (x * (e - c) - c) - hxs;

    // 2^-k and 2^k put into the exponent by integer steps, as the library does.
    const auto exponent = shiftedToExponent (truncated (tk));
    const auto twoToMinusK = floatsOf (bitsOf (one) - exponent);
    // 23 <= k <= 56: (x - (e + 2^-k)) + 1; elsewhere the 2^-k term is left out, so q = x - e.
    const auto high = clear (compare<_CMP_GT_OQ> (tk, 22.0f), compare<_CMP_GT_OQ> (tk, 56.0f));
    const auto q = x - (ek + (high & twoToMinusK));
    // q is added to 1 - 2^-k (exact) for 2 <= k <= 22, to -0 for k = 0 (q as it is), else to 1.
    const auto middle = clear (compare<_CMP_GT_OQ> (tk, 1.0f), compare<_CMP_GT_OQ> (tk, 22.0f));
    const auto addend = pick (compare<_CMP_EQ_OQ> (tk, 0.0f), all<n> (-0.0f), one - (middle & twoToMinusK));
    const auto y = floatsOf (bitsOf (q + addend) + exponent);
    // k <= -2 or k > 56: exp (x) - 1 from exp (x).
    const auto far = compare<_CMP_LT_OQ> (tk, -1.0f) | compare<_CMP_GT_OQ> (tk, 56.0f);
    const auto result = pick (compare<_CMP_EQ_OQ> (tk, -1.0f), 0.5f * q - 0.5f, y - (far & one));
    // |u| < 2^-25: expm1 (u) is u.
    return pick (compare<_CMP_LT_OQ> (magnitude, 0x1p-25f), u, result);
}

/** tanhf, lane for lane: the C library's steps through expm1f, its small and large cut-offs. */
template <int n>
[[gnu::always_inline]] inline Lanes<n> tanhLanes (const Lanes<n>& v) noexcept
{
    const auto one = all<n> (1.0f);
    const auto two = all<n> (2.0f);
    const auto signBit = all<n> (-0.0f);
    const auto magnitude = clear (v, signBit);

    const auto atLeastOne = compare<_CMP_GE_OQ> (magnitude, 1.0f);
    const auto twice = two * magnitude;
    const auto t = expm1Lanes (pick (atLeastOne, twice, twice ^ signBit), twice, atLeastOne);
    // 1 - 2 / (t + 2) from |v| = 1 on, -t / (t + 2) below: one division for both.
    const auto ratio = pick (atLeastOne, two, t ^ signBit) / (t + two);
    auto z = pick (atLeastOne, one - ratio, ratio);
    // |v| >= 22 (and the infinities): 1 - tiny, which rounds to 1.
    z = pick (compare<_CMP_GE_OQ> (magnitude, 22.0f), one - 1.0e-30f, z);
    auto result = z ^ (v & signBit);
    // |v| < 2^-55 (zero included): v * (1 + v).
    result = pick (compare<_CMP_LT_OQ> (magnitude, 0x1p-55f), v * (one + v), result);
    // NaN stays NaN, quieted as the library's 1/v + 1 leaves it.
    const auto isNaN = each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_cmp_ps (v.v[i], v.v[i], _CMP_UNORD_Q); });
    return pick (isNaN, v + v, result);
}

/** Avx::fastPow2 step for step (so the bits of Tvk::fastPow2), n groups side by side. */
template <int n>
[[gnu::always_inline]] inline Lanes<n> pow2Lanes (const Lanes<n>& p) noexcept
{
    const auto isNaN = each<n> ([&] (int i) __attribute__ ((always_inline)) { return _mm256_cmp_ps (p.v[i], p.v[i], _CMP_UNORD_Q); });
    const auto offset = compare<_CMP_LT_OQ> (p, 0.0f) & all<n> (1.0f);
    const auto clipp = each<n> ([&] (int i) __attribute__ ((always_inline)) {
        return _mm256_min_ps (_mm256_max_ps (p.v[i], _mm256_set1_ps (-126.0f)), _mm256_set1_ps (128.0f));
    });
    const auto z = (clipp - converted (truncated (clipp))) + offset;
    const auto sum = (clipp + 121.2740575f) + all<n> (27.7280233f) / (4.84252568f - z);
    // v stays below 2^31 once the argument is held at 128, so the signed conversion is exact.
    const auto v = 8388608.0f * (sum - 1.49012907f * z);
    return pick (isNaN, p, floatsOf (truncated (v)));
}

/** Tvk::fastSigmoid's bits. */
template <int n>
[[gnu::always_inline]] inline Lanes<n> sigmoidLanes (const Lanes<n>& x) noexcept
{
    const auto one = all<n> (1.0f);
    return one / (one + pow2Lanes (x * -1.442695040f));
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

} // namespace Tvk

namespace Tvk
{
namespace
{
/**
    Rows k to k + 8 n - 1 of the reset and update gates and of the candidate, and those units' new
    state, the n groups side by side: the candidate's tanh waits only for its own reset gates, and
    the update gates' sigmoid overlaps it.
*/
template <int n>
[[gnu::always_inline]] inline void updateGroups (const float* gi, const float* gh, const float* bi, const float* bh, float* a,
                                                 float* h, std::int32_t H, std::int32_t k) noexcept
{
    const auto gate = [&] (std::int32_t row) __attribute__ ((always_inline)) {
        return each<n> ([&] (int g) __attribute__ ((always_inline)) {
            const std::int32_t at = row + 8 * g;
            __m256 v = gi != nullptr ? _mm256_loadu_ps (gi + at) : _mm256_setzero_ps();
            v = _mm256_add_ps (_mm256_loadu_ps (gh + at), v);
            if (bi != nullptr)
                v = _mm256_add_ps (_mm256_add_ps (_mm256_loadu_ps (bi + at), v), _mm256_loadu_ps (bh + at));
            return v;
        });
    };
    const auto r = sigmoidLanes (gate (k));
    const auto z = sigmoidLanes (gate (H + k));
    const std::int32_t c = 2 * H + k;
    const auto argument = each<n> ([&] (int g) __attribute__ ((always_inline)) {
        const std::int32_t at = c + 8 * g;
        __m256 q = _mm256_loadu_ps (gh + at);
        if (bh != nullptr)
            q = _mm256_add_ps (_mm256_loadu_ps (bh + at), q);
        q = _mm256_mul_ps (r.v[g], q);
        if (bi != nullptr)
            q = _mm256_add_ps (_mm256_loadu_ps (bi + at), q);
        if (gi != nullptr)
            q = _mm256_add_ps (_mm256_loadu_ps (gi + at), q);
        return q;
    });
    const auto candidate = tanhLanes (argument);
#pragma GCC unroll 4
    for (int g = 0; g < n; ++g)
    {
        const std::int32_t at = k + 8 * g;
        _mm256_storeu_ps (a + at, r.v[g]);
        _mm256_storeu_ps (a + H + at, z.v[g]);
        const __m256 kept = _mm256_mul_ps (_mm256_loadu_ps (h + at), z.v[g]);
        _mm256_storeu_ps (h + at, _mm256_add_ps (kept, _mm256_mul_ps (candidate.v[g], _mm256_sub_ps (_mm256_set1_ps (1.0f), z.v[g]))));
    }
}
} // namespace

void gruUpdateTier0 (const float* gi, const float* gh, const float* bi, const float* bh, float* a, float* h, std::int32_t H) noexcept
{
    std::int32_t k = 0;
    for (; k + 32 <= H; k += 32)
        updateGroups<4> (gi, gh, bi, bh, a, h, H, k);
    for (; k + 8 <= H; k += 8)
        updateGroups<1> (gi, gh, bi, bh, a, h, H, k);
    if (k == H)
        return;
    // The last units, fewer than eight, by the portable steps.
    const auto from = [k] (const float* p, std::int32_t row) { return p != nullptr ? p + row + k : nullptr; };
    for (const std::int32_t row : { 0, H })
        gruGatesPortable (from (gi, row), gh + row + k, from (bi, row), from (bh, row), a + row + k, H - k);
    gruCandidatePortable (from (gi, 2 * H), gh + 2 * H + k, from (bi, 2 * H), from (bh, 2 * H), a + k, a + H + k, h + k, H - k);
}

void exactTanhTier0 (const float* x, float* y, std::int32_t count) noexcept
{
    std::int32_t k = 0;
    for (; k + 32 <= count; k += 32)
    {
        const auto t = tanhLanes (each<4> ([&] (int g) __attribute__ ((always_inline)) { return _mm256_loadu_ps (x + k + 8 * g); }));
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g)
            _mm256_storeu_ps (y + k + 8 * g, t.v[g]);
    }
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps (y + k, tanhLanes (Lanes<1> { { _mm256_loadu_ps (x + k) } }).v[0]);
    for (; k < count; ++k)
        y[k] = std::tanh (x[k]);
}
} // namespace Tvk
