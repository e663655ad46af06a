#include "core/nn/kernels/BlockMatrix.h"

namespace Tvk
{
BlockMatrix* BlockMatrix::place (Arena& arena, const KernelTable& kernels)
{
    return BlockStorage::place<BlockMatrix, BlockMatrix16, BlockMatrix32> (arena, kernels);
}

template <typename T>
void BlockMatrixOf<T>::init (std::int32_t outDim, std::int32_t inDim, Arena& arena)
{
    layout = BlockShape::make (outDim, inDim, blockWidth);
    elements = BlockStorage::allocateZeroed<T> (arena, layout);
}

template <typename T>
void BlockMatrixOf<T>::setValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, float v)
{
    BlockStorage::setValue (elements, layout, kernels, out, in, v);
}

template <typename T>
void BlockMatrixOf<T>::setHalfValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, Half bits)
{
    BlockStorage::setHalfValue (elements, layout, kernels, out, in, bits);
}

template <typename T>
void BlockMatrixOf<T>::product (const KernelTable& kernels, const float* x, std::int32_t n, float* y,
                                bool accumulate) const
{
    BlockKernels::fullBlocks (kernels, layout, elements, x, y, n, accumulate);
    // The last block at its stored width (32, 64 or 96): a kernel always exists.
    BlockKernels::block (kernels, elements + layout.blockOffset (layout.tailStart), x, y + layout.tailStart, n,
                         layout.tailWidth, layout.tailWidth, accumulate);
}

template <typename T>
void BlockMatrixOf<T>::multiply (const KernelTable& kernels, const float* x, std::int32_t, std::int32_t n,
                                 float* y) const
{
    product (kernels, x, n, y, false);
}

template <typename T>
void BlockMatrixOf<T>::multiplyAdd (const KernelTable& kernels, const float* x, std::int32_t, std::int32_t n,
                                    float* y) const
{
    product (kernels, x, n, y, true);
}

template class BlockMatrixOf<Half>;
template class BlockMatrixOf<float>;

} // namespace Tvk
