/*
 * Checks how Tvk::Dft builds, keeps, lends and frees its tables. A set-up takes a shortest and a
 * longest length; the tests then read back which entries exist, compare table values with cosines
 * and sines computed here in double precision, and look through the zeroed work buffer. A refused
 * set-up must leave the earlier state in place, release must work before a set-up and twice in a
 * row, and lent tables must outlive their borrower.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/render/Dft.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Turns a refusal into its message so that the text can be compared. Only std::runtime_error is
// caught; another exception type escapes and fails the test, and a set-up that goes through
// returns text that cannot match the message.
std::string setupError (Tvk::Dft& dft, std::int32_t a, std::int32_t b)
{
    try
    {
        dft.setup (a, b);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}

// 32 bytes is the width of an AVX register, eight floats. Null passes too, which is why the work
// buffer is checked for null first.
bool isAligned (const void* p)
{
    return reinterpret_cast<std::uintptr_t> (p) % 32 == 0;
}
} // namespace

TEST (Dft, BuildsOneEntryPerLengthInTheRange)
{
    // Entries are indexed by the log2 of their length, so there are maxLog2 + 1 of them: 256..2048
    // gives logs 8 and 11 and 12 entries, of which 0 to 7 stay empty.
    struct Case { std::int32_t a, b; int minLog2, maxLog2; std::size_t entries; };
    const Case cases[] = {
        { 256, 2048, 8, 11, 12 },
        { 512, 512, 9, 9, 10 },
        { 1, 4, 0, 2, 3 },
        { 0, 1024, -1, 10, 11 },  // a zero shortest length builds nothing
        { 0, 0, -1, -1, 0 },
        { 1024, 0, 10, -1, 0 },   // nothing to build up to
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.a) + ".." + std::to_string (c.b));
        Tvk::Dft dft;
        dft.setup (c.a, c.b);
        ASSERT_NE (dft.tables, nullptr);
        EXPECT_TRUE (dft.ownsTables);
        EXPECT_EQ (dft.tables->minLog2, c.minLog2);
        EXPECT_EQ (dft.tables->maxLog2, c.maxLog2);
        ASSERT_EQ (dft.tables->bySize.size(), c.entries);
        for (std::size_t k = 0; k < c.entries; ++k)
        {
            const auto& entry = dft.tables->bySize[k];
            // A minLog2 of -1 needs its own test: each k would pass k >= -1 although nothing was
            // built.
            const bool built = c.minLog2 >= 0 && static_cast<int> (k) >= c.minLog2;
            SCOPED_TRACE (k);
            if (built)
            {
                EXPECT_EQ (entry.length, 1 << k);
                EXPECT_TRUE (isAligned (entry.ip) && isAligned (entry.w));
                EXPECT_EQ (dft.sizeTables (1 << k), &entry);
            }
            else
            {
                EXPECT_EQ (entry.length, 0);
                EXPECT_EQ (entry.ip, nullptr);
                EXPECT_EQ (entry.w, nullptr);
                EXPECT_EQ (dft.sizeTables (1 << k), nullptr);
            }
        }
        EXPECT_EQ (dft.workLength, c.b);
        ASSERT_NE (dft.work, nullptr);
        EXPECT_TRUE (isAligned (dft.work));
        // The buffer has two floats beyond workLength, so even a longest length of 0 leaves two
        // zeros to read.
        for (std::int32_t i = 0; i < c.b + 2; ++i)
            ASSERT_EQ (dft.work[i], 0.0f);
    }
}

TEST (Dft, RefusesLengthsThatAreNotPowersOfTwoAndKeepsItsTables)
{
    Tvk::Dft dft;
    dft.setup (256, 1024);
    auto* const tables = dft.tables;
    float* const work = dft.work;

    // The lowest int32 has a single bit set, so x & (x - 1) alone would take it for a power of
    // two. All pairs hit the same object, so damage done by one refusal would also show in the
    // next.
    const std::int32_t bad[][2] = { { 300, 2048 }, { 256, 3000 }, { -256, 1024 }, { 256, -2147483647 - 1 }, { 3, 3 } };
    for (const auto& lengths : bad)
    {
        SCOPED_TRACE (std::to_string (lengths[0]) + ".." + std::to_string (lengths[1]));
        EXPECT_EQ (setupError (dft, lengths[0], lengths[1]), "DFT length must be power of two.");
        EXPECT_EQ (dft.tables, tables);
        EXPECT_EQ (dft.work, work);
        EXPECT_EQ (dft.workLength, 1024);
        EXPECT_TRUE (dft.ownsTables);
    }
}

TEST (Dft, SixteenPointTablesHoldTheExpectedValues)
{
    Tvk::Dft dft;
    dft.setup (16, 16);
    const auto* t = dft.sizeTables (16);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->ip[0], 4);
    EXPECT_EQ (t->ip[1], 4);
    const float* w = t->w;
    EXPECT_FLOAT_EQ (w[0], 1.0f);
    EXPECT_FLOAT_EQ (w[1], static_cast<float> (std::cos (kPi / 4)));
    EXPECT_EQ (w[2], 0.0f);
    EXPECT_EQ (w[3], 0.0f);
    // The second table follows the four floats of the first. Its angle step is pi/8 here, so c[1]
    // and c[3] are the halved cosine and sine of one angle.
    const float* c = w + 4;
    EXPECT_FLOAT_EQ (c[0], static_cast<float> (std::cos (kPi / 4)));
    EXPECT_FLOAT_EQ (c[2], 0.5f * c[0]);
    EXPECT_FLOAT_EQ (c[1], static_cast<float> (0.5 * std::cos (kPi / 8)));
    EXPECT_FLOAT_EQ (c[3], static_cast<float> (0.5 * std::sin (kPi / 8)));
}

TEST (Dft, LongTablesFollowTheSplitRadixLayout)
{
    Tvk::Dft dft;
    dft.setup (2048, 2048);
    const auto* t = dft.sizeTables (2048);
    ASSERT_NE (t, nullptr);
    const std::int32_t nw = 512, nc = 512, h = 256;
    EXPECT_EQ (t->ip[0], nw);
    EXPECT_EQ (t->ip[1], nc);

    // Three groups of 2, 4 and 8 offsets. Each group is the one before times 4, then the same
    // again plus a constant: { 0, 16 } gives 0, 64 and, with 32 added, 32, 96.
    const std::int32_t offsets[] = { 0, 16, 0, 64, 32, 96, 0, 256, 128, 384, 64, 320, 192, 448 };
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (t->ip[2 + i], offsets[i]) << "offset " << i;

    const float* w = t->w;
    const double d = kPi / 4 / h;
    EXPECT_FLOAT_EQ (w[0], 1.0f);
    EXPECT_NEAR (w[1], std::cos (d * h), 1e-6);
    EXPECT_NEAR (w[2], 0.5 / std::cos (2 * d), 1e-6);
    EXPECT_NEAR (w[3], 0.5 / std::cos (6 * d), 1e-6);
    // Each group of four holds the cosine and sine of one angle, then the cosine and negated sine
    // of three times that angle.
    for (std::int32_t j = 4; j < h; j += 4)
    {
        EXPECT_NEAR (w[j], std::cos (d * j), 1e-5) << j;
        EXPECT_NEAR (w[j + 1], std::sin (d * j), 1e-5) << j;
        EXPECT_NEAR (w[j + 2], std::cos (3 * d * j), 1e-5) << j;
        EXPECT_NEAR (w[j + 3], -std::sin (3 * d * j), 1e-5) << j;
    }
    // First nested table (half the angles' resolution) starts right after the head one.
    const std::int32_t b1 = h;
    EXPECT_EQ (w[b1], 1.0f);
    EXPECT_EQ (w[b1 + 1], w[1]);
    EXPECT_FLOAT_EQ (w[b1 + 2], 0.5f / w[4]);
    EXPECT_FLOAT_EQ (w[b1 + 3], 0.5f / w[6]);
    // Doubling the step means group j repeats the head table's group 2j, for example w[b1 + 4] is
    // w[8]. The values must be identical, so no tolerance is given.
    for (std::int32_t j = 4; j < h / 2; j += 4)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (w[b1 + j + i], w[2 * j + i]) << j;

    const float* c = w + nw;
    const double dc = kPi / 4 / (nc / 2);
    EXPECT_NEAR (c[0], std::cos (dc * (nc / 2)), 1e-6);
    EXPECT_FLOAT_EQ (c[nc / 2], 0.5f * c[0]);
    // Cosines run up from the front and sines down from the back, meeting at nc / 2, where the
    // angle is pi/4 and both are equal.
    for (std::int32_t j = 1; j < nc / 2; ++j)
    {
        EXPECT_NEAR (c[j], 0.5 * std::cos (dc * j), 1e-6) << j;
        EXPECT_NEAR (c[nc - j], 0.5 * std::sin (dc * j), 1e-6) << j;
    }
}

TEST (Dft, ReleaseIsRepeatableAndAllowsANewSetup)
{
    Tvk::Dft dft;
    dft.release();
    dft.setup (256, 2048);
    dft.release();
    EXPECT_EQ (dft.tables, nullptr);
    EXPECT_EQ (dft.work, nullptr);
    EXPECT_FALSE (dft.ownsTables);
    dft.release();
    dft.setup (512, 512);
    dft.setup (256, 1024);  // a second set-up replaces the first
    EXPECT_EQ (dft.workLength, 1024);
    EXPECT_NE (dft.sizeTables (256), nullptr);
    EXPECT_EQ (dft.sizeTables (2048), nullptr);
}

TEST (Dft, BorrowedTablesAreNotFreedByTheBorrower)
{
    Tvk::Dft owner;
    owner.setup (256, 2048);
    {
        // The inner scope destroys the borrower while the owner is still alive; equal entry
        // addresses show that the tables are shared, not copied.
        Tvk::Dft borrower;
        borrower.borrowTables (owner.tables);
        borrower.allocateWork (1024);
        EXPECT_FALSE (borrower.ownsTables);
        EXPECT_EQ (borrower.sizeTables (1024), owner.sizeTables (1024));
        EXPECT_EQ (borrower.workLength, 1024);
    }
    // Still readable after the borrower is gone (ASan would flag a double free).
    ASSERT_NE (owner.sizeTables (2048), nullptr);
    EXPECT_EQ (owner.sizeTables (2048)->w[0], 1.0f);
}
