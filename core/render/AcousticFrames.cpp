// Acoustic frames of a timbre model: the cleaned spans through the sequence
// network, the phoneme feature rows beside them, and for engine type 2 the
// outer network's columns.
#include "core/render/AcousticFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Steps the outer network once per frame over the features; step f's first
// half goes to frame max(0, f - d), d the network's look-ahead.
void writeDecoderColumns (const TimbreModel& model, FrameMatrix& out, std::int32_t n)
{
    const auto& net = model.outerNet;
    const std::int32_t F = model.featureCount();
    const std::int32_t W = net.config.outputChannels;
    if (net.config.inputChannels < 1 || net.config.inputChannels > F)
        throw std::invalid_argument ("outer network does not take the acoustic features");

    Arena scratch (acousticScratchBytes);
    OuterNetState state;
    createOuterState (net, 1, scratch, state);
    const std::int32_t d = net.inner.totalLookAhead();
    std::vector<float> first (static_cast<std::size_t> (W)), second (static_cast<std::size_t> (W));
    const auto dim = static_cast<std::size_t> (out.dim);
    for (std::int32_t f = 0; f < n; ++f)
    {
        const float* features = out.data + static_cast<std::size_t> (f) * dim + TimbreModel::leadColumns;
        runOuterNetwork (net, state, features, first.data(), second.data());
        float* frame = out.data + static_cast<std::size_t> (std::max (0, f - d)) * dim;
        std::memcpy (frame + TimbreModel::leadColumns + F, first.data(), sizeof (float) * static_cast<std::size_t> (W));
    }
}
} // namespace

void predictAcousticFrames (const TimbreModel& model, const SegmentSequence& segments, FrameMatrix& out)
{
    if (segments.count > 0 && segments.items == nullptr)
        throw std::invalid_argument ("no segments");
    if (segments.count < 1)
    {
        out.frames = 0;
        return;
    }
    const std::int32_t capacity = std::max (out.frames, 0);
    if (capacity > 0 && (out.data == nullptr || out.dim != model.frameWidth()))
        throw std::invalid_argument ("frame matrix does not fit the model");
    checkTimes (segments);

    const auto spans = removeShortSpans (removeSpansNamed (spansOf (segments), "-"));
    // Nothing but continuations and slivers: no phoneme to give a frame.
    if (spans.empty())
    {
        out.frames = 0;
        return;
    }
    const float p = model.config.framePeriod();
    if (! (p > 0.0f) || ! std::isfinite (p))
        throw std::invalid_argument ("model has no frame period");
    if (std::ceil (spans.back().end / static_cast<double> (p)) > static_cast<double> (maxAcousticFrames))
        throw std::invalid_argument ("stretch too long");

    const auto& sequence = model.sequenceNetwork;
    Arena scratch (acousticScratchBytes);
    std::int32_t N = 0;
    const auto features = sequence.runFresh (spans, N, 0, scratch);
    const auto rows = buildPhonemeFeatureRows (itemsOf (spans), sequence.phonemeIds, p);
    const auto T = static_cast<std::int64_t> (rows.size() / featureRowWidth);
    const auto n = static_cast<std::int32_t> (std::min<std::int64_t> ({ capacity, N, T }));

    const std::int32_t F = model.featureCount();
    const auto dim = static_cast<std::size_t> (out.dim);
    for (std::int32_t f = 0; f < n; ++f)
    {
        const auto k = static_cast<std::size_t> (f);
        float* frame = out.data + k * dim;
        std::memcpy (frame, rows.data() + k * featureRowWidth, sizeof (float) * TimbreModel::leadColumns);
        std::memcpy (frame + TimbreModel::leadColumns, features.data() + k * static_cast<std::size_t> (F),
                     sizeof (float) * static_cast<std::size_t> (F));
    }
    out.frames = n;
    if (model.engineType == 2 && n > 0)
        writeDecoderColumns (model, out, n);
}
} // namespace Tvk
