#include <immintrin.h>

#include "core/nn/FastMath.h"
#include "core/nn/FastMathTier0.h"
#include "core/nn/GruColumns.h"

namespace Tvk
{
// _mm256_mul_ps then _mm256_add_ps, never a fused step, so every lane rounds as the scalar sum does.
void gruColumnsTier0 (const float* columns, std::int32_t rows, const float* x, std::int32_t n, float* acc) noexcept
{
    std::int32_t s = 0;
    for (; s + gruBlockRows <= rows; s += gruBlockRows)
    {
        __m256 a[8];
        for (auto& v : a)
            v = _mm256_setzero_ps();
        const float* w = columns + static_cast<std::int64_t> (s) * n;
        for (std::int32_t j = 0; j < n; ++j, w += gruBlockRows)
        {
            const __m256 xj = _mm256_broadcast_ss (x + j);
            for (int b = 0; b < 8; ++b)
                a[b] = _mm256_add_ps (a[b], _mm256_mul_ps (_mm256_loadu_ps (w + 8 * b), xj));
        }
        for (int b = 0; b < 8; ++b)
            _mm256_storeu_ps (acc + s + 8 * b, a[b]);
    }

    const std::int32_t width = rows - s;
    const float* base = columns + static_cast<std::int64_t> (s) * n;
    for (std::int32_t g = 0; g < width; g += 8)
    {
        __m256 a0 = _mm256_setzero_ps();
        const float* w = base + g;
        for (std::int32_t j = 0; j < n; ++j, w += width)
            a0 = _mm256_add_ps (a0, _mm256_mul_ps (_mm256_loadu_ps (w), _mm256_broadcast_ss (x + j)));
        _mm256_storeu_ps (acc + s + g, a0);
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
