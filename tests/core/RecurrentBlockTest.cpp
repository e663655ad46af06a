/*
 * Checks the bidirectional recurrent block in three ways: its output against a double-precision
 * reference, a single cell step bit for bit against a plain float formula, and its loader against
 * damaged sections. A test typically builds a JSON section with the model writer, loads it and
 * compares the outcome with numbers computed here from the same weights. The two parameterised
 * tests force a kernel tier before they build the block, so the different kernels meet the same
 * references. The remaining tests pin parameter names, the padded dense layout and the lookup of
 * optional biases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/nn/FastMath.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/RecurrentBlock.h"
#include "tests/core/KernelTestSupport.h"
#include "tests/core/NetworkReference.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace
{
using namespace Tvk::Writer;
namespace Ref = NetworkReference;

using KernelTest::ForcedTier;

/** The block by the textbook: both directions from zero states, then tanh (W g + b). */
std::vector<double> reference (const RecurrentSpec& spec, const RecurrentWeights& w, const std::vector<float>& x, int count)
{
    const int H = spec.hiddenSize, I = spec.inputSize, O = spec.outputSize;
    // Row t holds both directions side by side: columns 0 to H - 1 are the forward state, H to 2H
    // - 1 the backward one. The dense layer below relies on this order.
    std::vector<std::vector<double>> g (static_cast<std::size_t> (count), std::vector<double> (static_cast<std::size_t> (2 * H)));
    std::vector<double> row (static_cast<std::size_t> (I));
    for (int d = 0; d < 2; ++d)
    {
        std::vector<double> h (static_cast<std::size_t> (H), 0.0);
        for (int k = 0; k < count; ++k)
        {
            // The backward pass reads the rows from the end but stores its state under the row
            // just read. With count 6, k = 0 gives t = 5, so both halves of g[5] have seen input
            // row 5.
            const int t = d == 0 ? k : count - 1 - k;
            for (int i = 0; i < I; ++i)
                row[static_cast<std::size_t> (i)] = x[static_cast<std::size_t> (t * I + i)];
            Ref::gruStep (w.weightIh[d], w.weightHh[d], w.biasIh[d], w.biasHh[d], row.data(), I, h);
            for (int j = 0; j < H; ++j)
                g[static_cast<std::size_t> (t)][static_cast<std::size_t> (d * H + j)] = h[static_cast<std::size_t> (j)];
        }
    }
    std::vector<double> y (static_cast<std::size_t> (count * O));
    for (int t = 0; t < count; ++t)
        for (int o = 0; o < O; ++o)
        {
            double v = w.denseBias[static_cast<std::size_t> (o)];
            // The writer's dense weights run output by output, 2H to a row: with H = 4, output 1
            // and input 2 sit at 1 * 8 + 2 = 10. The loaded block stores them the other way round,
            // by input column.
            for (int l = 0; l < 2 * H; ++l)
                v += w.denseWeight[static_cast<std::size_t> (o * 2 * H + l)] * g[static_cast<std::size_t> (t)][static_cast<std::size_t> (l)];
            y[static_cast<std::size_t> (t * O + o)] = std::tanh (v);
        }
    return y;
}

void loadBlock (Tvk::RecurrentBlock& block, const picojson::object& section)
{
    const auto& header = Tvk::requireObject (section, LIRAVA_MEMBER (Tvk::ModelSectionKeys, recurrentHeader));
    Tvk::RecurrentBlock::load (block, header, section);
}

class RecurrentBlocks : public testing::TestWithParam<int>
{
};

TEST_P (RecurrentBlocks, MatchesTheTextbookGru)
{
    LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
    // Has to come before the block is built and loaded, and stay alive to the end: the check of
    // block.kernels.tier expects the forced tier.
    ForcedTier tier (GetParam());
    struct Case
    {
        std::int32_t inputSize, hiddenSize, outputSize, count;
        Fill fill;
        Encoding encoding;
    };
    const Case cases[] = {
        { 5, 4, 3, 6, Fill::random, Encoding::f32 },
        { 5, 4, 3, 1, Fill::random, Encoding::array },  // one row: one step each way from zeros
        { 7, 16, 64, 9, Fill::random, Encoding::f32 }, // the 64-wide kernel path
        { 3, 8, 63, 4, Fill::random, Encoding::f32 },  // just short of it
        { 4, 6, 128, 3, Fill::biasOnly, Encoding::f32 },
        { 0, 3, 2, 5, Fill::random, Encoding::f32 },   // no inputs: the recurrence alone
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("in " + std::to_string (c.inputSize) + " hidden " + std::to_string (c.hiddenSize) + " out "
                      + std::to_string (c.outputSize));
        RecurrentSpec spec { c.inputSize, c.hiddenSize, c.outputSize, c.encoding, c.fill, 5 };
        RecurrentWeights weights;
        // The writer also hands back the raw weights it encoded, so the reference uses the same
        // numbers without going through the loader under test.
        const auto section = recurrentSection (spec, &weights);
        Tvk::RecurrentBlock block (1 << 20);
        loadBlock (block, section);
        EXPECT_EQ (block.kernels.tier, GetParam());
        ASSERT_EQ (block.gru.layers.size(), 1u);
        // The rows of the three GRU parts are stacked in one array: 3 * 4 * 5 = 60 values in the
        // first case, none in the case without inputs.
        EXPECT_EQ (block.gru.layers[0].directions[0].weightIh.size(), static_cast<std::size_t> (3 * c.hiddenSize * c.inputSize));
        EXPECT_EQ (block.gru.layers[0].directions[1].weightHh.size(), static_cast<std::size_t> (3 * c.hiddenSize * c.hiddenSize));
        EXPECT_EQ (block.denseWeight.cols, 2 * c.hiddenSize);

        KernelTest::Values values (9);
        std::vector<float> x (static_cast<std::size_t> (c.count * c.inputSize));
        for (auto& v : x)
            v = values.next();
        // 42 lies outside the range of tanh, so an output that run leaves unwritten cannot pass
        // for a result.
        std::vector<float> y (static_cast<std::size_t> (c.count * c.outputSize), 42.0f);
        block.run (x.data(), y.data(), c.count);
        const auto want = reference (spec, weights, x, c.count);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_TRUE (Ref::near (y[i], want[i], 1e-4)) << i << ": " << y[i] << " vs " << want[i];
    }
}

INSTANTIATE_TEST_SUITE_P (AllTiers, RecurrentBlocks, testing::Values (0, 1, 3), KernelTest::tierName);

TEST (RecurrentBlock, ZeroWeightsGiveTanhOfTheDenseBias)
{
    RecurrentSpec spec;
    // With zero weights and biases the candidate state is tanh (0) = 0, and mixing it with a zero
    // state gives 0 whatever the gate. What reaches the output is then the dense bias, which is
    // replaced below.
    spec.fill = Fill::zero;
    auto section = recurrentSection (spec);
    section[Tvk::RecurrentBlockKeys::denseBias()] = encodeFloats ({ 0.5f, -1.0f, 2.0f }, Encoding::array);
    Tvk::RecurrentBlock block (1 << 20);
    loadBlock (block, section);
    std::vector<float> x (static_cast<std::size_t> (4 * spec.inputSize), 0.75f);
    std::vector<float> y (static_cast<std::size_t> (4 * spec.outputSize));
    block.run (x.data(), y.data(), 4);
    for (int t = 0; t < 4; ++t)
    {
        EXPECT_EQ (y[static_cast<std::size_t> (t * 3 + 0)], std::tanh (0.5f));
        EXPECT_EQ (y[static_cast<std::size_t> (t * 3 + 1)], std::tanh (-1.0f));
        EXPECT_EQ (y[static_cast<std::size_t> (t * 3 + 2)], std::tanh (2.0f));
    }
}

TEST (RecurrentBlock, ParameterNamesAndLinearLayout)
{
    EXPECT_EQ (Tvk::gruParameterName ("rnn", ".weight_ih_l", 0, false), "rnn.weight_ih_l0");
    EXPECT_EQ (Tvk::gruParameterName ("rnn", ".bias_hh_l", 0, true), "rnn.bias_hh_l0_reverse");
    EXPECT_EQ (Tvk::gruParameterName ("rnn", ".weight_hh_l", 10, false), "rnn.weight_hh_l10");

    Tvk::Arena arena (1 << 16);
    Tvk::DenseMatrix m;
    // Six weights for two inputs and three outputs, written as output rows (1, 2), (3, 4), (5, 6).
    // They are stored by input column, and a column of three is padded to a stride of 8, so the
    // second input starts at data[8].
    Tvk::loadDenseWeight (encodeFloats ({ 1, 2, 3, 4, 5, 6 }, Encoding::array), 2, 3, m, arena);
    ASSERT_EQ (m.stride, 8);
    EXPECT_EQ ((std::vector<float> { m.data[0], m.data[1], m.data[2] }), (std::vector<float> { 1, 3, 5 }));
    EXPECT_EQ ((std::vector<float> { m.data[8], m.data[9], m.data[10] }), (std::vector<float> { 2, 4, 6 }));

    Tvk::DenseMatrix b;
    // Four values are given where three are asked for: the loader accepts the longer array and
    // takes the leading ones.
    Tvk::loadDenseBias (encodeFloats ({ 7, 8, 9, 10 }, Encoding::f32), 1, 3, b, arena);
    EXPECT_EQ ((std::vector<float> { b.data[0], b.data[1], b.data[2] }), (std::vector<float> { 7, 8, 9 }));
}

TEST (RecurrentBlock, StackWithoutBiasLooksNoBiasUp)
{
    RecurrentSpec spec;
    auto section = recurrentSection (spec);
    for (const char* name : { "rnn.bias_ih_l0", "rnn.bias_hh_l0", "rnn.bias_ih_l0_reverse", "rnn.bias_hh_l0_reverse" })
        section.erase (Tvk::memberKey (name));
    Tvk::GruStack stack;
    // Bias off, both directions on: the load has to succeed although the four bias members are
    // gone.
    Tvk::GruStack::load (stack, section, "rnn", spec.inputSize, spec.hiddenSize, 1, 0, true);
    EXPECT_FALSE (stack.hasBias);
    EXPECT_TRUE (stack.layers[0].directions[1].biasIh.empty());
    // The same section with the bias flag set has to fail, which proves that the members really
    // were removed.
    EXPECT_THROW (Tvk::GruStack::load (stack, section, "rnn", spec.inputSize, spec.hiddenSize, 1, 1, true), Tvk::LoadError);
}

TEST (RecurrentBlock, DamagedSectionsFailCleanly)
{
    const RecurrentSpec spec;
    const auto good = picojson::value (recurrentSection (spec));
    const std::string header = "header";
    struct Damage
    {
        const char* name;
        picojson::value bad;
        const char* message;
    };
    // Each message is a fragment the error text must contain, so failing for some other reason
    // does not count. HugeSize is 1e9, which still fits 32 bits, so the range check has to be
    // tighter than the integer type.
    const Damage damages[] = {
        { "NoReverseBias", withoutMember (good, { "rnn.bias_hh_l0_reverse" }), "Missing member" },
        { "ShortHiddenWeights", withShortPayload (good, { "rnn.weight_hh_l0" }), "expected at least" },
        { "ShortInputWeights", withShortPayload (good, { "rnn.weight_ih_l0_reverse" }), "expected at least" },
        { "WeightsAsNumber", withMember (good, { "rnn.weight_ih_l0" }, picojson::value (1.0)), "expected" },
        { "ShortDenseWeight", withShortPayload (good, { "dense.weight" }), "expected at least" },
        { "NoDenseBias", withoutMember (good, { "dense.bias" }), "Missing member" },
        { "SizeAsArray", withMember (good, { header, "hidden_size" }, picojson::value (picojson::array { picojson::value (4.0) })), "is<double>()" },
        { "NegativeSize", withMember (good, { header, "input_size" }, picojson::value (-1.0)), "out of range" },
        { "HugeSize", withMember (good, { header, "hidden_size" }, picojson::value (1e9)), "out of range" },
        { "NoOutputSize", withoutMember (good, { header, "output_size" }), "Missing member" },
        // Binary16 text would be misread as binary32; GRU arrays are float only.
        { "HalfPrecisionWeights", picojson::value (recurrentSection (RecurrentSpec { 5, 4, 3, Encoding::f16, Fill::random, 1 })), "\"*F32\"" },
    };
    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.name);
        Tvk::RecurrentBlock block (1 << 20);
        try
        {
            loadBlock (block, damage.bad.get<picojson::object>());
            ADD_FAILURE() << "loaded";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE (std::string (e.what()).find (damage.message), std::string::npos) << e.what();
        }
    }
}
} // namespace

namespace
{
/** One forward step as the single-precision formula writes it: row by row, running sums, products rounded. */
std::vector<float> floatStep (const Tvk::GruLayer::Direction& d, const std::vector<float>& x, std::vector<float> h)
{
    const int H = static_cast<int> (h.size()), I = static_cast<int> (x.size());
    // Float addition depends on order, so the sums run from the first column to the last; another
    // grouping could change the last bits and break the exact comparison.
    const auto dot = [] (const float* w, const float* v, int n) {
        float s = 0.0f;
        for (int i = 0; i < n; ++i)
            s = s + w[i] * v[i];
        return s;
    };
    // The rows follow the weight arrays: 0 to H - 1 is the reset gate, H to 2H - 1 the update
    // gate, and the candidate's rows start at 2H.
    std::vector<float> a (static_cast<std::size_t> (3 * H));
    for (int k = 0; k < 3 * H; ++k)
    {
        float v = I > 0 ? dot (d.weightIh.data() + k * I, x.data(), I) : 0.0f;
        v = dot (d.weightHh.data() + k * H, h.data(), H) + v;
        v = (d.biasIh[static_cast<std::size_t> (k)] + v) + d.biasHh[static_cast<std::size_t> (k)];
        a[static_cast<std::size_t> (k)] = Tvk::fastSigmoid (v);
    }
    // A separate output, because later rows still read the old h in their products.
    std::vector<float> out (static_cast<std::size_t> (H));
    for (int k = 0; k < H; ++k)
    {
        const int row = 2 * H + k;
        // The reset gate scales the finished hidden product together with its bias, not the state
        // before the product. The input bias and the input product are added afterwards, in that
        // order.
        float q = dot (d.weightHh.data() + row * H, h.data(), H);
        q = d.biasHh[static_cast<std::size_t> (row)] + q;
        q = a[static_cast<std::size_t> (k)] * q;
        q = d.biasIh[static_cast<std::size_t> (row)] + q;
        q = dot (d.weightIh.data() + row * I, x.data(), I) + q;
        const float n = std::tanh (q);
        const float z = a[static_cast<std::size_t> (H + k)];
        // An update gate near 1 keeps the old state. With h = 0.5, z = 0.75 and n = -0.5 the
        // result is 0.375 - 0.125 = 0.25.
        out[static_cast<std::size_t> (k)] = h[static_cast<std::size_t> (k)] * z + n * (1.0f - z);
    }
    return out;
}

TEST_P (RecurrentBlocks, CellIsBitExactOnEveryTier)
{
    LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
    ForcedTier tier (GetParam());
    // Beside the odd shapes, narrow last blocks of one to six groups of eight rows with fewer, as
    // many and more inputs than hidden units: tier 0 runs the two products' last blocks together.
    for (const auto& [inputs, hidden] : { std::pair { 5, 4 }, std::pair { 70, 45 }, std::pair { 33, 64 }, std::pair { 40, 32 },
                                          std::pair { 20, 32 }, std::pair { 32, 32 }, std::pair { 3, 8 }, std::pair { 200, 16 },
                                          std::pair { 13, 24 }, std::pair { 80, 64 } })
    {
        SCOPED_TRACE (std::to_string (inputs) + " x " + std::to_string (hidden));
        RecurrentSpec spec { inputs, hidden, 3, Encoding::f32, Fill::random, 8 };
        Tvk::RecurrentBlock block (1 << 20);
        loadBlock (block, recurrentSection (spec));
        KernelTest::Values values (4);
        std::vector<float> x (static_cast<std::size_t> (inputs)), h (static_cast<std::size_t> (hidden));
        for (auto& v : x)
            v = values.next();
        for (auto& v : h)
            v = values.next();
        // Computed before the cell runs, since cell overwrites h with the new state.
        const auto want = floatStep (block.gru.layers[0].directions[0], x, h);
        std::vector<float> scratch (block.gru.cellScratch());
        block.gru.cell (x.data(), h.data(), 0, 0, scratch.data());
        EXPECT_EQ (h, want);
    }
}
} // namespace
