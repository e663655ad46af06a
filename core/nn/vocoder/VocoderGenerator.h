#pragma once
#include <cstdint>

#include "core/nn/ModelArena.h"
#include "core/nn/NetworkState.h"
#include "core/nn/NormalNoise.h"
#include "core/nn/StateSnapshot.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/nn/vocoder/ConvLayer.h"
#include "core/nn/vocoder/VocoderModel.h"

namespace NVGen
{
/** Input of one call: frameCount f0 values (Hz) and frameCount normalised conditioning frames. */
struct FrameBlock
{
    std::int32_t frameCount = 0;
    const float* f0 = nullptr;
    const float* conditioning = nullptr;
};

/** Output of one call: room for frameCount x 160 samples; sampleCount set by the caller to that. */
struct SampleBlock
{
    std::int32_t sampleCount = 0;
    float* samples = nullptr;
};

/** The harmonic part of the excitation: cosine rows of the running phase, one row per sample. */
struct HarmonicSource
{
    static constexpr std::int32_t tag = 192;
    float sampleRate = 0.0f;
    double phase = 0.0;
    Tvk::KernelTable kernels;
    Tvk::FrameRing rows;

    static void init (HarmonicSource& source, std::int32_t width, std::int32_t depth, Arena& arena, float sampleRate);
};

/** The streaming state of one instance's network: rings, cursors, scratch. */
struct Context
{
    Tvk::FrameRing conditioningInput;
    Tvk::FrameRing conditioningOutput;
    Tvk::FrameRing excitation;
    Tvk::FrameRing sourceFeatures;
    Tvk::FrameRing branches[Model::stridedCount];
    Tvk::FrameRing stageOutputs[Model::stageCount];
    Tvk::FrameRing unitIntermediate[Model::stageCount][Model::unitsPerStage];
    Tvk::FrameRing unitOutputs[Model::stageCount][Model::unitsPerStage];
    /** With one-pass layers (tier 0) the last unit of a stage, read leaked only, stores its
        rows leaked; and stages with room in the arena keep leaked copies of the rings that
        feed a leaky-input convolution and a residual addition alike, stored with their rows. */
    bool leakedLastUnits = false;
    bool leakedCopies[Model::stageCount] {};
    Tvk::FrameRing leakedStageOutputs[Model::stageCount];
    Tvk::FrameRing leakedUnitOutputs[Model::stageCount][Model::unitsPerStage - 1];

    LayerCursor inputCursor;
    LayerCursor conditioningCursor;
    LayerCursor stridedCursors[Model::stridedCount];
    LayerCursor upsampleCursors[Model::stageCount];
    LayerCursor firstCursors[Model::stageCount][Model::unitsPerStage];
    LayerCursor secondCursors[Model::stageCount][Model::unitsPerStage];

    float* gatherScratch = nullptr;
    float* outputScratch = nullptr;
    std::int64_t gatherScratchFloats = 0;
    std::int64_t outputScratchFloats = 0;
    std::int32_t framesDone = 0;

    static void reset (Context& context) noexcept;
};

/**
    One running instance of the vocoder: harmonic-plus-noise excitation from the
    pitch, the model's network over frame rings, then invalid-value removal, an
    overload guard and a 20 Hz high-pass. Consecutive calls continue one signal;
    a call allocates nothing.
*/
class Generator
{
public:
    static constexpr std::int64_t networkArenaBytes = 8388608;
    static constexpr std::int64_t excitationArenaBytes = 67108864;
    static constexpr std::int32_t maxFrames = 16;
    static constexpr std::int32_t harmonicWidth = 256;
    static constexpr float overloadMeanSquare = 0.25118864f;

    static Generator* create (const Model* model);
    static void destroy (Generator* generator) noexcept;

    /** frameCount in 1..16; out.sampleCount must be frameCount x 160. */
    static void synthesize (Generator& generator, const FrameBlock& in, SampleBlock& out) noexcept;

    static std::int32_t latency (const Generator& generator) noexcept { return generator.modelPtr->latency; }
    static const Model* model (const Generator& generator) noexcept { return generator.modelPtr; }

    static void allocateRings (const Model& model, Context& context, std::int32_t maximumFrames, Arena& arena);

    /** After allocateRings and everything else the arena holds: leaked copies of the rings of
        each stage that fits in the room left (tier 0 only); a stage without them gathers. */
    static void allocateLeakedCopies (Context& context, Arena& arena);

    /** The network alone: 160 n excitation samples and n conditioning frames to 160 n samples. */
    static void runNetwork (const Model& model, Context& context, std::int32_t frames, const float* excitation,
                            const float* conditioning, float* samples) noexcept;

    /** The 20 Hz high-pass coefficients for a sample rate: b0, b1, b2, c1, c2. */
    static void highPassCoefficients (float sampleRate, float out[5]) noexcept;

    /**
        Names in snapshot the bytes one call leaves for the next: the network's
        rings, cursors and counters, the noise states, the harmonic phase and
        row counters, the previous pitch, the last conditioning frame and the
        high-pass memory. Scratch a call fills before it reads is left out.
        Set-up only (it allocates); the generator allocates nothing after create.
    */
    static void nameState (Generator& generator, Tvk::StateSnapshot& snapshot);

    /** The excitation of the last call (160 per frame), for tests and diagnostics. */
    const float* lastExcitation() const noexcept { return excitation; }

    ~Generator();

private:
    Generator();
    Generator (const Generator&) = delete;
    Generator& operator= (const Generator&) = delete;

    void buildExcitation (float f0, float* out) noexcept;

    Arena arena { networkArenaBytes };
    const Model* modelPtr = nullptr;
    Context context;
    Arena excitationArena { excitationArenaBytes };
    Tvk::NormalNoise noise;
    HarmonicSource harmonics;
    float sampleRate = 0.0f;
    std::int32_t hopSize = 0;
    float previousF0 = 220.0f;
    std::int32_t harmonicWrite = 0;
    std::int32_t harmonicRead = 0;
    float* excitation = nullptr;
    float* conditioningInput = nullptr;
    float* lastConditioning = nullptr;
    std::int32_t* harmonicCounts = nullptr; ///< harmonics summed per sample of one frame
    float b0 = 0, b1 = 0, b2 = 0, c1 = 0, c2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};
} // namespace NVGen
