#pragma once
#include <cstdint>
#include <vector>

#include <picojson.h>

namespace Tvk
{
/** Parameter record of the built-in spectral frame synthesizer; every field has a default. */
struct SynthesizerParameters
{
    std::int32_t envelopeSize = 40;
    std::int32_t secondBlockSize = 0;
    std::int32_t thirdBlockSize = 20;
    std::int32_t extraBandCount = 0;
    std::int32_t windowLength = -1;
    float lowFrequency = -1.0f;
    float highFrequency = -1.0f;
    float spectrumCut = 0.0f;
    bool levelFlagA = false;
    bool levelFlagB = false;
    bool normalizedEnvelope = false;
    std::int32_t envelopeOption = 0;
    bool levelEnabled = true;
    bool logEncoded = false;
    /** 1 mel scale (no warping member), 2 all-pass warping by warpValue. */
    std::int32_t warpKind = 1;
    float warpValue = 0.0f;
    std::int32_t reservedKind = 1;
    float reservedValue = 0.0f;
    /** 0 none; 1 to 3 run the subharmonic bank. */
    std::int32_t subharmonicMode = 0;
    std::int32_t subharmonicFirst = 2;
    std::int32_t subharmonicLast = 3;
    std::int32_t auxBufferSize = 16;
    float reservedLowHz = 50.0f;
    float reservedHighHz = 4000.0f;
    float reservedRatio = 0.6f;
    std::int32_t filterLength = 127;
    std::int32_t reservedSize = 256;
    bool reservedFlag = false;
    std::int32_t reservedIndex = -1;
    std::int32_t warpSkip = -1;
    std::int32_t bankCount = 0;
    std::int32_t bankSize = 0;
    std::int32_t fftSize = 1024;
    bool unitGain = false;
    /** 0 linear, 1 four-point cubic. */
    std::int32_t interpolationA = 1;
    std::int32_t interpolationB = 1;
    /** 0 Hann, 1 trapezoid. */
    std::int32_t windowShape = 0;
    std::int32_t rampLength = 0;

    static constexpr std::int32_t kWarpMel = 1;
    static constexpr std::int32_t kWarpAllPass = 2;
    static constexpr std::int32_t kWindowHann = 0;
    static constexpr std::int32_t kWindowTrapezoid = 1;
};

/**
    Reads the record from a section holding the parameters and options
    objects. Either object missing or not an object, or a leaf of the wrong
    JSON type, throws LoadError.
*/
SynthesizerParameters readSynthesizerParameters (const picojson::object& section);

/**
    Synthesis window of 2 x hop samples: Hann, or a trapezoid with ramps of
    rampLength samples. A ramp length outside [0, hop] is clamped so the window
    never exceeds its length. Throws on a hop below 1.
*/
std::vector<float> synthesisWindow (const SynthesizerParameters& parameters, std::int32_t hop);

/** Frames of look-ahead the synthesizer's filter adds, for the first synthesis window length and hop. */
std::int32_t filterLookAheadFrames (const SynthesizerParameters& parameters, std::int32_t windowLength, std::int32_t hop);

/** Sizes and switches of a gated convolutional block network. */
struct BlockNetworkConfig
{
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    std::int32_t residualChannels = 0;
    std::int32_t skipChannels = 0;
    /** 0 when the member is absent or not a number. */
    std::int32_t conditioningChannels = 0;
    std::int32_t blockCount = 0;
    /** Block i has dilation 2^(i mod dilationCycle). */
    std::int32_t dilationCycle = 0;
    bool causal = false;

    /** Throws LoadError on a missing required member or a wrong JSON type. */
    static BlockNetworkConfig read (const picojson::object& object);
};
} // namespace Tvk
