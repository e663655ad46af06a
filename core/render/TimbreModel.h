#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/DenseMatrix.h"
#include "core/nn/ModelArena.h"
#include "core/nn/ModelConfig.h"
#include "core/nn/Network.h"
#include "core/nn/SequenceNetwork.h"
#include "core/render/BlockNetwork.h"
#include "core/render/DecoderNetworks.h"
#include "core/render/Dft.h"
#include "core/render/FlowNetwork.h"
#include "core/render/MelConfig.h"
#include "core/render/TimbreConfig.h"
#include "lirava_core.h"

namespace Tvk
{
/** One block of an engine-type-1 acoustic frame as the vocoder path reads it. */
struct FeatureBlock
{
    std::int32_t kind = 0;
    std::int32_t width = 0;
};

/** Lower (first) and upper (second) bounds, or any two float vectors that travel together. */
struct VectorPair
{
    std::vector<float> first;
    std::vector<float> second;
};

/**
    A loaded timbre model: the engine type, the phoneme-level network that
    predicts acoustic frames, the singer table, the analysis settings and the
    networks of the chosen rendering path. Exists only fully loaded; read-only
    afterwards, so the pool thread's predictions and the audio thread's render
    calls may read it at the same time.
*/
class TimbreModel
{
public:
    static constexpr std::int64_t arenaCapacity = 33554432;
    static constexpr std::int64_t decoderArenaCapacity = 33554432;
    static constexpr std::int64_t recurrentArenaCapacity = 67108864;

    TimbreModel (std::int64_t arenaBytes, std::int64_t decoderArenaBytes);
    TimbreModel (const TimbreModel&) = delete;
    TimbreModel& operator= (const TimbreModel&) = delete;
    ~TimbreModel();

    /** Reads a timbre model file (plain JSON or container); throws on anything wrong. */
    void load (const void* data, std::size_t length);

    /** Releases every member; networks and matrices go with the arenas. Safe to repeat. */
    void destruct() noexcept;

    Arena arena;
    Arena decoderArena;
    std::int32_t engineType = 0;
    std::vector<FeatureBlock> featureLayout;
    std::int32_t stepDivision = 4;
    float gainDb = 0.0f;
    ModelConfig config;
    SynthesizerParameters synthParameters;
    float spectralSetting = 0.0f;
    bool spectralSettingEnabled = false;
    std::map<std::string, std::int32_t> singerIds;
    std::int32_t singerCount = 0;
    std::vector<float> analysisVectorFirst;
    std::vector<float> analysisVectorSecond;
    MelConfig analysisMel;
    std::vector<MelConfig> synthesisMels;
    std::vector<VectorPair> featureRanges;
    MelConfig defaultMel;
    SequenceNetwork sequenceNetwork;
    Network analysisNetwork;
    Network firstStageNetwork;
    Network secondStageNetwork;
    std::uint8_t hasAuxSection = 0;
    std::uint8_t hasRecurrentSection = 0;
    std::uint8_t hasFirstStageNetwork = 0;
    std::map<std::string, picojson::value> metadata;
    VectorPair spectralPairFirst;
    VectorPair spectralPairSecond;
    std::vector<std::int32_t> vowelFlags;
    Dft dft;
    DilatedNetwork dilatedNet;
    OuterNetwork outerNet;
    WaveNetFlow waveNet;
    BlockNetwork blockNetFirst;
    BlockNetwork blockNetSecond;
    DenseMatrix decoderMatrix;
    std::int32_t decoderMatrixRows = 0;
    std::uint8_t decoderFlags[3] = {};

    /** 1 when the phoneme-id column value rounds (halves away from zero) to a vowel unit. */
    std::int32_t vowelFlagFor (float phonemeId) const noexcept;

    /** Columns before the acoustic features of a frame. */
    static constexpr std::int32_t leadColumns = 7;

    /** F: acoustic features per frame, the output width of the sequence network's main network. */
    std::int32_t featureCount() const noexcept;
    /** W: decoder columns per frame (engine type 2 only, else 0), the outer network's output width. */
    std::int32_t decoderColumnCount() const noexcept;
    /** Floats per acoustic frame: 7 + F (+ W for engine type 2). */
    std::int32_t frameWidth() const noexcept;

    /** The name that sorts first among those carrying the id, or null. */
    const std::string* singerName (std::int32_t singerId) const noexcept;

    /** Frames the segments give: the last segment's end over the frame period, truncated; 0 for none. */
    std::int32_t frameCount (const SegmentSequence& segments) const noexcept;

private:
    void loadRoot (const picojson::object& root);
    void loadPhonemeBlock (const picojson::object& section);
    void loadDecoderSection (const picojson::object& root);
};
} // namespace Tvk
