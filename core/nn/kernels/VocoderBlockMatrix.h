#pragma once
#include "core/nn/ModelArena.h"
#include "core/nn/kernels/BlockLayout.h"
#include "core/nn/kernels/KernelTable.h"

#include <cstdint>

namespace NVGen
{
using Tvk::Half;
using Tvk::KernelTable;

/**
    An outDim x inDim weight matrix of the vocoder, cut into blocks of outputs
    (blockWidth wide, the last one possibly narrower) and stored input-major
    inside each block. Objects live in a 64-byte arena slot and are never
    destroyed one by one; their storage belongs to the arena too.
*/
class BlockMatrix
{
public:
    virtual ~BlockMatrix() = default;

    /** Forgets the storage; the arena keeps it. */
    virtual void release() = 0;

    /** Shapes the matrix and takes zeroed storage from the arena. A non-positive
        block width means 96. Throws for a shape no kernel can run, and
        "Failed to alloc memory." when the arena is full. */
    virtual void init (std::int32_t outDim, std::int32_t inDim, Arena& arena, std::int32_t blockWidth) = 0;

    virtual void setValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, float v) = 0;
    virtual float getValue (std::int32_t out, std::int32_t in) const = 0;
    virtual void setHalfValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, Half bits) = 0;

    /** y = W x. outCount is the number of outputs (outDim), n the number of inputs. */
    virtual void multiply (const KernelTable& kernels, const float* x, std::int32_t outCount, std::int32_t n,
                           float* y) const = 0;

    /** y += W x. */
    virtual void multiplyAdd (const KernelTable& kernels, const float* x, std::int32_t outCount, std::int32_t n,
                              float* y) const = 0;

    /** y_k[0..16) += W[column .. column + 16) x_k for five inputs, each weight read once.
        column is a multiple of 16 whose 16 outputs lie in one block. */
    virtual void multiplyAdd5 (const KernelTable& kernels, const float* x0, const float* x1, const float* x2,
                               const float* x3, const float* x4, float* y0, float* y1, float* y2, float* y3,
                               float* y4, std::int32_t column, std::int32_t unused, std::int32_t n) const = 0;

    virtual const void* data() const = 0;
    virtual bool isHalf() const = 0;

    /** Places an empty matrix of the class the tier calls for (binary16 on tiers 0
        and 2, float otherwise) in a 64-byte slot of the arena. */
    static BlockMatrix* place (Arena& arena, const KernelTable& kernels);

    static constexpr std::int32_t defaultBlockWidth = 96;
    static constexpr std::int64_t slotBytes = 64;

    const Tvk::BlockShape& shape() const noexcept { return layout; }

protected:
    BlockMatrix() = default;
    BlockMatrix (const BlockMatrix&) = delete;
    BlockMatrix& operator= (const BlockMatrix&) = delete;

    Tvk::BlockShape layout;
};

template <typename T>
class BlockMatrixOf : public BlockMatrix
{
public:
    void release() override { elements = nullptr; }
    void init (std::int32_t outDim, std::int32_t inDim, Arena& arena, std::int32_t blockWidth) override;
    void setValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, float v) override;
    float getValue (std::int32_t out, std::int32_t in) const override;
    void setHalfValue (const KernelTable& kernels, std::int32_t out, std::int32_t in, Half bits) override;
    void multiply (const KernelTable& kernels, const float* x, std::int32_t outCount, std::int32_t n,
                   float* y) const override;
    void multiplyAdd (const KernelTable& kernels, const float* x, std::int32_t outCount, std::int32_t n,
                      float* y) const override;
    void multiplyAdd5 (const KernelTable& kernels, const float* x0, const float* x1, const float* x2,
                       const float* x3, const float* x4, float* y0, float* y1, float* y2, float* y3, float* y4,
                       std::int32_t column, std::int32_t unused, std::int32_t n) const override;
    const void* data() const override { return elements; }
    bool isHalf() const override { return sizeof (T) == 2; }

    const T* elementData() const noexcept { return elements; }

private:
    void product (const KernelTable& kernels, const float* x, std::int32_t outCount, std::int32_t n, float* y,
                  bool accumulate) const;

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

} // namespace NVGen
