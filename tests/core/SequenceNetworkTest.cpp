/*
 * Checks the sequence network from phoneme spans to output frames: spans become one feature row
 * each, an optional encoder or recurrent block transforms those rows, and frame alignment repeats
 * them in time for the decoder. The row layouts and the alignment are compared with values worked
 * out by hand. The forward test can therefore take both from the class itself and compare the
 * networks with separate double-precision references. The remaining tests cover refused shapes and
 * loading the networks from a written model object. Networks must be loaded before their states
 * are created, and both draw on the fixture's arena.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/NetworkState.h"
#include "core/nn/SequenceNetwork.h"
#include "tests/core/NetworkReference.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace
{
using namespace Tvk::Writer;
namespace Ref = NetworkReference;

using Rows = std::vector<std::vector<float>>;

// Cuts a flat buffer into rows of width values, dropping an incomplete last row. The width is also
// the loop's step, so it must be above zero.
Rows rowsOf (const std::vector<float>& flat, std::size_t width)
{
    Rows rows;
    for (std::size_t i = 0; i + width <= flat.size(); i += width)
        rows.emplace_back (flat.begin() + static_cast<std::ptrdiff_t> (i), flat.begin() + static_cast<std::ptrdiff_t> (i + width));
    return rows;
}

/** A sequence network with a small arena for its recurrent block. */
struct Fixture
{
    Tvk::SequenceNetwork seq;
    Tvk::Arena arena { 16 << 20 };

    // Three phonemes keep each one-hot group short enough to write by hand. The duration limits
    // are a factor of 100 apart, so 0.1 s lies midway on a log scale: 0.01 s gives -1, 0.1 s gives
    // 0 and 1 s gives 1.
    Fixture()
    {
        seq.phonemeIds = { { "pau", 0 }, { "a", 1 }, { "k", 2 } };
        seq.phonemeCount = 3;
        seq.minDuration = 0.01f;
        seq.maxDuration = 1.0f;
        seq.frameShift = 0.005f;
    }
};

// The middle span lasts 0.01 s, the minimum, so its row starts with -1; the last lasts 1.09 s and
// is held at 1. The "!" in "!a" sets the mark pair to 1, 0 and is left out of the phoneme lookup,
// so the span still gets the one-hot of "a".
TEST (SequenceNetwork, CompactFeatureRowsByHand)
{
    Fixture f;
    f.seq.precedingContext = 1;
    f.seq.followingContext = 1;
    f.seq.withMarkFlag = true;
    const Tvk::PhonemeSpan spans[] = { { 0.0, 0.1, "pau", -1 }, { 0.1, 0.11, "!a", -1 }, { 0.11, 1.2, "k", -1 } };
    // One duration, two mark values and three one-hot groups of three: 1 + 2 + 3 * 3 = 12.
    ASSERT_EQ (f.seq.featureWidth(), 12);
    const auto rows = rowsOf (f.seq.buildInput (spans, 3), 12);
    ASSERT_EQ (rows.size(), 3u);
    // duration, mark pair, then one-hots of the span, the one before and the one after (clamped).
    auto row0 = rows[0];
    EXPECT_NEAR (row0[0], 0.0f, 1e-6f); // 0.1 s is the geometric mean of the range
    // The duration has been checked with a tolerance, so it is set to an exact zero to let the
    // whole row be compared for equality.
    row0[0] = 0.0f;
    EXPECT_EQ (row0, (std::vector<float> { 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0 }));
    EXPECT_EQ (rows[1], (std::vector<float> { -1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1 }));
    EXPECT_EQ (rows[2], (std::vector<float> { 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1 }));
}

// In this layout each row joins the full blocks of a span and its two followers. A block holds the
// duration, four value slots and three phoneme slots, so the width is 3 * 8 = 24. The value picks
// slot value + 1: -1 sets the first slot and 2 the fourth.
TEST (SequenceNetwork, BlockFeatureRowsByHand)
{
    Fixture f;
    f.seq.blockLayout = true;
    f.seq.valueClasses = 3;
    f.seq.followingContext = 2;
    // The first span is shorter than the minimum and the last longer than the maximum, so their
    // durations are held at exactly -1 and 1.
    const Tvk::PhonemeSpan spans[] = { { 0.0, 0.005, "pau", -1 }, { 0.005, 0.105, "a", 2 }, { 0.105, 3.0, "zz", 0 } };
    ASSERT_EQ (f.seq.featureWidth(), 24);
    const auto rows = rowsOf (f.seq.buildInput (spans, 3), 24);
    const std::vector<float> block0 { -1, 1, 0, 0, 0, 1, 0, 0 };
    const std::vector<float> block2 { 1, 0, 1, 0, 0, 1, 0, 0 }; // unknown phoneme: id 0
    std::vector<float> row0 = block0;
    std::vector<float> block1 { 0, 0, 0, 0, 1, 0, 1, 0 };
    // Takes over the computed duration, which may differ from zero by rounding and is checked on
    // the next line, so that the rest of the row can be compared exactly.
    block1[0] = rows[0][8];
    EXPECT_NEAR (rows[0][8], 0.0f, 1e-6f);
    row0.insert (row0.end(), block1.begin(), block1.end());
    row0.insert (row0.end(), block2.begin(), block2.end());
    EXPECT_EQ (rows[0], row0);
    // Past the last span the context stays on that span, so its block appears three times.
    std::vector<float> row2 = block2;
    row2.insert (row2.end(), block2.begin(), block2.end());
    row2.insert (row2.end(), block2.begin(), block2.end());
    EXPECT_EQ (rows[2], row2);
}

// Frames lie on one 5 ms grid over the whole sequence, which doesn't restart at a span.
TEST (SequenceNetwork, FrameAlignmentByHand)
{
    Fixture f;
    {
        // 12.3 ms hold 2.46 frame shifts and give two frames, so the remainder adds no third one.
        const Tvk::PhonemeSpan spans[] = { { 0.0, 0.0123, "a", -1 } };
        const auto frames = f.seq.alignFrames (spans, 1);
        ASSERT_EQ (frames.size(), 2u);
        EXPECT_EQ (frames[0].span, 0);
        EXPECT_EQ (frames[0].elapsed, 0.0f);
        EXPECT_EQ (frames[1].elapsed, 0.005f);
        EXPECT_EQ (frames[1].duration, 0.0123f);
    }
    {
        const Tvk::PhonemeSpan spans[] = { { 0.0, 0.012, "a", -1 }, { 0.012, 0.03, "k", -1 } };
        const auto frames = f.seq.alignFrames (spans, 2);
        ASSERT_EQ (frames.size(), 6u);
        // The second span starts at 12 ms, between grid points. Its first frame is the one at 15
        // ms, hence an elapsed time of 3 ms instead of 0.
        const int span[] = { 0, 0, 0, 1, 1, 1 };
        const double elapsed[] = { 0.0, 0.005, 0.010, 0.003, 0.008, 0.013 };
        for (int t = 0; t < 6; ++t)
        {
            EXPECT_EQ (frames[static_cast<std::size_t> (t)].span, span[t]) << t;
            EXPECT_NEAR (frames[static_cast<std::size_t> (t)].elapsed, elapsed[t], 1e-8) << t;
        }
        EXPECT_EQ (frames[4].duration, static_cast<float> (0.03 - 0.012));
    }
}

Ref::Frames toDouble (const Rows& rows)
{
    Ref::Frames out;
    for (const auto& r : rows)
        out.emplace_back (r.begin(), r.end());
    return out;
}

// Runs each encoder choice with both decoder modes and rebuilds the result step by step. In the
// recurrent case the block's own output feeds the reference, so that case tests how the block is
// wired in, not its arithmetic.
TEST (SequenceNetwork, ForwardMatchesStreamedReferences)
{
    enum Encoder { none, convolutional, recurrent };
    for (const auto encoderKind : { none, convolutional, recurrent })
        for (const char* decoderMode : { "causal", "centred" })
        {
            // The encoder kind is printed as its number, so "2 centred" means the recurrent case.
            SCOPED_TRACE (std::to_string (encoderKind) + " " + decoderMode);
            Fixture f;
            f.seq.precedingContext = 1;
            f.seq.withMarkFlag = true;
            const std::int32_t features = f.seq.featureWidth();

            NetworkSpec encoderSpec;
            encoderSpec.mode = "centred";
            encoderSpec.inputGroupWidths = { features };
            encoderSpec.inputTaps = 3;
            encoderSpec.dilations = { 1, 2 };
            encoderSpec.headWidths = { 5 };
            encoderSpec.seed = 21;
            NetworkWeights encoderWeights;
            RecurrentSpec recurrentSpec { features, 4, 6, Encoding::f32, Fill::random, 22 };
            RecurrentWeights recurrentWeights;

            // Width of a row after the encoding step, which the decoder's input must match: the
            // raw features, the convolutional head's 5 or the recurrent block's 6.
            std::int32_t encoded = features;
            if (encoderKind == convolutional)
            {
                f.seq.useEncoder = true;
                Tvk::Network::load (f.seq.encoder, networkSection (encoderSpec, &encoderWeights), f.arena, false);
                encoded = 5;
            }
            if (encoderKind == recurrent)
            {
                f.seq.useRecurrent = true;
                const auto section = recurrentSection (recurrentSpec, &recurrentWeights);
                Tvk::RecurrentBlock::load (f.seq.recurrent, recurrentHeader (recurrentSpec), section);
                encoded = 6;
            }

            NetworkSpec decoderSpec;
            decoderSpec.mode = decoderMode;
            // The four extra inputs are the timing values added to each frame. The embedding isn't
            // counted in this width.
            decoderSpec.inputGroupWidths = { encoded + 4 };
            decoderSpec.dilations = { 1, 3 };
            decoderSpec.embeddingWidth = 2;
            decoderSpec.embeddingCount = 2;
            decoderSpec.headWidths = { 3 };
            decoderSpec.seed = 23;
            NetworkWeights decoderWeights;
            Tvk::Network::load (f.seq.decoder, networkSection (decoderSpec, &decoderWeights), f.arena, false);

            // The slots are fixed: the encoder's state goes in 0 and the decoder's in 1, even when
            // there is no encoder.
            Tvk::NetworkState states[2] {};
            if (f.seq.useEncoder)
                f.seq.encoder.createState (states[0], f.arena);
            f.seq.decoder.createState (states[1], f.arena);

            // The spans end at 60 ms, which makes 12 frames of 5 ms, and the decoder's head of 3
            // gives 36 values.
            const Tvk::PhonemeSpan spans[] = { { 0.0, 0.02, "pau", -1 }, { 0.02, 0.045, "a", -1 }, { 0.045, 0.06, "!k", -1 } };
            std::int32_t frameCount = -1;
            const auto out = f.seq.run (spans, 3, frameCount, 1, states);
            ASSERT_EQ (frameCount, 12);
            ASSERT_EQ (out.size(), 36u);

            // The same pipeline from the references.
            const auto featureRows = toDouble (rowsOf (f.seq.buildInput (spans, 3), static_cast<std::size_t> (features)));
            Ref::Frames encodedRows = featureRows;
            if (encoderKind == convolutional)
                encodedRows = Ref::streamed (encoderSpec, encoderWeights, featureRows, {});
            if (encoderKind == recurrent)
            {
                std::vector<float> flat;
                for (const auto& r : featureRows)
                    flat.insert (flat.end(), r.begin(), r.end());
                std::vector<float> y (3 * 6);
                f.seq.recurrent.run (flat.data(), y.data(), 3); // checked against the textbook GRU elsewhere
                encodedRows = toDouble (rowsOf (y, 6));
            }
            Ref::Frames decoderRows;
            // Encoding runs once per span and decoding once per frame, so the three encoded rows
            // are repeated to fill 12 decoder rows.
            for (const auto& place : f.seq.alignFrames (spans, 3))
            {
                auto row = encodedRows[static_cast<std::size_t> (place.span)];
                const double a = place.elapsed, b = place.duration;
                // Position from the start, its complement, a term that decays from 1 after the
                // span's start and one that rises towards 1 at its end. At 5 ms into a 20 ms span
                // they are 0.25, 0.75, about 0.950 and about 0.851.
                row.insert (row.end(), { a / b, 1.0 - a / b, 1.0 - std::tanh (10.0 * a), std::tanh (10.0 * (a - b)) + 1.0 });
                decoderRows.push_back (row);
            }
            // Row 1 of the embedding table, as selected in the call to run: with a width of 2 it
            // covers elements 2 and 3.
            const std::vector<double> embedding (decoderWeights.embeddings.begin() + 2, decoderWeights.embeddings.begin() + 4);
            const auto want = Ref::streamed (decoderSpec, decoderWeights, decoderRows, embedding);
            for (std::size_t t = 0; t < want.size(); ++t)
                for (std::size_t o = 0; o < 3; ++o)
                    ASSERT_TRUE (Ref::near (out[t * 3 + o], want[t][o], 1e-4)) << "frame " << t << " output " << o << ": "
                                                                               << out[t * 3 + o] << " vs " << want[t][o];
        }
}

// Shapes that don't fit must raise an exception instead of being run. The later cases call only
// the shape check, so they need no new states after a network is loaded again.
TEST (SequenceNetwork, RefusesWhatItCannotRun)
{
    Fixture f;
    NetworkSpec decoderSpec;
    decoderSpec.inputGroupWidths = { f.seq.featureWidth() + 3 }; // one short of features + timing values
    Tvk::Network::load (f.seq.decoder, networkSection (decoderSpec), f.arena, false);
    Tvk::NetworkState states[2] {};
    f.seq.decoder.createState (states[1], f.arena);
    const Tvk::PhonemeSpan spans[] = { { 0.0, 0.02, "a", -1 } };
    std::int32_t frames = 0;
    EXPECT_THROW (f.seq.run (spans, 0, frames, 0, states), std::invalid_argument);
    EXPECT_THROW (f.seq.run (spans, 1, frames, 0, states), std::invalid_argument);

    // Networks that were never loaded, an embedding row the decoder lacks, an encoder of the wrong width.
    Fixture empty;
    EXPECT_THROW (empty.seq.checkShapes (0), std::invalid_argument);
    decoderSpec.inputGroupWidths = { f.seq.featureWidth() + 4 };
    decoderSpec.embeddingWidth = 2;
    decoderSpec.embeddingCount = 2;
    Tvk::Network::load (f.seq.decoder, networkSection (decoderSpec), f.arena, false);
    EXPECT_NO_THROW (f.seq.checkShapes (1));
    // The table has two rows, so 0 and 1 are valid and 2 is the first index refused.
    EXPECT_THROW (f.seq.checkShapes (2), std::invalid_argument);
    f.seq.useEncoder = true;
    NetworkSpec encoderSpec;
    encoderSpec.inputGroupWidths = { f.seq.featureWidth() - 1 };
    Tvk::Network::load (f.seq.encoder, networkSection (encoderSpec), f.arena, false);
    // Asks for embedding row 0, which exists, so the index can't be what raises the exception.
    EXPECT_THROW (f.seq.checkShapes (0), std::invalid_argument);
}
} // namespace

#include "core/nn/ModelSections.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace
{
// Writes a model object and loads each network from its own section. It checks modes and sizes
// only, not weights, and never runs the network. Both convolutional networks are stored as f16,
// the recurrent block as f32.
TEST (SequenceNetwork, WrittenModelSectionsLoad)
{
    SequenceModelSpec model;
    model.withPhonemeEncoder = true;
    model.withRecurrentBlock = true;
    NetworkSpec decoder, encoder;
    decoder.mode = "centred";
    encoder.inputGroupWidths = { 7 };
    const RecurrentSpec recurrent { 7, 3, 4, Encoding::f32, Fill::biasOnly, 2 };
    decoder.encoding = encoder.encoding = Encoding::f16;
    const auto object = sequenceModelWithNetworks (model, decoder, encoder, recurrent);

    Fixture f;
    Tvk::Network::load (f.seq.decoder, Tvk::ModelSections::copyNetwork (object), f.arena, true);
    Tvk::Network::load (f.seq.encoder, Tvk::ModelSections::copySecondOptional (object), f.arena, false);
    // The block's header comes from the child section and its weights from the section itself, in
    // the same argument order as in the forward test.
    Tvk::RecurrentBlock::load (f.seq.recurrent, Tvk::ModelSections::copyFirstOptionalChild (object),
                               Tvk::ModelSections::copyFirstOptional (object));
    EXPECT_EQ (f.seq.decoder.mode, Tvk::Network::centred);
    EXPECT_EQ (f.seq.encoder.inputWidth, 7);
    EXPECT_EQ (f.seq.recurrent.hiddenSize, 3);
    // Six columns are twice the hidden size of 3.
    EXPECT_EQ (f.seq.recurrent.denseWeight.cols, 6);
}
} // namespace
