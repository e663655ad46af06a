// Portable kernels: plain loops whose per-output order of accumulation is the
// reference order (inputs 0 .. n-1, product and sum rounded separately).
#include "core/nn/kernels/HalfFloat.h"
#include "core/nn/kernels/Kernels.h"

#include <cstddef>

namespace Tvk::Kernels
{
namespace
{
    // Sums into a local array and writes y only after the last input, so y is read at most once
    // per output. Without accumulate y is not read at all, and n = 0 leaves zeros.
    template <int W, bool accumulate>
    void product (const float* w, const float* x, float* y, std::int32_t n, std::int32_t stride)
    {
        float acc[W];
        for (int o = 0; o < W; ++o)
            acc[o] = accumulate ? y[o] : 0.0f;

        for (std::int32_t i = 0; i < n; ++i)
        {
            const float* row = w + static_cast<std::ptrdiff_t> (i) * stride;
            const float xi = x[i];
            for (int o = 0; o < W; ++o)
                acc[o] = acc[o] + row[o] * xi;
        }

        for (int o = 0; o < W; ++o)
            y[o] = acc[o];
    }

    // Runs the five inputs one after another over the same 16-column weights. Each y is stored
    // before the next x is read, so no x may overlap an earlier y.
    void mulAddBatch5 (const float* w, const float* x0, const float* x1, const float* x2, const float* x3,
                       const float* x4, float* y0, float* y1, float* y2, float* y3, float* y4,
                       std::int32_t n, std::int32_t stride)
    {
        const float* xs[5] = { x0, x1, x2, x3, x4 };
        float* ys[5] = { y0, y1, y2, y3, y4 };
        for (int k = 0; k < 5; ++k)
            product<16, true> (w, xs[k], ys[k], n, stride);
    }

    void dotLanes (const float* a, const float* b, float* out, std::int32_t groups)
    {
        // One sum per lane, from zero; out is overwritten and the lanes stay separate.
        float acc[8] = {};
        for (std::int32_t g = 0; g < groups; ++g)
            for (int l = 0; l < 8; ++l)
                acc[l] = acc[l] + a[8 * g + l] * b[8 * g + l];
        for (int l = 0; l < 8; ++l)
            out[l] = acc[l];
    }

    // Follows the same phase scheme as the vector version, but one value at a time. The scaled x
    // has to fit a signed 32-bit integer before it becomes unsigned. Truncation matters more as k
    // grows: a scaled x of 2.7 gives phase 2 here and 3 when rounded, so the hundredth value uses
    // 200 instead of 300.
    void harmonicCosines (float* out, std::int32_t groups, float x)
    {
        const float a1 = HalfFloat::fromBits (Harmonic::a1);
        const float a3 = HalfFloat::fromBits (Harmonic::a3);
        const float a5 = HalfFloat::fromBits (Harmonic::a5);
        const float a7 = HalfFloat::fromBits (Harmonic::a7);

        // Truncated toward zero on this tier; the vector tiers round to nearest.
        const auto phase = static_cast<std::uint32_t> (static_cast<std::int32_t> (x * Harmonic::phaseScale));
        // Starts at zero and is advanced before use, so out[0] belongs to one phase step, not to
        // phase zero.
        std::uint32_t v = 0;
        for (std::int32_t k = 0; k < 8 * groups; ++k)
        {
            v += phase; // (k + 1) * phase modulo 2^32
            const float t = static_cast<float> (v & 0x7FFFFFu) * Harmonic::fractionScale - 1.0f;
            const float t2 = t * t;
            // An odd polynomial in t, nested so that each coefficient costs one multiplication by
            // t2 and one addition.
            const float c = t * (a1 + t2 * (a3 + t2 * (a5 + t2 * a7)));
            // Bit 23 of the phase is shifted to bit 31 and flips the sign of c without any
            // rounding.
            out[k] = HalfFloat::fromBits (HalfFloat::toBits (c) ^ ((v << 8) & 0x80000000u));
        }
    }

    // Adds the 16 products strictly from j = 0 to 15, so the last bits can differ from a version
    // that sums in pairs.
    void ringDot (const float* c, const float* rows, std::int32_t start, std::int32_t rowStride,
                  std::int32_t mask, float* out, std::int32_t outStride, std::int32_t count)
    {
        // The local copy keeps the coefficients fixed even if a write to out lands in c.
        float coefficients[16];
        for (int j = 0; j < 16; ++j)
            coefficients[j] = c[j];

        for (std::int32_t k = 0; k < count; ++k)
        {
            // The mask wraps the row number before it is widened and multiplied by the row stride.
            const float* row = rows + static_cast<std::ptrdiff_t> ((start + k) & mask) * rowStride;
            float sum = 0.0f;
            for (int j = 0; j < 16; ++j)
                sum = sum + coefficients[j] * row[j];
            out[static_cast<std::ptrdiff_t> (k) * outStride] += sum;
        }
    }
} // namespace

void fillTier3 (KernelTable& t)
{
    // The two-input and four-input batch entries are not assigned below, so they keep the default
    // of the table.
    t = KernelTable {};
    t.mulAddF32x16 = product<16, true>;
    t.mulAddF32x32 = product<32, true>;
    t.mulAddF32x64 = product<64, true>;
    t.mulAddF32x96 = product<96, true>;
    t.mulAddF32Batch5 = mulAddBatch5;
    t.mulF32x32 = product<32, false>;
    t.mulF32x64 = product<64, false>;
    t.mulF32x96 = product<96, false>;
    t.mulF32x64Alt = product<64, false>;
    t.dotLanesF32 = dotLanes;
    t.harmonicCosines = harmonicCosines;
    t.halfToFloat = HalfFloat::halfToFloatPortable;
    t.ringDotF32 = ringDot;
    t.tier = 3;
}

} // namespace Tvk::Kernels
