#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/nn/FastMath.h"

namespace
{
std::uint32_t bits (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

TEST (FastMath, KnownBitPatterns)
{
    struct Row
    {
        const char* what;
        float got;
        std::uint32_t want;
    };
    const Row rows[] = {
        { "fastPow2(0)", Tvk::fastPow2 (0.0f), bits (1.0f) },
        { "fastPow2(1)", Tvk::fastPow2 (1.0f), bits (2.0f) },
        { "fastTanh(0)", Tvk::fastTanh (0.0f), bits (0.0f) },
        { "fastTanh(1)", Tvk::fastTanh (1.0f), 0x3F42F88Cu },
        { "fastTanh(-1)", Tvk::fastTanh (-1.0f), 0xBF42F73Cu },
        { "fastSigmoid(1)", Tvk::fastSigmoid (1.0f), 0x3F3B26A4u },
        { "fastSigmoid(0)", Tvk::fastSigmoid (0.0f), bits (0.5f) },
    };
    for (const auto& row : rows)
        EXPECT_EQ (bits (row.got), row.want) << row.what << " = " << row.got;
    EXPECT_NEAR (Tvk::fastPow2 (-1.0f), 0.50001144f, 1e-8f);
}

TEST (FastMath, CloseToTheExactFunctionsOverTheUsefulRange)
{
    for (float x = -20.0f; x <= 20.0f; x += 0.01f)
    {
        ASSERT_NEAR (Tvk::fastTanh (x), std::tanh (x), 5e-5) << x;
        ASSERT_NEAR (Tvk::fastSigmoid (x), 1.0 / (1.0 + std::exp (-static_cast<double> (x))), 5e-5) << x;
        ASSERT_NEAR (Tvk::fastExp (x) / std::exp (static_cast<double> (x)), 1.0, 1e-4) << x;
    }
}

TEST (FastMath, ExtremeInputsStayDefined)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : { 1e30f, 1e6f, 200.0f, 128.5f, inf })
    {
        EXPECT_TRUE (std::isfinite (Tvk::fastPow2 (x))) << x;
        EXPECT_GT (Tvk::fastPow2 (x), 1e38f) << x;
        EXPECT_EQ (Tvk::fastTanh (-x), -1.0f) << x;
        EXPECT_LT (Tvk::fastSigmoid (-x), 1e-38f) << x;
        EXPECT_EQ (Tvk::fastTanh (x), 1.0f) << x;
        EXPECT_EQ (Tvk::fastSigmoid (x), 1.0f) << x;
    }
    for (const float x : { -1e30f, -1e6f, -127.0f, -inf })
    {
        EXPECT_GE (Tvk::fastPow2 (x), 0.0f) << x;
        EXPECT_LT (Tvk::fastPow2 (x), 1e-37f) << x;
    }
    EXPECT_TRUE (std::isnan (Tvk::fastPow2 (std::nanf (""))));
    EXPECT_TRUE (std::isnan (Tvk::fastTanh (std::nanf (""))));
}

TEST (FastMath, LeakyReluAndClip)
{
    EXPECT_EQ (Tvk::leakyRelu (-1.0f, false), -0.01f);
    EXPECT_EQ (bits (Tvk::leakyRelu (-0.0f, false)), bits (-0.0f));
    EXPECT_EQ (Tvk::leakyRelu (5.0f, true), 4.0f);
    EXPECT_EQ (Tvk::leakyRelu (5.0f, false), 5.0f);
    EXPECT_EQ (Tvk::leakyRelu (-500.0f, true), -5.0f);
}
} // namespace

#include "core/nn/GruColumns.h"
#include "core/nn/kernels/KernelTable.h"

namespace
{
// The eight-lane sigmoid behind the GRU gates must give the scalar bits for every input, edge cases included.
TEST (FastMath, WideGateSigmoidAgreesBitForBit)
{
    Tvk::KernelTable probe;
    if (! Tvk::KernelTable::selectTier (probe, 0))
        GTEST_SKIP() << "no AVX2 here";
    std::vector<float> x;
    for (float v = -300.0f; v <= 300.0f; v += 0.37f)
        x.push_back (v);
    for (const float v : { 0.0f, -0.0f, 1e-40f, -1e-40f, 128.0f, -126.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
        x.push_back (v);
    const std::vector<float> zeros (x.size(), 0.0f);
    std::vector<float> wide (x.size()), scalar (x.size());
    Tvk::gruGatesTier0 (nullptr, x.data(), nullptr, nullptr, wide.data(), static_cast<std::int32_t> (x.size()));
    for (std::size_t i = 0; i < x.size(); ++i)
        scalar[i] = Tvk::fastSigmoid (0.0f + x[i]);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (bits (wide[i]), bits (scalar[i])) << x[i];
    Tvk::gruGatesTier0 (x.data(), zeros.data(), x.data(), zeros.data(), wide.data(), static_cast<std::int32_t> (x.size()));
    Tvk::gruGatesPortable (x.data(), zeros.data(), x.data(), zeros.data(), scalar.data(), static_cast<std::int32_t> (x.size()));
    EXPECT_EQ (wide, scalar);
}

// The GRU's candidate tanh runs eight lanes at a time yet must keep the C library's bits: every
// 13th bit pattern of all floats, and every float around each cut-off the library's steps take.
TEST (FastMath, WideTanhIsTheLibrarysTanhBitForBit)
{
    Tvk::KernelTable probe;
    if (! Tvk::KernelTable::selectTier (probe, 0))
        GTEST_SKIP() << "no AVX2 here";
    std::vector<float> x;
    x.reserve (1 << 20);
    std::uint64_t mismatches = 0, checked = 0;
    std::vector<float> wide;
    const auto flush = [&] {
        wide.resize (x.size());
        Tvk::exactTanhTier0 (x.data(), wide.data(), static_cast<std::int32_t> (x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const float want = std::tanh (x[i]);
            const bool same = bits (wide[i]) == bits (want) || (std::isnan (want) && std::isnan (wide[i]));
            if (! same && mismatches++ < 10)
                ADD_FAILURE() << std::hexfloat << x[i] << ": " << wide[i] << " instead of " << want;
        }
        checked += x.size();
        x.clear();
    };
    const auto add = [&] (std::uint32_t pattern) {
        float v;
        std::memcpy (&v, &pattern, sizeof v);
        x.push_back (v);
        if (x.size() == x.capacity())
            flush();
    };
    for (std::uint64_t p = 0; p <= 0xffffffffull; p += 13)
        add (static_cast<std::uint32_t> (p));
    // |x| = 2^-55, 1 and 22 for tanh; 2^-25, ln2/2, 3 ln2/2, 27 ln2 for expm1 at 2|x|, halved.
    for (const std::uint32_t edge : { 0x24000000u, 0x3f800000u, 0x41b00000u, 0x32800000u, 0x3e317218u, 0x3f051592u, 0x4115b844u })
        for (std::uint32_t d = 0; d < 4096; ++d)
            for (const std::uint32_t sign : { 0u, 0x80000000u })
            {
                add (sign | (edge + d));
                add (sign | (edge - d));
            }
    flush();
    EXPECT_EQ (mismatches, 0u) << "of " << checked;
    EXPECT_GT (checked, 330000000u);
}
} // namespace

#include "core/nn/NetworkActivations.h"

namespace
{
TEST (FastMath, WideGateAndTanhAgreeBitForBit)
{
    Tvk::KernelTable probe;
    if (! Tvk::KernelTable::selectTier (probe, 0))
        GTEST_SKIP() << "no AVX2 here";
    for (const int channels : { 1, 7, 8, 13, 64, 100 })
    {
        std::vector<float> v;
        for (int i = 0; i < 2 * channels; ++i)
            v.push_back (static_cast<float> ((i * 37) % 101 - 50) * 0.173f);
        v[0] = -0.0f;
        auto wide = v, scalar = v;
        Tvk::gateChannelsTier0 (wide.data(), channels);
        Tvk::gateChannelsPortable (scalar.data(), channels);
        EXPECT_EQ (wide, scalar) << channels;
        EXPECT_EQ (std::vector<float> (wide.begin() + channels, wide.end()), std::vector<float> (v.begin() + channels, v.end()))
            << "the sigmoid half is left as it was";
        wide = v;
        scalar = v;
        Tvk::tanhValuesTier0 (wide.data(), 2 * channels - 1);
        Tvk::tanhValuesPortable (scalar.data(), 2 * channels - 1);
        EXPECT_EQ (wide, scalar) << channels;
        EXPECT_EQ (wide.back(), v.back()) << "nothing past the count is written";
    }
}
} // namespace
