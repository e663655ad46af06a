/*
 * Turns a list of timed phonemes into one decoder output row per frame. start builds a feature row
 * per span, encodes those rows with the recurrent block or the streaming convolutional encoder, or
 * passes them on unchanged, and has alignFrames tie the frames to spans. advance then feeds the
 * decoder the encoded row under a frame plus four timing values, in batches. FrameRun carries the
 * work between calls, so start must come first and advance is repeated until it returns true; run
 * and runFresh do both in one go. Output rows trail their input by a fixed lag, which stream and
 * advance make up with extra steps.
 */
#include "core/nn/SequenceNetwork.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/nn/NetworkState.h"

namespace Tvk
{
namespace
{
/** Frames per batch of the streaming steps: weights are read once per batch. */
constexpr std::int32_t batchFrames = 48;

/** Runs a network over rows, warm-up included, and returns one output row per input row.
    The rows are known ahead, so the steps run in batches; rowAt may reuse one buffer. */
template <typename RowSource>
std::vector<float> stream (const Network& net, NetworkState& state, std::int32_t rows, std::int32_t embeddingRow,
                           RowSource&& rowAt)
{
    const std::int32_t width = net.headWidths[0];
    std::vector<float> out (static_cast<std::size_t> (rows) * static_cast<std::size_t> (width));

    NetworkBatch batch;
    net.createBatch (batch, batchFrames);
    const auto inputWidth = static_cast<std::size_t> (net.inputWidth);
    const auto skipWidth = static_cast<std::size_t> (net.skipWidth);
    std::vector<float> frameRows (static_cast<std::size_t> (batchFrames) * inputWidth);
    std::vector<float> skipRows (static_cast<std::size_t> (batchFrames) * skipWidth);
    std::vector<const float*> frames (static_cast<std::size_t> (batchFrames)), denseIn (frames.size());
    std::vector<float*> skips (frames.size()), denseOut (frames.size());

    // Warm-up frames repeat the first row; output frame r comes lag frames after row r went in.
    const std::int32_t warmUp = net.remainingSpans[0];
    const std::int32_t lag = net.cumulativeDelays[net.layerCount];
    // The lag steps are added at the end so that the last rows still come out. With rows 100 and
    // lag 5, settle covers the warm-up and 105 steps remain, in batches of 48, 48 and 9.
    const std::int64_t total = static_cast<std::int64_t> (warmUp) + lag + rows;
    // Needs at least one row, since row 0 is read here; start refuses an empty sequence before it
    // gets this far.
    net.settle (state, rowAt (0), nullptr, warmUp, 0.0f, embeddingRow, -1);
    for (std::int64_t first = warmUp; first < total; first += batchFrames)
    {
        const auto count = static_cast<std::int32_t> (std::min<std::int64_t> (batchFrames, total - first));
        std::int32_t outputs = 0;
        for (std::int32_t k = 0; k < count; ++k)
        {
            const std::int64_t l = first + k - warmUp;
            // Past the last row the input repeats it: those steps only push the final outputs
            // through the lag.
            const float* row = rowAt (l < 0 ? 0 : static_cast<std::int32_t> (std::min<std::int64_t> (l, rows - 1)));
            float* copy = frameRows.data() + static_cast<std::size_t> (k) * inputWidth;
            // The networks read the batch after this loop ends, so a pointer from rowAt would not
            // do: a source that reuses its buffer would leave 48 copies of the same row.
            std::copy (row, row + inputWidth, copy);
            frames[static_cast<std::size_t> (k)] = copy;
            skips[static_cast<std::size_t> (k)] = skipRows.data() + static_cast<std::size_t> (k) * skipWidth;
            // The first lag steps give no output row, so only later skip rows are queued for the
            // dense part. With lag 5 the first full batch queues 43 rows, for output rows 0 to 42.
            if (l >= lag)
            {
                denseIn[static_cast<std::size_t> (outputs)] = skips[static_cast<std::size_t> (k)];
                // Head 0 writes at offset 0 of its output.
                denseOut[static_cast<std::size_t> (outputs)] = out.data() + static_cast<std::size_t> (l - lag) * static_cast<std::size_t> (width);
                ++outputs;
            }
        }
        net.convSteps (state, batch, frames.data(), nullptr, skips.data(), count, 0.0f, embeddingRow, -1);
        // Reads the skip rows that convSteps has just filled, so it must follow it within the
        // batch. outputs may be 0 when the lag spans a whole batch.
        net.denseSteps (state, batch, denseIn.data(), 0, denseOut.data(), outputs);
    }
    return out;
}

// Throws with the network's name in the message unless it can run on this input. The embedding row
// is checked only for a network that has embeddings; others accept any number, so one embeddingRow
// can serve both encoder and decoder.
void requireRunnable (const Network& net, std::int32_t inputWidth, std::int32_t embeddingRow, const char* name)
{
    if (net.inputWidth != inputWidth)
        throw std::invalid_argument (std::string (name) + " takes " + std::to_string (net.inputWidth)
                                     + " inputs per frame, the sequence gives " + std::to_string (inputWidth));
    if (net.conditioningWidth != 0)
        throw std::invalid_argument (std::string (name) + " needs conditioning the sequence does not give");
    if (net.embeddingWidth > 0 && (embeddingRow < 0 || embeddingRow >= net.embeddingCount))
        throw std::invalid_argument (std::string (name) + " has no embedding " + std::to_string (embeddingRow));
}
} // namespace

// "!ka" sets the mark and looks up "ka"; the mark is reported even when the name is unknown.
// marked may be null. An unknown name cannot be told from one mapped to 0, and both fill slot 0 of
// the one-hot in buildInput.
std::int32_t plainPhonemeId (const std::string& phoneme, const PhonemeIdMap& ids, bool* marked)
{
    const bool hasMark = ! phoneme.empty() && phoneme[0] == '!';
    if (marked != nullptr)
        *marked = hasMark;
    const auto it = ids.find (hasMark ? phoneme.substr (1) : phoneme);
    return it == ids.end() ? 0 : it->second;
}

// Must count exactly what buildInput writes, as the row stride there comes from here. With 40
// phonemes, one span of context on either side, marks on and no value classes, the block layout
// gives (1 + 2 + 40) * 3 = 129 values and the other layout 1 + 2 + 40 * 3 = 123.
std::int32_t SequenceNetwork::featureWidth() const noexcept
{
    const std::int32_t positions = precedingContext + followingContext + 1;
    const std::int32_t marks = withMarkFlag ? 2 : 0;
    if (blockLayout)
        return (1 + marks + (valueClasses > 0 ? valueClasses + 1 : 0) + phonemeCount) * positions;
    return 1 + marks + phonemeCount * positions;
}

// Works in two passes: first each span's own features, then the rows, which pick up the features
// of neighbouring spans as well. The rows start at zero, so the one-hot parts only set their
// single 1.
std::vector<float> SequenceNetwork::buildInput (const PhonemeSpan* spans, std::int32_t count) const
{
    const std::int32_t width = featureWidth();
    std::vector<float> rows (static_cast<std::size_t> (std::max (count, 0)) * static_cast<std::size_t> (width), 0.0f);
    if (count <= 0)
        return rows;

    // Durations are scaled by their logarithm, which needs 0 < minDuration < maxDuration: the
    // range is a divisor below.
    const float logMin = std::log (minDuration);
    const float logRange = std::log (maxDuration) - logMin;
    struct Features
    {
        float duration;
        bool marked;
        std::int32_t id;
        std::int32_t value;
    };
    std::vector<Features> features (static_cast<std::size_t> (count));
    for (std::int32_t s = 0; s < count; ++s)
    {
        const auto& span = spans[s];
        const auto dur = static_cast<float> (span.end - span.start);
        // Maps minDuration to -1 and maxDuration to 1. With limits 1 and 100, a duration of 10
        // lies halfway on the log scale and gives 0. Raising dur to minDuration first keeps zero
        // and negative durations out of the logarithm.
        float v = ((std::log (std::max (minDuration, dur)) - logMin) * 2.0f) / logRange - 1.0f;
        if (v < -1.0f)
            v = -1.0f;
        if (v >= 1.0f)
            v = 1.0f;
        bool marked = false;
        const std::int32_t id = phonemeLookup (span.phoneme, phonemeIds, &marked);
        features[static_cast<std::size_t> (s)] = { v, marked, id, span.value };
    }

    // Neighbours beyond either end are replaced by the first or last span, so context at the edges
    // repeats a real span instead of being blank.
    const auto clampIndex = [count] (std::int32_t i) { return std::max (0, std::min (count - 1, i)); };
    // Position order: the span itself, then the preceding ones, then the following ones.
    std::vector<std::int32_t> offsets { 0 };
    // Two preceding and one following span give the order 0, -2, -1, 1. The networks' input
    // columns depend on this order.
    for (std::int32_t k = -precedingContext; k < 0; ++k)
        offsets.push_back (k);
    for (std::int32_t k = 1; k <= followingContext; ++k)
        offsets.push_back (k);

    // An index outside the slots leaves them all zero; the caller still moves on by the full slot
    // count, which keeps later columns in place.
    const auto oneHot = [] (float* at, std::int32_t slots, std::int32_t index) {
        if (index >= 0 && index < slots)
            at[index] = 1.0f;
    };

    for (std::int32_t i = 0; i < count; ++i)
    {
        float* row = rows.data() + static_cast<std::size_t> (i) * static_cast<std::size_t> (width);
        const auto& self = features[static_cast<std::size_t> (i)];
        // The block layout repeats duration, marks, value and phoneme for every position; the
        // other layout gives the duration and marks of the span itself once, then just the
        // phonemes of all positions, and leaves the value out.
        if (blockLayout)
        {
            for (const auto offset : offsets)
            {
                const auto& f = features[static_cast<std::size_t> (clampIndex (i + offset))];
                *row++ = f.duration;
                if (withMarkFlag)
                {
                    *row++ = f.marked ? 1.0f : 0.0f;
                    *row++ = f.marked ? 0.0f : 1.0f;
                }
                if (valueClasses > 0)
                {
                    // The shift by one gives value -1, the default of a span, slot 0. With 4 value
                    // classes there are 5 slots, and value 3 takes the last.
                    oneHot (row, valueClasses + 1, f.value + 1);
                    row += valueClasses + 1;
                }
                oneHot (row, phonemeCount, f.id);
                row += phonemeCount;
            }
        }
        else
        {
            *row++ = self.duration;
            if (withMarkFlag)
            {
                *row++ = self.marked ? 1.0f : 0.0f;
                *row++ = self.marked ? 0.0f : 1.0f;
            }
            for (const auto offset : offsets)
            {
                oneHot (row, phonemeCount, features[static_cast<std::size_t> (clampIndex (i + offset))].id);
                row += phonemeCount;
            }
        }
    }
    return rows;
}

// Covers only what the configuration holds. phonemeCount, the phoneme map, the encoder switches
// and the networks stay as they are and have to be set separately before checkShapes can pass.
void SequenceNetwork::takeConfig (const ModelConfig& config) noexcept
{
    minDuration = config.minDuration;
    maxDuration = config.maxDuration;
    followingContext = config.followingContext;
    precedingContext = config.precedingContext;
    withMarkFlag = config.withMarkFlag;
    blockLayout = config.blockLayout;
    valueClasses = config.valueClasses;
    frameShift = config.framePeriod();
}

// Follows the width of a row through the same choice that start makes, the recurrent block going
// before the encoder when both switches are set. With neither, the decoder takes the features
// directly: 129 features need a decoder of 133 inputs.
void SequenceNetwork::checkShapes (std::int32_t embeddingRow) const
{
    const std::int32_t features = featureWidth();
    std::int32_t encoded = features;
    if (useRecurrent)
    {
        if (recurrent.inputSize != features)
            throw std::invalid_argument ("Sequence network: recurrent block takes " + std::to_string (recurrent.inputSize)
                                         + " inputs, the features have " + std::to_string (features));
        encoded = recurrent.outputSize;
    }
    else if (useEncoder)
    {
        requireRunnable (encoder, features, embeddingRow, "phoneme encoder");
        encoded = encoder.headWidths[0];
    }
    requireRunnable (decoder, encoded + 4, embeddingRow, "decoder");
}

// Hands out frames span by span, with U as the first frame not yet taken. With frameShift 10 and
// spans 0 to 25 and 25 to 50 there are 5 frames: the first span takes frames 0 to 2 at 0, 10 and
// 20, the second frames 3 and 4 at 5 and 15 into it.
std::vector<SequenceNetwork::FramePlace> SequenceNetwork::alignFrames (const PhonemeSpan* spans, std::int32_t count) const
{
    if (count <= 0)
        return {};
    const auto shift = static_cast<double> (frameShift);
    const auto total = spans[count - 1].end / shift;
    // Written as a negated test so that NaN is refused too, as from a zero end over a zero
    // frameShift. The upper limit keeps the cast to 32 bits in range.
    if (! (total >= 0.0 && total < 1.0e8))
        throw std::invalid_argument ("Sequence network: sequence length out of range");
    const auto T = static_cast<std::int32_t> (total);

    // Frames no span claims (spans out of order) belong to the last one.
    std::vector<FramePlace> frames (static_cast<std::size_t> (T), FramePlace { count - 1, 0.0f, 1.0f });
    std::int32_t U = 0;
    for (std::int32_t i = 0; i < count && U < T; ++i)
    {
        const auto& span = spans[i];
        // Rounding up gives a span every frame that starts before its end, including one that runs
        // over into the next span.
        const double endFrame = std::ceil (span.end / shift);
        // Compared as double before the cast, so an end far beyond the sequence becomes T and does
        // not overflow.
        const std::int32_t E = endFrame >= T ? T : static_cast<std::int32_t> (std::max (endFrame, 0.0));
        // How far the first frame taken lies past the span's start; in the example above, 3 * 10 -
        // 25 = 5 for the second span.
        const double offset = static_cast<double> (U) * shift - span.start;
        for (std::int32_t t = U; t < E; ++t)
        {
            // The product is taken in float and only then widened to add the offset, so changing
            // either type can alter the last bits of the timing inputs.
            const auto into = static_cast<double> (static_cast<float> (t - U) * frameShift);
            frames[static_cast<std::size_t> (t)] = { i, static_cast<float> (into + offset),
                                                     static_cast<float> (span.end - span.start) };
        }
        // U does not move back: a span that ends before frames already taken gets none and leaves
        // those as they are.
        U = std::max (U, E);
    }
    return frames;
}

std::vector<float> SequenceNetwork::runFresh (const std::vector<PhonemeSpan>& spans, std::int32_t& frameCount,
                                              std::int32_t embeddingRow, Arena& arena) const
{
    FrameRun frameRun;
    startFresh (spans, embeddingRow, arena, frameRun);
    advance (frameRun, INT64_MAX);
    frameCount = frameRun.frameCount;
    // The move is needed because a member of a local object is not moved by a plain return;
    // without it the rows would be copied.
    return std::move (frameRun.rows);
}

std::vector<float> SequenceNetwork::run (const PhonemeSpan* spans, std::int32_t count, std::int32_t& frameCount,
                                         std::int32_t embeddingRow, NetworkState* states) const
{
    FrameRun frameRun;
    start (spans, count, embeddingRow, states, frameRun);
    advance (frameRun, INT64_MAX);
    frameCount = frameRun.frameCount;
    return std::move (frameRun.rows);
}

// The states live inside frameRun and start keeps a pointer to the second, so frameRun has to stay
// where it is until the last advance. The encoder's state is left unmade without useEncoder.
void SequenceNetwork::startFresh (const std::vector<PhonemeSpan>& spans, std::int32_t embeddingRow, Arena& arena,
                                  FrameRun& frameRun) const
{
    if (useEncoder)
        encoder.createState (frameRun.freshStates[0], arena);
    decoder.createState (frameRun.freshStates[1], arena);
    start (spans.data(), static_cast<std::int32_t> (spans.size()), embeddingRow, frameRun.freshStates, frameRun);
}

// Checks come before any work, so a refused sequence leaves r untouched. firstWanted and endWanted
// are neither read nor reset here and may be set before or after this call.
void SequenceNetwork::start (const PhonemeSpan* spans, std::int32_t count, std::int32_t embeddingRow,
                             NetworkState* states, FrameRun& r) const
{
    if (count <= 0)
        throw std::invalid_argument ("Sequence network: no phoneme spans");
    checkShapes (embeddingRow);

    const std::int32_t featureCount = featureWidth();
    const auto features = buildInput (spans, count);

    r.embeddingRow = embeddingRow;
    r.encodedWidth = featureCount;
    if (useRecurrent)
    {
        r.encodedWidth = recurrent.outputSize;
        r.encoded.assign (static_cast<std::size_t> (count) * static_cast<std::size_t> (r.encodedWidth), 0.0f);
        // The block runs in both directions over the sequence, so the phoneme level cannot be
        // sliced; it is done here in full, and only the decoder is left to advance.
        recurrent.run (features.data(), r.encoded.data(), count);
    }
    else if (useEncoder)
    {
        r.encodedWidth = encoder.headWidths[0];
        r.encoded = stream (encoder, states[0], count, embeddingRow, [&] (std::int32_t row) {
            return features.data() + static_cast<std::size_t> (row) * static_cast<std::size_t> (featureCount);
        });
    }
    else
    {
        r.encoded = features;
    }

    r.frames = alignFrames (spans, count);
    r.frameCount = static_cast<std::int32_t> (r.frames.size());
    r.state = &states[1];
    r.step = 0;
    r.rows.clear();
    // A sequence shorter than one frame is not an error: it gives no rows, and advance returns
    // true at once.
    if (r.frameCount == 0)
        return;
    r.input.assign (static_cast<std::size_t> (r.encodedWidth + 4), 0.0f);
    r.skip.assign (static_cast<std::size_t> (decoder.skipWidth), 0.0f);
    r.head.assign (static_cast<std::size_t> (decoder.headWidths[0]), 0.0f);
    // Zeroed because advance skips the rows before firstWanted and those from endWanted on.
    r.rows.assign (static_cast<std::size_t> (r.frameCount) * static_cast<std::size_t> (decoder.headWidths[0]), 0.0f);
}

// Uses the same step arithmetic as advance, and the two must change together. With warm-up 100,
// lag 5 and 60 frames, step 148 means 43 rows are final; during warm-up and lag the difference is
// negative and becomes 0.
std::int32_t SequenceNetwork::rowsMade (const FrameRun& r) const noexcept
{
    // Row t is written by step t + lag after the warm-up; steps run in order.
    const std::int64_t wantedEnd = std::min<std::int64_t> (r.frameCount, std::max (r.endWanted, 0));
    const std::int64_t made = r.step - decoder.remainingSpans[0] - decoder.cumulativeDelays[decoder.layerCount];
    return static_cast<std::int32_t> (std::clamp<std::int64_t> (made, 0, wantedEnd));
}

// Runs the decoder from r.step to the end of this slice, or to the last step a wanted row needs.
// Calls may be of any size, since the decoder's state and r.step carry over between them.
bool SequenceNetwork::advance (FrameRun& r, std::int64_t steps) const
{
    const std::int32_t T = r.frameCount;
    if (T == 0)
        return true;
    const std::int32_t width = decoder.headWidths[0];
    const std::int32_t warmUp = decoder.remainingSpans[0];
    const std::int32_t lag = decoder.cumulativeDelays[decoder.layerCount];
    const std::int64_t wantedEnd = std::min<std::int64_t> (T, std::max (r.endWanted, 0));
    const std::int64_t total = static_cast<std::int64_t> (warmUp) + lag + wantedEnd;

    // Builds the decoder's input for frame t: the encoded row of its span, then four timing
    // values. The result lies in r.input and is overwritten by the next call, so it has to be used
    // or copied first.
    const auto frameInput = [&] (std::int32_t t) {
        const auto& place = r.frames[static_cast<std::size_t> (t)];
        const float* source = r.encoded.data() + static_cast<std::size_t> (place.span) * static_cast<std::size_t> (r.encodedWidth);
        std::copy (source, source + r.encodedWidth, r.input.begin());
        const float a = place.elapsed;
        const float b = place.duration;
        float* timing = r.input.data() + r.encodedWidth;
        // The shares of the span elapsed and remaining, then a value that falls from 1 just after
        // the start and one that rises to 1 at the end. Elapsed 0.1 of 0.4 gives 0.25, 0.75, about
        // 0.24 and about 0.005.
        timing[0] = a / b;
        timing[1] = 1.0f - a / b;
        timing[2] = 1.0f - std::tanh (10.0f * a);
        timing[3] = std::tanh (10.0f * (a - b)) + 1.0f;
        return static_cast<const float*> (r.input.data());
    };

    // Done once per FrameRun, with a batch capacity of 0 as the sign that it is still to do.
    if (r.batch.capacity == 0)
    {
        decoder.createBatch (r.batch, batchFrames);
        const auto inputWidth = static_cast<std::size_t> (std::max (decoder.inputWidth, 1));
        const auto skipWidth = static_cast<std::size_t> (std::max (decoder.skipWidth, 1));
        r.batchInputs.assign (static_cast<std::size_t> (batchFrames) * inputWidth, 0.0f);
        r.batchSkips.assign (static_cast<std::size_t> (batchFrames) * skipWidth, 0.0f);
        r.batchFrames.assign (static_cast<std::size_t> (batchFrames), nullptr);
        r.batchSkipRows.assign (static_cast<std::size_t> (batchFrames), nullptr);
        r.denseIn.assign (static_cast<std::size_t> (batchFrames), nullptr);
        r.denseOut.assign (static_cast<std::size_t> (batchFrames), nullptr);
        // These pointers stay in use across later calls, so batchInputs and batchSkips must not be
        // resized after this.
        for (std::size_t k = 0; k < static_cast<std::size_t> (batchFrames); ++k)
        {
            r.batchFrames[k] = r.batchInputs.data() + k * inputWidth;
            r.batchSkipRows[k] = r.batchSkips.data() + k * skipWidth;
        }
    }
    const auto inputWidth = static_cast<std::size_t> (std::max (decoder.inputWidth, 1));

    // The steps of stream: warm-up on the first row, then lag steps before the first output row;
    // a batch of steps goes through each layer before the next, with the same sums as one by one.
    const auto end = steps >= total - r.step ? total : r.step + steps;
    // The skipped steps count against the slice, since end is already fixed: a first call with
    // fewer steps than that only settles the state. With warm-up 30, lag 5 and firstWanted 100,
    // first is 75 and r.step becomes 105; row 100 then comes from l = 105, which reads 76 to 105.
    if (r.step == 0)
    {
        // The warm-up repeats the first row: its state comes in one step per layer. Row t comes out
        // after step l = t + lag, which reads steps l - warmUp + 1 .. l only, so the steps may start
        // at the first one a wanted row reads (settled on its row: any state does).
        const std::int64_t first = std::max<std::int64_t> (0, std::min<std::int64_t> (r.firstWanted, wantedEnd) + lag - warmUp);
        // first includes the lag and can therefore lie past the last frame, hence the limit to T -
        // 1.
        decoder.settle (*r.state, frameInput (static_cast<std::int32_t> (std::min<std::int64_t> (first, T - 1))), nullptr, warmUp, 0.0f,
                        r.embeddingRow, -1);
        r.step = warmUp + first;
    }
    const std::int64_t firstKept = std::max (r.firstWanted, 0);
    while (r.step < end)
    {
        const auto count = static_cast<std::int32_t> (std::min<std::int64_t> (batchFrames, end - r.step));
        std::int32_t outputs = 0;
        for (std::int32_t k = 0; k < count; ++k)
        {
            const std::int64_t l = r.step + k - warmUp;
            const float* row = frameInput (l < 0 ? 0 : static_cast<std::int32_t> (std::min<std::int64_t> (l, T - 1)));
            std::copy (row, row + inputWidth, r.batchInputs.data() + static_cast<std::size_t> (k) * inputWidth);
            // Steps before the first wanted row run through the convolutions just to build up
            // state; leaving them out of the dense part saves its work and keeps their rows zero.
            if (l >= lag + firstKept)
            {
                r.denseIn[static_cast<std::size_t> (outputs)] = r.batchSkipRows[static_cast<std::size_t> (k)];
                r.denseOut[static_cast<std::size_t> (outputs)] = r.rows.data() + static_cast<std::size_t> (l - lag) * static_cast<std::size_t> (width);
                ++outputs;
            }
        }
        // Takes all count steps, whether or not they give a row, because later steps depend on the
        // state they leave.
        decoder.convSteps (*r.state, r.batch, r.batchFrames.data(), nullptr, r.batchSkipRows.data(), count, 0.0f, r.embeddingRow, -1);
        decoder.denseSteps (*r.state, r.batch, r.denseIn.data(), 0, r.denseOut.data(), outputs);
        r.step += count;
    }
    return r.step >= total;
}
} // namespace Tvk
