#include <gtest/gtest.h>

#include <algorithm>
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
// The eight-lane sigmoid behind the GRU gates must give the scalar bits for every input, edge
// cases included: both gates' rows of one step hold the inputs, in every pass (four groups, one
// group, the units left over).
TEST (FastMath, WideGateSigmoidAgreesBitForBit)
{
    Tvk::KernelTable probe;
    if (! Tvk::KernelTable::selectTier (probe, 0))
        GTEST_SKIP() << "no AVX2 here";
    std::vector<float> x;
    for (float v = -300.0f; v <= 300.0f; v += 0.37f)
        x.push_back (v);
    for (const float v : { 0.0f, -0.0f, 1e-40f, -1e-40f, 128.0f, -126.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 1.0f, -1.0f, 0.5f, -0.5f, 126.0f, -128.0f, 127.5f, -127.5f,
                           -126.5f, 1e-30f, -1e-30f, 88.0f, -88.0f })
        x.push_back (v);
    const auto H = static_cast<std::int32_t> (x.size());
    ASSERT_TRUE (H % 32 >= 8 && H % 8 != 0) << "a one-group pass and units left over are part of the case";
    std::vector<float> rows (3 * x.size(), 0.0f);
    std::copy (x.begin(), x.end(), rows.begin());
    std::copy (x.begin(), x.end(), rows.begin() + H);
    const std::vector<float> zeros (rows.size(), 0.0f);
    std::vector<float> wide (2 * x.size()), scalar (2 * x.size()), h (x.size(), 0.0f);
    Tvk::gruUpdateTier0 (nullptr, rows.data(), nullptr, nullptr, wide.data(), h.data(), H);
    for (std::size_t i = 0; i < 2 * x.size(); ++i)
        ASSERT_EQ (bits (wide[i]), bits (Tvk::fastSigmoid (0.0f + x[i % x.size()]))) << x[i % x.size()] << " in row " << i;
    Tvk::gruUpdateTier0 (rows.data(), zeros.data(), rows.data(), zeros.data(), wide.data(), h.data(), H);
    Tvk::gruGatesPortable (rows.data(), zeros.data(), rows.data(), zeros.data(), scalar.data(), 2 * H);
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

// Inputs where any step taken out of the library's order shows: signed zeros and subnormals, the
// floats on either side of every cut-off of tanhf and of the expm1f it calls (including the
// reduction's k = 22 / 23 and 56 / 57 cases), the first floats whose tanh rounds to 1, values whose
// double overflows, the infinities, NaNs (quiet, signalling, with payloads), and inputs whose library
// result is not the correctly rounded tanh, so only the library's own operations give its bits.
std::vector<float> hardTanhInputs()
{
    std::vector<std::uint32_t> patterns = {
        0x00000000u, 0x00000001u, 0x00000123u, 0x007fffffu, 0x00800000u, 0x00800001u, // zero, subnormals, FLT_MIN
        0x7f7fffffu, 0x7f000000u, 0x7effffffu, 0x7e967699u,                           // FLT_MAX, 2|x| overflowing, 1e38
        0x7f800000u, 0x7fc00000u, 0x7fc12345u, 0x7f800001u, 0x7fbfffffu, 0x7fffffffu, // infinity, NaNs
        // library result not the correctly rounded one, one pair or more in each of the algorithm's ranges
        0x33000388u, 0x3858a69du, 0x3858aa72u, 0x3e31272fu, 0x3e3127bbu, 0x3e9b22d0u, 0x3e9b242eu, 0x3f051ee1u,
        0x3f051f0au, 0x3f428f85u, 0x3f428fd7u, 0x3f800364u, 0x3f80045cu, 0x403cfcdfu, 0x40407cf7u,
        // results that change when one of expm1f's or tanhf's steps is regrouped (found by running
        // every float through regrouped variants)
        0x3a3b2fabu, 0x3b0632a5u, 0x3c5c747du, 0x3cb833bau, 0x3e32000du, 0x3e32002fu, 0x3e3200b4u, 0x3e3200e8u,
        0x3f0515a9u, 0x3f060039u, 0x3f800001u, 0x3f800010u,
    };
    std::vector<std::uint32_t> cuts = {
        0x24000000u, 0x3f800000u, 0x41b00000u,             // tanhf: 2^-55, 1, 22
        0x32800000u, 0x3e317218u, 0x3f051592u, 0x4115b844u, // expm1f at 2|x|: 2^-25, ln2/2, 3 ln2/2, 27 ln2
        0x41102cb4u,                                        // the first float whose tanh is 1
    };
    // Where k = round (2|x| / ln 2) steps from 22 to 23 and from 56 to 57.
    for (const double k : { 22.5, 56.5 })
    {
        const auto cut = static_cast<float> (k * std::log (2.0) / 2.0);
        cuts.push_back (bits (cut));
    }
    for (const std::uint32_t cut : cuts)
        for (std::uint32_t d = 0; d <= 3; ++d)
        {
            patterns.push_back (cut - d);
            patterns.push_back (cut + d);
        }
    std::vector<float> inputs;
    for (const std::uint32_t pattern : patterns)
        for (const std::uint32_t sign : { 0u, 0x80000000u })
        {
            float v;
            const std::uint32_t signedPattern = pattern | sign;
            std::memcpy (&v, &signedPattern, sizeof v);
            inputs.push_back (v);
        }
    return inputs;
}

// Each hard input in every lane of the four-group and one-group passes and in the scalar tail,
// through the tanh alone and as a candidate row of a GRU step whose reset gates are 1 and update
// gates next to 0 (so the new state is that tanh): the library's bits every time, NaN payloads
// included.
TEST (FastMath, WideTanhKeepsTheLibrarysBitsOnHardInputs)
{
    Tvk::KernelTable probe;
    if (! Tvk::KernelTable::selectTier (probe, 0))
        GTEST_SKIP() << "no AVX2 here";
    // Called through a pointer the compiler cannot see through, so nothing is folded at compile time.
    float (*volatile libraryTanh) (float) = ::tanhf;
    constexpr std::int32_t count = 32 + 8 + 7;
    std::vector<float> rows (3 * count, 200.0f);
    std::fill (rows.begin() + count, rows.begin() + 2 * count, -200.0f);
    for (const float input : hardTanhInputs())
    {
        const float want = libraryTanh (input);
        for (std::int32_t at = 0; at < count; ++at)
        {
            std::vector<float> x (count, 0.5f), y (count);
            x[static_cast<std::size_t> (at)] = input;
            Tvk::exactTanhTier0 (x.data(), y.data(), count);
            ASSERT_EQ (bits (y[static_cast<std::size_t> (at)]), bits (want))
                << std::hexfloat << input << " (0x" << std::hex << bits (input) << ") at " << std::dec << at << ": 0x" << std::hex
                << bits (y[static_cast<std::size_t> (at)]) << " instead of 0x" << bits (want);
            ASSERT_EQ (bits (y[at == 0 ? 1u : 0u]), bits (libraryTanh (0.5f))) << "its neighbours keep their own values";

            std::copy (x.begin(), x.end(), rows.begin() + 2 * count);
            std::vector<float> a (2 * count), aWant (2 * count), h (count, 0.0f), hWant (count, 0.0f);
            Tvk::gruUpdateTier0 (nullptr, rows.data(), nullptr, nullptr, a.data(), h.data(), count);
            Tvk::gruGatesPortable (nullptr, rows.data(), nullptr, nullptr, aWant.data(), 2 * count);
            Tvk::gruCandidatePortable (nullptr, rows.data() + 2 * count, nullptr, nullptr, aWant.data(), aWant.data() + count,
                                       hWant.data(), count);
            ASSERT_TRUE (aWant[0] == 1.0f && 1.0f - aWant[count] == 1.0f) << "the state is the candidate itself";
            ASSERT_EQ (bits (h[static_cast<std::size_t> (at)]), bits (hWant[static_cast<std::size_t> (at)]))
                << std::hexfloat << input << " at " << at << " in the candidate rows";
        }
    }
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
