#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace Tvk
{
/**
    Storage on 64-byte boundaries. The blocked weights below are read eight floats at a time at
    multiples of 32 bytes from the start; from malloc's 16-byte alignment half of those loads would
    straddle two cache lines, which slows the products by a third.
*/
template <typename T>
struct LineAlignedAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment { 64 };

    LineAlignedAllocator() noexcept = default;
    template <typename U>
    LineAlignedAllocator (const LineAlignedAllocator<U>&) noexcept
    {
    }
    T* allocate (std::size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), alignment)); }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, alignment); }
    template <typename U>
    bool operator== (const LineAlignedAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!= (const LineAlignedAllocator<U>&) const noexcept
    {
        return false;
    }
};

using AlignedFloats = std::vector<float, LineAlignedAllocator<float>>;

/**
    acc[k] = sum over j of w(k, j) * x[j] for k < rows, each sum run from 0 in
    increasing j with every product rounded before it is added: exactly the
    GRU's row-by-row dot products, computed many rows at a time. rows is a
    multiple of 8. The weights are stored in blocks of gruBlockRows rows (the
    last block holds what is left), input by input inside a block, so each
    block streams through memory once: w(k, j) sits at
    s * n + j * width + (k - s) for the block starting at row s.
*/
constexpr std::int32_t gruBlockRows = 64;

/** Where w(k, j) lives in that layout. */
inline std::int64_t gruColumnIndex (std::int32_t k, std::int32_t j, std::int32_t rows, std::int32_t n) noexcept
{
    const std::int32_t s = k - k % gruBlockRows;
    const std::int32_t width = rows - s < gruBlockRows ? rows - s : gruBlockRows;
    return static_cast<std::int64_t> (s) * n + static_cast<std::int64_t> (j) * width + (k - s);
}

void gruColumnsPortable (const float* columns, std::int32_t rows, const float* x, std::int32_t n, float* acc) noexcept;

/** The same with AVX (multiply and add kept apart, so the bits agree); tier 0 only. */
void gruColumnsTier0 (const float* columns, std::int32_t rows, const float* x, std::int32_t n, float* acc) noexcept;
/** Both products of one step, acca from columnsA and xa, accb from columnsB and xb, with the same
    rows: the same bits as two gruColumnsTier0 calls, the narrow last blocks run side by side. */
void gruColumnsPairTier0 (const float* columnsA, const float* xa, std::int32_t na, float* acca,
                          const float* columnsB, const float* xb, std::int32_t nb, float* accb, std::int32_t rows) noexcept;
/**
    a[k] = fastSigmoid ((bi[k] + (gh[k] + gi[k])) + bh[k]) for k < count; gi is
    treated as 0 when null and the biases are skipped when null.
*/
void gruGatesPortable (const float* gi, const float* gh, const float* bi, const float* bh, float* a, std::int32_t count) noexcept;

/**
    The candidate rows and the new state: n = tanh (gi + (bi + r * (bh + gh))), then
    h = h * z + n * (1 - z), for k < count. The pointers to the candidate rows' gi, gh,
    bi and bh start at row 2H; gi is treated as 0 when null and the biases are skipped
    when null. tanh is the C library's tanhf, bit for bit.
*/
void gruCandidatePortable (const float* gi, const float* gh, const float* bi, const float* bh, const float* r,
                           const float* z, float* h, std::int32_t count) noexcept;
/**
    One step's gates and candidate on tier 0, the same bits as gruGatesPortable over the 2H gate
    rows (into a: r, then z) followed by gruCandidatePortable: gi, gh, bi and bh point at row 0 of
    the 3H rows here.
*/
void gruUpdateTier0 (const float* gi, const float* gh, const float* bi, const float* bh, float* a, float* h, std::int32_t H) noexcept;

/** y[k] = tanhf (x[k]) with eight lanes at a time and the same bits as the C library's; tier 0 only. */
void exactTanhTier0 (const float* x, float* y, std::int32_t count) noexcept;
} // namespace Tvk
