/*
 * Loads the timing model and predicts segments with a job that can be run in slices. The job
 * builds feature rows from the notes, passes them through the network, then decodes three outputs
 * per note into seconds and hands them to the segment assembly. predict and startPrediction use
 * the same job; predict simply drives it to the end. load has to come first, and the model and the
 * result vector must outlive the job, which holds references to both.
 */
#include "core/models/TimingModel.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "core/models/SegmentAssembly.h"
#include "core/models/TimingNetwork.h"
#include "core/models/TimingNotes.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/ModelFile.h"

namespace Tvk
{
namespace
{
// Decoding of the three outputs of a note, in single precision.
NoteTiming decode (const float* y, bool silent, float shiftScale)
{
    // Maps an output of -1..1 to -0.16..0.16 s for the shift and 0.01..0.32 s for the lengths; 0
    // gives no shift and a length of 0.165 s. Nothing is clamped, so larger outputs go beyond
    // these ranges.
    NoteTiming t;
    t.onsetShift = ((y[0] + 1.0f) * 0.5f) * 0.32f - 0.16f;
    // The caller's scale applies to sung notes only; silent items keep the shift as decoded.
    if (! silent)
        t.onsetShift = t.onsetShift * shiftScale;
    t.onsetLength = ((y[1] + 1.0f) * 0.5f) * 0.31f + 0.01f;
    t.codaLength = ((y[2] + 1.0f) * 0.5f) * 0.31f + 0.01f;
    return t;
}
// Out-of-range doubles saturate rather than overflow the conversion.
float narrowed (double value)
{
    // NaN stays NaN. A cluster whose weights include one has a non-finite sum, and the assembly
    // then splits it evenly.
    if (std::isnan (value))
        return std::nanf ("");
    return static_cast<float> (std::clamp (value, -static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX)));
}
} // namespace

const char* TimingModel::layerName (int layer) noexcept
{
    static const char* const names[layerCount] = { "pre1", "pre2", "conv1", "cond1", "conv2",
                                                   "cond2", "conv3", "cond3", "linear" };
    // An index out of range gives an empty string, not null, so the result can always be read as
    // text.
    return layer >= 0 && layer < layerCount ? names[layer] : "";
}

TimingModel::TimingModel() : arena (arenaCapacity) {}

void TimingModel::load (const void* data, std::size_t length)
{
    KernelTable::selectForCpu (kernels);
    const auto root = parseModelFile (data, length);

    const auto& table = requireObject (root, LIRAVA_MEMBER (TimingModelKeys, durationTable));
    for (const auto& [name, value] : table)
        durationDictionary[name] = narrowed (getAs<double> (value, "duration of \"" + name + "\""));

    const auto& header = requireObject (root, LIRAVA_MEMBER (TimingModelKeys, network));
    inputSize = requireInt (header, LIRAVA_MEMBER (TimingModelKeys, inputSize));
    hiddenSize = requireInt (header, LIRAVA_MEMBER (TimingModelKeys, hiddenSize));
    singerCount = requireInt (header, LIRAVA_MEMBER (TimingModelKeys, auxInputSize));

    const auto& weights = requireObject (root, LIRAVA_MEMBER (TimingModelKeys, weights));
    // Checked before the shape table is built, because 2 * h has to fit 32 bits; the limit gives
    // at most 2^21.
    if (hiddenSize < 0 || hiddenSize > (1 << 20))
        failMember ("Tvk::TimingModelKeys::hiddenSize", "hidden size out of range");
    const std::int32_t h = hiddenSize;
    // The conv and cond layers have 2 * h outputs because a gated row uses one half as gate and
    // the other as signal. The cond layers have one input column per singer, and the last layer
    // gives the three values decode reads.
    const std::int32_t shapes[layerCount][3] = { // inputs, outputs, taps
        { inputSize, h, 1 },   { h, h, 1 },           { h, 2 * h, 3 }, { singerCount, 2 * h, 1 }, { h, 2 * h, 3 },
        { singerCount, 2 * h, 1 }, { h, 2 * h, 3 }, { singerCount, 2 * h, 1 }, { h, 3, 1 }
    };
    // Names, shapes and layers share one index, so their order has to follow the Layer enum.
    for (int layer = 0; layer < layerCount; ++layer)
        loadDenseStack (weights, layerName (layer), shapes[layer][0], shapes[layer][1], shapes[layer][2], layers[layer], arena);
}

namespace
{
/** predict's stages: checks, work items and feature rows (one slice), the network's rows, then decoding and assembly (one slice). */
class TimingPredictionJob final : public FrameJob
{
public:
    TimingPredictionJob (const TimingModel& m, const NoteSequence& n, bool values, std::vector<SegmentItem>& r)
        : model (m), notes (n), withValues (values), result (r)
    {
    }

    // Each call does one stage, or at most frames network rows, and returns true from the call
    // that finishes the assembly. Further calls do nothing and return true again.
    bool advance (std::int64_t frames) override
    {
        switch (stage)
        {
            case Stage::setup:
                setup();
                break;
            case Stage::network:
                // At least one row is requested, so a caller passing 0 or less still makes
                // progress.
                if (TimingNetwork::advance (model, network, std::max<std::int64_t> (frames, 1)))
                    stage = Stage::assembly;
                break;
            case Stage::assembly:
                assemble();
                break;
            case Stage::done:
                break;
        }
        return stage == Stage::done;
    }

private:
    enum class Stage { setup, network, assembly, done };

    void setup()
    {
        // Both are needed in range: the feature rows are 82 wide and the singer picks a column.
        if (model.inputSize != TimingModel::featureWidth)
            throw std::runtime_error ("timing model input size is not 82");
        if (notes.timingSinger < 0 || notes.timingSinger >= model.singerCount)
            throw std::out_of_range ("timing singer out of range");

        items = buildWorkItems (notes, withValues);
        // Counts the boundary items at both ends as well as the notes.
        const auto n = items.size();
        rows.assign (n * TimingModel::featureWidth, 0.0f);
        for (std::size_t k = 0; k < n; ++k)
            buildFeatureRow (items, k, rows.data() + k * TimingModel::featureWidth);
        outputs.assign (n * 3, 0.0f);
        // The network keeps raw pointers into rows and outputs, so neither vector may be resized
        // until it has finished.
        TimingNetwork::start (model, rows.data(), static_cast<std::int32_t> (n), notes.timingSinger, outputs.data(), network);
        stage = Stage::network;
    }

    void assemble()
    {
        // Boundary items only give the network context. They are cut off here, and the same offset
        // is added when outputs are read, so that note i keeps its own row.
        const std::vector<NoteWorkItem> noteItems (items.begin() + timingBoundaryItems, items.end() - timingBoundaryItems);
        std::vector<NoteTiming> timings;
        timings.reserve (noteItems.size());
        for (std::size_t i = 0; i < noteItems.size(); ++i)
            timings.push_back (decode (outputs.data() + (i + timingBoundaryItems) * 3, isSilentItem (noteItems[i]),
                                       notes.timingShiftScale));

        auto segments = assembleSegments (noteItems, timings, model.durationDictionary);
        if (notes.insertBreaths != 0)
            segments = TimingModel::insertBreaths (segments);
        // The caller's vector is written only here, so an exception in an earlier stage leaves it
        // as it was.
        result = std::move (segments);
        stage = Stage::done;
    }

    const TimingModel& model;
    const NoteSequence notes;
    const bool withValues;
    std::vector<SegmentItem>& result;
    Stage stage = Stage::setup;
    std::vector<NoteWorkItem> items;
    std::vector<float> rows, outputs;
    TimingNetwork::Run network;
};
} // namespace

std::unique_ptr<FrameJob> TimingModel::startPrediction (const NoteSequence& notes, bool withValues, std::vector<SegmentItem>& result) const
{
    return std::make_unique<TimingPredictionJob> (*this, notes, withValues, result);
}

std::vector<SegmentItem> TimingModel::predict (const NoteSequence& notes, bool withValues) const
{
    std::vector<SegmentItem> result;
    TimingPredictionJob job (*this, notes, withValues, result);
    // With an unlimited row budget this takes three calls: setup, network and assembly.
    while (! job.advance (INT64_MAX))
    {
    }
    return result;
}
} // namespace Tvk
