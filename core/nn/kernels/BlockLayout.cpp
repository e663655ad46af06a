/*
 * Computes how a matrix is cut into output blocks and how wide the last one is stored. make()
 * validates the sizes and fills the shape that the storage, indexing and product code rely on.
 */
#include "core/nn/kernels/BlockLayout.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Tvk
{
std::int32_t BlockShape::tailWidthFor (std::int32_t outDim, std::int32_t blockWidth) noexcept
{
    // For blocks of 96, 200 outputs leave 8 and get a tail of 32, while 170 leave 74 and keep 96.
    const std::int32_t r = outDim % blockWidth;
    if (r == 0)
        return blockWidth;
    if (blockWidth >= 32 && r <= 32)
        return 32;
    if (blockWidth >= 64 && r <= 64)
        return 64;
    return blockWidth;
}

BlockShape BlockShape::make (std::int32_t outDim, std::int32_t inDim, std::int32_t blockWidth)
{
    if (blockWidth != 16 && blockWidth != 32 && blockWidth != 64 && blockWidth != 96)
        throw std::invalid_argument ("Unsupported block width.");
    if (outDim <= 0 || inDim < 0)
        throw std::invalid_argument ("Invalid matrix dimensions.");

    BlockShape s;
    s.outDim = outDim;
    s.inDim = inDim;
    s.blockWidth = blockWidth;
    s.blocks = static_cast<std::int32_t> ((static_cast<std::int64_t> (outDim) + blockWidth - 1) / blockWidth);
    s.tailStart = (s.blocks - 1) * blockWidth;
    s.tailWidth = tailWidthFor (outDim, blockWidth);

    // Widened first, since rounding up the tail can pass the int32 range; the division by 4 leaves
    // room for a byte count of four-byte elements.
    const auto padded = static_cast<std::int64_t> (s.tailStart) + s.tailWidth;
    if (padded > std::numeric_limits<std::int32_t>::max()
        || padded * inDim > std::numeric_limits<std::int64_t>::max() / 4)
        throw std::invalid_argument ("Invalid matrix dimensions.");
    return s;
}

} // namespace Tvk
