#pragma once
#include <cstdint>
#include <vector>

namespace Tvk
{
/** Tables of one split-radix real-FFT length n = 2^k. */
struct DftSizeTables
{
    std::int32_t length = 0;
    /** [0] twiddle count, [1] cosine count, then the bit-reversal offsets. */
    std::int32_t* ip = nullptr;
    /** n / 2 floats: the twiddles, then the cosines. */
    float* w = nullptr;

    /**
        Tables of the transform itself (see RealFft): for the n/2-point complex
        pass, the twiddles of every radix-2 stage, stage h (h = 1, 2, 4 .. n/4)
        holding e^(-i pi k / h) for k < h, interleaved, from float 2 (h - 1) on.
    */
    float* stageTwiddles = nullptr;
    /** e^(-2 pi i k / n) for k = 0 .. n/4, interleaved: the real-spectrum split. */
    float* splitTwiddles = nullptr;
    /** Index pairs that the bit-reversal permutation of the complex pass swaps. */
    std::int32_t* swapPairs = nullptr;
    std::int32_t swapCount = 0;

    /** Fills an empty entry for n; throws "malloc failed." (the entry then holds nothing). */
    void build (std::int32_t n);
    void release() noexcept;

private:
    void buildTransformTables (std::int32_t n);
};

/** Tables of every power-of-two length between two bounds. */
struct DftTableSet
{
    std::int32_t minLog2 = -1;
    std::int32_t maxLog2 = -1;
    /** Entry k for the length 2^k; entries below minLog2 stay empty. */
    std::vector<DftSizeTables> bySize;

    /** On failure the entries built so far are freed and the error passes on. */
    void build (std::int32_t shortest, std::int32_t longest);
    void release() noexcept;
};

/**
    Prepared real transforms: all tables are computed at set-up, so a transform
    of any prepared length computes no sine and allocates nothing. The tables
    may be borrowed from another object, which must then outlive this one.
*/
struct Dft
{
    DftTableSet* tables = nullptr;
    /** Work buffer length in floats, less 2. */
    std::int32_t workLength = 0;
    float* work = nullptr;
    bool ownsTables = false;

    Dft() = default;
    Dft (const Dft&) = delete;
    Dft& operator= (const Dft&) = delete;
    ~Dft() { release(); }

    /**
        (Re)builds the tables for every power of two from shortest to longest.
        Throws "DFT length must be power of two." (the object is unchanged) or
        "malloc failed.".
    */
    void setup (std::int32_t shortest, std::int32_t longest);

    /** Frees owned tables and the work buffer; safe to repeat. */
    void release() noexcept;

    /** Replaces the work buffer with a zeroed one of length + 2 floats; throws "malloc failed.". */
    void allocateWork (std::int32_t length);

    /** Uses another object's tables without owning them. */
    void borrowTables (DftTableSet* shared) noexcept;

    /** The tables of length n, or null when n was not prepared. */
    const DftSizeTables* sizeTables (std::int32_t n) const noexcept;
};
} // namespace Tvk
