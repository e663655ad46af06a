// Pitch-parameter frames of both model kinds: span and item cleaning, then the
// rule-based curves or the network path (target tracks, pitch bins, decoder).
#include <algorithm>
#include <cmath>
#include <cstring>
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
constexpr std::int64_t scratchCapacity = 16777216;
/** Frames per batch of the decoder's nested network: its weights are read once per batch. */
constexpr std::int32_t decoderBatchFrames = 48;
// The single-precision 0.001, compared in double precision.
constexpr double shortSpanLimit = static_cast<double> (0.001f);

std::string phonemeName (const PhonemeSegment& segment)
{
    return std::string (segment.phoneme, strnlen (segment.phoneme, sizeof (segment.phoneme)));
}

// Each kept element except the last ends where the next kept one starts; the last keeps the list's end.
template <typename T, typename Keep>
std::vector<T> keepAndRejoin (const std::vector<T>& list, Keep&& keep)
{
    std::vector<T> kept;
    for (const auto& element : list)
        if (keep (element))
            kept.push_back (element);
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        kept[i].end = kept[i + 1].start;
    if (! kept.empty())
        kept.back().end = list.back().end;
    return kept;
}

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
    const double frames = std::ceil (seconds / static_cast<double> (p));
    if (! (frames > 0.0))
        return 0;
    return static_cast<std::int64_t> (std::min (frames, 2147483647.0));
}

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

std::vector<PhonemeSpan> removeShortSpans (const std::vector<PhonemeSpan>& spans)
{
    if (spans.empty())
        return spans;
    return keepAndRejoin (spans, [] (const PhonemeSpan& s) { return longEnough (s.start, s.end); });
}

std::vector<PhonemeSpan> cleanSpans (const SegmentSequence& segments)
{
    return removeShortSpans (removeSpansNamed (mergeBreaths (spansOf (segments), &PhonemeSpan::phoneme), "-"));
}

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

float targetFlag (const std::vector<SegmentItem>& items, std::size_t i)
{
    const auto& name = items[i].name;
    if (name == "SIL" || name == "Sil" || name == "BR" || name == "Br")
        return 1.0f;
    if (i > 0 && items[i - 1].pitch >= items[i].pitch + 50.0)
    {
        const auto c = phonemeClassOf (name), before = phonemeClassOf (items[i - 1].name);
        if ((c == 2 || c == 3 || c == 7 || c == 8) && before >= 2 && before <= 8)
            return 1.0f;
    }
    if (items[i].nucleus == 1 && name != "sil")
        return 1.0f;
    return 0.0f;
}

void pitchBins (const PitchDecoderConfig& config, float q, float* bins) noexcept
{
    const float step = config.rangeHigh - config.rangeLow;
    for (std::int32_t k = 0; k < config.binCount; ++k)
    {
        const float d = static_cast<float> (k) * step / static_cast<float> (config.binCount) + config.rangeLow - q;
        bins[k] = std::exp (d * d / -20000.0f) / 250.66283f / 0.0039894227f;
    }
}

void PitchModel::predict (const SegmentSequence& segments, FrameMatrix& out) const
{
    if (segments.count > 0 && segments.items == nullptr)
        throw std::invalid_argument ("no segments");
    const auto frames = frameCount (segments);
    const auto capacity = std::max (out.frames, 0);
    if (segments.count < 1 || frames == 0 || capacity == 0)
    {
        out.frames = 0;
        return;
    }
    if (out.data == nullptr || out.dim != frameWidth())
        throw std::invalid_argument ("frame matrix does not fit the model");
    // Every track spans the whole stretch; a stretch of a day or more is a damaged segment list.
    if (frames > maxPredictedFrames)
        throw std::invalid_argument ("stretch too long");
    // Times are narrowed to single precision on the way; refuse what would not survive that.
    for (std::int32_t i = 0; i < segments.count; ++i)
        if (! (std::fabs (segments.items[i].startSec) <= 1.0e7 && std::fabs (segments.items[i].endSec) <= 1.0e7))
            throw std::invalid_argument ("segment time out of range");

    const auto items = cleanItems (segments);
    if (isHeuristic != 0)
    {
        if (items.empty())
        {
            out.frames = 0;
            return;
        }
        predictHeuristic (heuristicSingers, items, frames, std::min (capacity, frames), out);
        return;
    }
    const auto spans = cleanSpans (segments);
    if (spans.empty() || items.empty())
    {
        out.frames = 0;
        return;
    }
    predictNetwork (spans, items, out);
}

void PitchModel::predictNetwork (const std::vector<PhonemeSpan>& spans, const std::vector<SegmentItem>& items,
                                 FrameMatrix& out) const
{
    const auto& nested = decoder.network;
    const auto& cfg = decoder.settings;
    const std::int32_t h1 = decoder.hiddenSize, h2 = decoder.projectionSize;
    const std::int32_t decoderInputs = h2 + cfg.binCount + (cfg.inputFlags[4] ? 1 : 0);
    const std::int32_t outputWidth = decoderOutputWidth();
    if (nested.inputWidth != decoderInputs || nested.conditioningWidth != 0)
        throw std::invalid_argument ("decoder network does not take the projection and the pitch bins");
    if (nested.embeddingWidth > 0 && nested.embeddingCount < 1)
        throw std::invalid_argument ("decoder network has no embedding row 0");
    if (sequenceNetwork.decoder.headWidths[0] != decoder.inputSize || decoder.hiddenWeights.cols != decoder.inputSize)
        throw std::invalid_argument ("decoder does not take the sequence network's rows");

    Arena scratch (scratchCapacity);
    std::int32_t F = 0;
    const auto sequenceRows = sequenceNetwork.runFresh (spans, F, 0, scratch);
    if (F <= 0)
    {
        out.frames = 0;
        return;
    }
    const float p = static_cast<float> (config.hopSize) / config.sampleRate;
    const auto rows = buildPhonemeFeatureRows (items, sequenceNetwork.phonemeIds, p);
    const auto T = static_cast<std::int64_t> (rows.size() / featureRowWidth);
    const auto W = static_cast<std::int32_t> (std::min<std::int64_t> ({ out.frames, F, T }));

    const auto L = framesUpTo (items.back().end, p);
    std::vector<float> A (static_cast<std::size_t> (L), 0.0f), B (static_cast<std::size_t> (L), 0.0f);
    std::int64_t from = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto to = std::min (framesUpTo (items[i].end, p), L);
        const float flag = targetFlag (items, i);
        for (auto f = from; f < to; ++f)
        {
            A[static_cast<std::size_t> (f)] = static_cast<float> (items[i].pitch);
            B[static_cast<std::size_t> (f)] = flag;
        }
        from = std::max (from, to);
    }
    // F never exceeds L, but a track read past its end would be a fault; pad instead.
    if (L < F)
    {
        A.resize (static_cast<std::size_t> (F), A.empty() ? 0.0f : A.back());
        B.resize (static_cast<std::size_t> (F), B.empty() ? 0.0f : B.back());
    }

    DecoderStepState step;
    step.hidden1 = scratch.allocateArray<float> (std::max (h1, 1));
    nested.createState (step.network, scratch);
    std::vector<float> bins (static_cast<std::size_t> (std::max (cfg.binCount, 1)));

    // Every step's input is known ahead, so the nested network runs in batches.
    NetworkBatch batch;
    nested.createBatch (batch, decoderBatchFrames);
    const auto inputStride = static_cast<std::size_t> (std::max (decoderInputs, 1));
    const auto skipStride = static_cast<std::size_t> (std::max (nested.skipWidth, 1));
    std::vector<float> inputRows (static_cast<std::size_t> (decoderBatchFrames) * inputStride);
    std::vector<float> convRows (static_cast<std::size_t> (decoderBatchFrames) * skipStride);
    std::vector<const float*> inputs (static_cast<std::size_t> (decoderBatchFrames)), denseIn (inputs.size());
    std::vector<float*> convOut (inputs.size()), denseOut (inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k)
    {
        inputs[k] = inputRows.data() + k * inputStride;
        convOut[k] = convRows.data() + k * skipStride;
    }

    const auto rowWidth = static_cast<std::size_t> (decoder.inputSize);
    const std::int32_t warmUp = nested.remainingSpans[0];
    const std::int32_t c = nested.cumulativeDelays[nested.layerCount];
    std::vector<float> outputs (static_cast<std::size_t> (F) * static_cast<std::size_t> (outputWidth), 0.0f);
    // Steps before warmUp repeat frame 0 unseen; step warmUp + t takes frame min (t, F - 1), its output is frame t - c.
    const std::int64_t total = static_cast<std::int64_t> (warmUp) + F + c;
    for (std::int64_t first = 0; first < total; first += decoderBatchFrames)
    {
        const auto count = static_cast<std::int32_t> (std::min<std::int64_t> (decoderBatchFrames, total - first));
        std::int32_t produced = 0;
        for (std::int32_t k = 0; k < count; ++k)
        {
            const std::int64_t t = first + k - warmUp;
            const auto i = static_cast<std::size_t> (t < 0 ? 0 : std::min<std::int64_t> (t, F - 1));
            pitchBins (cfg, A[i], bins.data());
            decodeInput (step, sequenceRows.data() + i * rowWidth, bins.data(), B[i],
                         inputRows.data() + static_cast<std::size_t> (k) * inputStride);
            if (t >= c)
            {
                denseIn[static_cast<std::size_t> (produced)] = convOut[static_cast<std::size_t> (k)];
                denseOut[static_cast<std::size_t> (produced)]
                    = outputs.data() + static_cast<std::size_t> (t - c) * static_cast<std::size_t> (outputWidth);
                ++produced;
            }
        }
        nested.convSteps (step.network, batch, inputs.data(), nullptr, convOut.data(), count, 0.0f, 0, -1);
        nested.denseSteps (step.network, batch, denseIn.data(), 0, denseOut.data(), produced);
    }

    const auto dim = static_cast<std::size_t> (out.dim);
    for (std::int32_t f = 0; f < W; ++f)
    {
        const auto k = static_cast<std::size_t> (f);
        float* frame = out.data + k * dim;
        frame[0] = A[k];
        frame[1] = B[k];
        copyFeatureColumns (rows.data() + k * featureRowWidth, frame);
        std::memcpy (frame + networkLeadColumns, outputs.data() + k * static_cast<std::size_t> (outputWidth),
                     sizeof (float) * static_cast<std::size_t> (outputWidth));
    }
    out.frames = W;
}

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
