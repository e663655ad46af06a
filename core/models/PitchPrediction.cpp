// Pitch-parameter frames of both model kinds: span and item cleaning, then the
// rule-based curves or the network path (target tracks, pitch bins, decoder).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/models/HeuristicPitch.h"
#include "core/models/PhonemeFeatureRows.h"
#include "core/models/PhonemeTables.h"
#include "core/models/PitchModel.h"
#include "core/models/PitchPrediction.h"
#include "core/models/SegmentItem.h"
#include "core/nn/NetworkState.h"

namespace Tvk
{
namespace
{
// Capacity of the Arena that each network prediction creates for itself; the sequence run is given
// it, and the decoder's hidden layer and network state are allocated from it, so it has to hold
// all of these at once.
constexpr std::int64_t scratchCapacity = 16777216;
// Steps of the pitch decoder's nested network run together (their inputs are all known ahead).
constexpr std::int32_t decoderBatchFrames = 48;
// The single-precision 0.001, compared in double precision.
constexpr double shortSpanLimit = static_cast<double> (0.001f);

// The read is bounded by the size of the field, so a name that fills it without a terminator is
// still taken correctly.
std::string phonemeName (const PhonemeSegment& segment)
{
    return std::string (segment.phoneme, strnlen (segment.phoneme, sizeof (segment.phoneme)));
}

// Each kept element except the last ends where the next kept one starts; the last keeps the list's end.
template <typename T, typename Keep>
std::vector<T> keepAndRejoin (const std::vector<T>& list, Keep&& keep)
{
    // With a 0–1, "-" 1–1.5 and b 1.5–2, dropping "-" makes a end at 1.5, so no gap opens between
    // kept elements. Starts are not moved: when the first element is dropped, its time stays
    // uncovered.
    std::vector<T> kept;
    for (const auto& element : list)
        if (keep (element))
            kept.push_back (element);
    // The bound is written as i + 1 < size because size() - 1 would wrap around for an empty
    // result.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        kept[i].end = kept[i + 1].start;
    if (! kept.empty())
        kept.back().end = list.back().end;
    return kept;
}

// Turns breaths into silence: a "br" right after a "sil" extends it, any other "br" becomes a
// "sil" of its own, which then absorbs the next "br". A "sil" that follows is not joined, so a,
// br, br, sil becomes a, sil, sil.
template <typename T>
std::vector<T> mergeBreaths (const std::vector<T>& list, std::string T::*name)
{
    std::vector<T> merged;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const auto& element = list[i];
        if (element.*name != "br")
        {
            merged.push_back (element);
            continue;
        }
        if (i > 0 && ! merged.empty() && merged.back().*name == "sil")
        {
            // Only the end moves; the other fields of the earlier silence, such as an item's
            // pitch, stay as they were.
            merged.back().end = element.end;
            continue;
        }
        merged.push_back (element);
        merged.back().*name = "sil";
    }
    return merged;
}

bool longEnough (double start, double end) { return end - start >= shortSpanLimit; }

// Frame count of a time over the period, clamped to the int32 range.
std::int64_t framesUpTo (double seconds, float p)
{
    // A partly covered frame counts as whole. The single-precision period matters at exact
    // multiples: 0.005f is slightly below 0.005, so 0.02 s gives 5 frames, not 4.
    const double frames = std::ceil (seconds / static_cast<double> (p));
    // Written as a negation so that NaN gives 0 along with zero and negative times.
    if (! (frames > 0.0))
        return 0;
    // The clamp comes before the cast because converting a double beyond the integer's range is
    // undefined.
    return static_cast<std::int64_t> (std::min (frames, 2147483647.0));
}

// Computes y = tanh(b + W x) with the weights stored by column, stride floats apart, one column
// per input. A bias without columns counts as zero. x and y must not overlap, since y is filled
// before x is read.
void denseTanh (const DenseMatrix& w, const DenseMatrix& b, const float* x, std::int32_t inputs, float* y)
{
    for (std::int32_t o = 0; o < w.rows; ++o)
        y[o] = b.cols > 0 ? b.data[o] : 0.0f;
    for (std::int32_t i = 0; i < inputs; ++i)
    {
        const float* column = w.data + static_cast<std::size_t> (i) * static_cast<std::size_t> (w.stride);
        const float xi = x[i];
        for (std::int32_t o = 0; o < w.rows; ++o)
            y[o] += column[o] * xi;
    }
    for (std::int32_t o = 0; o < w.rows; ++o)
        y[o] = std::tanh (y[o]);
}
} // namespace

std::vector<PhonemeSpan> spansOf (const SegmentSequence& segments)
{
    std::vector<PhonemeSpan> spans;
    // A negative count would turn into a huge size here, so it is raised to 0; the loop then does
    // nothing.
    spans.reserve (static_cast<std::size_t> (std::max (segments.count, 0)));
    for (std::int32_t i = 0; i < segments.count; ++i)
    {
        const auto& s = segments.items[i];
        spans.push_back ({ s.startSec, s.endSec, phonemeName (s), s.value });
    }
    return spans;
}

std::vector<PhonemeSpan> removeSpansNamed (const std::vector<PhonemeSpan>& spans, const std::string& name)
{
    if (spans.empty())
        return spans;
    return keepAndRejoin (spans, [&name] (const PhonemeSpan& s) { return s.phoneme != name; });
}

// Lengths are tested before any end is moved, so two neighbouring spans of 0.0005 s are both
// dropped even though together they would reach the limit.
std::vector<PhonemeSpan> removeShortSpans (const std::vector<PhonemeSpan>& spans)
{
    if (spans.empty())
        return spans;
    return keepAndRejoin (spans, [] (const PhonemeSpan& s) { return longEnough (s.start, s.end); });
}

// The order affects the result. Dropping "-" stretches the span before it, so a 0.0005 s span
// followed by a 0.1 s "-" passes the length test that it would fail if tested first. Breaths are
// merged while "-" is still present, so a "-" between "sil" and "br" keeps them apart.
std::vector<PhonemeSpan> cleanSpans (const SegmentSequence& segments)
{
    return removeShortSpans (removeSpansNamed (mergeBreaths (spansOf (segments), &PhonemeSpan::phoneme), "-"));
}

// Unlike cleanSpans, this keeps "-" items. A list holding nothing but "-" can therefore give items
// but no spans, which is why the network path checks both for emptiness.
std::vector<SegmentItem> cleanItems (const SegmentSequence& segments)
{
    std::vector<SegmentItem> items;
    for (std::int32_t i = 0; i < segments.count; ++i)
    {
        const auto& s = segments.items[i];
        SegmentItem item;
        item.start = s.startSec;
        item.end = s.endSec;
        item.name = phonemeName (s);
        item.values = { s.value };
        item.syllableStart = s.syllableStart;
        item.nucleus = s.nucleus;
        item.pitch = static_cast<double> (s.pitchCents);
        items.push_back (std::move (item));
    }
    items = mergeBreaths (items, &SegmentItem::name);
    if (items.empty())
        return items;
    return keepAndRejoin (items, [] (const SegmentItem& s) { return longEnough (s.start, s.end); });
}

// The flag later multiplies the pitch bins: 1 shows the decoder the target pitch, 0 blanks it. The
// name comparison is case-sensitive, so "sil", the name mergeBreaths gives, does not match the
// first test.
float targetFlag (const std::vector<SegmentItem>& items, std::size_t i)
{
    const auto& name = items[i].name;
    if (name == "SIL" || name == "Sil" || name == "BR" || name == "Br")
        return 1.0f;
    // A fall of exactly 50 already counts: 6000 followed by 5950 passes, 6000 followed by 5951
    // does not. The first item has no predecessor and skips this rule.
    if (i > 0 && items[i - 1].pitch >= items[i].pitch + 50.0)
    {
        const auto c = phonemeClassOf (name), before = phonemeClassOf (items[i - 1].name);
        if ((c == 2 || c == 3 || c == 7 || c == 8) && before >= 2 && before <= 8)
            return 1.0f;
    }
    // A nucleus is flagged whatever the pitch before it, except on "sil".
    if (items[i].nucleus == 1 && name != "sil")
        return 1.0f;
    return 0.0f;
}

// Spreads pitch q over the bins as a bell curve. Bin k is centred at rangeLow + k * range /
// binCount, so the last centre lies one spacing below rangeHigh. The two divisors nearly cancel,
// giving about 1 at a centre and about 0.61 at a distance of 100.
void pitchBins (const PitchDecoderConfig& config, float q, float* bins) noexcept
{
    const float step = config.rangeHigh - config.rangeLow;
    for (std::int32_t k = 0; k < config.binCount; ++k)
    {
        const float d = static_cast<float> (k) * step / static_cast<float> (config.binCount) + config.rangeLow - q;
        bins[k] = std::exp (d * d / -20000.0f) / 250.66283f / 0.0039894227f;
    }
}

namespace
{
/**
    The prediction's stages: checks, cleaning and the phoneme-level networks
    (one slice), the sequence network's frame decoder, the pitch decoder, then
    the copy into the caller's frames. Every loop keeps its position and the
    networks keep their state in the job between slices.
*/
class PitchPredictionJob final : public FrameJob
{
public:
    PitchPredictionJob (const PitchModel& m, const SegmentSequence& s, FrameMatrix& o) : model (m), segments (s), out (o) {}

    bool advance (std::int64_t frames) override
    {
        // At least one step per call, so a caller passing 0 or less still gets to the end.
        const auto budget = std::max<std::int64_t> (frames, 1);
        switch (stage)
        {
            case Stage::setup:
                setup();
                break;
            case Stage::sequence:
                // This path, taken without a task runner, finishes all the sequence rows before
                // the decoder is set up; with a runner, setup goes to overlap instead and skips
                // these two stages.
                if (model.sequenceNetwork.advance (sequenceRun, budget))
                    stage = Stage::decoderSetup;
                break;
            case Stage::decoderSetup:
                startDecoder();
                stage = Stage::decoder;
                break;
            case Stage::overlap:
                overlap (budget);
                break;
            case Stage::decoder:
                decode (budget);
                break;
            case Stage::copy:
                // Saturates instead of multiplying, because the INT64_MAX budget that predict
                // passes would overflow.
                copy (budget > INT64_MAX / copiesPerStep ? INT64_MAX : budget * copiesPerStep);
                break;
            case Stage::done:
                break;
        }
        return stage == Stage::done;
    }

    // The runner has to be given before the first advance: setup chooses between the overlapped
    // and the sequential path by looking at it, and the sequential path does not use it
    // afterwards.
    void runTasksWith (const TaskRunner& r) override { runner = r; }

private:
    enum class Stage { setup, sequence, decoderSetup, overlap, decoder, copy, done };

    void finishEmpty()
    {
        out.frames = 0;
        stage = Stage::done;
    }

    void setup()
    {
        if (segments.count > 0 && segments.items == nullptr)
            throw std::invalid_argument ("no segments");
        const auto frames = model.frameCount (segments);
        // On entry out.frames is the caller's room in frames; it becomes the number written only
        // when the job ends.
        const auto capacity = std::max (out.frames, 0);
        // Nothing to do is not an error, and it is settled before the matrix is checked, so a null
        // out.data is accepted when there is no room or no frame.
        if (segments.count < 1 || frames == 0 || capacity == 0)
            return finishEmpty();
        if (out.data == nullptr || out.dim != model.frameWidth())
            throw std::invalid_argument ("frame matrix does not fit the model");
        // Every track spans the whole stretch; a stretch of a day or more is a damaged segment list.
        if (frames > PitchModel::maxPredictedFrames)
            throw std::invalid_argument ("stretch too long");
        // Times are narrowed to single precision on the way; refuse what would not survive that.
        for (std::int32_t i = 0; i < segments.count; ++i)
            if (! (std::fabs (segments.items[i].startSec) <= 1.0e7 && std::fabs (segments.items[i].endSec) <= 1.0e7))
                throw std::invalid_argument ("segment time out of range");

        // Kept in the job because startDecoder reads the items again in a later stage or slice.
        items = cleanItems (segments);
        if (model.isHeuristic != 0)
        {
            if (items.empty())
                return finishEmpty();
            // The rule-based path does all its work in this one slice, whatever the budget.
            predictHeuristic (model.heuristicSingers, items, frames, std::min (capacity, frames), out);
            stage = Stage::done;
            return;
        }
        const auto spans = cleanSpans (segments);
        if (spans.empty() || items.empty())
            return finishEmpty();

        const auto& nested = model.decoder.network;
        const auto& cfg = model.decoder.settings;
        const std::int32_t decoderInputs = model.decoder.projectionSize + cfg.binCount + (cfg.inputFlags[4] ? 1 : 0);
        // decodeInput writes exactly this many floats per step, for example 16 projected values,
        // 64 bins and the flag make 81, and the steps pass null for conditioning. A mismatch has
        // to stop here, before buffers are sized from these widths.
        if (nested.inputWidth != decoderInputs || nested.conditioningWidth != 0)
            throw std::invalid_argument ("decoder network does not take the projection and the pitch bins");
        if (nested.embeddingWidth > 0 && nested.embeddingCount < 1)
            throw std::invalid_argument ("decoder network has no embedding row 0");
        // decode walks the sequence rows with inputSize as the stride, and denseTanh reads one
        // weight column for each of those inputs, so all three widths must be equal.
        if (model.sequenceNetwork.decoder.headWidths[0] != model.decoder.inputSize
            || model.decoder.hiddenWeights.cols != model.decoder.inputSize)
            throw std::invalid_argument ("decoder does not take the sequence network's rows");

        // Each job has its own arena and leaves the shared model untouched, which lets several
        // predictions run on one model.
        scratch = std::make_unique<Arena> (scratchCapacity);
        model.sequenceNetwork.startFresh (spans, 0, *scratch, sequenceRun);
        if (sequenceRun.frameCount <= 0)
            return finishEmpty();
        stage = Stage::sequence;
        // startDecoder can run before any sequence row exists, since all it takes from the run is
        // the frame count, which startFresh has already set.
        if (runner.run != nullptr)
        {
            // The decoder reads only the sequence rows made before it: it can follow the sequence network.
            startDecoder();
            stage = Stage::overlap;
        }
    }

    /** Target tracks, feature rows, the decoder's state and its warm-up, once the sequence rows are made. */
    void startDecoder()
    {
        const auto& nested = model.decoder.network;
        const auto& cfg = model.decoder.settings;
        const std::int32_t decoderInputs = model.decoder.projectionSize + cfg.binCount + (cfg.inputFlags[4] ? 1 : 0);
        const std::int32_t outputWidth = model.decoderOutputWidth();
        const auto F = sequenceRun.frameCount;

        p = static_cast<float> (model.config.hopSize) / model.config.sampleRate;
        rows = buildPhonemeFeatureRows (items, model.sequenceNetwork.phonemeIds, p);
        const auto T = static_cast<std::int64_t> (rows.size() / featureRowWidth);
        // The smallest of the caller's room, the sequence frames and the feature rows, so copy
        // stays within all three.
        W = static_cast<std::int32_t> (std::min<std::int64_t> ({ out.frames, F, T }));

        const auto L = framesUpTo (items.back().end, p);
        A.assign (static_cast<std::size_t> (L), 0.0f);
        B.assign (static_cast<std::size_t> (L), 0.0f);
        std::int64_t from = 0;
        // Paints each item's pitch and flag as a constant over its frames. At a 0.005 s period,
        // items ending at 0.012 and 0.022 s take frames 0–2 and 3–4. Painting starts at frame 0,
        // so time before the first item gets that item's values.
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            const auto to = std::min (framesUpTo (items[i].end, p), L);
            const float flag = targetFlag (items, i);
            for (auto f = from; f < to; ++f)
            {
                A[static_cast<std::size_t> (f)] = static_cast<float> (items[i].pitch);
                B[static_cast<std::size_t> (f)] = flag;
            }
            // Never moves back, so an item ending before an earlier one paints nothing and
            // overwrites nothing.
            from = std::max (from, to);
        }
        // F never exceeds L, but a track read past its end would be a fault; pad instead.
        if (L < F)
        {
            A.resize (static_cast<std::size_t> (F), A.empty() ? 0.0f : A.back());
            B.resize (static_cast<std::size_t> (F), B.empty() ? 0.0f : B.back());
        }

        step.hidden1 = scratch->allocateArray<float> (std::max (model.decoder.hiddenSize, 1));
        nested.createState (step.network, *scratch);
        bins.assign (static_cast<std::size_t> (std::max (cfg.binCount, 1)), 0.0f);

        // Sized for the largest batch; decode hands over at most decoderBatchFrames steps at a
        // time.
        nested.createBatch (batch, decoderBatchFrames);
        inputStride = static_cast<std::size_t> (std::max (decoderInputs, 1));
        const auto skipStride = static_cast<std::size_t> (std::max (nested.skipWidth, 1));
        inputRows.assign (static_cast<std::size_t> (decoderBatchFrames) * inputStride, 0.0f);
        convRows.assign (static_cast<std::size_t> (decoderBatchFrames) * skipStride, 0.0f);
        inputs.assign (static_cast<std::size_t> (decoderBatchFrames), nullptr);
        denseIn.assign (inputs.size(), nullptr);
        convOut.assign (inputs.size(), nullptr);
        denseOut.assign (inputs.size(), nullptr);
        // These pointers lead into inputRows and convRows, so neither vector may be resized from
        // here on. denseIn and denseOut are filled anew for each batch.
        for (std::size_t k = 0; k < inputs.size(); ++k)
        {
            inputs[k] = inputRows.data() + k * inputStride;
            convOut[k] = convRows.data() + k * skipStride;
        }

        outputs.assign (static_cast<std::size_t> (F) * static_cast<std::size_t> (outputWidth), 0.0f);
        // With a warm-up of 100, 10 frames and a delay of 4, total is 114: t runs from 0 to 13,
        // the last four steps repeat frame 9, and they bring out frames 6 to 9.
        warmUp = nested.remainingSpans[0];
        // Steps before warmUp repeat frame 0 unseen; step warmUp + t takes frame min (t, F - 1), its output is frame t - c.
        total = static_cast<std::int64_t> (warmUp) + F + nested.cumulativeDelays[nested.layerCount];
        s = 0;
    }

    /**
        The sequence network's next steps beside the decoder's steps over the rows
        made before them: the two write disjoint state and rows, and each network
        takes its steps in the order of one whole run, so the frames are the same.
    */
    void overlap (std::int64_t budget)
    {
        const auto F = sequenceRun.frameCount;
        // Read before either task starts, so the decoder's limit covers finished rows only, not
        // those being written beside it. With a warm-up of 100 and 30 of 200 rows made, the limit
        // is 130 and the last step reads row 29.
        const auto made = sequenceDone ? F : model.sequenceNetwork.rowsMade (sequenceRun);
        // Decoder step warmUp + t reads row min (t, F - 1), its settling row 0.
        const auto decoderEnd = made >= F ? total : (made > 0 ? static_cast<std::int64_t> (warmUp) + made : 0);
        // The two tasks share no written member: this one sets sequenceDone, while decode moves s
        // and the stage.
        const auto advanceSequence = [&] { sequenceDone = model.sequenceNetwork.advance (sequenceRun, budget); };
        const auto advanceDecoder = [&] { decode (std::min (budget, decoderEnd - s)); };
        // Once the sequence is finished the decoder runs alone on the full budget; before the
        // first row is made, only the sequence network can advance.
        if (sequenceDone)
            decode (budget);
        else if (decoderEnd > s)
            runBoth (runner, advanceSequence, advanceDecoder);
        else
            advanceSequence();
    }

    /** Up to budget decoder steps (the settling of the warm-up besides); the copy follows the last. */
    void decode (std::int64_t budget)
    {
        const auto& cfg = model.decoder.settings;
        const auto& nested = model.decoder.network;
        const std::int32_t outputWidth = model.decoderOutputWidth();
        const auto F = sequenceRun.frameCount;
        const std::int32_t c = nested.cumulativeDelays[nested.layerCount];
        const auto rowWidth = static_cast<std::size_t> (model.decoder.inputSize);
        // Compared by subtraction because s + budget would overflow for a budget of INT64_MAX.
        const auto end = budget >= total - s ? total : s + budget;
        if (s == 0)
        {
            // The warm-up repeats frame 0: its state comes in one step per layer.
            pitchBins (cfg, A[0], bins.data());
            model.decodeInput (step, sequenceRun.rows.data(), bins.data(), B[0], inputRows.data());
            nested.settle (step.network, inputRows.data(), nullptr, warmUp, 0.0f, 0, -1);
            // The warm-up is not charged to the budget, but it can use up the call: with a budget
            // of 10 and a warm-up of 100, end is 10 and the loop waits for the next call.
            s = warmUp;
        }
        while (s < end)
        {
            const auto count = static_cast<std::int32_t> (std::min<std::int64_t> (decoderBatchFrames, end - s));
            std::int32_t produced = 0;
            for (std::int32_t k = 0; k < count; ++k)
            {
                const std::int64_t t = s + k - warmUp;
                const auto i = static_cast<std::size_t> (t < 0 ? 0 : std::min<std::int64_t> (t, F - 1));
                pitchBins (cfg, A[i], bins.data());
                model.decodeInput (step, sequenceRun.rows.data() + i * rowWidth, bins.data(), B[i],
                                   inputRows.data() + static_cast<std::size_t> (k) * inputStride);
                // The first c steps have no output frame yet, but their convolutions must still
                // run to advance the state. With c = 4, the first full batch produces 44 frames,
                // and denseIn[0] points at convOut[4].
                if (t >= c)
                {
                    denseIn[static_cast<std::size_t> (produced)] = convOut[static_cast<std::size_t> (k)];
                    denseOut[static_cast<std::size_t> (produced)]
                        = outputs.data() + static_cast<std::size_t> (t - c) * static_cast<std::size_t> (outputWidth);
                    ++produced;
                }
            }
            // The convolutions fill the rows that denseIn points to, so they have to come before
            // the dense steps.
            nested.convSteps (step.network, batch, inputs.data(), nullptr, convOut.data(), count, 0.0f, 0, -1);
            nested.denseSteps (step.network, batch, denseIn.data(), 0, denseOut.data(), produced);
            s += count;
        }
        if (s >= total)
        {
            stage = Stage::copy;
            f = 0;
        }
    }

    void copy (std::int64_t budget)
    {
        const std::int32_t outputWidth = model.decoderOutputWidth();
        const auto dim = static_cast<std::size_t> (out.dim);
        // Same overflow guard as in decode.
        const auto end = budget >= W - f ? static_cast<std::int64_t> (W) : f + budget;
        for (; f < end; ++f)
        {
            const auto k = static_cast<std::size_t> (f);
            // Rows are dim floats apart, which setup has matched to the model's frame width.
            // Target pitch and flag come first, and the decoder's output starts at column
            // networkLeadColumns.
            float* frame = out.data + k * dim;
            frame[0] = A[k];
            frame[1] = B[k];
            copyFeatureColumns (rows.data() + k * featureRowWidth, frame);
            std::memcpy (frame + PitchModel::networkLeadColumns, outputs.data() + k * static_cast<std::size_t> (outputWidth),
                         sizeof (float) * static_cast<std::size_t> (outputWidth));
        }
        if (f >= W)
        {
            // Set only after the last frame, because until then out.frames still holds the
            // caller's room, which startDecoder reads.
            out.frames = W;
            stage = Stage::done;
        }
    }

    // The model and out are held by reference and must outlive the job; segments is a copy of the
    // struct, but its items still belong to the caller.
    const PitchModel& model;
    const SegmentSequence segments;
    FrameMatrix& out;
    Stage stage = Stage::setup;

    std::vector<SegmentItem> items;
    // Must live as long as step, whose hidden layer and network state are allocated from it.
    std::unique_ptr<Arena> scratch;
    SequenceNetwork::FrameRun sequenceRun;
    float p = 0.0f;
    std::vector<float> rows, A, B, bins, outputs;
    std::int32_t W = 0;
    DecoderStepState step;
    NetworkBatch batch;
    std::size_t inputStride = 1;
    std::vector<float> inputRows, convRows;
    std::vector<const float*> inputs, denseIn;
    std::vector<float*> convOut, denseOut;
    std::int32_t warmUp = 0;
    // Next decoder step, number of decoder steps including the warm-up, and next frame to copy;
    // they carry the position from one slice to the next.
    std::int64_t s = 0, total = 0, f = 0;
    TaskRunner runner;
    bool sequenceDone = false;
};
} // namespace

std::unique_ptr<FrameJob> PitchModel::startPrediction (const SegmentSequence& segments, FrameMatrix& out) const
{
    // Nothing is checked here; bad arguments throw from the first advance.
    return std::make_unique<PitchPredictionJob> (*this, segments, out);
}

void PitchModel::predict (const SegmentSequence& segments, FrameMatrix& out) const
{
    // Runs the same job without handing it a runner. The loop is needed even with an unlimited
    // budget, because each advance handles only one stage.
    PitchPredictionJob job (*this, segments, out);
    while (! job.advance (INT64_MAX))
    {
    }
}

// Writes the projection first, then the bins, then x: with 16 projected values and 64 bins, the
// bins fill 16 to 79 and x goes to 80. With x = 0 all bins vanish, so the network cannot see the
// pitch. step.hidden1 is overwritten as working space, so concurrent calls need separate steps.
void PitchModel::decodeInput (DecoderStepState& step, const float* row, const float* bins, float x,
                              float* decoderInput) const
{
    const auto& cfg = decoder.settings;
    denseTanh (decoder.hiddenWeights, decoder.hiddenBias, row, decoder.inputSize, step.hidden1);
    denseTanh (decoder.projectionWeights, decoder.projectionBias, step.hidden1, decoder.hiddenSize, decoderInput);
    const std::int32_t h2 = decoder.projectionSize;
    for (std::int32_t k = 0; k < cfg.binCount; ++k)
        decoderInput[h2 + k] = bins[k] * x;
    if (cfg.inputFlags[4])
        decoderInput[h2 + cfg.binCount] = x;
}
} // namespace Tvk
