#pragma once
#include "core/nn/ModelArena.h"
#include "core/nn/kernels/BlockLayout.h"
#include "core/nn/kernels/KernelTable.h"

#include <cstdint>

namespace Tvk
{
/**
    A weight matrix of the network blocks: outputs in blocks of 96, the last
    block stored 32, 64 or 96 wide, input-major inside each block. Products
    always run the last block at its stored width, so y must hold outDim rounded
    up to a multiple of 32 floats: multiply writes zeros to the padding outputs,
    multiplyAdd leaves them unchanged (their weights are zero).
*/
class BlockMatrix
{
public:
    virtual ~BlockMatrix() = default;

    /** Forgets the storage; the arena keeps it. */
    virtual void release() = 0;

    /** Shapes the matrix and takes zeroed storage from the arena. */
    virtual void init (std::int32_t outDim, std::int32_t inDim, Arena& arena) = 0;

    virtual void setValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, float v) = 0;
    virtual void setHalfValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, Half bits) = 0;

    /** y = W x over the padded outputs; n is the number of inputs. */
    virtual void multiply (const KernelTable& kernels, const float* x, std::int32_t unused, std::int32_t n,
                           float* y) const = 0;

    /** y += W x over the padded outputs. */
    virtual void multiplyAdd (const KernelTable& kernels, const float* x, std::int32_t unused, std::int32_t n,
                              float* y) const = 0;

    /** For each frame k below count: ys[k] = W xs[k] (accumulate false) or ys[k] += W xs[k],
        each output bit-identical to multiply / multiplyAdd on that frame alone. */
    virtual void multiplyFrames (const KernelTable& kernels, const float* const* xs, float* const* ys,
                                 std::int32_t count, std::int32_t n, bool accumulate) const = 0;

    /** Places an empty matrix of the class the tier calls for in a 64-byte arena slot. */
    static BlockMatrix* place (Arena& arena, const KernelTable& kernels);

    static constexpr std::int32_t blockWidth = 96;
    static constexpr std::int64_t slotBytes = 64;

    const BlockShape& shape() const noexcept { return layout; }

    /** Floats the output vector of a product must hold. */
    std::int32_t paddedOutputs() const noexcept { return layout.tailStart + layout.tailWidth; }

protected:
    BlockMatrix() = default;
    BlockMatrix (const BlockMatrix&) = delete;
    BlockMatrix& operator= (const BlockMatrix&) = delete;

    BlockShape layout;
};

template <typename T>
class BlockMatrixOf : public BlockMatrix
{
public:
    void release() override { elements = nullptr; }
    void init (std::int32_t outDim, std::int32_t inDim, Arena& arena) override;
    void setValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, float v) override;
    void setHalfValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, Half bits) override;
    void multiply (const KernelTable& kernels, const float* x, std::int32_t unused, std::int32_t n,
                   float* y) const override;
    void multiplyAdd (const KernelTable& kernels, const float* x, std::int32_t unused, std::int32_t n,
                      float* y) const override;
    void multiplyFrames (const KernelTable& kernels, const float* const* xs, float* const* ys, std::int32_t count,
                         std::int32_t n, bool accumulate) const override;

    const T* elementData() const noexcept { return elements; }

private:
    void product (const KernelTable& kernels, const float* x, std::int32_t n, float* y, bool accumulate) const;

    T* elements = nullptr;
};

/** Binary16 elements; the class of tiers 0 and 2. */
class BlockMatrix16 final : public BlockMatrixOf<Half>
{
};

/** Float elements; the class of tiers 1 and 3. */
class BlockMatrix32 final : public BlockMatrixOf<float>
{
};

} // namespace Tvk
