/*
 * Holds a weight matrix as blocks of outputs and multiplies it through the kernels of a table
 * passed in by the caller. An object is placed first, then init fixes the shape and takes the
 * storage; until then the element pointer is null, so element access and products must come after
 * it. Both plain products share one routine that runs the full blocks and then the tail, while the
 * five-input product works on a single 16-output slice. The code is written once for binary16 and
 * float elements.
 */
#include "core/nn/kernels/VocoderBlockMatrix.h"

#include "core/nn/kernels/CpuFeatures.h"
#include "core/nn/kernels/HalfFloat.h"
#include "core/nn/kernels/Kernels.h"

namespace NVGen
{
BlockMatrix* BlockMatrix::place (Arena& arena, const KernelTable& kernels)
{
    return Tvk::BlockStorage::place<BlockMatrix, BlockMatrix16, BlockMatrix32> (arena, kernels);
}

template <typename T>
void BlockMatrixOf<T>::init (std::int32_t outDim, std::int32_t inDim, Arena& arena, std::int32_t blockWidth)
{
    // The shape comes first because the allocation is sized from it.
    layout = Tvk::BlockShape::make (outDim, inDim, blockWidth <= 0 ? defaultBlockWidth : blockWidth);
    elements = Tvk::BlockStorage::allocateZeroed<T> (arena, layout);
}

template <typename T>
void BlockMatrixOf<T>::setValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, float v)
{
    Tvk::BlockStorage::setValue (elements, layout, kernels, out, in, v);
}

template <typename T>
float BlockMatrixOf<T>::getValue (std::int32_t out, std::int32_t in) const
{
    const T value = elements[layout.index (out, in)];
    // Decided at compile time: two-byte elements are widened, floats are returned as stored.
    if constexpr (sizeof (T) == 2)
    {
        // The processor decides, not the owner's table: only infinities and NaNs differ.
        if (Tvk::CpuFeatures::current().tier() == 0)
            return Tvk::Kernels::halfToFloatHardware (value);
        return Tvk::HalfFloat::halfToFloatPortable (value);
    }
    else
        return value;
}

template <typename T>
void BlockMatrixOf<T>::setHalfValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, Half bits)
{
    Tvk::BlockStorage::setHalfValue (elements, layout, kernels, out, in, bits);
}

template <typename T>
void BlockMatrixOf<T>::product (const KernelTable& kernels, const float* x, std::int32_t outCount, std::int32_t n,
                                float* y, bool accumulate) const
{
    Tvk::BlockKernels::fullBlocks (kernels, layout, elements, x, y, n, accumulate);

    // The tail runs at its live width when a kernel of that width exists (row
    // stride = stored width), else element by element; padding outputs are not written.
    std::int32_t live = outCount % layout.blockWidth;
    // With blocks of 96 and a stored tail width of 16, outCount = 200 leaves 8 live outputs, while
    // outCount = 192 leaves remainder 0, which means a whole block of 96. The clamp to the tail
    // width keeps the kernel from running past the stored row.
    if (live == 0 || live > layout.tailWidth)
        live = live == 0 ? layout.blockWidth : layout.tailWidth;
    Tvk::BlockKernels::block (kernels, elements + layout.blockOffset (layout.tailStart), x, y + layout.tailStart, n,
                              live, layout.tailWidth, accumulate);
}

template <typename T>
void BlockMatrixOf<T>::multiply (const KernelTable& kernels, const float* x, std::int32_t outCount, std::int32_t n,
                                 float* y) const
{
    product (kernels, x, outCount, n, y, false);
}

template <typename T>
void BlockMatrixOf<T>::multiplyAdd (const KernelTable& kernels, const float* x, std::int32_t outCount,
                                    std::int32_t n, float* y) const
{
    product (kernels, x, outCount, n, y, true);
}

template <typename T>
void BlockMatrixOf<T>::multiplyAdd5 (const KernelTable& kernels, const float* x0, const float* x1, const float* x2,
                                     const float* x3, const float* x4, float* y0, float* y1, float* y2, float* y3,
                                     float* y4, std::int32_t column, std::int32_t, std::int32_t n) const
{
    // Rows of the tail block are only tailWidth apart, so the stride depends on which block holds
    // the column.
    const std::int32_t stride = column < layout.tailStart ? layout.blockWidth : layout.tailWidth;
    // Every earlier block takes inDim x blockWidth elements. With blocks of 96, inDim = 10 and
    // column = 112, the block starts at output 96 and the offset is 112 + 9 x 96 = 976, which is
    // 960 for the first block plus 16 columns.
    const T* w = elements + column
                 + static_cast<std::ptrdiff_t> (layout.inDim - 1) * (column - column % layout.blockWidth);

    if (const auto kernel = Tvk::BlockKernels::mulAdd5 (kernels, w))
    {
        kernel (w, x0, x1, x2, x3, x4, y0, y1, y2, y3, y4, n, stride);
        return;
    }

    // A table without the five-input entry: the same sums, one input at a time.
    const float* xs[5] = { x0, x1, x2, x3, x4 };
    float* ys[5] = { y0, y1, y2, y3, y4 };
    for (int k = 0; k < 5; ++k)
        Tvk::BlockKernels::block (kernels, w, xs[k], ys[k], n, 16, stride, true);
}

// The member templates are defined in this source file, so each element type in use needs an
// instantiation here to link.
template class BlockMatrixOf<Half>;
template class BlockMatrixOf<float>;

} // namespace NVGen
