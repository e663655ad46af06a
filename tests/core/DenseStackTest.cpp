/*
 * Checks how the weights and biases of a model file end up in a DenseStack's padded matrices, and
 * that input which does not fit is refused with an exception. The first tests call loadDenseStack
 * on small JSON objects whose numbers equal their own positions, so a value in the wrong place
 * shows where it came from. The later ones write whole timing models with modelFile and read them
 * back through loadTimingStacks, which takes the sizes from the header and fills the stacks from
 * an arena. Expected weights come from a second generator with the writer's seed, so both have to
 * draw in the same order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/nn/DenseStack.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/ModelArena.h"
#include "core/nn/ModelFile.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace
{
using namespace Tvk::Writer;

// Builds 0, 1, 2 and so on, so an element's value is its index in the file; a count of 0 gives an
// empty array.
picojson::value numbers (int count)
{
    picojson::array a;
    for (int i = 0; i < count; ++i)
        a.emplace_back (static_cast<double> (i));
    return picojson::value (a);
}

// weight and bias may be any JSON value, which lets the refusal tests put a boolean or an encoded
// payload where an array belongs.
picojson::object stackObject (const std::string& name, const picojson::value& weight, const picojson::value& bias)
{
    picojson::object o;
    o[Tvk::weightKey (name)] = weight;
    o[Tvk::biasKey (name)] = bias;
    return o;
}

// Values are stored one input after another, with stride floats between them and the outputs side
// by side. With a stride of 8, output 1 of input 1 is data[9].
float at (const Tvk::DenseMatrix& m, int out, int in) { return m.data[in * m.stride + out]; }

/** What a timing loader does with a file: parse, read the header sizes, load the nine stacks. */
std::vector<Tvk::DenseStack> loadTimingStacks (const Bytes& file, Tvk::Arena& arena)
{
    // root ends with this function while callers go on reading the stacks, so what the stacks
    // point to must lie in arena, which the caller keeps alive.
    const auto root = Tvk::parseModelFile (file.data(), file.size());
    const auto& header = Tvk::requireObject (root, LIRAVA_MEMBER (Tvk::TimingModelKeys, network));
    const auto in = Tvk::requireInt (header, LIRAVA_MEMBER (Tvk::TimingModelKeys, inputSize));
    const auto h = Tvk::requireInt (header, LIRAVA_MEMBER (Tvk::TimingModelKeys, hiddenSize));
    const auto aux = Tvk::requireInt (header, LIRAVA_MEMBER (Tvk::TimingModelKeys, auxInputSize));
    const auto& weights = Tvk::requireObject (root, LIRAVA_MEMBER (Tvk::TimingModelKeys, weights));

    std::vector<Tvk::DenseStack> stacks;
    // The result keeps the order of timingStacks, so callers can match stacks and shapes by index.
    for (const auto& shape : timingStacks (in, h, aux))
    {
        stacks.emplace_back();
        // Inputs go before outputs in this call, hence cols before rows.
        Tvk::loadDenseStack (weights, shape.name, shape.cols, shape.rows, shape.taps, stacks.back(), arena);
    }
    return stacks;
}
} // namespace

TEST (DenseStack, StrideRoundsRowsUpToEight)
{
    struct Case { int rows, stride; };
    // 0 stays 0, 8 is already a multiple, and 9 is the first that needs a second block of eight.
    for (auto c : { Case { 0, 0 }, Case { 1, 8 }, Case { 3, 8 }, Case { 8, 8 }, Case { 9, 16 }, Case { 16, 16 }, Case { 64, 64 } })
        EXPECT_EQ (Tvk::denseStride (c.rows), c.stride) << c.rows;
}

TEST (DenseStack, SplitsTapsInFileOrder)
{
    Tvk::Arena arena (4096);
    Tvk::DenseStack stack;
    // Twelve weights are 2 outputs x 2 inputs x 3 taps, with the tap running fastest and the
    // output slowest. Output 1, input 0, tap 2 is at (1 * 2 + 0) * 3 + 2 = 8, which the loop below
    // expects as 6 + t.
    const auto weights = stackObject ("conv", numbers (12), picojson::value (picojson::array { picojson::value (7.0), picojson::value (8.0) }));
    Tvk::loadDenseStack (weights, "conv", 2, 2, 3, stack, arena);

    for (int t = 0; t < 3; ++t)
    {
        const auto& tap = stack.taps[t];
        EXPECT_EQ (tap.rows, 2);
        EXPECT_EQ (tap.cols, 2);
        EXPECT_EQ (tap.stride, 8);
        EXPECT_EQ (at (tap, 0, 0), 0.0f + t);
        EXPECT_EQ (at (tap, 0, 1), 3.0f + t);
        EXPECT_EQ (at (tap, 1, 0), 6.0f + t);
        EXPECT_EQ (at (tap, 1, 1), 9.0f + t);
    }
    // Reads the memory directly, because at() has the layout built in. Output 1 follows output 0
    // at once, while input 1 begins a full stride later, at 8.
    EXPECT_EQ (stack.taps[0].data[0], 0.0f);
    EXPECT_EQ (stack.taps[0].data[1], 6.0f);
    EXPECT_EQ (stack.taps[0].data[8], 3.0f);
    EXPECT_EQ (stack.bias->cols, 1);
    EXPECT_EQ (stack.bias->data[0], 7.0f);
    EXPECT_EQ (stack.bias->data[1], 8.0f);
}

TEST (DenseStack, LinearLayerAndArenaUse)
{
    Tvk::Arena arena (4096);
    Tvk::DenseStack stack;
    const auto weights = stackObject ("linear", numbers (6), numbers (3));
    Tvk::loadDenseStack (weights, "linear", 2, 3, 1, stack, arena);
    // With one tap the file index is out * 2 + in, so input 0 collects 0, 2, 4 and input 1
    // collects 1, 3, 5.
    EXPECT_EQ ((std::vector<float> { stack.taps[0].data[0], stack.taps[0].data[1], stack.taps[0].data[2] }), (std::vector<float> { 0, 2, 4 }));
    EXPECT_EQ ((std::vector<float> { stack.taps[0].data[8], stack.taps[0].data[9], stack.taps[0].data[10] }), (std::vector<float> { 1, 3, 5 }));
    // Tap records, tap data (8 x 2 floats), bias record, bias data (8 floats): each rounded to 32 bytes.
    EXPECT_EQ (arena.used(), 32 + 64 + 32 + 32);
}

TEST (DenseStack, RefusesMissingAndMisfittingMembers)
{
    struct Case { const char* what; picojson::object weights; const char* mentions; };
    // The load below asks for 2 inputs, 3 outputs and 1 tap, which means 6 weights and 3 biases. A
    // case spoils one member and leaves the other valid, so the message has to name the right one.
    const Case cases[] = {
        { "no weight", [] { auto o = stackObject ("l", numbers (6), numbers (3)); o.erase (Tvk::weightKey ("l")); return o; }(), "l.weight" },
        { "no bias", [] { auto o = stackObject ("l", numbers (6), numbers (3)); o.erase (Tvk::biasKey ("l")); return o; }(), "l.bias" },
        { "short weight", stackObject ("l", numbers (5), numbers (3)), "l.weight" },
        { "short bias", stackObject ("l", numbers (6), numbers (2)), "l.bias" },
        { "weight of another type", stackObject ("l", picojson::value (true), numbers (3)), "l.weight" },
        { "f16 payload", stackObject ("l", encodeFloats (std::vector<float> (6, 1.0f), Encoding::f16), numbers (3)), "l.weight" },
        { "string element", stackObject ("l", picojson::value (picojson::array (6, picojson::value ("x"))), numbers (3)), "l.weight" },
    };
    for (const auto& c : cases)
    {
        Tvk::Arena arena (4096);
        Tvk::DenseStack stack;
        try
        {
            Tvk::loadDenseStack (c.weights, "l", 2, 3, 1, stack, arena);
            ADD_FAILURE() << c.what << " loaded";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE (std::string (e.what()).find (c.mentions), std::string::npos) << c.what << ": " << e.what();
        }
        // A refused load must leave nothing taken from the arena, even in the bias cases, where
        // the weight before it was in order.
        EXPECT_EQ (arena.used(), 0) << c.what;
    }

    Tvk::Arena arena (4096);
    Tvk::DenseStack stack;
    // Both members are present and are arrays, so it is the dimensions that have to be refused.
    const auto ok = stackObject ("l", numbers (0), numbers (0));
    EXPECT_THROW (Tvk::loadDenseStack (ok, "l", 2, -3, 1, stack, arena), Tvk::LoadError);
    // The product is close to 2 to the power of 93, past 64 bits, so a plain multiplication would
    // wrap round and could pass for a small size.
    EXPECT_THROW (Tvk::loadDenseStack (ok, "l", 0x7fffffff, 0x7fffffff, 0x7fffffff, stack, arena), Tvk::LoadError);
}

TEST (TimingModelFile, RoundTripsEveryEncodingFillAndContainer)
{
    for (auto encoding : { Encoding::array, Encoding::f32 })
        for (auto fill : { Fill::zero, Fill::biasOnly, Fill::random })
            for (auto kind : { ContainerKind::plain, ContainerKind::TMB })
            {
                TimingModelSpec spec;
                // The three sizes differ and none is a multiple of eight, so mixed-up sizes or
                // ignored padding are likely to show.
                spec.inputSize = 3;
                spec.hiddenSize = 5;
                spec.auxInputSize = 2;
                spec.encoding = encoding;
                spec.fill = fill;
                spec.weightSeed = 9;
                const auto file = modelFile (timingModel (spec), kind, 77);

                Tvk::Arena arena (262144);
                const auto stacks = loadTimingStacks (file, arena);
                // Ends the test on a wrong count, since the loop below indexes stacks by shape.
                ASSERT_EQ (stacks.size(), 9u);

                // The same source regenerates what was written, stack by stack.
                WeightSource source (fill, 9);
                const auto shapes = timingStacks (3, 5, 2);
                bool anyWeight = false, anyBias = false;
                for (std::size_t s = 0; s < shapes.size(); ++s)
                {
                    const auto& shape = shapes[s];
                    // The generator moves on with what it is asked for, so weights before biases,
                    // in shape order, has to match the way the model was written.
                    const auto w = source.weights (static_cast<std::size_t> (shape.rows * shape.cols * shape.taps));
                    const auto b = source.biases (static_cast<std::size_t> (shape.rows));
                    for (int i = 0; i < shape.rows; ++i)
                    {
                        ASSERT_EQ (stacks[s].bias->data[i], b[static_cast<std::size_t> (i)]);
                        anyBias |= b[static_cast<std::size_t> (i)] != 0.0f;
                        for (int j = 0; j < shape.cols; ++j)
                            for (int t = 0; t < shape.taps; ++t)
                            {
                                // The file order again: output, then input, then tap. With 3
                                // inputs and 3 taps, output 1, input 2, tap 0 is at (1 * 3 + 2) *
                                // 3 = 15.
                                const auto expected = w[static_cast<std::size_t> ((i * shape.cols + j) * shape.taps + t)];
                                ASSERT_EQ (at (stacks[s].taps[t], i, j), expected) << shape.name;
                                anyWeight |= expected != 0.0f;
                            }
                    }
                }
                // Makes sure the comparison was not of zeros with zeros: random fill gives both
                // kinds of values, biasOnly just biases, and zero neither.
                EXPECT_EQ (anyWeight, fill == Fill::random);
                EXPECT_EQ (anyBias, fill != Fill::zero);
            }
}

TEST (TimingModelFile, EveryDamagedVariantFailsCleanly)
{
    TimingModelSpec spec;
    const auto root = timingModel (spec);
    const auto good = modelFile (root, ContainerKind::TMB, 5);

    struct Case { std::string what; Bytes file; };
    std::vector<Case> cases;
    for (std::size_t keep : { std::size_t { 16 }, std::size_t { 17 }, good.size() / 2, good.size() - 1 })
        cases.push_back ({ "truncated to " + std::to_string (keep), truncated (good, keep) });
    // Lengths 0 to 15 carry on below the shortest cut above, which keeps 16 bytes.
    for (std::size_t n = 0; n <= 15; ++n)
        cases.push_back ({ "tiny " + std::to_string (n), tinyFile (n) });

    const std::vector<MemberPath> members = {
        { "header" }, { "weights" }, { "header", "hidden_size" }, { "header", "input_size" }, { "header", "aux_input_size" },
        { "weights", "pre1.weight" }, { "weights", "linear.bias" }, { "weights", "conv2.weight" },
    };
    for (const auto& path : members)
    {
        cases.push_back ({ "missing " + path.back(), modelFile (withoutMember (root, path), ContainerKind::TMB, 5) });
        // Uses the plain container where the line before uses TMB, so damaged members are met
        // behind both.
        cases.push_back ({ "string " + path.back(), modelFile (withMember (root, path, picojson::value ("x")), ContainerKind::plain, 0) });
    }
    for (const auto& path : { MemberPath { "weights", "pre1.weight" }, MemberPath { "weights", "cond3.bias" } })
        cases.push_back ({ "short " + path.back(), modelFile (withShortPayload (root, path), ContainerKind::PIT, 5) });

    cases.push_back ({ "root array", modelFile (picojson::value (picojson::array {}), ContainerKind::TMB, 5) });
    // A whole number and so valid as a header value; it has to be refused for the sizes that
    // follow from it.
    cases.push_back ({ "huge hidden size", modelFile (withMember (root, { "header", "hidden_size" }, picojson::value (1e9)), ContainerKind::TMB, 5) });
    // A parser that calls itself once per bracket could run out of stack here; the input has to
    // end in an exception instead.
    cases.push_back ({ "deep nesting", wrapContainer (std::string (100000, '['), ContainerKind::TMB, 5) });

    for (const auto& c : cases)
    {
        Tvk::Arena arena (262144);
        EXPECT_THROW (loadTimingStacks (c.file, arena), std::exception) << c.what;
    }
    Tvk::Arena arena (262144);
    // The undamaged file loads with an arena of the same size, so the failures above come from the
    // damage and not from a loader or arena that refuses everything.
    EXPECT_NO_THROW (loadTimingStacks (good, arena));
}

TEST (TimingModelFile, ErrorsNameTheMember)
{
    const auto root = timingModel (TimingModelSpec {});
    const auto missing = modelFile (withoutMember (root, { "header", "hidden_size" }), ContainerKind::plain, 0);
    const auto wrongType = modelFile (withMember (root, { "header", "hidden_size" }, picojson::value (true)), ContainerKind::plain, 0);
    for (const auto* file : { &missing, &wrongType })
    {
        Tvk::Arena arena (262144);
        try
        {
            loadTimingStacks (*file, arena);
            ADD_FAILURE() << "loaded";
        }
        catch (const Tvk::LoadError& e)
        {
            // The message carries the name of the key constant, not the file's own "hidden_size",
            // for a missing member as well as for one of the wrong type.
            EXPECT_NE (std::string (e.what()).find ("TimingModelKeys::hiddenSize"), std::string::npos) << e.what();
        }
    }

    // The error is on the third line. The expected text starts after the leading space, drops the
    // control byte so that the spaces around it meet, and stops at the line's end.
    const std::string syntax = "{\n\"a\": 1,\n oops \x01 rest\nnext";
    // If nothing is thrown the lambda returns an empty string, which fails the comparison.
    EXPECT_EQ ([&] { try { Tvk::parseModelJson (syntax.data(), syntax.size()); } catch (const Tvk::LoadError& e) { return std::string (e.what()); } return std::string(); }(),
               "syntax error at line 3 near: oops  rest");
}
