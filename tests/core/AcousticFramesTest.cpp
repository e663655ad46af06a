// Acoustic frames through the C interface, over timbre models filled here from
// the network writers: lead columns by hand, features against a double
// reference, the cleaning of the spans, limits and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/models/PhonemeFeatureRows.h"
#include "core/nn/NetworkState.h"
#include "core/render/AcousticFrames.h"
#include "core/render/DecoderNetworks.h"
#include "core/render/OuterNetState.h"
#include "core/render/RenderEngine.h"
#include "core/render/TimbreModel.h"
#include "lirava_core.h"
#include "tests/core/AllocationCounter.h"
#include "tests/core/DecoderFixtures.h"
#include "tests/core/NetworkReference.h"
#include "tests/core/PitchTestSupport.h"
#include "tests/core/TimbreTestSupport.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace
{
using namespace Tvk::Writer;
namespace Ref = NetworkReference;

// One frame lasts 160 samples at 32000 Hz, so 0.005 s. The frame counts expected below follow from
// it: 0.05 s gives 10 frames, 0.06 s gives 12. It has to agree with the hop size, sample rate and
// frame shift that Model sets.
constexpr float period = 160.0f / 32000.0f;

// What stands between the per-span rows and the per-frame decoder: nothing, a convolutional
// network or a recurrent block.
enum class Encoder { none, convolutional, recurrent };

/** A timbre model whose sequence network is written by the network writers; weights kept for the reference. */
struct Model
{
    std::unique_ptr<Tvk::TimbreModel> model = std::make_unique<Tvk::TimbreModel> (8 << 20, 8 << 20);
    Encoder encoder = Encoder::none;
    // The decoder's spec and weights are filled for each kind, the encoder's only for the
    // convolutional one. referenceFeatures recomputes the networks from them, so they must
    // describe what was loaded.
    NetworkSpec encoderSpec, decoderSpec;
    NetworkWeights encoderWeights, decoderWeights;
    // Width of the decoder's head. The feature columns follow the 7 lead columns, so they are
    // columns 7 to 9 of a frame.
    static constexpr std::int32_t features = 3;

    // Fills the sequence network's settings first, then builds the optional encoder, then the
    // decoder, because each network's input width depends on what comes before it.
    explicit Model (Encoder kind = Encoder::none, std::int32_t engineType = 0) : encoder (kind)
    {
        auto& m = *model;
        m.engineType = engineType;
        m.config.hopSize = 160;
        m.config.sampleRate = 32000.0f;
        auto& seq = m.sequenceNetwork;
        // "SIL" and "BR" get the ids 3 and 4 here on purpose: the lead columns must show 0 and 1
        // for them, so a lookup in this table would be noticed. "br" has no such rule and keeps
        // its 5.
        seq.phonemeIds = { { "sil", 0 }, { "a", 1 }, { "k", 2 }, { "SIL", 3 }, { "BR", 4 }, { "br", 5 } };
        seq.phonemeCount = 6;
        seq.minDuration = 0.01f;
        seq.maxDuration = 1.0f;
        seq.frameShift = period;
        seq.precedingContext = 1;
        seq.withMarkFlag = true;
        const std::int32_t rowWidth = seq.featureWidth();

        // Width of what the decoder receives for a span: the plain row without an encoder, 5 after
        // the convolutional one, 6 after the recurrent one.
        std::int32_t encoded = rowWidth;
        if (kind == Encoder::convolutional)
        {
            encoderSpec.mode = "centred";
            encoderSpec.inputGroupWidths = { rowWidth };
            encoderSpec.inputTaps = 3;
            encoderSpec.dilations = { 1, 2 };
            encoderSpec.headWidths = { 5 };
            encoderSpec.seed = 31;
            seq.useEncoder = true;
            // The same call that produces the bytes to load also stores the weights, so the
            // reference works on the very numbers the network was given.
            Tvk::Network::load (seq.encoder, networkSection (encoderSpec, &encoderWeights), m.arena, false);
            encoded = 5;
        }
        if (kind == Encoder::recurrent)
        {
            // The 6 is the block's output width. It is repeated in `encoded` below and in the
            // buffer of referenceFeatures, so all three must change together.
            const RecurrentSpec spec { rowWidth, 4, 6, Encoding::f32, Fill::random, 32 };
            seq.useRecurrent = true;
            Tvk::RecurrentBlock::load (seq.recurrent, recurrentHeader (spec), recurrentSection (spec));
            encoded = 6;
        }
        decoderSpec.mode = "centred";
        // The extra 4 inputs are the position values that referenceFeatures appends to each
        // frame's row.
        decoderSpec.inputGroupWidths = { encoded + 4 };
        decoderSpec.dilations = { 1, 2 };
        // Two embedding rows: the prediction must take row 0.
        decoderSpec.embeddingWidth = 2;
        decoderSpec.embeddingCount = 2;
        decoderSpec.headWidths = { features };
        // Encoder, recurrent block and decoder have seeds of their own (31, 32, 33), which also
        // makes every Model of one kind identical from run to run.
        decoderSpec.seed = 33;
        Tvk::Network::load (seq.decoder, networkSection (decoderSpec, &decoderWeights), m.arena, false);
    }

    // 7 lead columns plus 3 features here, and 2 more for a DecoderModel. Callers must pass
    // exactly this width, as one more or one less makes the call fail.
    std::int32_t width() const { return model->frameWidth(); }

    /** The features the test's own reference gives for the spans after cleaning. */
    Ref::Frames referenceFeatures (const std::vector<Tvk::PhonemeSpan>& spans) const
    {
        // The spans must already be cleaned, since no merging or dropping happens here. Row
        // building and frame alignment are the model's own, so a comparison with this reference
        // covers the networks and the position values, not those two steps.
        const auto& seq = model->sequenceNetwork;
        const auto count = static_cast<std::int32_t> (spans.size());
        const auto flat = seq.buildInput (spans.data(), count);
        const auto rowWidth = static_cast<std::size_t> (seq.featureWidth());
        Ref::Frames rows;
        // buildInput returns one flat array with a row per span; this cuts it into rows of
        // rowWidth values for the reference.
        for (std::size_t i = 0; i < spans.size(); ++i)
            rows.emplace_back (flat.begin() + static_cast<std::ptrdiff_t> (i * rowWidth),
                               flat.begin() + static_cast<std::ptrdiff_t> ((i + 1) * rowWidth));
        Ref::Frames encoded = rows;
        if (encoder == Encoder::convolutional)
            encoded = Ref::streamed (encoderSpec, encoderWeights, rows, {});
        if (encoder == Encoder::recurrent)
        {
            // The recurrent block is checked against the textbook GRU elsewhere.
            std::vector<float> y (spans.size() * 6);
            // Runs the model's own block over all spans in one go, in single precision, so for
            // this kind only the decoder is computed independently.
            seq.recurrent.run (flat.data(), y.data(), count);
            encoded.clear();
            for (std::size_t i = 0; i < spans.size(); ++i)
                encoded.emplace_back (y.begin() + static_cast<std::ptrdiff_t> (i * 6), y.begin() + static_cast<std::ptrdiff_t> (i * 6 + 6));
        }
        Ref::Frames decoderRows;
        // One entry per frame, naming the span the frame lies in. The encoder thus runs once per
        // span and the decoder once per frame, with the span's encoded row repeated for each of
        // its frames.
        for (const auto& place : seq.alignFrames (spans.data(), count))
        {
            auto row = encoded[static_cast<std::size_t> (place.span)];
            const double a = place.elapsed, b = place.duration;
            // Relative position from both ends, then a value that decays after the span's start
            // and one that rises towards its end. With a = 0.005 and b = 0.02 they are 0.25, 0.75,
            // about 0.950 and about 0.851. Their order must match the decoder's last four inputs.
            row.insert (row.end(), { a / b, 1.0 - a / b, 1.0 - std::tanh (10.0 * a), std::tanh (10.0 * (a - b)) + 1.0 });
            decoderRows.push_back (row);
        }
        // Embedding rows are 2 values wide, so the first two values are row 0.
        const std::vector<double> embedding0 (decoderWeights.embeddings.begin(), decoderWeights.embeddings.begin() + 2);
        return Ref::streamed (decoderSpec, decoderWeights, decoderRows, embedding0);
    }
};

/** Runs the prediction into a buffer of capacity frames filled with a sentinel. */
struct Prediction
{
    // Holds 16 values more than the capacity needs, so that a write past the last frame lands in
    // the buffer and shows as a changed fill value. With a zero or negative capacity only these 16
    // exist.
    std::vector<float> data;
    // Its frame count works both ways: the capacity on entry, the number of frames written on
    // return.
    TvkFrameMatrix out {};
    std::int32_t result = 0;

    Prediction (const Tvk::TimbreModel& model, std::vector<TvkPhonemeSegment>& segments, std::int32_t capacity,
         std::int32_t dim, float fill = 0.0f)
        : data (static_cast<std::size_t> (capacity > 0 ? capacity : 0) * static_cast<std::size_t> (dim > 0 ? dim : 0) + 16, fill)
    {
        // The capacity is passed on as given, also when negative; only the size of the buffer is
        // clamped.
        out = { data.data(), capacity, dim };
        TvkSegmentSequence seq { segments.data(), static_cast<std::int32_t> (segments.size()) };
        result = Func_133d38ab (&model, &seq, &out);
    }

    // Start of row f, stepping by the width this run was made with. The index is not checked, so f
    // must stay below the capacity.
    const float* frame (std::int32_t f) const { return data.data() + static_cast<std::size_t> (f) * static_cast<std::size_t> (out.dim); }
};

// The lead columns the feature-row rules give for frame j of a span starting at start.
float offsetAt (double start, std::int32_t j)
{
    // Number of whole frame periods before the start. A start of 0.0123 is 2.46 periods, so k is
    // 2.
    const double k = std::trunc (start / static_cast<double> (period));
    // The part of the start beyond that frame boundary: 0.0123 - 0.01 = 0.0023, and 0.0073 one
    // frame later. The product is rounded to single precision before the subtraction in double;
    // the tests compare exactly, so the order of the conversions matters.
    const auto first = static_cast<float> (start - static_cast<double> (static_cast<float> (k) * period));
    return first + static_cast<float> (j) * period;
}

TEST (AcousticFrames, LeadColumnsDescribeTheCleanedSpanUnderEachFrame)
{
    // "-" goes (its neighbour "a" takes its time), segment bytes are not carried,
    // "SIL" and "BR" count as vowels, "sil" and "br" do not; "SIL" and "BR" take
    // the fixed ids 0 and 1 whatever the unit table says.
    struct Span { std::int32_t id; float vowel; double start, end; std::int32_t firstFrame; };
    // `spans` lists what must remain after cleaning, each with the first frame that belongs to it,
    // written by hand.
    struct Case
    {
        const char* label;
        std::vector<PitchTest::Seg> segments;
        std::int32_t frames;
        std::vector<Span> spans;
    };
    // A span that starts on a frame boundary begins one frame later than decimal arithmetic
    // suggests: 0.005 in single precision is slightly too small, so frame 8 starts just before
    // 0.04 and still belongs to "a", and "k" starts at frame 9. In the last case "k" lasts only
    // 0.4 ms and is dropped, with "a" stretched to its end at 0.0208.
    const Case cases[] = {
        { "continuation rejoined",
          { { 0.0, 0.0123, "sil", 0, 0, 300.0f }, { 0.0123, 0.03, "a", 1, 1, 300.0f, 2 }, { 0.03, 0.04, "-", 0, 1, 300.0f }, { 0.04, 0.05, "k", 1, 0, 300.0f } },
          10,
          { { 0, 0.0f, 0.0, 0.0123, 0 }, { 1, 1.0f, 0.0123, 0.04, 3 }, { 2, 0.0f, 0.04, 0.05, 9 } } },
        { "silence spellings",
          { { 0.0, 0.01, "SIL", 0, 0, 300.0f }, { 0.01, 0.02, "sil", 0, 0, 300.0f }, { 0.02, 0.03, "BR", 0, 0, 300.0f }, { 0.03, 0.04, "br", 0, 0, 300.0f } },
          8,
          { { 0, 1.0f, 0.0, 0.01, 0 }, { 0, 0.0f, 0.01, 0.02, 3 }, { 1, 1.0f, 0.02, 0.03, 5 }, { 5, 0.0f, 0.03, 0.04, 7 } } },
        { "sliver dropped",
          { { 0.0, 0.0204, "a", 0, 0, 300.0f }, { 0.0204, 0.0208, "k", 0, 0, 300.0f }, { 0.0208, 0.03, "sil", 0, 0, 300.0f } },
          6,
          { { 1, 1.0f, 0.0, 0.0208, 0 }, { 0, 0.0f, 0.0208, 0.03, 5 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Model m;
        auto segments = PitchTest::segments (c.segments);
        Prediction run (*m.model, segments, 64, m.width());
        ASSERT_EQ (run.result, 0);
        ASSERT_EQ (run.out.frames, c.frames);
        for (std::int32_t f = 0; f < c.frames; ++f)
        {
            // Finds the last span whose first frame is not after f. With first frames 0, 3 and 9,
            // frame 8 gives span 1 and frame 9 gives span 2.
            std::size_t s = 0;
            while (s + 1 < c.spans.size() && c.spans[s + 1].firstFrame <= f)
                ++s;
            const auto& span = c.spans[s];
            const float* frame = run.frame (f);
            EXPECT_EQ (frame[0], static_cast<float> (span.id)) << "frame " << f;
            EXPECT_EQ (frame[1], 0.0f) << "frame " << f;
            EXPECT_EQ (frame[2], 0.0f) << "frame " << f;
            EXPECT_EQ (frame[3], span.vowel) << "frame " << f;
            EXPECT_EQ (frame[4], 0.0f) << "frame " << f;
            // The length of the whole cleaned span, the same in each of its frames: "a" with its
            // continuation has 0.04 - 0.0123 = 0.0277. The subtraction is done in double and then
            // narrowed, as the comparison is exact.
            EXPECT_EQ (frame[5], static_cast<float> (span.end - span.start)) << "frame " << f;
            // Counts on from the span's own start rather than from the frame's time, so the
            // argument is the frame's index within the span.
            EXPECT_EQ (frame[6], offsetAt (span.start, f - span.firstFrame)) << "frame " << f;
        }
    }
}

// Runs each encoder kind against the reference, then once more against itself. The reference is in
// double precision and allows a tolerance, the repetition allows none.
TEST (AcousticFrames, FeaturesMatchTheReferenceAndRepeatExactly)
{
    for (const auto kind : { Encoder::none, Encoder::convolutional, Encoder::recurrent })
    {
        SCOPED_TRACE (static_cast<int> (kind));
        Model m (kind);
        ASSERT_EQ (m.width(), 7 + Model::features);
        auto segments = PitchTest::segments ({ { 0.0, 0.02, "sil", 0, 0, 300.0f }, { 0.02, 0.031, "a", 0, 0, 300.0f }, { 0.031, 0.045, "-", 0, 0, 300.0f }, { 0.045, 0.06, "!k", 0, 0, 300.0f } });
        Prediction first (*m.model, segments, 64, m.width());
        ASSERT_EQ (first.result, 0);
        ASSERT_EQ (first.out.frames, 12);

        // The segments above as cleaning must leave them: "a" has taken the continuation's time up
        // to 0.045, while "!k" keeps its spelling.
        const std::vector<Tvk::PhonemeSpan> cleaned = { { 0.0, 0.02, "sil", -1 }, { 0.02, 0.045, "a", -1 }, { 0.045, 0.06, "!k", -1 } };
        const auto want = m.referenceFeatures (cleaned);
        ASSERT_EQ (want.size(), 12u);
        for (std::int32_t f = 0; f < 12; ++f)
            for (std::int32_t o = 0; o < Model::features; ++o)
            {
                // Feature o sits behind the 7 lead columns.
                const double got = first.frame (f)[7 + o];
                ASSERT_TRUE (Ref::near (got, want[static_cast<std::size_t> (f)][static_cast<std::size_t> (o)], 1e-4))
                    << "frame " << f << " feature " << o << ": " << got << " vs " << want[static_cast<std::size_t> (f)][static_cast<std::size_t> (o)];
            }

        // A second call starts from fresh states: the same bits.
        Prediction second (*m.model, segments, 64, m.width());
        ASSERT_EQ (second.result, 0);
        EXPECT_EQ (first.data, second.data);
    }
}
// A capacity below the frame count is no failure: the call writes that many frames and reports
// that number. They must equal the start of a full call exactly, including the last one kept,
// whose later neighbours lie beyond the capacity.
TEST (AcousticFrames, CapacityLimitsTheFramesToTheFirstOfAFullCall)
{
    Model m (Encoder::convolutional);
    auto segments = PitchTest::segments ({ { 0.0, 0.02, "sil", 0, 0, 300.0f }, { 0.02, 0.05, "a", 0, 0, 300.0f }, { 0.05, 0.06, "k", 0, 0, 300.0f } });
    Prediction full (*m.model, segments, 64, m.width());
    ASSERT_EQ (full.result, 0);
    ASSERT_EQ (full.out.frames, 12);
    const float sentinel = -77.0f;
    for (const std::int32_t capacity : { 1, 4, 11, 12 })
    {
        SCOPED_TRACE (capacity);
        Prediction part (*m.model, segments, capacity, m.width(), sentinel);
        ASSERT_EQ (part.result, 0);
        ASSERT_EQ (part.out.frames, capacity);
        const auto written = static_cast<std::size_t> (capacity) * static_cast<std::size_t> (m.width());
        EXPECT_TRUE (std::equal (part.data.begin(), part.data.begin() + static_cast<std::ptrdiff_t> (written), full.data.begin()));
        // At least the 16 spare values lie behind the written part, so this loop has something to
        // look at even when the capacity is the full 12.
        for (std::size_t k = written; k < part.data.size(); ++k)
            ASSERT_EQ (part.data[k], sentinel) << "written past the capacity at " << k;
    }
}

// Having nothing to write counts as success: the result is 0, and the count is set to 0 even where
// a capacity of 8 or -3 was passed in. The two slivers last 0.4 ms each, and with no longer
// neighbour to take their time no span remains.
TEST (AcousticFrames, InputsWithoutFramesWriteNone)
{
    Model m;
    const float sentinel = -77.0f;
    struct Case { const char* label; std::vector<PitchTest::Seg> segments; std::int32_t capacity; };
    const Case cases[] = {
        { "no segments", {}, 8 },
        { "only continuations", { { 0.0, 0.02, "-", 0, 0, 300.0f }, { 0.02, 0.04, "-", 0, 0, 300.0f } }, 8 },
        { "only slivers", { { 0.0, 0.0004, "a", 0, 0, 300.0f }, { 0.0004, 0.0008, "k", 0, 0, 300.0f } }, 8 },
        { "no capacity", { { 0.0, 0.02, "a", 0, 0, 300.0f } }, 0 },
        { "negative capacity", { { 0.0, 0.02, "a", 0, 0, 300.0f } }, -3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto segments = PitchTest::segments (c.segments);
        Prediction run (*m.model, segments, c.capacity, m.width(), sentinel);
        EXPECT_EQ (run.result, 0);
        EXPECT_EQ (run.out.frames, 0);
        for (const float v : run.data)
            ASSERT_EQ (v, sentinel);
    }
    // No segment array at all is fine when the count says none.
    TvkSegmentSequence none { nullptr, 0 };
    std::vector<float> data (static_cast<std::size_t> (m.width()));
    TvkFrameMatrix out { data.data(), 1, m.width() };
    EXPECT_EQ (Func_133d38ab (m.model.get(), &none, &out), 0);
    EXPECT_EQ (out.frames, 0);
}

/** A decoder whose dilated rings need more than the per-call scratch arena. */
void makeStateTooLarge (Model& m)
{
    // Input, embedding and head widths stay as they were, so the frame width still fits and the
    // call gets as far as its scratch memory. The model's decoderSpec and decoderWeights keep
    // describing the old decoder, so referenceFeatures no longer applies to it. Zero weights will
    // do, as no output is expected.
    NetworkSpec big = m.decoderSpec;
    big.channels = 128;
    big.dilations = { 256, 256 };
    big.fill = Fill::zero;
    Tvk::Network::load (m.model->sequenceNetwork.decoder, networkSection (big), m.model->arena, false);
}

// These failures come before any frame is written: the buffer keeps its fill value and the count
// keeps the capacity of 8. A failing decoder pass behaves differently and has its own test below.
TEST (AcousticFrames, FailuresReturnMinusOneLeaveTheCountAndLeakNothing)
{
    const float sentinel = -77.0f;
    struct Case
    {
        const char* label;
        std::vector<PitchTest::Seg> segments;
        std::int32_t dimDelta;
        bool stateTooLarge;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The long times are refused although only 8 frames are asked for: 1.0e6 s would be 200
    // million frames. Near 1.0e9 neighbouring single precision numbers are 64 s apart, far more
    // than a frame.
    const Case cases[] = {
        { "frame width one short", { { 0.0, 0.02, "a", 0, 0, 300.0f } }, -1, false },
        { "frame width one long", { { 0.0, 0.02, "a", 0, 0, 300.0f } }, 1, false },
        { "time not a number", { { 0.0, nan, "a", 0, 0, 300.0f } }, 0, false },
        { "time beyond single precision", { { 0.0, 1.0e9, "a", 0, 0, 300.0f } }, 0, false },
        { "stretch of days", { { 0.0, 1.0e6, "a", 0, 0, 300.0f } }, 0, false },
        { "scratch arena exhausted", { { 0.0, 0.02, "a", 0, 0, 300.0f } }, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Model m;
        if (c.stateTooLarge)
            makeStateTooLarge (m);
        auto segments = PitchTest::segments (c.segments);
        std::int32_t allocations = 0, frees = 0;
        {
            // Has room for rows one value wider than the model's, so the case with the width one
            // too long also stays within the buffer.
            std::vector<float> data (static_cast<std::size_t> (8 * (m.width() + 1)), sentinel);
            TvkFrameMatrix out { data.data(), 8, m.width() + c.dimDelta };
            TvkSegmentSequence seq { segments.data(), static_cast<std::int32_t> (segments.size()) };
            // Opened after the buffers above exist, so that only what the call itself allocates
            // and frees is counted. The counts are read right after the call, before the checks
            // that follow.
            AllocationCounter::Scope scope;
            EXPECT_EQ (Func_133d38ab (m.model.get(), &seq, &out), -1);
            allocations = static_cast<std::int32_t> (scope.allocations());
            frees = static_cast<std::int32_t> (scope.frees());
            EXPECT_EQ (out.frames, 8);
            for (const float v : data)
                ASSERT_EQ (v, sentinel);
        }
        EXPECT_EQ (allocations, frees);
    }

    // Null arguments and a count without segments.
    Model m;
    auto segments = PitchTest::segments ({ { 0.0, 0.02, "a", 0, 0, 300.0f } });
    // A null segment array fails here because the count says 1; with a count of 0 the same pointer
    // is accepted.
    TvkSegmentSequence seq { segments.data(), 1 }, missing { nullptr, 1 };
    std::vector<float> data (static_cast<std::size_t> (8 * m.width()));
    TvkFrameMatrix out { data.data(), 8, m.width() }, noData { nullptr, 8, m.width() };
    EXPECT_EQ (Func_133d38ab (nullptr, &seq, &out), -1);
    EXPECT_EQ (Func_133d38ab (m.model.get(), nullptr, &out), -1);
    EXPECT_EQ (Func_133d38ab (m.model.get(), &seq, nullptr), -1);
    EXPECT_EQ (Func_133d38ab (m.model.get(), &missing, &out), -1);
    EXPECT_EQ (Func_133d38ab (m.model.get(), &seq, &noData), -1);
    EXPECT_EQ (out.frames, 8);
}
/** The outer network of an engine-type-2 model. */
struct OuterFixture
{
    // The widths and the layers must agree, as the loader takes both. The tests also read the
    // widths from here.
    Tvk::OuterNetworkConfig config;
    picojson::object object;
};

// Inner block count 2 gives dilations 1 and 2, so a look-ahead of 3 frames.
OuterFixture makeOuter (std::int32_t inputChannels = 2, std::int32_t blocks = 2)
{
    OuterFixture f;
    // In order: input width, output width 2, hidden width 4, inner width 3 and the number of
    // blocks.
    f.config = { inputChannels, 2, 4, 3, blocks };
    const auto& c = f.config;
    DecoderFixtures::LayerMaker maker (71, 1.2f);
    picojson::array list;
    for (int b = 0; b < blocks; ++b)
    {
        picojson::object block;
        // Each block has a layer of 3 taps and one of 1 tap, both going from 3 channels to 6. The
        // dilation is not written here; it follows from the block's place in the list.
        block[Tvk::TimbreModelKeys::dilatedLayer()] = maker.layer (c.innerChannels, 2 * c.innerChannels, 3);
        block[Tvk::TimbreModelKeys::outputLayer()] = maker.layer (c.innerChannels, 2 * c.innerChannels, 1);
        list.emplace_back (block);
    }
    picojson::object inner;
    inner[Tvk::TimbreModelKeys::inputLayer()] = maker.layer (c.hiddenChannels, c.innerChannels, 1);
    inner[Tvk::TimbreModelKeys::layerList()] = picojson::value (list);
    inner[Tvk::TimbreModelKeys::skipLayer()] = maker.layer (c.innerChannels, c.innerChannels, 1);
    inner[Tvk::TimbreModelKeys::outputLayer()] = maker.layer (c.innerChannels, c.hiddenChannels, 1);
    f.object[Tvk::TimbreModelKeys::inputLayer()] = maker.layer (c.inputChannels, c.hiddenChannels, 1);
    f.object[Tvk::TimbreModelKeys::innerNetwork()] = picojson::value (inner);
    // Twice the output width, since a step returns two results: of the 4 values the first 2 go to
    // one and the last 2 to the other.
    f.object[Tvk::TimbreModelKeys::outputLayer()] = maker.layer (c.hiddenChannels, 2 * c.outputChannels, 1);
    return f;
}

/** A model of engine type 2 with the outer network above. */
struct DecoderModel : Model
{
    OuterFixture outer;

    // The base builds the sequence network with engine type 2 first; the outer network is then
    // loaded into the decoder arena. By default it reads 2 values, fewer than the 3 features of a
    // frame, so the third feature does not reach it.
    explicit DecoderModel (OuterFixture fixture = makeOuter()) : Model (Encoder::none, 2), outer (std::move (fixture))
    {
        Tvk::OuterNetwork::load (model->outerNet, outer.object, outer.config, model->decoderArena);
    }
};

/** A 1 x 1 layer in double precision over the weights as the layer holds them (binary16 on some processors). */
std::vector<double> pointwise (const NVGen::ConvLayer& layer, const std::vector<double>& x)
{
    std::vector<double> y (static_cast<std::size_t> (layer.outChannels));
    for (std::int32_t o = 0; o < layer.outChannels; ++o)
    {
        // Starts from the bias and adds the products in double, so that the reference adds hardly
        // any rounding of its own.
        double v = layer.bias.data[o];
        for (std::int32_t i = 0; i < layer.inChannels; ++i)
            v += static_cast<double> (layer.taps[0]->getValue (o, i)) * x[static_cast<std::size_t> (i)];
        y[static_cast<std::size_t> (o)] = v;
    }
    return y;
}

TEST (OuterNetwork, StepRunsItsLayersAroundTheBlockNetwork)
{
    // The block network's own step is checked elsewhere; here it runs beside a
    // reference of the outer layers on a state of its own.
    DecoderModel m;
    const auto& net = m.model->outerNet;
    const auto& c = m.outer.config;
    // The reference's block state has an arena and a state of its own; sharing them with the
    // network under test would let one run disturb the other.
    Tvk::Arena arena (Tvk::acousticScratchBytes), blockArena (Tvk::acousticScratchBytes);
    Tvk::OuterNetState state;
    Tvk::createOuterState (net, 1, arena, state);
    Tvk::BlockNetworkState block;
    Tvk::RenderEngine::createBlockState (net.inner, block, 1, blockArena);

    DecoderFixtures::LayerMaker inputs (5);
    std::vector<float> first (2), second (2), x (static_cast<std::size_t> (c.inputChannels)), h (4), y (4);
    // The states carry over from step to step. With 3 taps and dilations 1 and 2 a result spans 2
    // * (1 + 2) + 1 = 7 steps, so 12 steps go past the start, where the history is still empty.
    for (int step = 0; step < 12; ++step)
    {
        for (auto& v : x)
            v = inputs.uniform();
        Tvk::runOuterNetwork (net, state, x.data(), first.data(), second.data());

        const auto hidden = pointwise (net.inputConv, std::vector<double> (x.begin(), x.end()));
        for (std::size_t k = 0; k < h.size(); ++k)
        {
            const double v = hidden[k] * 2.0; // the square root of the hidden width 4
            // Negative values are scaled by 0.1: a hidden value of 0.3 becomes 0.6, one of -0.3
            // becomes -0.06.
            h[k] = static_cast<float> (v >= 0.0 ? v : 0.1 * v);
        }
        // Must run exactly once per step, like the outer network above, or the two histories drift
        // apart.
        Tvk::RenderEngine::runBlockNetwork (net.inner, block, h.data(), nullptr, y.data());
        const auto want = pointwise (net.outputConv, std::vector<double> (y.begin(), y.end()));
        for (std::size_t k = 0; k < 2; ++k)
        {
            EXPECT_TRUE (Ref::near (first[k], want[k], 1e-5)) << "step " << step << ": " << first[k] << " vs " << want[k];
            EXPECT_TRUE (Ref::near (second[k], want[2 + k], 1e-5)) << "step " << step << ": " << second[k] << " vs " << want[2 + k];
        }
    }
}

// A step gives the result for the frame 3 before the one it has just read, so the columns of frame
// t come from step t + 3. The test repeats the steps by hand and checks where each result is put.
TEST (AcousticFrames, DecoderColumnsHoldTheStepThatReadTheLookAheadFrame)
{
    DecoderModel m;
    ASSERT_EQ (m.model->outerNet.inner.totalLookAhead(), 3);
    const std::int32_t F = Model::features, W = 2;
    ASSERT_EQ (m.width(), 7 + F + W);

    // Steps 0 ... n - 1 over frames of n; d = 3.
    struct Case { const char* label; double end; std::int32_t capacity; std::int32_t frames; };
    // With capacity five the decoder pass sees 5 frames although the segments fill 10, so its
    // columns run out early. Unlike the feature columns, they are not simply the first rows of a
    // full call.
    const Case cases[] = {
        { "ten frames", 0.05, 64, 10 },
        { "capacity five", 0.05, 5, 5 },
        { "fewer frames than the look-ahead", 0.01, 64, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto segments = PitchTest::segments ({ { 0.0, c.end * 0.3, "sil", 0, 0, 300.0f }, { c.end * 0.3, c.end * 0.8, "a", 0, 0, 300.0f }, { c.end * 0.8, c.end, "k", 0, 0, 300.0f } });
        Prediction run (*m.model, segments, c.capacity, m.width());
        ASSERT_EQ (run.result, 0);
        ASSERT_EQ (run.out.frames, c.frames);
        const std::int32_t n = c.frames;

        // The same steps taken by hand on the frames' own features.
        Tvk::Arena arena (Tvk::acousticScratchBytes);
        Tvk::OuterNetState state;
        Tvk::createOuterState (m.model->outerNet, 1, arena, state);
        std::vector<std::vector<float>> steps;
        std::vector<float> first (static_cast<std::size_t> (W)), second (static_cast<std::size_t> (W));
        for (std::int32_t f = 0; f < n; ++f)
        {
            // Feeds the features the call itself wrote, so differences in the features cannot blur
            // the comparison. Only the first of the two results is kept, as that is the one the
            // columns hold.
            Tvk::runOuterNetwork (m.model->outerNet, state, run.frame (f) + 7, first.data(), second.data());
            steps.push_back (first);
        }
        for (std::int32_t t = 0; t < n; ++t)
        {
            const float* columns = run.frame (t) + 7 + F;
            // Of ten frames, 0 to 6 take steps 3 to 9 and 7 to 9 stay zero. Of five, 0 and 1 take
            // steps 3 and 4. With two frames no step reaches the look-ahead, and frame 0 takes the
            // last one, step 1.
            const std::int32_t step = t + 3 < n ? t + 3 : (t == 0 ? n - 1 : -1);
            for (std::int32_t k = 0; k < W; ++k)
                if (step >= 0)
                    EXPECT_EQ (columns[k], steps[static_cast<std::size_t> (step)][static_cast<std::size_t> (k)]) << "frame " << t;
                else
                    EXPECT_EQ (columns[k], 0.0f) << "frame " << t << " has no step of its own";
        }

        // Lead and feature columns are those of the same model without the decoder pass.
        m.model->engineType = 0;
        // The width is asked again after the change of type, and frame() steps by each run's own
        // width, so the rows can be compared column by column.
        Prediction plain (*m.model, segments, c.capacity, m.width());
        // Set back before the assertions, as the next case needs the decoder pass again.
        m.model->engineType = 2;
        ASSERT_EQ (plain.result, 0);
        ASSERT_EQ (plain.out.frames, n);
        for (std::int32_t t = 0; t < n; ++t)
            for (std::int32_t k = 0; k < 7 + F; ++k)
                ASSERT_EQ (run.frame (t)[k], plain.frame (t)[k]) << "frame " << t << " column " << k;
    }
}

// Here the count is replaced by the frames written although the result is -1, so a caller cannot
// take an unchanged count as the sign of failure.
TEST (AcousticFrames, DecoderPassFailureKeepsTheFramesAlreadyWritten)
{
    // An outer network that reads more values than the frame has features, and
    // one that was never loaded: the lead and feature columns are written and
    // counted, the call still fails.
    DecoderModel wide (makeOuter (Model::features + 1));
    DecoderModel unloaded;
    unloaded.model->outerNet = Tvk::OuterNetwork {};
    // Gives the empty network the usual output width, so that the frame width includes the decoder
    // columns and the failure comes from the missing layers.
    unloaded.model->outerNet.config.outputChannels = 2;
    for (auto* m : { static_cast<Model*> (&wide), static_cast<Model*> (&unloaded) })
    {
        auto segments = PitchTest::segments ({ { 0.0, 0.02, "sil", 0, 0, 300.0f }, { 0.02, 0.05, "a", 0, 0, 300.0f } });
        std::int32_t allocations = 0, frees = 0;
        const float sentinel = -77.0f;
        std::vector<float> data (static_cast<std::size_t> (16 * m->width()), sentinel);
        TvkFrameMatrix out { data.data(), 16, m->width() };
        TvkSegmentSequence seq { segments.data(), 2 };
        {
            AllocationCounter::Scope scope;
            EXPECT_EQ (Func_133d38ab (m->model.get(), &seq, &out), -1);
            allocations = static_cast<std::int32_t> (scope.allocations());
            frees = static_cast<std::int32_t> (scope.frees());
        }
        EXPECT_EQ (allocations, frees);
        EXPECT_EQ (out.frames, 10);
        EXPECT_EQ (data[0], 0.0f);  // the phoneme id of "sil"
        EXPECT_EQ (data[5], static_cast<float> (0.02));
        // The segments end at 0.05, which makes 10 frames, so row 10 is the first that must stay
        // untouched.
        EXPECT_EQ (data[10 * static_cast<std::size_t> (m->width())], sentinel);
    }
}
// Goes the whole way from written file bytes through loading to prediction, for each engine type
// and both optional encoders. Two models loaded from the same bytes must give identical frames.
TEST (AcousticFrames, WrittenModelsOfEveryKindPredictTheirFrameCount)
{
    struct Case
    {
        const char* label;
        std::int32_t engineType;
        bool encoder, recurrent;
        Tvk::Writer::ContainerKind container;
    };
    const Case cases[] = {
        { "spectral synthesizer", 0, false, false, Tvk::Writer::ContainerKind::plain },
        { "vocoder, phoneme encoder", 1, true, false, Tvk::Writer::ContainerKind::TBR },
        { "vocoder, recurrent block", 1, false, true, Tvk::Writer::ContainerKind::plain },
        { "decoder networks", 2, false, false, Tvk::Writer::ContainerKind::TBR },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto spec = Tvk::Writer::consistentTimbreModel (c.engineType, Fill::random, 9);
        spec.withEncoder = c.encoder;
        spec.withRecurrent = c.recurrent;
        // Has to follow the choice of encoder, which changes the width the decoder must accept.
        Tvk::Writer::fitSequenceWidths (spec);
        const auto file = Tvk::Writer::modelFile (Tvk::Writer::timbreModel (spec), c.container, 3);
        const auto first = TimbreTest::loadBytes (file), second = TimbreTest::loadBytes (file);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);
        const auto info = TimbreTest::info (first.get());
        ASSERT_EQ (info.dim, 7 + spec.featureCount + (c.engineType == 2 ? spec.decoder.outerOutput : 0));

        auto segments = PitchTest::segments ({ { 0.0, 0.1, "pau", 1, 1, 0.0f }, { 0.1, 0.15, "k", 1, 0, 200.0f },
                                               { 0.15, 0.4, "a", 0, 1, 200.0f }, { 0.4, 0.45, "-", 0, 1, 300.0f },
                                               { 0.45, 0.6, "ia+0", 1, 1, 300.0f }, { 0.6, 0.8, "pau", 1, 1, 0.0f } });
        TvkSegmentSequence seq { segments.data(), static_cast<std::int32_t> (segments.size()) };
        // The frame count is asked first so the caller can size its buffer: 0.8 s at 5 ms gives
        // 160, and the prediction must then report the same number.
        const auto count = Func_b2d96da8 (first.get(), &seq);
        ASSERT_EQ (count, 160);
        // Room for 4 more frames than needed, so that the count checked below comes from the
        // segments and not from the capacity.
        Prediction a (*first, segments, count + 4, info.dim), b (*second, segments, count + 4, info.dim);
        ASSERT_EQ (a.result, 0);
        ASSERT_EQ (a.out.frames, count);
        EXPECT_EQ (a.data, b.data);
        for (std::int32_t f = 0; f < count; ++f)
            for (std::int32_t k = 0; k < info.dim; ++k)
                ASSERT_TRUE (std::isfinite (a.frame (f)[k])) << "frame " << f << " column " << k;
        // The lead column's vowel flag is the core's ("a"); the renderer reads the
        // model's own vowel units ("ia+0") through the phoneme id.
        EXPECT_EQ (a.frame (50)[0], 1.0f);
        // Frame 50 lies at 0.25 s, inside "a", and frame 100 at 0.5 s, inside "ia+0".
        EXPECT_EQ (a.frame (50)[3], 1.0f);
        EXPECT_EQ (a.frame (100)[0], 3.0f);
        EXPECT_EQ (a.frame (100)[3], 0.0f);
        EXPECT_EQ (first->vowelFlagFor (a.frame (100)[0]), 1);
        if (c.engineType == 2)
        {
            // The last d frames have no step that reads d frames further, so their decoder columns
            // are zero. The frame just before them takes the very last step, and random weights
            // make its value differ from zero.
            const std::int32_t d = first->outerNet.inner.totalLookAhead();
            ASSERT_GT (d, 0);
            for (std::int32_t f = count - d; f < count; ++f)
                for (std::int32_t k = info.dim - spec.decoder.outerOutput; k < info.dim; ++k)
                    EXPECT_EQ (a.frame (f)[k], 0.0f);
            EXPECT_NE (a.frame (count - d - 1)[info.dim - 1], 0.0f);
        }
    }
}
} // namespace
