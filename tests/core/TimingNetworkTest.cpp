// The timing network against a double-precision reference read straight from
// the file's weight members, and the segment assembly on hand-made inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/models/SegmentAssembly.h"
#include "core/models/TimingModel.h"
#include "core/models/TimingNetwork.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/WeightEncoding.h"
#include "tools/modelwriter/TimingModelWriter.h"

namespace
{
namespace W = Tvk::Writer;
using Matrix = std::vector<double>;

// One layer's weights widened to double on access. w is flat, ordered by output, then input, then
// tap, so the three sizes must match the stored array, because weight() does no bounds check.
struct ReferenceLayer
{
    int outputs, inputs, taps;
    std::vector<float> w, b;
    // With 5 inputs and 3 taps, output 1, input 2, tap 0 lies at (1 * 5 + 2) * 3 + 0 = 21.
    double weight (int o, int i, int t) const { return w[static_cast<std::size_t> ((o * inputs + i) * taps + t)]; }
};

// Decodes weights and biases directly from the JSON tree, so the reference shares no loaded state
// with the model under test. A missing key makes at() throw, which fails the test.
ReferenceLayer layerOf (const picojson::value& root, const std::string& name, int outputs, int inputs, int taps)
{
    const auto& weights = root.get<picojson::object>().at (Tvk::TimingModelKeys::weights()).get<picojson::object>();
    return { outputs, inputs, taps, Tvk::decodeFloatArray (weights.at (Tvk::weightKey (name))),
             Tvk::decodeFloatArray (weights.at (Tvk::biasKey (name))) };
}

// x holds n rows of in values. The result has n rows of three outputs, and the first and last
// three rows stay zero because they lack full context.
std::vector<Matrix> reference (const picojson::value& root, const std::vector<float>& x, int n, int in, int h, int s, int singer)
{
    // a and b take turns as input and output of the layers. A convolution reads row r - 1 after
    // that output row has been written, so it cannot run in place.
    std::vector<Matrix> a (n, Matrix (h, 0.0)), b (n, Matrix (h, 0.0));
    // Reads tap 0 only, so it fits the layers loaded with one tap: pre1, pre2 and linear.
    const auto dense = [] (const ReferenceLayer& l, const double* v, int o) {
        double acc = l.b[o];
        for (int i = 0; i < l.inputs; ++i)
            acc += l.weight (o, i, 0) * v[i];
        return acc;
    };
    const auto pre1 = layerOf (root, "pre1", h, in, 1), pre2 = layerOf (root, "pre2", h, h, 1);
    for (int r = 0; r < n; ++r)
    {
        std::vector<double> row (x.begin() + r * in, x.begin() + (r + 1) * in);
        for (int o = 0; o < h; ++o)
            a[r][o] = std::tanh (dense (pre1, row.data(), o));
        for (int o = 0; o < h; ++o)
            b[r][o] = std::tanh (dense (pre2, a[r].data(), o));
    }
    const auto gated = [&] (const std::vector<Matrix>& input, std::vector<Matrix>& output, int block) {
        const auto conv = layerOf (root, "conv" + std::to_string (block), 2 * h, h, 3);
        const auto cond = layerOf (root, "cond" + std::to_string (block), 2 * h, s, 1);
        // Each block reads one row on either side, so the usable range shrinks by one row at both
        // ends per block. For n = 11 the blocks write rows 1 to 9, 2 to 8 and 3 to 7.
        for (int r = block; r <= n - 1 - block; ++r)
        {
            std::vector<double> z (2 * h);
            for (int o = 0; o < 2 * h; ++o)
            {
                // The singer acts as a one-hot input of width s: the product with the cond weights
                // reduces to the single column of that singer, plus the cond bias.
                double acc = conv.b[o] + cond.b[o] + cond.weight (o, singer, 0);
                for (int t = 0; t < 3; ++t)
                    for (int i = 0; i < h; ++i)
                        acc += conv.weight (o, i, t) * input[r - 1 + t][i];
                z[o] = acc;
            }
            // The first h values of z drive a sigmoid gate and the last h the tanh it multiplies.
            // Swapping the halves would give different outputs.
            for (int j = 0; j < h; ++j)
                output[r][j] = std::tanh (z[h + j]) / (1.0 + std::exp (-z[j]));
        }
    };
    // The order and the buffer swap matter: block 1 overwrites the pre1 activations, which are no
    // longer needed, and block 3 leaves its result in a, where the linear layer reads it.
    gated (b, a, 1);
    gated (a, b, 2);
    gated (b, a, 3);
    const auto linear = layerOf (root, "linear", 3, h, 1);
    std::vector<Matrix> y (n, Matrix (3, 0.0));
    // The same range as block 3 wrote. Rows outside it still hold values of earlier layers in a
    // and must not reach y.
    for (int r = 3; r <= n - 4; ++r)
        for (int o = 0; o < 3; ++o)
            y[r][o] = dense (linear, a[r].data(), o);
    return y;
}

TEST (TimingNetwork, MatchesTheDoubleReference)
{
    // A width of 5 leaves a remainder for code that steps by 4 or 8, while 8 and 32 divide evenly.
    // Singers 0 and 2 are the first and last of the three columns.
    for (const int h : { 5, 8, 32 })
        for (const int singer : { 0, 2 })
        {
            SCOPED_TRACE ("hidden " + std::to_string (h) + " singer " + std::to_string (singer));
            // The seed follows the width, giving 26, 29 and 53. The same root feeds both the file
            // and the reference, so both sides start from identical weights.
            const auto root = W::usableTimingModel (W::Fill::random, h, 3, 21 + static_cast<std::uint32_t> (h));
            const auto file = W::modelFile (root, W::ContainerKind::plain, 0);
            Tvk::TimingModel model;
            model.load (file.data(), file.size());

            // Eleven rows leave rows 3 to 7 to compare, five in all.
            const int n = 11;
            std::mt19937 rng (7);
            std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
            std::vector<float> x (static_cast<std::size_t> (n) * 82);
            for (auto& v : x)
                v = dist (rng);

            std::vector<float> y (static_cast<std::size_t> (n) * 3, 0.0f);
            // y has room for all n rows, but only those with full context on both sides are
            // compared below.
            Tvk::TimingNetwork::run (model, x.data(), n, singer, y.data());
            const auto expected = reference (root, x, n, 82, h, 3, singer);
            // The tolerance is absolute and leaves room for the rounding that single precision
            // gathers over the layers.
            for (int r = 3; r <= n - 4; ++r)
                for (int o = 0; o < 3; ++o)
                    EXPECT_NEAR (y[static_cast<std::size_t> (r * 3 + o)], expected[r][o], 2e-5) << r << "," << o;
        }
}

// Sets only times, name and lyric; the other fields keep their defaults.
Tvk::NoteWorkItem item (double begin, double end, const std::string& name, const std::string& lyric)
{
    Tvk::NoteWorkItem i;
    i.begin = begin;
    i.end = end;
    i.name = name;
    i.lyric = lyric;
    return i;
}

TEST (TimingAssembly, ClusterSplitByDictionaryWeights)
{
    // "s t a" after a rest: onset length 0.1 gives the cluster 0.1 s; "s" weighs 0.06, "t" gets 0.1 / 2.
    const std::vector<Tvk::NoteWorkItem> notes { item (0, 1, "xx", ""), item (1, 2, "A3", "s-t-a"), item (2, 3, "xx", "") };
    // The first value is the onset shift and the second the onset length. A shift of 0 keeps the
    // vowel at 1.0.
    const std::vector<Tvk::NoteTiming> timings (3, Tvk::NoteTiming { 0.0f, 0.1f, 0.05f });
    const auto segments = Tvk::assembleSegments (notes, timings, { { "s", 0.06f } });
    // Rest, "s", "t", "a", rest. The assertion also guards the indexing below.
    ASSERT_EQ (segments.size(), 5u);
    EXPECT_EQ (segments[1].name, "s");
    EXPECT_EQ (segments[2].name, "t");
    // Repeats the subtraction from the note start, so total carries the rounding of 1.0 - 0.1f and
    // not the bare 0.1f.
    const double total = 1.0 - (1.0 - static_cast<double> (0.1f));
    const double weightS = static_cast<double> (0.06f), weightT = total / 2;
    EXPECT_NEAR (segments[1].start, 1.0 - total, 1e-12);
    // About 0.9 + 0.06 * 0.1 / (0.06 + 0.05) = 0.9545: the weights are scaled so that both
    // consonants together fill the cluster exactly.
    EXPECT_NEAR (segments[2].start, segments[1].start + weightS * total / (weightS + weightT), 1e-12);
    EXPECT_NEAR (segments[2].end, 1.0, 1e-12);
}

TEST (TimingAssembly, NegativeStartsAreRaisedToZero)
{
    // A large negative shift on the first sung note pulls its onset before 0.
    const std::vector<Tvk::NoteWorkItem> notes { item (0, 0.1, "xx", ""), item (0.1, 1, "A3", "k-a"), item (1, 2, "xx", "") };
    // The shift of -0.5 would put the vowel of the second note at 0.1 - 0.5 = -0.4, with its
    // consonant earlier still.
    const std::vector<Tvk::NoteTiming> timings { { 0.0f, 0.01f, 0.01f }, { -0.5f, 0.3f, 0.01f }, { 0.0f, 0.01f, 0.01f } };
    const auto segments = Tvk::assembleSegments (notes, timings, {});
    for (const auto& s : segments)
    {
        EXPECT_GE (s.start, 0.0) << s.name;
        EXPECT_GE (s.end, s.start) << s.name;
    }
}

// Gives every segment the same values and pitch, so the test can see whether both halves of a
// split silence carry them over.
std::vector<Tvk::SegmentItem> list (const std::vector<std::tuple<std::string, double, double>>& items)
{
    std::vector<Tvk::SegmentItem> out;
    for (const auto& [name, start, end] : items)
    {
        Tvk::SegmentItem s;
        s.name = name;
        s.start = start;
        s.end = end;
        s.values = { 7 };
        s.pitch = 300;
        out.push_back (s);
    }
    return out;
}

TEST (TimingAssembly, BreathPass)
{
    struct Case
    {
        const char* label;
        std::vector<std::tuple<std::string, double, double>> in, out;
    };
    // A "sil" of at least 1 s before a sound is cut 0.6 s before its end; a shorter one is renamed
    // whole. "SIL" before "a" stays, so the conversion depends on case. Bounds are written as
    // expressions such as 3.2 - 0.6 to get the same double as the subtraction.
    const std::vector<Case> cases {
        { "long silence keeps its start, the breath takes its last 0.6 s",
          { { "sil", 0, 3.2 }, { "k", 3.2, 3.3 }, { "a", 3.3, 4 }, { "sil", 4, 5 } },
          { { "sil", 0, 3.2 - 0.6 }, { "br", 3.2 - 0.6, 3.2 }, { "k", 3.2, 3.3 }, { "a", 3.3, 4 }, { "sil", 4, 5 } } },
        { "short silence becomes one breath", { { "sil", 0, 0.8 }, { "a", 0.8, 1 }, { "sil", 1, 2 } },
          { { "br", 0, 0.8 }, { "a", 0.8, 1 }, { "sil", 1, 2 } } },
        { "exactly 1 s splits 0.4 + 0.6", { { "sil", 0, 1 }, { "a", 1, 2 }, { "sil", 2, 3 } },
          { { "sil", 0, 1 - 0.6 }, { "br", 1 - 0.6, 1 }, { "a", 1, 2 }, { "sil", 2, 3 } } },
        { "before a breath or another silence nothing changes",
          { { "sil", 0, 1 }, { "br", 1, 2 }, { "sil", 2, 3 }, { "SIL", 3, 4 }, { "a", 4, 5 }, { "sil", 5, 6 } },
          { { "sil", 0, 1 }, { "br", 1, 2 }, { "sil", 2, 3 }, { "SIL", 3, 4 }, { "a", 4, 5 }, { "sil", 5, 6 } } },
        { "the last silence is never changed", { { "a", 0, 1 }, { "sil", 1, 2 } }, { { "a", 0, 1 }, { "sil", 1, 2 } } },
        { "an empty list stays empty", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto out = Tvk::TimingModel::insertBreaths (list (c.in));
        // Must stop here on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ (out.size(), c.out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_EQ (out[i].name, std::get<0> (c.out[i]));
            EXPECT_DOUBLE_EQ (out[i].start, std::get<1> (c.out[i]));
            EXPECT_DOUBLE_EQ (out[i].end, std::get<2> (c.out[i]));
            EXPECT_EQ (out[i].values, std::vector<std::int32_t> { 7 });
            EXPECT_EQ (out[i].pitch, 300.0);
        }
    }
    // This check ignores case but compares the whole name, so a trailing space is enough to fail
    // it.
    EXPECT_TRUE (Tvk::isSilenceOrBreath ("SiL"));
    EXPECT_TRUE (Tvk::isSilenceOrBreath ("bR"));
    EXPECT_FALSE (Tvk::isSilenceOrBreath ("sil "));
}
} // namespace
