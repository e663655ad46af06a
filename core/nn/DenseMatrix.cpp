#include "core/nn/DenseMatrix.h"
#include "core/nn/ModelArena.h"


namespace Tvk
{
void allocateDense (DenseMatrix& target, std::int64_t rows, std::int64_t cols, Arena& arena)
{
    if (rows < 0 || cols < 0 || rows > INT32_MAX - 8 || cols > INT32_MAX)
        Arena::failAllocation();

    const auto stride = denseStride (static_cast<std::int32_t> (rows));
    // stride and cols fit 32 bits each, so the product cannot wrap in 64.
    target.data = arena.allocateArray<float> (static_cast<std::int64_t> (stride) * cols);
    target.rows = static_cast<std::int32_t> (rows);
    target.cols = static_cast<std::int32_t> (cols);
    target.stride = stride;
}
} // namespace Tvk
