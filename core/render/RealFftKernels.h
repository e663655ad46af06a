#pragma once
// The vector (AVX2 + FMA) forms of the real FFT's passes; processors of tier 0 only.
#include <cstdint>

#include "core/render/Dft.h"

namespace Tvk::RealFftKernels
{
/** Forward complex FFT of count points, interleaved, in place (radix-4 passes). */
void complexForwardAvx2 (const DftSizeTables& tables, float* data, std::int32_t count) noexcept;
/** The half-spectrum split after the forward complex pass (n reals). */
void splitForwardAvx2 (const DftSizeTables& tables, float* data, std::int32_t n) noexcept;
/** Its inverse, writing the conjugated complex input of the inverse pass. */
void splitInverseAvx2 (const DftSizeTables& tables, float* data, std::int32_t n) noexcept;
/**
    The portable split steps: DC and Nyquist, then the bin pairs (k, n/2 - k)
    from k = firstBin to n/4. The vector forms do the lower pairs in blocks and
    leave the rest to these.
*/
void splitForward (const DftSizeTables& tables, float* data, std::int32_t n, std::int32_t firstBin) noexcept;
void splitInverse (const DftSizeTables& tables, float* data, std::int32_t n, std::int32_t firstBin) noexcept;

/** Negates the odd floats of count complex values. */
void conjugateAvx2 (float* data, std::int32_t count) noexcept;
} // namespace Tvk::RealFftKernels
