#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <picojson.h>

#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/NetworkWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"

namespace Tvk::Writer
{
/** A gated block network as written: its configuration object and its weights. */
struct BlockNetSpec
{
    std::int32_t inputChannels = 4;
    std::int32_t outputChannels = 6;
    std::int32_t residualChannels = 4;
    std::int32_t skipChannels = 4;
    /** Written only when set; the reader takes 0 then. */
    std::optional<std::int32_t> conditioningChannels = 2;
    std::int32_t blockCount = 2;
    std::int32_t dilationCycle = 2;
    bool causal = false;
};

/** The decoder section of an engine-type-2 model. */
struct DecoderSectionSpec
{
    // First decoder (dilated network with singer embeddings).
    std::int32_t dilatedInput = 36; ///< 32 features, the pitch value and the embedding
    std::int32_t dilatedOutput = 1;
    std::int32_t dilatedHidden = 6;
    std::int32_t dilatedLayers = 2;
    std::int32_t dilatedCycle = 2;
    bool dilatedCausal = false;
    std::int32_t embeddingSingers = 2;
    std::int32_t embeddingSize = 3;
    // Outer network: acoustic features to the decoder columns.
    std::int32_t outerInput = 32;
    std::int32_t outerOutput = 4; ///< W
    std::int32_t outerHidden = 6;
    std::int32_t outerInner = 4;
    std::int32_t outerBlocks = 2;
    // Flow: channels, residual channels, kernel size, stacks, blocks per stack, conditioning channels.
    std::int32_t flowChannels = 4;
    std::int32_t flowResidual = 4;
    std::int32_t flowKernel = 3;
    std::int32_t flowStacks = 2;
    std::int32_t flowBlocks = 2;
    std::int32_t flowConditioning = 3;
    BlockNetSpec blockFirst;
    BlockNetSpec blockSecond { 6, 8, 4, 4, std::nullopt, 2, 2, false };
    // Singer matrix of the decoder path: rows values per column, one column per singer.
    std::int32_t matrixRows = 4;
    std::int32_t matrixColumns = 2;
    /** array, f32 or f16. */
    Encoding matrixEncoding = Encoding::f16;
    /** The three switches of the decoder path; unset ones are left out. */
    std::array<std::optional<bool>, 3> flags {};
};

/** One metadata array per plain name, or any value (to test the queries' type rules). */
using Metadata = std::map<std::string, picojson::value>;

/**
    A timbre model of engine type 0, 1 or 2. consistentTimbreModel gives one
    whose sequence network predicts; every field can be changed before writing.
*/
struct TimbreModelSpec
{
    std::int32_t engineType = 0;
    /** Written as the engine-kind member when set (a clear kind name, or any text). */
    std::optional<std::string> engineKindName;
    std::optional<double> gainDb;

    std::map<std::string, std::int32_t> singers { { "alto", 0 }, { "tenor", 1 } };
    bool withSingers = true;
    /** Units; "ia+0" and "ia+1" are vowels of the timbre model, "ia" is not. */
    std::map<std::string, std::int32_t> phonemes { { "pau", 0 }, { "a", 1 }, { "k", 2 }, { "ia+0", 3 }, { "ia+1", 4 }, { "ia", 5 } };
    ModelConfigSpec config;
    bool withEncoder = false;
    bool withRecurrent = false;
    /** F: acoustic features per frame. */
    std::int32_t featureCount = 8;

    // Engine type 1.
    /** Written when set: (kind name, width) pairs. */
    std::optional<std::vector<std::pair<std::string, double>>> featureLayout;
    /** Written when set: the step-settings object with this division. */
    std::optional<double> stepDivision;

    // Engine type 0.
    /** Extra members of the synthesizer's parameters (merged into the configuration object) and options. */
    std::map<std::string, picojson::value> synthParameters;
    std::map<std::string, picojson::value> synthOptions;
    std::optional<double> spectralSetting;
    std::optional<bool> spectralSettingEnabled;
    std::int32_t synthesisMelCount = 1;
    /** Writes one mel object instead of an array of synthesisMelCount. */
    bool synthesisMelAsObject = false;

    // Every type.
    std::int32_t analysisBands = 8;
    /**
        Written into the configuration when set: the analysis frames stacked
        into one input of the analysis network (which must then take
        analysisBands times as many values) and the further frames the
        resynthesis engine keeps in its analysis history.
    */
    std::optional<std::int32_t> analysisStackFrames;
    std::optional<std::int32_t> analysisHistoryFrames;
    /** Lengths of the feature-range pairs (lower and upper vectors alike). */
    std::vector<std::int32_t> rangeWidths { 8 };
    /** Encoding of the float arrays (ranges, analysis and spectral pairs): array or f32. */
    Encoding arrayEncoding = Encoding::f32;
    bool withFirstStage = true;
    bool withMetadata = true;
    /** Written as the metadata object when set; otherwise the pitch means, deviations and icons per singer. */
    std::optional<Metadata> metadata;
    bool withSpectralPairs = true;

    NetworkSpec mainNetwork;
    NetworkSpec encoderNetwork;
    RecurrentSpec recurrent;
    NetworkSpec analysisNetwork;
    NetworkSpec firstStage;
    NetworkSpec secondStage;
    DecoderSectionSpec decoder;

    Encoding encoding = Encoding::f32;
    Fill fill = Fill::random;
    std::uint32_t seed = 1;
};

/**
    A spec of the given engine type whose sequence network fits its feature
    rows (the main network sees the encoded phoneme and four timing values) and,
    for type 2, whose decoder widths fit each other as the render path reads
    them. Every network takes the fill, encoding and seeds from the arguments.
*/
TimbreModelSpec consistentTimbreModel (std::int32_t engineType, Fill fill = Fill::random, std::uint32_t seed = 1,
                                       Encoding encoding = Encoding::f32);

/** Sets the sequence widths (feature rows, encoder, recurrent block, F) from the description's phoneme table and feature count. */
void fitSequenceWidths (TimbreModelSpec& spec);

/** Root object of a timbre model file. */
picojson::value timbreModel (const TimbreModelSpec& spec);

/** The metadata the writer puts in by default: pitch mean, deviation and a PNG icon (base64) per singer id. */
Metadata defaultMetadata (std::int32_t singerCount);

/** A small RGBA PNG of one colour (stored deflate blocks, so no compressor is needed). */
Bytes solidPng (std::int32_t width, std::int32_t height, std::uint32_t rgba);

/** Path of the section holding the phoneme-level members: empty (the root) or the sequence-network member. */
MemberPath timbreSectionPath (std::int32_t engineType);

/**
    Variants of a valid timbre model root that the loader must refuse: each
    required member missing or of the wrong type, short or damaged arrays,
    a network weight one value short, an empty decoder matrix, a flow stack
    list shorter than its count, a root that is not an object, broken JSON, a
    cut container and a tiny file.
*/
std::vector<DamagedFile> damagedTimbreModels (const TimbreModelSpec& spec);
} // namespace Tvk::Writer
