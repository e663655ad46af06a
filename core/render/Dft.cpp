/*
 * Precomputes and owns the tables for power-of-two real transforms. Dft::setup checks the lengths,
 * replaces the work buffer, drops earlier tables and builds a DftTableSet, in which entry k serves
 * length 2^k; sizeTables then looks entries up. DftSizeTables holds raw aligned blocks and has no
 * destructor, so release must run before an entry is discarded, and the failure paths do this at
 * each level. The ownsTables flag decides whether a Dft frees its table set or just forgets it.
 */
#include "core/render/Dft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Tvk
{
namespace
{
[[noreturn]] void failAllocation()
{
    throw std::runtime_error ("malloc failed.");
}

/** Zeroed 32-byte aligned block; at least one alignment unit so a zero size still yields a block. */
void* allocateZeroed (std::size_t bytes)
{
    // aligned_alloc needs a size that is a multiple of the alignment, so 33 bytes become 64.
    const std::size_t rounded = bytes == 0 ? 32 : (bytes + 31) / 32 * 32;
    void* block = std::aligned_alloc (32, rounded);
    if (block == nullptr)
        failAllocation();
    std::memset (block, 0, rounded);
    return block;
}

bool isPowerOfTwoOrZero (std::int32_t length)
{
    // Negative lengths are refused too: as unsigned, the lowest one would pass as 2^31.
    if (length < 0)
        return false;
    const auto u = static_cast<std::uint32_t> (length);
    // Removing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
    // Zero passes as well.
    return (u & (u - 1u)) == 0u;
}

std::int32_t floorLog2 (std::int32_t value)
{
    if (value <= 0)
        return -1;
    std::int32_t log = 0;
    while ((value >> 1) > 0)
    {
        value >>= 1;
        ++log;
    }
    return log;
}

// Each pass doubles the number of offsets, deriving the new ones from the last group. For nw = 64
// the seeds 0 and 16 produce 0, 64, 32, 96 in ip[4] to ip[7].
void fillBitReversal (std::int32_t nw, std::int32_t* ip)
{
    ip[2] = 0;
    ip[3] = 16;
    std::int32_t m = 2;
    for (std::int32_t l = nw; l > 32; l >>= 2)
    {
        const std::int32_t m2 = m << 1;
        const std::int32_t q = m2 << 3;
        for (std::int32_t j = m; j < m2; ++j)
        {
            const std::int32_t p = ip[j] << 2;
            ip[m + j] = p;
            ip[m2 + j] = p + q;
        }
        m = m2;
    }
}

void fillTwiddles (std::int32_t nw, std::int32_t* ip, float* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw <= 2)
        return;
    std::int32_t h = nw >> 1;
    // atan(1) is pi / 4, so d divides an eighth of a turn into h steps and wn4r is cos(pi / 4).
    const float d = std::atan (1.0f) / static_cast<float> (h);
    const float wn4r = std::cos (d * static_cast<float> (h));
    w[0] = 1.0f;
    w[1] = wn4r;
    if (h == 4)
    {
        w[2] = std::cos (d * 2.0f);
        w[3] = std::sin (d * 2.0f);
    }
    else if (h > 4)
    {
        fillBitReversal (nw, ip);
        w[2] = 0.5f / std::cos (d * 2.0f);
        w[3] = 0.5f / std::cos (d * 6.0f);
        for (std::int32_t j = 4; j < h; j += 4)
        {
            const float dj = d * static_cast<float> (j);
            w[j] = std::cos (dj);
            w[j + 1] = std::sin (dj);
            w[j + 2] = std::cos (3.0f * dj);
            w[j + 3] = -std::sin (3.0f * dj);
        }
    }
    std::int32_t b0 = 0;
    // Each smaller level is derived from the one before it, taking every second group of four,
    // without new sines or cosines. For nw = 16 the levels start at 0, 8 and 12.
    while (h > 2)
    {
        const std::int32_t b1 = b0 + h;
        h >>= 1;
        w[b1] = 1.0f;
        w[b1 + 1] = wn4r;
        if (h == 4)
        {
            w[b1 + 2] = w[b0 + 4];
            w[b1 + 3] = w[b0 + 5];
        }
        else if (h > 4)
        {
            w[b1 + 2] = 0.5f / w[b0 + 4];
            w[b1 + 3] = 0.5f / w[b0 + 6];
            for (std::int32_t j = 4; j < h; j += 4)
                for (std::int32_t i = 0; i < 4; ++i)
                    w[b1 + j + i] = w[b0 + 2 * j + i];
        }
        b0 = b1;
    }
}

void fillCosines (std::int32_t n, std::int32_t* ip, float* w)
{
    if (4 * ip[1] >= n)
        return;
    const std::int32_t nc = n >> 2;
    ip[1] = nc;
    if (n < 8)
        return;
    // The cosines follow the nw twiddles. Both parts take n / 4 floats, which together fill the n
    // / 2 floats of w.
    float* c = w + ip[0];
    const std::int32_t h = nc >> 1;
    const float d = std::atan (1.0f) / static_cast<float> (h);
    c[0] = std::cos (d * static_cast<float> (h));
    c[h] = 0.5f * c[0];
    // Fills from both ends toward the middle: for n = 32, entries 1 to 3 and 7 to 5, with 0 and 4
    // set above.
    for (std::int32_t j = 1; j < h; ++j)
    {
        c[j] = 0.5f * std::cos (d * static_cast<float> (j));
        c[nc - j] = 0.5f * std::sin (d * static_cast<float> (j));
    }
}
} // namespace

void DftSizeTables::build (std::int32_t n)
{
    // The two counters exist even for n = 1; n = 32 gets 6 integers.
    const auto ipCount = static_cast<std::size_t> (std::sqrt (static_cast<double> (n / 2)) + 2.0);
    ip = static_cast<std::int32_t*> (allocateZeroed (ipCount * sizeof (std::int32_t)));
    try
    {
        w = static_cast<float*> (allocateZeroed (static_cast<std::size_t> (n / 2) * sizeof (float)));
    }
    catch (...)
    {
        release();
        throw;
    }
    length = n;
    // fillTwiddles must run first, because fillCosines reads its ip[0] as an offset and its ip[1]
    // as the current cosine count.
    fillTwiddles (n >> 2, ip, w);
    fillCosines (n, ip, w);
    try
    {
        buildTransformTables (n);
    }
    catch (...)
    {
        release();
        throw;
    }
}

void DftSizeTables::buildTransformTables (std::int32_t n)
{
    // Double precision here keeps every entry within one rounding of the exact root.
    const std::int32_t half = n / 2;
    const double pi = 3.14159265358979323846;
    stageTwiddles = static_cast<float*> (allocateZeroed (static_cast<std::size_t> (2 * std::max (half, 1)) * sizeof (float)));
    // Stage h starts at root h - 1, since the earlier stages hold 1 + 2 + ... + h / 2 roots. For n
    // = 16, stages 1, 2 and 4 use 7 roots.
    for (std::int32_t h = 1; h < half; h <<= 1)
        for (std::int32_t k = 0; k < h; ++k)
        {
            const double angle = -pi * k / h;
            stageTwiddles[2 * (h - 1 + k)] = static_cast<float> (std::cos (angle));
            stageTwiddles[2 * (h - 1 + k) + 1] = static_cast<float> (std::sin (angle));
        }

    const std::int32_t quarter = n / 4;
    splitTwiddles = static_cast<float*> (allocateZeroed (static_cast<std::size_t> (2 * (quarter + 1)) * sizeof (float)));
    for (std::int32_t k = 0; k <= quarter; ++k)
    {
        const double angle = -2.0 * pi * k / n;
        splitTwiddles[2 * k] = static_cast<float> (std::cos (angle));
        splitTwiddles[2 * k + 1] = static_cast<float> (std::sin (angle));
    }

    std::int32_t bits = 0;
    while ((std::int32_t { 1 } << bits) < half)
        ++bits;
    std::vector<std::int32_t> pairs;
    for (std::int32_t i = 0; i < half; ++i)
    {
        std::int32_t r = 0;
        for (std::int32_t b = 0; b < bits; ++b)
            if ((i >> b) & 1)
                r |= 1 << (bits - 1 - b);
        // Keeps each pair once and skips indices that map to themselves. For 8 points only (1, 4)
        // and (3, 6) remain.
        if (i < r)
        {
            pairs.push_back (i);
            pairs.push_back (r);
        }
    }
    swapCount = static_cast<std::int32_t> (pairs.size() / 2);
    // Without pairs this is still a real block, because allocateZeroed rounds zero up to 32 bytes.
    swapPairs = static_cast<std::int32_t*> (allocateZeroed (pairs.size() * sizeof (std::int32_t)));
    if (! pairs.empty())
        std::memcpy (swapPairs, pairs.data(), pairs.size() * sizeof (std::int32_t));
}

void DftSizeTables::release() noexcept
{
    std::free (ip);
    std::free (w);
    std::free (stageTwiddles);
    std::free (splitTwiddles);
    std::free (swapPairs);
    ip = nullptr;
    w = nullptr;
    stageTwiddles = nullptr;
    splitTwiddles = nullptr;
    swapPairs = nullptr;
    swapCount = 0;
    length = 0;
}

void DftTableSet::build (std::int32_t shortest, std::int32_t longest)
{
    minLog2 = floorLog2 (shortest);
    maxLog2 = floorLog2 (longest);
    try
    {
        // The vector starts at exponent 0 so that k is a direct index: lengths 64 to 256 give nine
        // entries, of which 6 to 8 are built.
        if (longest > 0)
            bySize.assign (static_cast<std::size_t> (maxLog2) + 1, DftSizeTables {});
        // A zero shortest length builds nothing, as does a zero longest one.
        if (minLog2 < 0 || maxLog2 < 0)
            return;
        for (std::int32_t k = minLog2; k <= maxLog2; ++k)
            bySize[static_cast<std::size_t> (k)].build (std::int32_t { 1 } << k);
    }
    catch (const std::bad_alloc&)
    {
        release();
        failAllocation();
    }
    catch (...)
    {
        release();
        throw;
    }
}

void DftTableSet::release() noexcept
{
    for (auto& entry : bySize)
        entry.release();
    bySize.clear();
    bySize.shrink_to_fit();
}

void Dft::setup (std::int32_t shortest, std::int32_t longest)
{
    if (! isPowerOfTwoOrZero (shortest) || ! isPowerOfTwoOrZero (longest))
        throw std::runtime_error ("DFT length must be power of two.");

    // The old buffer is freed first, so a failure here leaves the earlier tables in place but no
    // work buffer.
    allocateWork (longest);

    if (ownsTables && tables != nullptr)
    {
        tables->release();
        delete tables;
    }
    tables = nullptr;
    ownsTables = false;

    DftTableSet* built = nullptr;
    try
    {
        built = new DftTableSet;
        built->build (shortest, longest);
    }
    catch (const std::bad_alloc&)
    {
        // The set has already released its entries when build throws, so deleting the object is
        // enough.
        delete built;
        failAllocation();
    }
    catch (...)
    {
        delete built;
        throw;
    }
    tables = built;
    ownsTables = true;
}

void Dft::release() noexcept
{
    if (ownsTables && tables != nullptr)
    {
        tables->release();
        delete tables;
    }
    tables = nullptr;
    ownsTables = false;
    std::free (work);
    work = nullptr;
    workLength = 0;
}

void Dft::allocateWork (std::int32_t length)
{
    std::free (work);
    // Cleared before anything can throw, so a later release does not free the same block twice.
    work = nullptr;
    workLength = 0;
    if (length < 0)
        failAllocation();
    work = static_cast<float*> (allocateZeroed ((static_cast<std::size_t> (length) + 2) * sizeof (float)));
    workLength = length;
}

void Dft::borrowTables (DftTableSet* shared) noexcept
{
    if (ownsTables && tables != nullptr)
    {
        tables->release();
        delete tables;
    }
    tables = shared;
    ownsTables = false;
}

const DftSizeTables* Dft::sizeTables (std::int32_t n) const noexcept
{
    if (tables == nullptr || n <= 0 || (n & (n - 1)) != 0)
        return nullptr;
    const auto k = static_cast<std::size_t> (floorLog2 (n));
    // Entries below the shortest prepared length exist but have length 0, so the second test
    // rejects them.
    if (k >= tables->bySize.size() || tables->bySize[k].length != n)
        return nullptr;
    return &tables->bySize[k];
}
} // namespace Tvk
