/*
 * Applies the shared block layout and kernels to matrices with 96-wide blocks, holding either
 * binary16 or float elements. place() picks the element type from the kernel tier, init() must
 * then shape and zero the storage, and the setters fill it before any product runs. Single frames
 * go through product(); multiplyFrames() either repeats that or, for binary16 on tier 0, hands
 * groups of frames to a batch kernel.
 */
#include "core/nn/kernels/BlockMatrix.h"
#include "core/nn/kernels/FrameProducts.h"

namespace Tvk
{
BlockMatrix* BlockMatrix::place (Arena& arena, const KernelTable& kernels)
{
    return BlockStorage::place<BlockMatrix, BlockMatrix16, BlockMatrix32> (arena, kernels);
}

template <typename T>
void BlockMatrixOf<T>::init (std::int32_t outDim, std::int32_t inDim, Arena& arena)
{
    // Throws on bad sizes before the arena is touched. Each successful call takes fresh storage,
    // and earlier elements are not carried over.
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

// Block offsets are computed from the shape's inDim, not from n, so n must not exceed inDim or a
// block would read weights beyond its own.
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

template <typename T>
void BlockMatrixOf<T>::multiplyFrames (const KernelTable& kernels, const float* const* xs, float* const* ys,
                                       std::int32_t count, std::int32_t n, bool accumulate) const
{
    if constexpr (sizeof (T) == 2)
    {
        // Each block is applied to a whole group of frames before the next block is visited, so
        // its weights are reused while they are likely still cached. With 50 frames the groups are
        // 24, 24 and 2.
        if (kernels.tier == 0)
        {
            // Frames go through in small groups, so the outputs of one block need their own pointers.
            constexpr std::int32_t group = 24;
            float* at[group];
            for (std::int32_t first = 0; first < count; first += group)
            {
                const std::int32_t frames = count - first < group ? count - first : group;
                for (std::int32_t b = 0; b < layout.blocks; ++b)
                {
                    const std::int32_t start = b * layout.blockWidth;
                    // With 200 outputs the blocks start at 0, 96 and 192 and are 96, 96 and 32
                    // wide.
                    const std::int32_t width = b + 1 < layout.blocks ? layout.blockWidth : layout.tailWidth;
                    for (std::int32_t k = 0; k < frames; ++k)
                        at[k] = ys[first + k] + start;
                    Kernels::blockFramesTier0 (elements + layout.blockOffset (start), width, width, n, xs + first, at,
                                               frames, accumulate);
                }
            }
            return;
        }
    }
    for (std::int32_t k = 0; k < count; ++k)
        product (kernels, xs[k], n, ys[k], accumulate);
}

// The member templates are defined in this source, so another element type needs its own
// instantiation here to link.
template class BlockMatrixOf<Half>;
template class BlockMatrixOf<float>;

} // namespace Tvk
