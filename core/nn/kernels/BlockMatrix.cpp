#include "core/nn/kernels/BlockMatrix.h"

#include "core/nn/kernels/HalfFloat.h"

#include <cstring>
#include <new>

namespace Tvk
{
static_assert (sizeof (BlockMatrix16) <= BlockMatrix::slotBytes && sizeof (BlockMatrix32) <= BlockMatrix::slotBytes);

BlockMatrix* BlockMatrix::place (Arena& arena, const KernelTable& kernels)
{
    void* slot = arena.allocate (slotBytes);
    if (KernelTable::usesHalfWeights (kernels.tier))
        return new (slot) BlockMatrix16();
    return new (slot) BlockMatrix32();
}

template <typename T>
void BlockMatrixOf<T>::init (std::int32_t outDim, std::int32_t inDim, Arena& arena)
{
    layout = BlockShape::make (outDim, inDim, blockWidth);
    const auto count = layout.storageElements();
    elements = arena.allocateArray<T> (count);
    std::memset (elements, 0, static_cast<std::size_t> (count) * sizeof (T));
}

template <typename T>
void BlockMatrixOf<T>::setValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, float v)
{
    if constexpr (sizeof (T) == 2)
        elements[layout.index (out, in)] = kernels.floatToHalf != nullptr ? kernels.floatToHalf (v)
                                                                           : HalfFloat::floatToHalfPortable (v);
    else
        elements[layout.index (out, in)] = v;
}

template <typename T>
void BlockMatrixOf<T>::setHalfValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, Half bits)
{
    if constexpr (sizeof (T) == 2)
        elements[layout.index (out, in)] = bits;
    else
        elements[layout.index (out, in)] = BlockKernels::toFloat (kernels, bits);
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
