// Both block-matrix families against a dense product, on every tier this
// processor runs, with shapes that reach every tail case.
#include "KernelTestSupport.h"

#include <cstring>
#include <stdexcept>

#include "core/nn/kernels/BlockMatrix.h"
#include "core/nn/kernels/VocoderBlockMatrix.h"

using KernelTest::Scratch;
using KernelTest::Values;
using Tvk::KernelTable;

namespace
{
/** A dense reference matrix with values already rounded as the tier stores them. */
struct Dense
{
    int outDim, inDim;
    // Values are rounded before they are stored, so a half matrix can be read back and compared
    // with exact equality, and the reference product uses the very weights the kernel sees.
    std::vector<float> w; // w[out * inDim + in]

    Dense (int outs, int ins, bool half, std::uint32_t seed) : outDim (outs), inDim (ins), w (static_cast<std::size_t> (outs) * ins)
    {
        Values values (seed);
        for (auto& v : w)
            v = half ? KernelTest::roundToHalf (values.next()) : values.next();
    }

    float at (int o, int i) const { return w[static_cast<std::size_t> (o) * inDim + i]; }

    /** Checks y[o] == start[o] (when accumulating) + sum_i W(o, i) x[i] for o < outDim. */
    void expectProduct (const float* x, const float* start, const float* y, int first = 0, int count = -1) const
    {
        // A count of -1 means all outDim rows and fits only the default first of 0. start and y
        // are indexed from first, so with first 96 and count 16, y[0] is checked against row 96
        // and y[15] against row 111.
        if (count < 0)
            count = outDim;
        for (int o = first; o < first + count; ++o)
        {
            double exact = start != nullptr ? start[o - first] : 0.0;
            // Sums the absolute value of every term, not of the result. Terms can cancel to a sum
            // near zero while their rounding errors do not, so a tolerance taken from the result
            // alone would be too tight.
            double magnitude = std::fabs (exact);
            for (int i = 0; i < inDim; ++i)
            {
                exact += static_cast<double> (at (o, i)) * x[i];
                magnitude += std::fabs (static_cast<double> (at (o, i)) * x[i]);
            }
            // A failed ASSERT here leaves only expectProduct; the calling test carries on with its
            // next step.
            ASSERT_NEAR (y[o - first], exact, KernelTest::sumBound (inDim, magnitude)) << "output " << o;
        }
    }
};

// Works for both matrix families because they share the setValue signature. The matrix must
// already be initialised to at least d's size. Only the real outputs are written, so padding rows
// keep what init put there, and the network product tests rely on those being zero.
template <typename Matrix>
void fill (Matrix& m, const KernelTable& kernels, const Dense& d)
{
    for (int o = 0; o < d.outDim; ++o)
        for (int i = 0; i < d.inDim; ++i)
            m.setValue (kernels, o, i, d.at (o, i));
}

// Takes one float more than the n it writes, with 0.0f as the fill value. The result points into
// s, so it must not be used after the Scratch is gone.
float* inputs (Scratch& s, int n, std::uint32_t seed)
{
    Values values (seed);
    float* x = s.take<float> (n + 1, 0.0f);
    for (int i = 0; i < n; ++i)
        x[i] = values.next() * 2.0f;
    return x;
}

class BlockMatrices : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // Has to stay ahead of the lines that build the kernel table. When SetUp skips, googletest
        // does not run the test body, so the bodies can use kernels without checking the tier
        // again.
        LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
        kernels = KernelTest::tableFor (GetParam());
        half = kernels.usesHalfWeights();
    }

    KernelTable kernels;
    // Picks the expected storage in the tests: binary16 elements when true, floats when false.
    bool half = false;
};

// Each TEST_P of this suite runs once for each of the parameters 0, 1 and 3.
INSTANTIATE_TEST_SUITE_P (AllTiers, BlockMatrices, testing::Values (0, 1, 3), KernelTest::tierName);

// Marks outputs a kernel must leave alone. It is copied in and never computed, so the tests
// compare it exactly instead of within a tolerance.
constexpr float sentinel = -777.0f;
} // namespace

TEST_P (BlockMatrices, VocoderMatrixShapesAndTails)
{
    struct Case { int outDim, blockWidth, blocks, tailStart, tailWidth; };
    // All blocks but the last are full, and the last one is the tail, even when outDim divides
    // evenly: 96 gives one block with its tail at 0. What remains is rounded up to a multiple of
    // 32, or to 16 when the block width is 16. So 150 at width 96 leaves 54 and gets a 64-wide
    // tail, while 170 leaves 74 and gets 96. A width of 0 or -5 selects 96.
    const Case cases[] = {
        { 96, 96, 1, 0, 96 },    { 96, 0, 1, 0, 96 },     { 112, 96, 2, 96, 32 }, { 100, 96, 2, 96, 32 },
        { 200, -5, 3, 192, 32 }, { 160, 96, 2, 96, 64 },  { 150, 96, 2, 96, 64 }, { 170, 96, 2, 96, 96 },
        { 64, 16, 4, 48, 16 },   { 40, 16, 3, 32, 16 },   { 48, 32, 2, 32, 32 },  { 80, 64, 2, 64, 32 },
        { 120, 64, 2, 64, 64 },  { 7, 32, 1, 0, 32 },     { 1, 96, 1, 0, 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "outDim " << c.outDim << " blockWidth " << c.blockWidth);
        Scratch s;
        auto* m = NVGen::BlockMatrix::place (s.arena, kernels);
        EXPECT_EQ (m->isHalf(), half);
        m->init (c.outDim, 5, s.arena, c.blockWidth);
        const auto& shape = m->shape();
        EXPECT_EQ (shape.blocks, c.blocks);
        EXPECT_EQ (shape.tailStart, c.tailStart);
        EXPECT_EQ (shape.tailWidth, c.tailWidth);
        // Storage covers the padded outputs, not outDim: 112 outputs at width 96 take (96 + 32) *
        // 5 = 640 elements.
        EXPECT_EQ (shape.storageElements(), (c.tailStart + c.tailWidth) * 5);
    }
}

TEST_P (BlockMatrices, VocoderProductsMatchTheDenseProduct)
{
    const struct { int outDim, blockWidth; } shapes[] = {
        { 96, 96 }, { 112, 96 }, { 100, 96 }, { 200, 96 }, { 160, 96 }, { 150, 96 }, { 288, 96 },
        { 64, 16 }, { 40, 16 }, { 48, 32 }, { 80, 64 }, { 120, 64 }, { 33, 32 },
    };
    for (const auto& shape : shapes)
        for (int inDim : { 1, 7, 33 })
        {
            SCOPED_TRACE (testing::Message() << shape.outDim << " x " << inDim << " blockWidth " << shape.blockWidth);
            Scratch s;
            const Dense d (shape.outDim, inDim, half, static_cast<std::uint32_t> (shape.outDim * 7 + inDim));
            auto* m = NVGen::BlockMatrix::place (s.arena, kernels);
            m->init (shape.outDim, inDim, s.arena, shape.blockWidth);
            fill (*m, kernels, d);

            // Checks storage before any product, so that a wrong element is reported as a layout
            // or rounding error and not as a wrong sum.
            for (int o = 0; o < d.outDim; ++o)
                for (int i = 0; i < inDim; ++i)
                    ASSERT_EQ (m->getValue (o, i), d.at (o, i)) << o << ", " << i;

            const float* x = inputs (s, inDim, 3);
            // Room for the padded tail plus 8 guard values. For outDim 100 at width 96 that is 96
            // + 32 + 8 = 136 floats.
            const int room = m->shape().tailStart + m->shape().tailWidth + 8;
            float* y = s.take<float> (room, sentinel);
            std::vector<float> start (static_cast<std::size_t> (d.outDim));
            Values values (11);
            for (int o = 0; o < d.outDim; ++o)
                y[o] = start[static_cast<std::size_t> (o)] = values.next();

            // This family takes outDim and must stop there, even inside the tail it pads in
            // storage. With outDim 100 the tail block spans outputs 96 to 127, yet 100 to 127 must
            // still hold the sentinel afterwards.
            m->multiplyAdd (kernels, x, d.outDim, inDim, y);
            d.expectProduct (x, start.data(), y);
            for (int o = d.outDim; o < room; ++o)
                ASSERT_EQ (y[o], sentinel) << "output " << o << " is past outDim";

            // multiply overwrites whatever the outputs held, tails of 16 included.
            for (int o = 0; o < d.outDim; ++o)
                y[o] = 1e6f;
            m->multiply (kernels, x, d.outDim, inDim, y);
            d.expectProduct (x, nullptr, y);
            for (int o = d.outDim; o < room; ++o)
                ASSERT_EQ (y[o], sentinel) << "output " << o << " is past outDim";
        }
}

TEST_P (BlockMatrices, FiveFrameProductsMatchTheDenseProduct)
{
    // Each column is the first of 16 consecutive outputs, so column + 16 stays within outDim in
    // every row: column 144 of 160 covers 144 to 159. Columns such as 48 and 80 start inside a
    // 96-wide block, which checks that the offset within a block is honoured.
    const struct { int outDim, blockWidth; std::vector<int> columns; } shapes[] = {
        { 64, 16, { 0, 16, 32, 48 } },
        { 112, 96, { 0, 48, 80, 96 } },   // column 96 lies in the 32-wide tail
        { 160, 96, { 16, 96, 144 } },     // a 64-wide tail
        { 96, 32, { 0, 16, 64, 80 } },
    };
    for (const auto& shape : shapes)
    {
        const int inDim = 21;
        Scratch s;
        const Dense d (shape.outDim, inDim, half, static_cast<std::uint32_t> (shape.outDim));
        auto* m = NVGen::BlockMatrix::place (s.arena, kernels);
        m->init (shape.outDim, inDim, s.arena, shape.blockWidth);
        fill (*m, kernels, d);

        const float* xs[5];
        for (int k = 0; k < 5; ++k)
            xs[k] = inputs (s, inDim, static_cast<std::uint32_t> (20 + k));

        for (int column : shape.columns)
        {
            SCOPED_TRACE (testing::Message() << "outDim " << shape.outDim << " column " << column);
            float* ys[5];
            std::vector<float> start (16, 0.0f);
            for (int j = 0; j < 16; ++j)
                start[static_cast<std::size_t> (j)] = 0.125f * static_cast<float> (j);
            for (auto& y : ys)
            {
                // 16 start values followed by 8 sentinels. The buffer is taken afresh for every
                // column, so no result carries over into the next accumulation.
                y = s.take<float> (24, sentinel);
                std::copy (start.begin(), start.end(), y);
            }
            m->multiplyAdd5 (kernels, xs[0], xs[1], xs[2], xs[3], xs[4], ys[0], ys[1], ys[2], ys[3], ys[4], column, 12345,
                             inDim);
            for (int k = 0; k < 5; ++k)
            {
                // The outputs are written from ys[k][0] whatever the column is, so the reference
                // is told to begin at row column and check 16 rows.
                d.expectProduct (xs[k], start.data(), ys[k], column, 16);
                EXPECT_EQ (ys[k][16], sentinel) << "input " << k;
            }
        }
    }
}

TEST_P (BlockMatrices, ElementsLandWhereTheLayoutSays)
{
    Scratch s;
    auto* m = NVGen::BlockMatrix::place (s.arena, kernels);
    // 200 outputs at width 96 give blocks starting at 0, 96 and 192, the last 32 wide. In the
    // formula below, w is the width of the block holding the output and s is that block's start.
    // For (199, 2) this gives 199 + 2 * 32 + 2 * 192 = 647.
    m->init (200, 3, s.arena, 96);
    // (out, in) -> out + in * w + (inDim - 1) * s
    const struct { int out, in; std::ptrdiff_t index; } cases[] = {
        { 0, 0, 0 }, { 95, 0, 95 }, { 0, 1, 96 }, { 95, 2, 287 }, { 96, 0, 288 }, { 100, 1, 100 + 96 + 192 },
        { 192, 0, 192 * 3 }, { 199, 2, 199 + 2 * 32 + 2 * 192 }, { 192, 1, 192 + 32 + 384 },
    };
    for (const auto& c : cases)
    {
        m->setValue (kernels, c.out, c.in, 1.0f);
        EXPECT_EQ (m->shape().index (c.out, c.in), c.index) << c.out << ", " << c.in;
        // The index counts elements, not bytes, so data() is cast to the stored type first. The
        // raw element is compared, which would expose a setValue and getValue that agreed with
        // each other on a wrong position.
        if (half)
            EXPECT_EQ (static_cast<const Tvk::Half*> (m->data())[c.index], 0x3C00) << c.out << ", " << c.in;
        else
            EXPECT_EQ (static_cast<const float*> (m->data())[c.index], 1.0f) << c.out << ", " << c.in;
    }
}

TEST_P (BlockMatrices, HalfValuesAndRounding)
{
    Scratch s;
    auto* m = NVGen::BlockMatrix::place (s.arena, kernels);
    m->init (16, 2, s.arena, 16);
    // 0x3555 has exponent field 13 and fraction 341, which is (1 + 341 / 1024) / 4 =
    // 0.333251953125. A float holds that exactly, so both storage types must return the same
    // value.
    m->setHalfValue (kernels, 3, 1, 0x3555);
    EXPECT_EQ (m->getValue (3, 1), 0.333251953125f);

    m->setValue (kernels, 4, 0, 0.1f);
    EXPECT_EQ (m->getValue (4, 0), half ? KernelTest::roundToHalf (0.1f) : 0.1f);

    // Binary16 infinity: kept as bits on tier 0 (and read back with the processor's
    // conversion), widened by the table's portable conversion into a float matrix.
    m->setHalfValue (kernels, 5, 1, 0x7C00);
    // The portable conversion treats exponent field 31 like any other, which gives 2^(31 - 15) =
    // 65536. For half storage the expected value depends on the tier of the processor running the
    // test, not on the test's parameter.
    if (half)
        EXPECT_EQ (m->getValue (5, 1), Tvk::KernelTable::processorTier() == 0 ? std::numeric_limits<float>::infinity() : 65536.0f);
    else
        EXPECT_EQ (m->getValue (5, 1), 65536.0f);
}

// Release drops the matrix's data pointer but returns nothing to the arena, whose used size stays
// the same. Repeated init and release on one arena therefore keeps consuming it.
TEST_P (BlockMatrices, ReleaseKeepsTheArena)
{
    Scratch s;
    auto* m = NVGen::BlockMatrix::place (s.arena, kernels);
    m->init (100, 10, s.arena, 0);
    const auto used = s.arena.used();
    m->release();
    EXPECT_EQ (m->data(), nullptr);
    EXPECT_EQ (s.arena.used(), used);

    auto* t = Tvk::BlockMatrix::place (s.arena, kernels);
    t->init (100, 10, s.arena);
    const auto usedAfter = s.arena.used();
    t->release();
    EXPECT_EQ (s.arena.used(), usedAfter);
}

// This family takes no block width and always splits at 96, with the tail again rounded up to a
// multiple of 32. So 300 becomes three full blocks and a 32-wide tail at 288, and 5 becomes a
// single 32-wide block.
TEST_P (BlockMatrices, NetworkMatrixShapes)
{
    struct Case { int outDim, blocks, tailStart, tailWidth; };
    const Case cases[] = {
        { 96, 1, 0, 96 }, { 100, 2, 96, 32 }, { 160, 2, 96, 64 }, { 170, 2, 96, 96 },
        { 192, 2, 96, 96 }, { 32, 1, 0, 32 }, { 5, 1, 0, 32 }, { 300, 4, 288, 32 },
    };
    for (const auto& c : cases)
    {
        Scratch s;
        auto* m = Tvk::BlockMatrix::place (s.arena, kernels);
        // The concrete class follows the kernel table, and the static_casts to BlockMatrix16 and
        // BlockMatrix32 in the element test depend on this.
        EXPECT_EQ (dynamic_cast<Tvk::BlockMatrix16*> (m) != nullptr, half);
        m->init (c.outDim, 3, s.arena);
        EXPECT_EQ (m->shape().blocks, c.blocks) << c.outDim;
        EXPECT_EQ (m->shape().tailStart, c.tailStart) << c.outDim;
        EXPECT_EQ (m->shape().tailWidth, c.tailWidth) << c.outDim;
        EXPECT_EQ (m->paddedOutputs(), c.tailStart + c.tailWidth) << c.outDim;
    }
}

TEST_P (BlockMatrices, NetworkElementIndex)
{
    Scratch s;
    auto* m = Tvk::BlockMatrix::place (s.arena, kernels);
    m->init (100, 3, s.arena);
    EXPECT_EQ (m->shape().storageElements(), 128 * 3);
    m->setValue (kernels, 97, 2, 2.0f);
    // Output 97 lies in the 32-wide tail that starts at 96, so the index is 97 + 2 * 32 + 2 * 96 =
    // 353.
    EXPECT_EQ (m->shape().index (97, 2), 353);
    if (half)
        EXPECT_EQ (static_cast<Tvk::BlockMatrix16*> (m)->elementData()[353], 0x4000);
    else
        EXPECT_EQ (static_cast<Tvk::BlockMatrix32*> (m)->elementData()[353], 2.0f);
}

TEST_P (BlockMatrices, NetworkProductsMatchTheDenseProductAndPadding)
{
    for (int outDim : { 32, 96, 100, 160, 170, 192, 300 })
        for (int inDim : { 1, 5, 64 })
        {
            SCOPED_TRACE (testing::Message() << outDim << " x " << inDim);
            Scratch s;
            const Dense d (outDim, inDim, half, static_cast<std::uint32_t> (outDim + 3 * inDim));
            auto* m = Tvk::BlockMatrix::place (s.arena, kernels);
            m->init (outDim, inDim, s.arena);
            fill (*m, kernels, d);

            const float* x = inputs (s, inDim, 9);
            const int padded = m->paddedOutputs();
            float* y = s.take<float> (padded + 8, sentinel);

            m->multiply (kernels, x, 0, inDim, y);
            d.expectProduct (x, nullptr, y);
            // Unlike the vocoder family, this one writes the padded outputs too. Their weights are
            // zero, so multiply must replace the sentinel with exactly 0. Callers need buffers of
            // paddedOutputs() floats, not outDim.
            for (int o = outDim; o < padded; ++o)
                ASSERT_EQ (y[o], 0.0f) << "padding output " << o;
            EXPECT_EQ (y[padded], sentinel);

            // Keeps the result of multiply as the start values, so the accumulating call must end
            // near twice the product. The padding is set to 3.5 because adding zero products has
            // to leave it exactly unchanged.
            std::vector<float> start (y, y + outDim);
            for (int o = outDim; o < padded; ++o)
                y[o] = 3.5f;
            m->multiplyAdd (kernels, x, 0, inDim, y);
            d.expectProduct (x, start.data(), y);
            for (int o = outDim; o < padded; ++o)
                ASSERT_EQ (y[o], 3.5f) << "padding output " << o;
            EXPECT_EQ (y[padded], sentinel);
        }
}

TEST (BlockMatrixShape, RefusesShapesNoKernelCanRun)
{
    Scratch s;
    const auto kernels = KernelTest::tableFor (3);
    auto* v = NVGen::BlockMatrix::place (s.arena, kernels);
    // Block widths 16, 32, 64 and 96 are accepted by the tests above; these are positive widths
    // outside that set. Zero and negative widths are not errors, as they select 96.
    for (int width : { 8, 24, 48, 128 })
        EXPECT_THROW (v->init (96, 4, s.arena, width), std::invalid_argument) << width;
    EXPECT_THROW (v->init (0, 4, s.arena, 96), std::invalid_argument);
    EXPECT_THROW (v->init (-96, 4, s.arena, 96), std::invalid_argument);
    EXPECT_THROW (v->init (96, -1, s.arena, 96), std::invalid_argument);
    // Padding this size would overflow int: 22369621 full blocks cover 2147483616 outputs, the
    // remaining 31 round up to 32, and the sum is 2147483648, one more than an int can hold.
    EXPECT_THROW (v->init (2147483647, 1, s.arena, 96), std::invalid_argument);

    auto* t = Tvk::BlockMatrix::place (s.arena, kernels);
    EXPECT_THROW (t->init (0, 3, s.arena), std::invalid_argument);
}

TEST (BlockMatrixShape, AFullArenaFailsTheInit)
{
    Tvk::Arena arena (4096);
    const auto kernels = KernelTest::tableFor (3);
    auto* m = Tvk::BlockMatrix::place (arena, kernels);
    try
    {
        // 96 x 100 is 9600 elements, or 19200 bytes even as halves, far beyond the 4096 given to
        // the arena. Placing the matrix object itself has to fit, since that call is outside the
        // try.
        m->init (96, 100, arena);
        FAIL() << "expected the arena to refuse";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Failed to alloc memory.");
    }
}

// Several frames through one matrix must give each frame exactly what the one-frame
// products give it: same bits in every output, padding treated the same, nothing
// written past the padded outputs. Frame counts reach a ragged last group of the
// tier-0 kernel and input counts reach its pieces of widened rows.
TEST_P (BlockMatrices, FrameProductsMatchOneFrameProductsBitForBit)
{
    struct Shape
    {
        int outDim, inDim;
    };
    const Shape shapes[] = { { 32, 1 }, { 64, 7 }, { 100, 64 }, { 170, 129 }, { 192, 300 }, { 300, 513 } };
    for (const auto shape : shapes)
        for (const int count : { 1, 5, 6, 7, 13, 24, 31 })
            for (const bool accumulate : { false, true })
            {
                SCOPED_TRACE (testing::Message() << shape.outDim << " x " << shape.inDim << ", " << count
                                                 << " frames, accumulate " << accumulate);
                Scratch s (32 << 20);
                const Dense d (shape.outDim, shape.inDim, half, static_cast<std::uint32_t> (shape.outDim * 7 + shape.inDim));
                auto* m = Tvk::BlockMatrix::place (s.arena, kernels);
                m->init (shape.outDim, shape.inDim, s.arena);
                fill (*m, kernels, d);

                // Both buffers of a frame are padded + 8 floats long, so each ends in 8 sentinels
                // that take part in the comparison.
                const int padded = m->paddedOutputs();
                std::vector<const float*> xs;
                std::vector<float*> batched, single;
                for (int k = 0; k < count; ++k)
                {
                    xs.push_back (inputs (s, shape.inDim, static_cast<std::uint32_t> (100 + k)));
                    // Start values differ per frame, padding included, so a frame mixed up shows.
                    Values start (static_cast<std::uint32_t> (500 + k));
                    float* a = s.take<float> (padded + 8, sentinel);
                    float* b = s.take<float> (padded + 8, sentinel);
                    // Both copies start from the same values, since the batched and the one-frame
                    // call each overwrite or add to their own buffer.
                    for (int o = 0; o < padded; ++o)
                        a[o] = b[o] = start.next();
                    batched.push_back (a);
                    single.push_back (b);
                }

                m->multiplyFrames (kernels, xs.data(), batched.data(), count, shape.inDim, accumulate);
                for (int k = 0; k < count; ++k)
                {
                    if (accumulate)
                        m->multiplyAdd (kernels, xs[static_cast<std::size_t> (k)], 0, shape.inDim, single[static_cast<std::size_t> (k)]);
                    else
                        m->multiply (kernels, xs[static_cast<std::size_t> (k)], 0, shape.inDim, single[static_cast<std::size_t> (k)]);
                    // Compares bytes, not floats, so even 0.0 against -0.0 counts as a difference.
                    // The length includes the padding and the sentinels, which catches a write
                    // past the padded outputs in either path.
                    ASSERT_EQ (0, std::memcmp (batched[static_cast<std::size_t> (k)], single[static_cast<std::size_t> (k)],
                                               static_cast<std::size_t> (padded + 8) * sizeof (float)))
                        << "frame " << k;
                }
                // And against the dense product, so two equally wrong paths cannot pass.
                if (! accumulate)
                    d.expectProduct (xs.back(), nullptr, batched.back());
            }
}
