// Kind 0: the built-in spectral synthesizer renders every sample itself. Once
// per hop the frame synthesizer turns the delayed features and the pitch
// around them into one sub-frame of harmonic and noise signal; the sub-frames
// are windowed and overlap-added into the two output planes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/nn/Network.h"
#include "core/render/FrameSynthesizer.h"
#include "core/render/RenderEngine.h"
#include "core/render/RenderEngineSupport.h"
#include "core/render/TimbreConfig.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
using namespace RenderSupport;

// Everything kind 0 keeps between samples. renderSample stores the pitch of each sample; once per
// hop frameStep reads delayed features and pitches, has the frame synthesizer fill the sub-frame
// buffers, windows them into a slot and adds the overlap into the output rings, from which
// renderSample takes its samples. The float pointers refer to the engine's arena and are not freed
// here.
struct SpectralSynthesizer
{
    FrameSynthesizer frameSynthesizer;
    HarmonicRing harmonicRing;
    // The value 2 turns on harmonic and noise synthesis. With other values the networks still run,
    // but the output is silence.
    std::int32_t synthKind = 0;
    std::int32_t harmonicCount = 0;
    std::int32_t hop = 0;        ///< G
    float sampleRate = 0.0f;     ///< Fs
    std::int32_t featureDelay = 0; ///< J
    std::int32_t lookAhead = 0;    ///< the stage networks' look-ahead in frames
    std::int32_t subFrame = 0;     ///< the frame synthesizer's sub-frame length
    // Index of the next sample; positions in the pitch and output rings are derived from it.
    std::int32_t sampleCounter = 0;
    // Its lowest bit picks the slot, so consecutive frames alternate between the two.
    std::int32_t frameCounter = 0;
    float* pitchHistory = nullptr;
    std::int32_t pitchMask = 0;
    FrameRing featureHistory;
    std::int32_t featureWidth = 0;
    float* delayedFeatures = nullptr;
    // Levels of the previous frame, fed back as input to the next. New ones arrive in nextLevels,
    // so input and output are separate buffers.
    float* levels = nullptr;
    float* nextLevels = nullptr;
    std::int32_t levelCount = 0;
    float* futurePitches = nullptr;
    float* pastPitches = nullptr;
    std::int32_t futureCount = 0;
    std::int32_t pastCount = 0;
    float* subHarmonic = nullptr;
    float* subNoise = nullptr;
    float* window = nullptr;
    /** Two slots of 2G windowed samples per component: harmonic, noise, window energy. */
    float* slots[3][2] = {};
    // False until a slot is first filled, so the first hop adds no earlier half.
    bool slotActive[2] = {};
    float* harmonicOut = nullptr;
    float* noiseOut = nullptr;
    std::int32_t outMask = 0;
    // Starts from a fixed seed, so each new synthesizer draws the same sequence.
    NormalNoise::Scalar noise = NormalNoise::scalarSeed;

    void frameStep (const RenderEngine::SpectralControls& c) noexcept;
    /** One frame-synthesizer call: with live set, inputs and synthesis on; off only advances the networks. */
    FrameStep stepFor (const RenderEngine::SpectralControls& c, float pitch, std::int32_t position, bool live) noexcept;
    float renderSample (const RenderEngine::SpectralControls& c, float pitchCents, float* plane0, float* plane1) noexcept;
};

void destroySpectralSynthesizer (SpectralSynthesizer* synthesizer) noexcept
{
    delete synthesizer;
}

void nameSpectralState (SpectralSynthesizer& s, StateSnapshot& snapshot)
{
    // The rings and buffers are in the engine's arena; these live beside it.
    s.frameSynthesizer.nameState (snapshot);
    snapshot.addValue (s.harmonicRing.writeCount);
    snapshot.addValue (s.harmonicRing.phase);
    snapshot.addVector (s.harmonicRing.rowPhase);
    // The counters belong with the ring contents: restored without them, they would point at the
    // wrong slots.
    snapshot.addValue (s.sampleCounter);
    snapshot.addValue (s.frameCounter);
    snapshot.addValue (s.featureHistory);
    snapshot.addValue (s.slotActive);
    snapshot.addValue (s.noise);
}

std::int32_t spectralLatency (const SpectralSynthesizer& s) noexcept
{
    // The extra hop comes from the overlap-add, which plays the half of a sub-frame before its
    // centre first. A delay of 2, a look-ahead of 1 and a hop of 480 give 4 * 480 = 1920 samples.
    return (s.featureDelay + s.lookAhead + 1) * s.hop;
}

namespace
{
/** Counters that index power-of-two rings wrap at 2^30, so hours of samples never overflow them. */
constexpr std::uint32_t kCounterMask = 0x3fffffffu;
/** The sample counter wraps at hop x 2^20, a multiple of the hop and of every ring (at most 2^20 long). */
constexpr std::uint32_t kSampleWrapFactor = 1u << 20;

/** Frames of input a network needs before its output depends on real input only. */
std::int32_t receptiveField (const Network& network) noexcept
{
    // Kernel 3 with dilations 1, 2 and 4 on one input tap gives 1 + 2 + 4 + 8 = 15 frames.
    std::int64_t total = network.inputTaps;
    for (std::int32_t i = 0; i < network.layerCount; ++i)
        total += static_cast<std::int64_t> (network.kernelSize - 1) * network.dilations[i];
    // The cap also bounds the warm-up loop in setupSynthesizer.
    return static_cast<std::int32_t> (std::min<std::int64_t> (total, 1 << 20));
}
} // namespace

// The network pointers aim into the model, so the model has to outlive the settings and whatever
// keeps those pointers.
FrameSynthesizerSettings FrameSynthesizerSettings::fromModel (const TimbreModel& m, std::int32_t featureCount)
{
    FrameSynthesizerSettings settings;
    settings.network = &m.secondStageNetwork;
    settings.preNetwork = m.hasFirstStageNetwork ? &m.firstStageNetwork : nullptr;
    settings.configs = m.synthesisMels;
    settings.outputConfig = m.defaultMel;
    settings.slopeScale = m.config.slopeScale;
    settings.pitchMin = m.config.pitchRangeLow;
    settings.pitchMax = m.config.pitchRangeHigh;
    settings.noiseThreshold = m.spectralSetting;
    settings.synthesisMode = m.config.kind;
    settings.feedbackMode = m.config.branchEnabled;
    settings.params = m.synthParameters;
    settings.bandRanges = m.featureRanges;
    settings.envelopeBounds0 = m.spectralPairFirst;
    settings.envelopeBounds1 = m.spectralPairSecond;
    settings.slopeList = m.config.synthTable;
    settings.harmonicCount = m.config.kindWidth;
    settings.controlInput = m.config.extraInput;
    settings.phaseInput = m.config.phaseInput;
    // 90 features with 3 trailing ones leave 87. A negative result is rejected below, before it
    // can become a buffer length.
    settings.conditioningSize = featureCount - m.config.trailingOutputs;
    settings.pitchSlot0Mode = m.config.firstPitchInputMode;
    settings.pitchSlot1Mode = m.config.secondPitchInputMode;
    settings.neighbourCount0 = m.config.relativeInputCountA;
    settings.neighbourCount1 = m.config.relativeInputCountB;
    settings.framesPerStep = m.config.outputStep;
    settings.sharedTables = m.dft.tables;
    if (settings.conditioningSize < 0 || settings.neighbourCount0 < 0 || settings.neighbourCount1 < 0)
        throw std::runtime_error ("rendering engine: the spectral synthesizer's frame layout is negative");
    return settings;
}

// Checks the model, configures the frame synthesizer, derives the delay and ring lengths from it,
// allocates the buffers and finally warms up the networks. The order is fixed, since each stage
// uses results of the one before.
void RenderEngine::setupSynthesizer (const RenderFrameInput& warmUp)
{
    const TimbreModel& m = *model;
    if (m.synthesisMels.empty())
        throw std::runtime_error ("rendering engine: a kind-0 model needs its synthesis configurations");
    const MelConfig& first = m.synthesisMels[0];
    const std::int32_t G = first.hop;
    // renderSpectralFrame renders one engine hop per input frame while frameStep runs once per
    // synthesis hop. Only equal hops give one network step per input frame.
    if (G != hop)
        throw std::runtime_error ("rendering engine: the synthesis hop differs from the model's frame hop");
    requireNetwork (m.secondStageNetwork, "frame network");
    if (m.hasFirstStageNetwork)
        requireNetwork (m.firstStageNetwork, "conditioning network");

    // Held by a raw pointer; destroySpectralSynthesizer releases it.
    synthesizer = new SpectralSynthesizer();
    SpectralSynthesizer& s = *synthesizer;
    s.synthKind = m.config.kind;
    s.harmonicCount = m.config.kindWidth;
    s.hop = G;
    s.sampleRate = first.sampleRate;

    const FrameSynthesizerSettings settings = FrameSynthesizerSettings::fromModel (m, features);
    // Comes before the sizes below, because subFrameLength and levelCount are asked of the
    // configured synthesizer.
    s.frameSynthesizer.configure (settings, arena);

    const bool synthesizes = s.synthKind == 2;
    s.subFrame = s.frameSynthesizer.subFrameLength();
    // frameStep cuts 2 * G samples around the middle of the sub-frame; a shorter one would put the
    // start of the cut below zero.
    if (synthesizes && s.subFrame < 2 * G)
        throw std::runtime_error ("rendering engine: the sub-frame is shorter than two hops");

    // The features wait until the filter and the sub-frame's second half have their samples.
    std::int32_t J = filterLookAheadFrames (m.synthParameters, first.windowLength, G);
    // Half a sub-frame in whole hops, rounded up: 1024 samples at a hop of 240 need 3.
    J = std::max ({ J, (s.subFrame / 2 + G - 1) / G, 0 });
    s.featureDelay = J;
    s.lookAhead = lookAheadFrames (m.secondStageNetwork) + (m.hasFirstStageNetwork ? lookAheadFrames (m.firstStageNetwork) : 0);
    s.futureCount = settings.neighbourCount0;
    s.pastCount = settings.neighbourCount1;
    // Future pitch k lies k hops after the delayed centre, and k = J is already the newest sample,
    // so there are J + 1 at most.
    if (s.futureCount > J + 1)
        throw std::runtime_error ("rendering engine: more future pitches than the feature delay holds");

    const std::int64_t reach = static_cast<std::int64_t> (J + s.pastCount + 1) * G + s.subFrame;
    // These limits keep the pitch ring within the 2^20 entries that the sample counter's wrap
    // relies on: J * G = 2^16 gives 8 * 2^17 = 2^20.
    if (reach > (1 << 19) || static_cast<std::int64_t> (J) * G > (1 << 16))
        throw std::runtime_error ("rendering engine: the spectral synthesizer's history is too long");
    const std::int32_t historyLength = 8 * powerOfTwoAtLeast (static_cast<std::int64_t> (J) * G + 1);
    // The ring has to reach the earliest past pitch as well as cover the delay. Its length is a
    // power of two so that pitchMask can wrap the index.
    const std::int32_t pitchLength = std::max (historyLength, powerOfTwoAtLeast (reach));
    s.pitchHistory = zeroed (arena, pitchLength);
    s.pitchMask = pitchLength - 1;
    if (synthesizes)
        HarmonicRing::init (s.harmonicRing, s.harmonicCount, pitchLength, arena, s.sampleRate);

    s.featureWidth = settings.conditioningSize;
    // J rows of delay and the newest one.
    makeFrameRing (s.featureHistory, s.featureWidth, powerOfTwoAtLeast (static_cast<std::int64_t> (J) + 1), arena);
    s.delayedFeatures = zeroed (arena, s.featureWidth);
    s.levelCount = s.frameSynthesizer.levelCount();
    s.levels = zeroed (arena, s.levelCount);
    s.nextLevels = zeroed (arena, s.levelCount);
    s.futurePitches = zeroed (arena, s.futureCount + 1);
    s.pastPitches = zeroed (arena, s.pastCount + 1);
    s.subHarmonic = zeroed (arena, std::max (s.subFrame, 2 * G));
    s.subNoise = zeroed (arena, std::max (s.subFrame, 2 * G));
    const auto window = synthesisWindow (m.synthParameters, G);
    s.window = zeroed (arena, 2 * G);
    std::copy (window.begin(), window.end(), s.window);
    for (auto& component : s.slots)
        for (auto& slot : component)
            slot = zeroed (arena, 2 * G);
    const std::int32_t outLength = powerOfTwoAtLeast (4 * static_cast<std::int64_t> (G));
    s.harmonicOut = zeroed (arena, outLength);
    s.noiseOut = zeroed (arena, outLength);
    s.outMask = outLength - 1;

    // Warm-up: the networks run over the warm-up frame until their history is full of it.
    s.sampleCounter = 0;
    s.frameCounter = 0;
    // Reads behind the first sample then find the warm-up pitch.
    std::fill (s.pitchHistory, s.pitchHistory + pitchLength, warmUp.pitchCents);
    std::fill (s.levels, s.levels + s.levelCount, -140.0f);
    const std::int32_t P = receptiveField (m.secondStageNetwork);
    std::memcpy (s.delayedFeatures, warmUp.frame + 7, static_cast<std::size_t> (s.featureWidth) * sizeof (float));
    const SpectralControls warm { warmUp.frame + 7, warmUp.singer, warmUp.blendSinger, warmUp.blend, warmUp.control,
                                  warmUp.formant };
    // With live off, only the networks' history advances: no signal is synthesized, and levels is
    // not updated from nextLevels between the passes.
    for (std::int32_t i = 0; i < P; ++i)
        s.frameSynthesizer.processFrame (s.stepFor (warm, warmUp.pitchCents, 0, false));
    // Rendering starts from the same levels whatever happened during the warm-up.
    std::fill (s.levels, s.levels + s.levelCount, -140.0f);
}

// The step carries pointers to the synthesizer's own buffers, not copies, so processFrame has to
// run before they are filled again.
FrameStep SpectralSynthesizer::stepFor (const RenderEngine::SpectralControls& c, float pitch, std::int32_t position,
                                        bool live) noexcept
{
    const bool synthesizes = synthKind == 2;
    FrameStep step;
    step.previousLevels = levels;
    step.timbreFrame = delayedFeatures;
    step.newLevels = nextLevels;
    step.singerA = c.singer;
    step.pitch = pitch;
    step.control = std::min (1.5f, std::max (-1.5f, c.control));
    step.formantWarp = c.formant;
    step.singerB = c.blendSinger;
    step.blend = c.blend;
    step.harmonicCount = harmonicCount;
    step.samplePosition = position;
    step.harmonicRing = synthesizes ? &harmonicRing : nullptr;
    step.harmonicOut = subHarmonic;
    step.noiseOut = subNoise;
    step.withInputs = live;
    // Needs both conditions: a warm-up step must not synthesize even for kind 2.
    step.synthesize = live && synthesizes;
    step.laterPitches = futurePitches;
    step.earlierPitches = pastPitches;
    return step;
}

// Called by renderSample on samples that are a multiple of the hop, after that sample's pitch is
// stored. It produces the next G output samples in one go.
void SpectralSynthesizer::frameStep (const RenderEngine::SpectralControls& c) noexcept
{
    const std::int32_t G = hop;
    // Unsigned, so that going below zero wraps cleanly: at n = 0 a delay of 960 in a ring of 8192
    // gives slot 7232, which is 960 slots back round the ring.
    const std::uint32_t n = static_cast<std::uint32_t> (sampleCounter);
    const std::uint32_t mask = static_cast<std::uint32_t> (pitchMask);

    // Pushed before the delayed row is read, so a delay of 0 would return the frame just received.
    featureHistory.push (c.features);
    std::memcpy (delayedFeatures, featureHistory.back (featureDelay), static_cast<std::size_t> (featureWidth) * sizeof (float));

    const std::uint32_t centre = n - static_cast<std::uint32_t> (featureDelay * G);
    // Pitch and features are delayed by the same number of hops and so describe the same moment.
    const float delayedPitch = pitchHistory[centre & mask];
    // k = 0 is the centre itself, while the past pitches below start one hop before it.
    for (std::int32_t k = 0; k < futureCount; ++k)
        futurePitches[k] = pitchHistory[(centre + static_cast<std::uint32_t> (k * G)) & mask];
    for (std::int32_t l = 0; l < pastCount; ++l)
        pastPitches[l] = pitchHistory[(centre - static_cast<std::uint32_t> ((l + 1) * G)) & mask];

    const bool synthesizes = synthKind == 2;
    frameSynthesizer.processFrame (stepFor (c, delayedPitch, static_cast<std::int32_t> (centre & kCounterMask), true));
    // Becomes previousLevels of the next frame.
    std::memcpy (levels, nextLevels, static_cast<std::size_t> (levelCount) * sizeof (float));

    // The 2G samples around the sub-frame's centre, windowed, into this frame's slot.
    const std::int32_t s = frameCounter & 1;
    // A sub-frame of 1024 at a hop of 240 is cut from sample 272 to sample 751.
    const std::int32_t from = subFrame / 2 - G;
    for (std::int32_t i = 0; i < 2 * G; ++i)
    {
        const float w = window[i];
        slots[0][s][i] = synthesizes ? w * subHarmonic[from + i] : 0.0f;
        slots[1][s][i] = synthesizes ? w * subNoise[from + i] : 0.0f;
        slots[2][s][i] = w * w;
    }
    slotActive[s] = true;

    // This hop: the first half of this frame's slot over the second half of the previous one.
    const std::int32_t p = s ^ 1;
    for (std::int32_t k = 0; k < G; ++k)
    {
        float h = slots[0][s][k], q = slots[1][s][k], e = slots[2][s][k];
        if (slotActive[p])
        {
            h += slots[0][p][G + k];
            q += slots[1][p][G + k];
            e += slots[2][p][G + k];
        }
        // renderSample reads position n - G + k at sample n + k, so the whole hop is in place
        // before its first sample is taken.
        const std::uint32_t at = (n - static_cast<std::uint32_t> (G) + static_cast<std::uint32_t> (k)) & static_cast<std::uint32_t> (outMask);
        harmonicOut[at] = h;
        // The noise of two sub-frames is taken as unrelated, so powers add, and dividing by the
        // root of the summed window energy evens out the level: two weights of 0.5 give e = 0.5
        // and a divisor of 0.707. The floor keeps a window near zero from causing a huge gain. The
        // harmonic part is added without this scaling.
        noiseOut[at] = q / std::max (0.01f, std::sqrt (e));
    }
    frameCounter = static_cast<std::int32_t> ((static_cast<std::uint32_t> (frameCounter) + 1u) & kCounterMask);
}

// Renders one sample: pushes the frequency, stores the pitch, runs frameStep when a hop begins and
// then reads the output rings. The first call, at n = 0, already runs a frame.
float SpectralSynthesizer::renderSample (const RenderEngine::SpectralControls& c, float pitchCents, float* plane0,
                                         float* plane1) noexcept
{
    const std::uint32_t n = static_cast<std::uint32_t> (sampleCounter);
    // Drawn for every kind, so the noise state advances equally. The clamp limits the pitch jitter
    // to 2 cents either way.
    const float z = std::min (2.0f, std::max (-2.0f, static_cast<float> (NormalNoise::next (noise, 0.0, 1.0))));
    // 0 cents is 440 Hz and 1200 cents is 880 Hz. The jitter reaches only the harmonic ring; the
    // pitch history keeps the plain value.
    if (synthKind == 2)
        harmonicRing.push (440.0f * std::exp2 ((pitchCents + z) / 1200.0f));
    // Stored before frameStep, which reads this very slot when the feature delay is 0.
    pitchHistory[n & static_cast<std::uint32_t> (pitchMask)] = pitchCents;
    if (n % static_cast<std::uint32_t> (hop) == 0)
        frameStep (c);
    const std::uint32_t at = (n - static_cast<std::uint32_t> (hop)) & static_cast<std::uint32_t> (outMask);
    *plane0 = harmonicOut[at];
    *plane1 = noiseOut[at];
    // The wrap is a multiple of the hop and of every ring, so it keeps frames and rows in step.
    const std::uint32_t next = n + 1u;
    // A hop of 480 wraps at 503316480, which still fits a signed 32-bit counter.
    sampleCounter = static_cast<std::int32_t> (next == static_cast<std::uint32_t> (hop) * kSampleWrapFactor ? 0u : next);
    return *plane0 + *plane1;
}

// Renders with the previous frame's features, singers, blend and control; the pitch glides from
// the previous frame to this one, and the formant comes from the new frame. The previous values
// are only read here, so they have to be replaced after this call, not before.
void RenderEngine::renderSpectralFrame (const RenderFrameInput& in, float* out)
{
    SpectralSynthesizer& s = *synthesizer;
    const SpectralControls controls { previousFrame + 7, previousSinger, previousBlendSinger, previousBlend,
                                      previousControl, in.formant };
    const float from = previousPitch;
    // From 100 to 220 cents at a hop of 480 the step is 0.25. The last sample gets 219.75 and the
    // next frame begins at 220, so the ramps join without repeating a value.
    const float step = (in.pitchCents - previousPitch) / static_cast<float> (hop);
    // The harmonic plane starts at out and the noise plane outputPlaneSize floats later. The
    // returned sum is not used here.
    for (std::int32_t i = 0; i < hop; ++i)
        s.renderSample (controls, from + step * static_cast<float> (i), out + i, out + outputPlaneSize + i);
}
} // namespace Tvk
