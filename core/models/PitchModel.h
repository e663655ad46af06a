#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/models/FrameJob.h"
#include "core/nn/ModelArena.h"
#include "core/nn/ModelConfig.h"
#include "core/nn/Network.h"
#include "core/nn/ProjectedNetwork.h"
#include "core/nn/SequenceNetwork.h"
#include "lirava_core.h"

namespace Tvk
{
struct SegmentItem;
struct DecoderStepState;

/** Decoder settings of a network pitch model; copied into the decoder and into every generator. */
struct PitchDecoderConfig
{
    std::int32_t binCount = 0;
    float rangeLow = 0.0f;
    float rangeHigh = 0.0f;
    float slopeWindowSeconds = 0.0f;
    std::array<float, 3> extraValues {};
    /** Extra decoder inputs: control, (unused), target pitch, constant 0, target flag. */
    std::array<bool, 5> inputFlags {};
    std::int32_t horizonFrames = 1;
    float horizonDecaySeconds = 0.0f;
    bool finalFlag = false;
};

/** Vibrato of one note kind: rate (Hz), depth (cents), onset delay, attack and release (s). */
struct NoteShape
{
    std::array<float, 5> values {};
};

/** Note-transition parameters of a rule-based singer. */
struct TransitionParams
{
    std::array<float, 8> values {};
};

struct HeuristicSinger
{
    std::string name;
    std::map<std::string, NoteShape> noteShapes; ///< "Long", "ShortEnd", "Short"
    TransitionParams transition;
    std::map<std::string, float> unitValuesA;
    std::map<std::string, float> unitValuesB;
};

/**
    The pitch model: either rule-based singers (no networks) or a phoneme-level
    sequence network, a frame decoder and the streaming network the real-time
    generators run. Immutable once loaded, so predictions and generators may
    read it from different threads.
*/
class PitchModel
{
public:
    static constexpr std::int64_t arenaCapacity = 8388608;
    static constexpr std::int32_t networkLeadColumns = 29;
    static constexpr std::int32_t heuristicLeadColumns = 2;
    static constexpr std::int32_t heuristicBlockWidth = 7;
    /** Frame period of rule-based models, seconds. */
    static constexpr double heuristicFramePeriod = 0.005;
    /** Longest stretch one prediction takes (about 23 hours at 5 ms). */
    static constexpr std::int32_t maxPredictedFrames = 1 << 24;

    PitchModel();
    PitchModel (const PitchModel&) = delete;
    PitchModel& operator= (const PitchModel&) = delete;

    /** Reads a pitch model file (plain or container); throws on anything wrong. */
    void load (const void* data, std::size_t length);

    /** Floats per pitch-parameter frame. */
    std::int32_t frameWidth() const noexcept;
    /** Width of the decoder's output: feature columns after the 29 lead columns. */
    std::int32_t decoderOutputWidth() const noexcept;

    /** The smallest name carrying the id, or null. */
    const std::string* singerName (std::int32_t singerId) const noexcept;

    /** Frames the segments give (the last segment's end over the frame period); 0 for none. */
    std::int32_t frameCount (const SegmentSequence& segments) const noexcept;

    /** Writes min(out.frames, frameCount) frames and sets out.frames; throws on failure. */
    void predict (const SegmentSequence& segments, FrameMatrix& out) const;

    /** predict a slice at a time; segments' items and out's data are borrowed until the job ends. */
    std::unique_ptr<FrameJob> startPrediction (const SegmentSequence& segments, FrameMatrix& out) const;

    /** The nested network's input for one decoder step: the sequence row through the two
        dense layers, then the pitch bins scaled by x (and x itself when configured). */
    void decodeInput (DecoderStepState& step, const float* row, const float* bins, float x, float* decoderInput) const;

    Arena arena;
    PitchDecoderConfig decoderConfig;
    ModelConfig config;
    std::map<std::string, std::int32_t> singerIds;
    std::int32_t singerCount = 0;
    SequenceNetwork sequenceNetwork;
    ProjectedNetwork<PitchDecoderConfig> decoder;
    Network streamingNetwork;
    std::int32_t isHeuristic = 1;
    std::vector<HeuristicSinger> heuristicSingers;

private:
    void loadHeuristic (const picojson::object& section);
    void loadNetworks (const picojson::object& root);
};
} // namespace Tvk
