#pragma once
#include <cstdint>

#include "core/render/Dft.h"

namespace Tvk
{
/**
    Real FFT of power-of-two lengths, in place, over the tables of a Dft
    object. Callers only ever see one layout: n + 2 floats holding the complex
    bins 0 .. n/2 interleaved (real, imaginary), with the usual sign of the
    exponent and no scaling in either direction, so a forward transform
    followed by an inverse one gives n times the input.

    Nothing is allocated and no trigonometric function is called per transform.
*/
struct RealFft
{
    /**
        Transforms the first n floats (forward) or n + 2 floats (inverse) of
        data. The length must be one the table set covers; data must hold n + 2
        floats. inverse is 0 for forward, anything else for inverse.

        Forward: X[k] = sum x[j] e^(-2 pi i j k / n), k = 0 .. n/2; the
        imaginary parts of bins 0 and n/2 come out 0.
        Inverse: x[j] = sum over all n bins of X[k] e^(+2 pi i j k / n), the
        upper bins being the conjugates of the lower ones; the imaginary parts
        of bins 0 and n/2 are ignored and slots n, n + 1 come out 0.

        A length the table set does not cover throws std::invalid_argument;
        owners check their lengths with requireLength when they are set up, so
        a running transform never meets a missing table.
    */
    static void transform (const DftTableSet& tables, float* data, std::int32_t n, std::uint32_t inverse);

    /** The same on a Dft object's own work buffer (which must hold n + 2 floats). */
    static void transform (const Dft& dft, std::int32_t n, std::uint32_t inverse);

    /** The prepared tables of length n, or null when the set lacks them. */
    static const DftSizeTables* tablesFor (const DftTableSet& tables, std::int32_t n) noexcept;

    /** True when transforms take the AVX2 passes (tier 0, or the tier forced for tests). */
    static bool vectorPath() noexcept;

    /** Throws std::invalid_argument naming the length when the table set lacks it. */
    static void requireLength (const DftTableSet* tables, std::int32_t n);
};
} // namespace Tvk
