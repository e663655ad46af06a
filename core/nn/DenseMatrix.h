#pragma once
#include <cstdint>

namespace Tvk
{
class Arena;

/**
    A weight matrix laid out for the kernels: one padded column per input, the
    weight from input j to output i at data[j * stride + i]. stride is rows
    rounded up to 8, so every column starts on a 32-byte boundary. The data
    lives in the owner's arena; the record frees nothing.
*/
struct DenseMatrix
{
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t stride = 0;
    float* data = nullptr;
};

/** rows rounded up to a multiple of 8 (0 for 0 rows). */
constexpr std::int32_t denseStride (std::int32_t rows) noexcept
{
    return rows <= 0 ? 0 : ((rows - 1) & ~7) + 8;
}

/**
    Sets rows, cols and stride and takes stride * cols floats from the arena
    (not cleared). Negative sizes are refused; sizes are checked in 64 bits.
*/
void allocateDense (DenseMatrix& target, std::int64_t rows, std::int64_t cols, Arena& arena);
} // namespace Tvk
