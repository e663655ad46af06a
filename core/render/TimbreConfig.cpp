/*
 * Turns parsed JSON objects into plain settings records and derives the synthesis window and the
 * filter's look-ahead from one of them. The synthesizer record starts from its defaults and takes
 * over the leaves that are present, while the two objects holding those leaves are required. The
 * block network record works the other way round: its members are required, except for the
 * conditioning width. The window and look-ahead functions keep no state, take the hop from the
 * caller and reject one below 1.
 */
#include "core/render/TimbreConfig.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/render/OptionalMembers.h"

namespace Tvk
{
namespace
{
#define SYNTH_MEMBER(getter) LIRAVA_MEMBER (SynthesizerKeys, getter)
// Yields the getter's address, not its result, so the choice reader receives the candidates
// uncalled.
#define SYNTH_VALUE(getter) &SynthesizerValues::getter

// Fills r in place. subharmonicFirst and subharmonicLast are not read here, so they keep their
// defaults of 2 and 3.
void readParametersObject (const picojson::object& p, SynthesizerParameters& r)
{
    readOptionalInt (p, SYNTH_MEMBER (envelopeSize), r.envelopeSize);
    readOptionalInt (p, SYNTH_MEMBER (secondBlockSize), r.secondBlockSize);
    readOptionalInt (p, SYNTH_MEMBER (thirdBlockSize), r.thirdBlockSize);
    readOptionalInt (p, SYNTH_MEMBER (extraBandCount), r.extraBandCount);
    readOptionalInt (p, SYNTH_MEMBER (windowLength), r.windowLength);
    readOptionalFloat (p, SYNTH_MEMBER (lowFrequency), r.lowFrequency);
    readOptionalFloat (p, SYNTH_MEMBER (highFrequency), r.highFrequency);
    readOptionalFloat (p, SYNTH_MEMBER (spectrumCut), r.spectrumCut);
    readOptionalBool (p, SYNTH_MEMBER (levelFlagA), r.levelFlagA);
    readOptionalBool (p, SYNTH_MEMBER (levelFlagB), r.levelFlagB);
    readOptionalBool (p, SYNTH_MEMBER (normalizedEnvelope), r.normalizedEnvelope);
    readOptionalInt (p, SYNTH_MEMBER (envelopeOption), r.envelopeOption);
    readOptionalBool (p, SYNTH_MEMBER (levelEnabled), r.levelEnabled);
    readOptionalBool (p, SYNTH_MEMBER (logEncoded), r.logEncoded);
    // Presence, not value, selects the all-pass kind.
    if (readOptionalFloat (p, SYNTH_MEMBER (warpValue), r.warpValue))
        r.warpKind = SynthesizerParameters::kWarpAllPass;
    // Same presence rule as the warp value: a stored 0 still changes the kind from 1 to 2.
    if (readOptionalFloat (p, SYNTH_MEMBER (reservedValue), r.reservedValue))
        r.reservedKind = 2;
    // The candidates stand in the order of the numbers the header documents, none as 0 up to
    // triple as 3. Keep that order when editing the list.
    readOptionalChoice (p, SYNTH_MEMBER (subharmonicMode),
                        { SYNTH_VALUE (subharmonicNone), SYNTH_VALUE (subharmonicSingle),
                          SYNTH_VALUE (subharmonicDouble), SYNTH_VALUE (subharmonicTriple) },
                        r.subharmonicMode);
    readOptionalInt (p, SYNTH_MEMBER (auxBufferSize), r.auxBufferSize);
    readOptionalFloat (p, SYNTH_MEMBER (reservedLowHz), r.reservedLowHz);
    readOptionalFloat (p, SYNTH_MEMBER (reservedHighHz), r.reservedHighHz);
    readOptionalFloat (p, SYNTH_MEMBER (reservedRatio), r.reservedRatio);
    readOptionalInt (p, SYNTH_MEMBER (filterLength), r.filterLength);
    readOptionalInt (p, SYNTH_MEMBER (reservedSize), r.reservedSize);
    readOptionalBool (p, SYNTH_MEMBER (reservedFlag), r.reservedFlag);
    readOptionalInt (p, SYNTH_MEMBER (reservedIndex), r.reservedIndex);
    readOptionalInt (p, SYNTH_MEMBER (warpSkip), r.warpSkip);
    readOptionalInt (p, SYNTH_MEMBER (bankCount), r.bankCount);
    readOptionalInt (p, SYNTH_MEMBER (bankSize), r.bankSize);
    readOptionalInt (p, SYNTH_MEMBER (fftSize), r.fftSize);
    readOptionalBool (p, SYNTH_MEMBER (unitGain), r.unitGain);
    readOptionalChoice (p, SYNTH_MEMBER (interpolationA),
                        { SYNTH_VALUE (interpolationLinear), SYNTH_VALUE (interpolationCubic) }, r.interpolationA);
    readOptionalChoice (p, SYNTH_MEMBER (interpolationB),
                        { SYNTH_VALUE (interpolationLinear), SYNTH_VALUE (interpolationCubic) }, r.interpolationB);
}
} // namespace

SynthesizerParameters readSynthesizerParameters (const picojson::object& section)
{
    SynthesizerParameters r;
    readParametersObject (requireObject (section, SYNTH_MEMBER (parameters)), r);
    // The window settings live in this second object, which is required even when it holds neither
    // of them.
    const auto& options = requireObject (section, SYNTH_MEMBER (options));
    readOptionalChoice (options, SYNTH_MEMBER (windowShape),
                        { SYNTH_VALUE (windowHann), SYNTH_VALUE (windowTrapezoid) }, r.windowShape);
    readOptionalInt (options, SYNTH_MEMBER (rampLength), r.rampLength);
    return r;
}

std::vector<float> synthesisWindow (const SynthesizerParameters& parameters, std::int32_t hop)
{
    if (hop < 1)
        throw std::invalid_argument ("Synthesis hop must be positive.");
    const std::int32_t length = 2 * hop;
    std::vector<float> window (static_cast<std::size_t> (length), 0.0f);
    if (parameters.windowShape != SynthesizerParameters::kWindowTrapezoid)
    {
        // Dividing by the full length, not length - 1, makes two windows one hop apart add up to
        // 1. With hop 2 the samples are 0, 0.5, 1, 0.5, and both 0 + 1 and 0.5 + 0.5 give 1.
        for (std::int32_t i = 0; i < length; ++i)
            window[i] = 0.5f - 0.5f * std::cos (6.2831855f * static_cast<float> (i) / static_cast<float> (length));
        return window;
    }

    // The clamp bounds the writes below: they fill 3z + 2n samples, which stays within 2 x hop
    // only while n lies in [0, hop]. For hop 4 and ramp 2, z is 1 and the window is 0, 0, 0.5, 1,
    // 1, 1, 0.5, 0.
    const std::int32_t n = std::clamp (parameters.rampLength, 0, hop);
    // With less than two samples between ramp and hop, z would be 0 anyway, so the ramps meet
    // without a flat part.
    const bool plateau = hop - n >= 2;
    const std::int32_t z = plateau ? (hop - n) / 2 : 0;
    std::size_t at = 0;
    // Skipped samples keep the zero from the vector's construction, as do those left after the
    // falling ramp.
    at += static_cast<std::size_t> (z);
    // A ramp length of 0 skips both ramp loops, so the division by n never sees zero.
    for (std::int32_t i = 0; i < n; ++i)
        window[at++] = static_cast<float> (i) / static_cast<float> (n);
    if (plateau)
        for (std::int32_t i = 0; i < 2 * z; ++i)
            window[at++] = 1.0f;
    for (std::int32_t i = 0; i < n; ++i)
        window[at++] = 1.0f - static_cast<float> (i) / static_cast<float> (n);
    return window;
}

std::int32_t filterLookAheadFrames (const SynthesizerParameters& parameters, std::int32_t windowLength, std::int32_t hop)
{
    if (hop < 1)
        throw std::invalid_argument ("Synthesis hop must be positive.");
    // Halving before doubling drops the odd sample, so filter length 127 counts as 126. The 64-bit
    // sum cannot overflow. With a 512-sample window and hop 256 the span is 126 + 256 = 382, which
    // rounds up to 2 frames.
    const std::int64_t span = 2 * static_cast<std::int64_t> (parameters.filterLength / 2) + windowLength / 2;
    // Ceiling division that also holds for a negative span.
    const std::int64_t q = span / hop;
    return static_cast<std::int32_t> (q * hop < span ? q + 1 : q);
}

BlockNetworkConfig BlockNetworkConfig::read (const picojson::object& object)
{
    BlockNetworkConfig c;
    // Key names and field names differ in places: innerChannels fills residualChannels and
    // layerCount fills blockCount.
    c.inputChannels = requireInt (object, LIRAVA_MEMBER (TimbreNetworkKeys, inputChannels));
    c.outputChannels = requireInt (object, LIRAVA_MEMBER (TimbreNetworkKeys, outputChannels));
    c.residualChannels = requireInt (object, LIRAVA_MEMBER (TimbreNetworkKeys, innerChannels));
    c.skipChannels = requireInt (object, LIRAVA_MEMBER (TimbreNetworkKeys, skipChannels));
    const auto conditioning = LIRAVA_MEMBER (TimbreNetworkKeys, conditioningChannels);
    // Looked up by hand because a value that is not a number must read as 0 here, where requireInt
    // would fail the load.
    const auto* value = findMember (object, conditioning.key);
    c.conditioningChannels = value != nullptr && value->is<double>()
                                 ? truncateToInt32 (value->get<double>(), conditioning.label)
                                 : 0;
    c.blockCount = requireInt (object, LIRAVA_MEMBER (TimbreNetworkKeys, layerCount));
    c.dilationCycle = requireInt (object, LIRAVA_MEMBER (TimbreNetworkKeys, dilationCycle));
    c.causal = requireBool (object, LIRAVA_MEMBER (TimbreNetworkKeys, causal));
    return c;
}
} // namespace Tvk
