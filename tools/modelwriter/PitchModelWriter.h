#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <picojson.h>

#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace Tvk::Writer
{
/** Five vibrato numbers of a note kind: rate, depth, onset delay, attack, release. */
using ShapeValues = std::array<double, 5>;

/** One rule-based singer as written; members left empty are left out of the file. */
struct HeuristicSingerSpec
{
    std::string name = "alto";
    /** Short form: the five "Long" numbers directly in the note-shapes object. */
    bool shortForm = false;
    ShapeValues longShape { 5.0, 50.0, 0.2, 0.1, 0.05 };
    ShapeValues shortEndShape { 5.5, 40.0, 0.05, 0.03, 0.01 };
    ShapeValues shortShape { 5.5, 8.0, 0.05, 0.1, 0.02 };
    /** Transition values in order; the first three are required, the rest written only when given. */
    std::vector<double> transition { 0.1, 0.3, 1.0 };
    std::map<std::string, double> unitValuesA;
    std::map<std::string, double> unitValuesB;
};

/** A rule-based pitch model: the singers in order (names may repeat, the list may be empty). */
picojson::value heuristicPitchModel (const std::vector<HeuristicSingerSpec>& singers);

/** Decoder configuration as written; optional members are written only when set. */
struct PitchDecoderConfigSpec
{
    std::int32_t binCount = 4;
    double rangeLow = -2400.0;
    double rangeHigh = 1200.0;
    double slopeWindowSeconds = 0.04;
    std::array<double, 3> extraValues { 0.0, 0.0, 0.0 };
    /** control, (unused), target pitch, constant 0, target flag. */
    std::array<bool, 5> inputFlags { false, false, false, false, false };
    std::optional<std::int32_t> horizonFrames = 24;
    std::optional<double> horizonDecaySeconds;
    std::optional<bool> finalFlag;
};

picojson::object decoderConfigObject (const PitchDecoderConfigSpec& spec);

/**
    A network pitch model. The shapes given here are made to fit each other by
    consistentPitchNetworks; write them as they are to make a mismatched file.
*/
struct NetworkPitchSpec
{
    PitchDecoderConfigSpec config;
    std::map<std::string, std::int32_t> singers { { "alto", 0 }, { "tenor", 1 } };
    bool withSingers = true;
    SequenceModelSpec sequence;
    NetworkSpec sequenceDecoder;
    ProjectedSpec decoder;
    NetworkSpec streaming;
    /** When set, head 0 of the streaming network has these biases (all weights should then be zero). */
    std::vector<float> streamingOutputBias;
};

/**
    A spec whose sections fit together: the sequence network's decoder over the
    sequence features, the frame decoder over its rows and the pitch bins, and a
    streaming network over the pitch pair and the frame features that predicts
    horizon frames of pitch and vibrato offset. Every weight has the given fill.
*/
NetworkPitchSpec consistentPitchNetworks (Fill fill, std::uint32_t seed = 1, std::int32_t featureCount = 3);

/** Sets the widths that depend on the decoder configuration (bins, flags, horizon) from it. */
void fitPitchNetworks (NetworkPitchSpec& spec, bool withOffsets = true);

picojson::value networkPitchModel (const NetworkPitchSpec& spec);
} // namespace Tvk::Writer
