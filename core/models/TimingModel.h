#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/models/FrameJob.h"
#include "core/nn/DenseStack.h"
#include "core/nn/ModelArena.h"
#include "core/nn/kernels/KernelTable.h"
#include "lirava_core.h"

namespace Tvk
{
struct SegmentItem;

/**
    The timing model: a small network over one feature row per note and a
    duration dictionary that weights the consonants of a cluster. Immutable
    once loaded.
*/
class TimingModel
{
public:
    static constexpr std::int64_t arenaCapacity = 262144;
    static constexpr std::int32_t featureWidth = 82;
    static constexpr int layerCount = 9;

    /** Layer order of the file and of `layers`. */
    enum Layer
    {
        pre1,
        pre2,
        conv1,
        cond1,
        conv2,
        cond2,
        conv3,
        cond3,
        linear
    };

    static const char* layerName (int layer) noexcept;

    TimingModel();

    TimingModel (const TimingModel&) = delete;
    TimingModel& operator= (const TimingModel&) = delete;

    /** Reads a timing model file (plain or container); throws on anything wrong. */
    void load (const void* data, std::size_t length);

    /**
        The segments of a note sequence (breaths inserted when asked). Throws when
        the sequence is unusable for this model; withValues takes the notes'
        per-phoneme values, otherwise every value is -1.
    */
    std::vector<SegmentItem> predict (const NoteSequence& notes, bool withValues) const;

    /** predict a slice of network rows at a time into result; the notes are borrowed until the job ends. */
    std::unique_ptr<FrameJob> startPrediction (const NoteSequence& notes, bool withValues, std::vector<SegmentItem>& result) const;

    /** Silences before singing become breaths (the last 0.6 s, or the whole silence when shorter than 1 s). */
    static std::vector<SegmentItem> insertBreaths (const std::vector<SegmentItem>& segments);

    std::int32_t inputSize = 0;
    std::int32_t hiddenSize = 0;
    std::int32_t singerCount = 0;
    /** One per layer: 1 or 3 tap matrices and a bias. */
    DenseStack layers[layerCount] {};
    KernelTable kernels;
    std::map<std::string, float> durationDictionary;

private:
    Arena arena;
};
} // namespace Tvk
