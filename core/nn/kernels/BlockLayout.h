#pragma once
// Shared by both block-matrix families: the blocked element layout and the
// per-block products. Outputs are cut into blocks of blockWidth; inside a block
// the weights are stored input by input, so one fixed-width kernel computes a
// whole block with its accumulators in registers.
#include "core/nn/ModelArena.h"
#include "core/nn/kernels/HalfFloat.h"
#include "core/nn/kernels/KernelTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace Tvk
{
struct BlockShape
{
    std::int32_t outDim = 0;
    std::int32_t inDim = 0;
    std::int32_t blocks = 0;
    std::int32_t tailStart = 0;
    std::int32_t tailWidth = 0;
    std::int32_t blockWidth = 0;

    /** Throws std::invalid_argument for a block width other than 16, 32, 64 or 96,
        a non-positive output count, a negative input count, or sizes past int32. */
    static BlockShape make (std::int32_t outDim, std::int32_t inDim, std::int32_t blockWidth);

    /** Stored width of the last block: the remainder rounded up to 32 or 64 when
        the block width allows it, else the block width. */
    static std::int32_t tailWidthFor (std::int32_t outDim, std::int32_t blockWidth) noexcept;

    /** Where element (out, in) lives: out + in * w + (inDim - 1) * s. */
    std::ptrdiff_t index (std::int32_t out, std::int32_t in) const noexcept
    {
        const std::ptrdiff_t s = out - out % blockWidth;
        const std::ptrdiff_t w = out < tailStart ? blockWidth : tailWidth;
        return out + static_cast<std::ptrdiff_t> (in) * w + static_cast<std::ptrdiff_t> (inDim - 1) * s;
    }

    /** Elements of storage: every block at its stored width, padding included. */
    std::int64_t storageElements() const noexcept
    {
        return static_cast<std::int64_t> (tailStart + tailWidth) * inDim;
    }

    /** Offset of the first weight of the block starting at output `start`. */
    std::ptrdiff_t blockOffset (std::int32_t start) const noexcept
    {
        return static_cast<std::ptrdiff_t> (start) * inDim;
    }
};

namespace BlockKernels
{
    inline Kernel::ProductF32 mulAdd (const KernelTable& k, const float*, int width)
    {
        switch (width)
        {
            case 16: return k.mulAddF32x16;
            case 32: return k.mulAddF32x32;
            case 64: return k.mulAddF32x64;
            case 96: return k.mulAddF32x96;
            default: return nullptr;
        }
    }

    inline Kernel::ProductF16 mulAdd (const KernelTable& k, const Half*, int width)
    {
        switch (width)
        {
            case 16: return k.mulAddF16x16;
            case 32: return k.mulAddF16x32;
            case 64: return k.mulAddF16x64;
            case 96: return k.mulAddF16x96;
            default: return nullptr;
        }
    }

    inline Kernel::ProductF32 mul (const KernelTable& k, const float*, int width)
    {
        switch (width)
        {
            case 32: return k.mulF32x32;
            case 64: return k.mulF32x64;
            case 96: return k.mulF32x96;
            default: return nullptr;
        }
    }

    inline Kernel::ProductF16 mul (const KernelTable& k, const Half*, int width)
    {
        switch (width)
        {
            case 32: return k.mulF16x32;
            case 64: return k.mulF16x64;
            case 96: return k.mulF16x96;
            default: return nullptr;
        }
    }

    inline Kernel::Product5F32 mulAdd5 (const KernelTable& k, const float*) { return k.mulAddF32Batch5; }
    inline Kernel::Product5F16 mulAdd5 (const KernelTable& k, const Half*) { return k.mulAddF16x16Batch5; }

    inline float toFloat (const KernelTable&, float v) { return v; }
    inline float toFloat (const KernelTable& k, Half h)
    {
        return k.halfToFloat != nullptr ? k.halfToFloat (h) : HalfFloat::halfToFloatPortable (h);
    }

    /** `width` live outputs of one block whose rows are `stride` apart: the kernel of
        that width when the tier has one, else element by element (product and sum
        rounded separately, inputs in order). */
    template <typename T>
    void block (const KernelTable& k, const T* w, const float* x, float* y, std::int32_t n, std::int32_t width,
                std::int32_t stride, bool accumulate)
    {
        if (const auto kernel = accumulate ? mulAdd (k, w, width) : mul (k, w, width))
        {
            kernel (w, x, y, n, stride);
            return;
        }

        if (! accumulate)
            for (std::int32_t j = 0; j < width; ++j)
                y[j] = 0.0f;

        for (std::int32_t i = 0; i < n; ++i)
        {
            const T* row = w + static_cast<std::ptrdiff_t> (i) * stride;
            const float xi = x[i];
            for (std::int32_t j = 0; j < width; ++j)
                y[j] = y[j] + toFloat (k, row[j]) * xi;
        }
    }

    /** Every block but the last, each with the kernel of the block width. */
    template <typename T>
    void fullBlocks (const KernelTable& k, const BlockShape& s, const T* data, const float* x, float* y,
                     std::int32_t n, bool accumulate)
    {
        for (std::int32_t b = 0; b + 1 < s.blocks; ++b)
        {
            const std::int32_t start = b * s.blockWidth;
            block (k, data + s.blockOffset (start), x, y + start, n, s.blockWidth, s.blockWidth, accumulate);
        }
    }
} // namespace BlockKernels

/** Storage and element access shared by the binary16 and float classes of both families. */
namespace BlockStorage
{
    /** Constructs the tier's class (Half16 on tiers 0 and 2, Float32 otherwise) in a slot of the arena. */
    template <typename Base, typename Half16, typename Float32>
    Base* place (Arena& arena, const KernelTable& kernels)
    {
        static_assert (sizeof (Half16) <= Base::slotBytes && sizeof (Float32) <= Base::slotBytes);
        void* slot = arena.allocate (Base::slotBytes);
        if (KernelTable::usesHalfWeights (kernels.tier))
            return new (slot) Half16();
        return new (slot) Float32();
    }

    template <typename T>
    T* allocateZeroed (Arena& arena, const BlockShape& shape)
    {
        const auto count = shape.storageElements();
        T* elements = arena.allocateArray<T> (count);
        std::memset (elements, 0, static_cast<std::size_t> (count) * sizeof (T));
        return elements;
    }

    template <typename T>
    void setValue (T* elements, const BlockShape& shape, const KernelTable& kernels, std::int32_t out, std::int32_t in,
                   float v)
    {
        if constexpr (sizeof (T) == 2)
            elements[shape.index (out, in)] = kernels.floatToHalf != nullptr ? kernels.floatToHalf (v)
                                                                             : HalfFloat::floatToHalfPortable (v);
        else
            elements[shape.index (out, in)] = v;
    }

    template <typename T>
    void setHalfValue (T* elements, const BlockShape& shape, const KernelTable& kernels, std::int32_t out,
                       std::int32_t in, Half bits)
    {
        if constexpr (sizeof (T) == 2)
            elements[shape.index (out, in)] = bits;
        else
            elements[shape.index (out, in)] = BlockKernels::toFloat (kernels, bits);
    }
} // namespace BlockStorage

} // namespace Tvk
