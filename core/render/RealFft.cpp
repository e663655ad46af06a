#include "core/render/RealFft.h"

#include <stdexcept>
#include <string>

#include "core/nn/kernels/CpuFeatures.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/render/RealFftKernels.h"

namespace Tvk
{
namespace
{
/**
    Forward complex FFT of count points (interleaved), in place: bit-reversal
    permutation, then radix-2 decimation-in-time stages.
*/
void complexForward (const DftSizeTables& t, float* a, std::int32_t count) noexcept
{
    for (std::int32_t p = 0; p < t.swapCount; ++p)
    {
        const std::int32_t i = 2 * t.swapPairs[2 * p];
        const std::int32_t j = 2 * t.swapPairs[2 * p + 1];
        const float re = a[i];
        const float im = a[i + 1];
        a[i] = a[j];
        a[i + 1] = a[j + 1];
        a[j] = re;
        a[j + 1] = im;
    }

    for (std::int32_t h = 1; h < count; h <<= 1)
    {
        const float* tw = t.stageTwiddles + 2 * (h - 1);
        for (std::int32_t base = 0; base < count; base += 2 * h)
        {
            float* x = a + 2 * base;
            float* y = x + 2 * h;
            for (std::int32_t k = 0; k < h; ++k)
            {
                const float wr = tw[2 * k];
                const float wi = tw[2 * k + 1];
                const float yr = y[2 * k];
                const float yi = y[2 * k + 1];
                const float tr = yr * wr - yi * wi;
                const float ti = yr * wi + yi * wr;
                const float xr = x[2 * k];
                const float xi = x[2 * k + 1];
                y[2 * k] = xr - tr;
                y[2 * k + 1] = xi - ti;
                x[2 * k] = xr + tr;
                x[2 * k + 1] = xi + ti;
            }
        }
    }
}

/**
    The n reals as n/2 complex points z[m] = x[2m] + i x[2m + 1] went through
    the complex FFT Z; this splits Z into the half spectrum X:
    X[k] = E + t O and X[N - k] = conj(E - t O), with E = (Z[k] + conj Z[N-k]) / 2,
    O = (Z[k] - conj Z[N-k]) / 2i and t = e^(-2 pi i k / n).
*/
} // namespace

void RealFftKernels::splitForward (const DftSizeTables& t, float* a, std::int32_t n, std::int32_t firstBin) noexcept
{
    const std::int32_t half = n / 2;
    const float z0r = a[0];
    const float z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = 0.0f;
    a[n] = z0r - z0i;
    a[n + 1] = 0.0f;
    const float* tw = t.splitTwiddles;
    for (std::int32_t k = firstBin; 2 * k <= half; ++k)
    {
        const std::int32_t j = half - k;
        const float ar = a[2 * k];
        const float ai = a[2 * k + 1];
        const float br = a[2 * j];
        const float bi = -a[2 * j + 1];
        const float er = 0.5f * (ar + br);
        const float ei = 0.5f * (ai + bi);
        // (A - B) / 2i = (Im, -Re) / 2
        const float orr = 0.5f * (ai - bi);
        const float oi = -0.5f * (ar - br);
        const float wr = tw[2 * k];
        const float wi = tw[2 * k + 1];
        const float pr = wr * orr - wi * oi;
        const float pi = wr * oi + wi * orr;
        a[2 * k] = er + pr;
        a[2 * k + 1] = ei + pi;
        if (j != k)
        {
            a[2 * j] = er - pr;
            a[2 * j + 1] = -(ei - pi);
        }
    }
}

/**
    The inverse of splitForward, writing conj(2 Z) so that a forward complex FFT
    followed by a conjugation gives the unscaled inverse:
    2 Z[k] = F + i G, 2 Z[N - k] = conj F + i conj G, with
    F = X[k] + conj X[N-k] and G = (X[k] - conj X[N-k]) conj t.
*/
void RealFftKernels::splitInverse (const DftSizeTables& t, float* a, std::int32_t n, std::int32_t firstBin) noexcept
{
    const std::int32_t half = n / 2;
    const float x0 = a[0];
    const float xn = a[n];
    a[0] = x0 + xn;
    a[1] = -(x0 - xn);
    a[n] = 0.0f;
    a[n + 1] = 0.0f;
    const float* tw = t.splitTwiddles;
    for (std::int32_t k = firstBin; 2 * k <= half; ++k)
    {
        const std::int32_t j = half - k;
        const float ar = a[2 * k];
        const float ai = a[2 * k + 1];
        const float br = a[2 * j];
        const float bi = -a[2 * j + 1];
        const float fr = ar + br;
        const float fi = ai + bi;
        const float dr = ar - br;
        const float di = ai - bi;
        const float wr = tw[2 * k];
        const float wi = -tw[2 * k + 1];
        const float gr = dr * wr - di * wi;
        const float gi = dr * wi + di * wr;
        // conj (F + iG) = (fr - gi, -(fi + gr)); conj (conj F + i conj G) = (fr + gi, fi - gr)
        a[2 * k] = fr - gi;
        a[2 * k + 1] = -(fi + gr);
        if (j != k)
        {
            a[2 * j] = fr + gi;
            a[2 * j + 1] = fi - gr;
        }
    }
}

const DftSizeTables* RealFft::tablesFor (const DftTableSet& tables, std::int32_t n) noexcept
{
    if (n < 2 || (n & (n - 1)) != 0)
        return nullptr;
    std::size_t k = 0;
    while ((std::int32_t { 1 } << k) < n)
        ++k;
    if (k >= tables.bySize.size() || tables.bySize[k].length != n || tables.bySize[k].stageTwiddles == nullptr)
        return nullptr;
    return &tables.bySize[k];
}

void RealFft::requireLength (const DftTableSet* tables, std::int32_t n)
{
    if (tables == nullptr || tablesFor (*tables, n) == nullptr)
        throw std::invalid_argument ("FFT length " + std::to_string (n) + " is not prepared.");
}

bool RealFft::vectorPath() noexcept
{
    // A forced tier stands for a processor of that tier, as for the kernels.
    const int forced = KernelTable::forcedTier();
    return forced >= 0 ? forced == 0 : CpuFeatures::current().tier() == 0;
}

void RealFft::transform (const DftTableSet& tables, float* a, std::int32_t n, std::uint32_t inverse)
{
    const DftSizeTables* t = tablesFor (tables, n);
    if (t == nullptr)
        requireLength (&tables, n);
    const std::int32_t half = n / 2;
    if (vectorPath())
    {
        if (inverse == 0u)
        {
            RealFftKernels::complexForwardAvx2 (*t, a, half);
            RealFftKernels::splitForwardAvx2 (*t, a, n);
            return;
        }
        RealFftKernels::splitInverseAvx2 (*t, a, n);
        RealFftKernels::complexForwardAvx2 (*t, a, half);
        RealFftKernels::conjugateAvx2 (a, half);
        return;
    }
    if (inverse == 0u)
    {
        complexForward (*t, a, half);
        RealFftKernels::splitForward (*t, a, n, 1);
        return;
    }
    RealFftKernels::splitInverse (*t, a, n, 1);
    complexForward (*t, a, half);
    for (std::int32_t m = 0; m < half; ++m)
        a[2 * m + 1] = -a[2 * m + 1];
}

void RealFft::transform (const Dft& dft, std::int32_t n, std::uint32_t inverse)
{
    if (dft.tables == nullptr || dft.work == nullptr || dft.workLength < n)
        throw std::invalid_argument ("FFT length " + std::to_string (n) + " does not fit the work buffer.");
    transform (*dft.tables, dft.work, n, inverse);
}
} // namespace Tvk
