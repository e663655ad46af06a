// Acoustic frames of a timbre model: the cleaned spans through the sequence
// network, the phoneme feature rows beside them, and for engine type 2 the
// outer network's columns.
#include "core/render/AcousticFrames.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/models/PhonemeFeatureRows.h"
#include "core/models/PitchPrediction.h"
#include "core/models/SegmentItem.h"
#include "core/nn/ModelArena.h"
#include "core/render/OuterNetState.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
namespace
{
// Times are narrowed to single precision on the way; refuse what would not survive that.
void checkTimes (const SegmentSequence& segments)
{
    // The comparison is written as a negated "within limits" test so that NaN is refused too: each
    // comparison with NaN is false, which makes the negation true. Infinities fail the limit in
    // the ordinary way.
    for (std::int32_t i = 0; i < segments.count; ++i)
        if (! (std::fabs (segments.items[i].startSec) <= 1.0e7 && std::fabs (segments.items[i].endSec) <= 1.0e7))
            throw std::invalid_argument ("segment time out of range");
}

// The spans carry no segment bytes and no pitch into the feature rows.
std::vector<SegmentItem> itemsOf (const std::vector<PhonemeSpan>& spans)
{
    std::vector<SegmentItem> items;
    items.reserve (spans.size());
    for (const auto& span : spans)
    {
        SegmentItem item;
        item.start = span.start;
        item.end = span.end;
        item.name = span.phoneme;
        item.values = { span.value };
        items.push_back (std::move (item));
    }
    return items;
}

/**
    The prediction's stages: checks, spans and the phoneme-level networks (one
    slice), the sequence network's frame decoder, the copy into the caller's
    frames and, for engine type 2, the outer network stepped once per frame;
    step f's first half goes to frame max(0, f - d), d its look-ahead.
*/
class AcousticFramesJob final : public FrameJob
{
public:
    // Only stores its arguments. The model and the frame matrix are held by reference, so both
    // must outlive the job; the segment struct is copied, but its items stay the caller's.
    AcousticFramesJob (const TimbreModel& m, const SegmentSequence& s, FrameMatrix& o) : model (m), segments (s), out (o) {}

    // Works on one stage per call, so control returns to the caller between stages however large
    // the budget is. A budget below 1 is raised to 1, so copying and outer steps still move on.
    // Once done, further calls do nothing and return true.
    bool advance (std::int64_t frames) override
    {
        const auto budget = std::max<std::int64_t> (frames, 1);
        // Saturates instead of multiplying past the 64-bit range, which matters because
        // predictAcousticFrames passes INT64_MAX.
        const auto copyBudget = budget > INT64_MAX / copiesPerStep ? INT64_MAX : budget * copiesPerStep;
        switch (stage)
        {
            case Stage::setup:
                setup();
                break;
            case Stage::sequence:
                if (model.sequenceNetwork.advance (sequenceRun, budget))
                    stage = Stage::rows;
                break;
            case Stage::rows:
                makeRows();
                break;
            case Stage::copy:
                copy (copyBudget);
                break;
            case Stage::outerSetup:
                startOuter();
                break;
            case Stage::outer:
                stepOuter (budget);
                break;
            case Stage::done:
                break;
        }
        return stage == Stage::done;
    }

    // Takes effect only before the first advance, because setup hands the range to the sequence
    // run. A reversed range is ignored and negative bounds become 0, so -5 to 10 is kept as 0 to
    // 10. The number of frames copied does not depend on it.
    void keepFrames (std::int64_t first, std::int64_t end) override
    {
        if (stage != Stage::setup || end < first)
            return;
        wantFirst = static_cast<std::int32_t> (std::clamp<std::int64_t> (first, 0, INT32_MAX));
        wantEnd = static_cast<std::int32_t> (std::clamp<std::int64_t> (end, 0, INT32_MAX));
    }

private:
    enum class Stage { setup, sequence, rows, copy, outerSetup, outer, done };

    void setup()
    {
        if (segments.count > 0 && segments.items == nullptr)
            throw std::invalid_argument ("no segments");
        if (segments.count < 1)
        {
            out.frames = 0;
            stage = Stage::done;
            return;
        }
        // Read before anything overwrites out.frames, which carries the capacity in and the frame
        // count out. A capacity of 0 or less skips the matrix check, so null data is accepted then
        // and no frame is written.
        capacity = std::max (out.frames, 0);
        if (capacity > 0 && (out.data == nullptr || out.dim != model.frameWidth()))
            throw std::invalid_argument ("frame matrix does not fit the model");
        checkTimes (segments);

        spans = removeShortSpans (removeSpansNamed (spansOf (segments), "-"));
        // Nothing but continuations and slivers: no phoneme to give a frame.
        if (spans.empty())
        {
            out.frames = 0;
            stage = Stage::done;
            return;
        }
        // The period is a divisor below. The negated test refuses zero, negative values and NaN;
        // infinity needs the second check.
        p = model.config.framePeriod();
        if (! (p > 0.0f) || ! std::isfinite (p))
            throw std::invalid_argument ("model has no frame period");
        // A tighter limit than checkTimes. With a period of 0.005, an end at 100000 seconds passes
        // there but gives 20000000 frames, above the 16777216 allowed.
        if (std::ceil (spans.back().end / static_cast<double> (p)) > static_cast<double> (maxAcousticFrames))
            throw std::invalid_argument ("stretch too long");

        scratch = std::make_unique<Arena> (acousticScratchBytes);
        model.sequenceNetwork.startFresh (spans, 0, *scratch, sequenceRun);
        // The outer network carries its state over every frame: all of them are made for it.
        if (model.engineType != 2)
        {
            sequenceRun.firstWanted = wantFirst;
            sequenceRun.endWanted = wantEnd;
        }
        stage = Stage::sequence;
    }

    void makeRows()
    {
        // The rows come from the same cleaned spans and period as the sequence run, so row k and
        // network frame k describe the same moment.
        rows = buildPhonemeFeatureRows (itemsOf (spans), model.sequenceNetwork.phonemeIds, p);
        const auto T = static_cast<std::int64_t> (rows.size() / featureRowWidth);
        // The smallest of the three counts keeps each read and write in bounds: capacity 400, 380
        // network frames and 381 rows give 380.
        n = static_cast<std::int32_t> (std::min<std::int64_t> ({ capacity, sequenceRun.frameCount, T }));
        f = 0;
        stage = Stage::copy;
    }

    // Fills each frame with the lead columns first and the F network features right after them;
    // any columns beyond that are left for the outer pass. f persists between calls, so 500 frames
    // at 200 a call end at 200, 400 and 500.
    void copy (std::int64_t budget)
    {
        const std::int32_t F = model.featureCount();
        const auto dim = static_cast<std::size_t> (out.dim);
        // Compares the budget with the remaining frames before adding, so f + budget cannot
        // overflow.
        const auto end = budget >= n - f ? static_cast<std::int64_t> (n) : f + budget;
        for (; f < end; ++f)
        {
            const auto k = static_cast<std::size_t> (f);
            float* frame = out.data + k * dim;
            std::memcpy (frame, rows.data() + k * featureRowWidth, sizeof (float) * TimbreModel::leadColumns);
            std::memcpy (frame + TimbreModel::leadColumns, sequenceRun.rows.data() + k * static_cast<std::size_t> (F),
                         sizeof (float) * static_cast<std::size_t> (F));
        }
        if (f < n)
            return;
        out.frames = n;
        stage = model.engineType == 2 && n > 0 ? Stage::outerSetup : Stage::done;
    }

    // Prepares a second walk over the copied frames, hence f goes back to 0. The network reads its
    // input straight from a frame's feature columns, so it may take fewer than F channels but not
    // more.
    void startOuter()
    {
        const auto& net = model.outerNet;
        if (net.config.inputChannels < 1 || net.config.inputChannels > model.featureCount())
            throw std::invalid_argument ("outer network does not take the acoustic features");
        outerScratch = std::make_unique<Arena> (acousticScratchBytes);
        createOuterState (net, 1, *outerScratch, state);
        lookAhead = net.inner.totalLookAhead();
        first.assign (static_cast<std::size_t> (net.config.outputChannels), 0.0f);
        second.assign (static_cast<std::size_t> (net.config.outputChannels), 0.0f);
        f = 0;
        stage = Stage::outer;
    }

    void stepOuter (std::int64_t budget)
    {
        const auto& net = model.outerNet;
        const std::int32_t F = model.featureCount();
        const std::int32_t W = net.config.outputChannels;
        const auto dim = static_cast<std::size_t> (out.dim);
        const auto end = budget >= n - f ? static_cast<std::int64_t> (n) : f + budget;
        // Steps must run in frame order without gaps, since the state carries over from one to the
        // next, also across calls.
        for (; f < end; ++f)
        {
            const float* features = out.data + static_cast<std::size_t> (f) * dim + TimbreModel::leadColumns;
            runOuterNetwork (net, state, features, first.data(), second.data());
            // With a look-ahead of 3, steps 0 to 3 all land on frame 0 and step 3's values remain;
            // step 4 then fills frame 1. The target columns lie behind the features, so no later
            // step's input is disturbed.
            float* frame = out.data + static_cast<std::size_t> (std::max<std::int64_t> (0, f - lookAhead)) * dim;
            std::memcpy (frame + TimbreModel::leadColumns + F, first.data(), sizeof (float) * static_cast<std::size_t> (W));
        }
        if (f >= n)
            stage = Stage::done;
    }

    const TimbreModel& model;
    const SegmentSequence segments;
    FrameMatrix& out;
    Stage stage = Stage::setup;

    std::int32_t capacity = 0;
    std::int32_t wantFirst = 0, wantEnd = INT32_MAX;
    std::vector<PhonemeSpan> spans;
    float p = 0.0f;
    // Declared before the run that uses it: members are destroyed in reverse order, so the arena
    // outlives the run. outerScratch and state follow the same rule.
    std::unique_ptr<Arena> scratch;
    SequenceNetwork::FrameRun sequenceRun;
    std::vector<float> rows;
    std::int32_t n = 0;
    std::int64_t f = 0;
    std::unique_ptr<Arena> outerScratch;
    OuterNetState state;
    std::int32_t lookAhead = 0;
    std::vector<float> first, second;
};
} // namespace

// Nothing is checked here; bad segments or a matrix that does not fit throw from the first
// advance.
std::unique_ptr<FrameJob> startAcousticFrames (const TimbreModel& model, const SegmentSequence& segments, FrameMatrix& out)
{
    return std::make_unique<AcousticFramesJob> (model, segments, out);
}

// The loop is needed even with an unlimited budget, because one call handles one stage at most.
void predictAcousticFrames (const TimbreModel& model, const SegmentSequence& segments, FrameMatrix& out)
{
    AcousticFramesJob job (model, segments, out);
    while (! job.advance (INT64_MAX))
    {
    }
}
} // namespace Tvk
