#pragma once
#include <cstdint>

#include "core/nn/ModelArena.h"
#include "core/nn/NetworkState.h"
#include "core/nn/NormalNoise.h"
#include "core/nn/StateSnapshot.h"
#include "core/nn/vocoder/ConvLayer.h"
#include "core/render/BlockNetwork.h"
#include "core/render/DecoderNetworks.h"
#include "core/render/FlowNetwork.h"

namespace NVGen
{
class Generator;
struct Model;
} // namespace NVGen

namespace Tvk
{
class TimbreModel;
struct Network;

// ---- streaming states of the decoder networks (one frame per step) ----------
//
// Every stage writes its output for step t into row t of its ring, so a ring
// row index is always the step that produced it. A centred layer therefore
// reads only rows already written and its output belongs to an earlier frame
// (t minus the look-ahead so far); residual, skip and conditioning reads are
// taken at that frame.

/** One gated block of a block network. */
struct ConvBlockState
{
    FrameRing dilatedOut;   ///< 2C, one row
    FrameRing conditionOut; ///< 2C, one row; only with conditioning
    FrameRing output;       ///< C residual then skip values; as deep as the next block looks back
    FrameRing skip;         ///< skip values, deep enough to align them with the last block
};

/** A block network: input ring, hidden ring, the blocks, the skip sum and the two output layers. */
struct BlockNetworkState
{
    FrameRing input;
    FrameRing hidden;
    FrameRing conditioning; ///< history of the conditioning input, aligned per block
    ConvBlockState* blocks = nullptr;
    std::int32_t blockCount = 0;
    FrameRing skipSum;
    FrameRing skipOut;
    FrameRing output;
    float* gather = nullptr;
    float* products = nullptr;
    std::int32_t step = 0;
};

/** One residual block of a flow stack. */
struct StackBlockState
{
    FrameRing dilatedOut; ///< 2C, one row
    FrameRing output;     ///< residual then skip values (skip only for the last block)
    FrameRing skip;       ///< skip values, aligned to the last block
};

/** One stack of the flow: its input, conditioning, blocks, skip sum and output. */
struct StackState
{
    FrameRing input;           ///< w/2 values
    FrameRing conditioningIn;  ///< the speaker values
    FrameRing conditioningOut; ///< 2 C blockCount, one row
    FrameRing hidden;          ///< input-layer output, as deep as block 0 looks back
    StackBlockState* blocks = nullptr;
    FrameRing skipSum;
    FrameRing output; ///< w/2 values
    float* gather = nullptr;
    float* products = nullptr;
    std::int32_t step = 0;
};

/** The dilated network: input ring, one ring per layer input, output ring. */
struct DilatedState
{
    FrameRing input;
    FrameRing rings[DilatedNetwork::kMaxLayers + 1]; ///< ring 0 input-layer output, ring i+1 layer i output
    FrameRing output;
    float* gather = nullptr;
    float* products = nullptr;
    std::int32_t step = 0;
};

/** The per-frame values the vocoder driver keeps for its look-ahead. */
struct FrameControls
{
    float pitchCents = 0.0f;
    float control = 0.0f;
    float air = 0.0f;
    std::int32_t singer = 0;
    std::int32_t blendSinger = -1;
    float blend = 0.0f;
};

/** What one rendered frame reads: the caller's record, only read. */
struct RenderFrameInput
{
    const float* frame = nullptr; ///< 7 lead values, the acoustic features, then (kind 2) the decoder columns
    float pitchCents = 0.0f;
    float control = 0.0f;
    std::int32_t singer = 0;
    std::int32_t blendSinger = -1;
    float blend = 0.0f;
    float formant = 0.0f;
    float air = 0.0f;
};

/** Kind 1: the stage networks that turn acoustic frames into vocoder conditioning, and the vocoder. */
struct VocoderDriver
{
    const Network* frameNetwork = nullptr;     ///< second stage, autoregressive over its own output
    const Network* conditionNetwork = nullptr; ///< first stage, reads the acoustic frame
    NetworkState frameState;
    NetworkState conditionState;
    std::int32_t lookAhead = 0;
    std::int32_t stepDivision = 1;
    FrameControls* history = nullptr;
    std::int32_t historyMask = 0;
    FrameRing output; ///< frame-network outputs
    float* chunkA = nullptr;
    float* chunkB = nullptr;
    float* window = nullptr;
    float* conditionInput = nullptr;
    float* conditionHidden = nullptr;
    float* conditionOutput = nullptr;
    float* frameInput = nullptr; ///< feedback, then the condition output when the network takes both as one frame
    float* frameHidden = nullptr;
    std::int32_t conditionOutputWidth = 0;
    std::int32_t partWidth = 0; ///< L: values per frame, the feedback width
    bool conditionAsSecondInput = false;
    std::int32_t frameCounter = 0;
    std::int32_t phase = 0;
    NormalNoise::Scalar noise = NormalNoise::scalarSeed;

    std::int32_t hop = 160;
    float outputGain = 1.0f;
    NVGen::Generator* generator = nullptr;
    FrameRing conditioningHistory; ///< r + 1 wide, two rows
    float* conditioning = nullptr; ///< working frame, wide enough for every group the frame step touches
    float* warpScratch = nullptr;

    // What the frame step reads of the timbre model (borrowed), kept by the set-up.
    const float* rangeLow = nullptr;
    const float* rangeHigh = nullptr;
    std::int32_t rangeWidth = 0;        ///< r: the first feature range
    std::int32_t envelopeWidth = 0;     ///< e
    std::int32_t aperiodicityWidth = 0; ///< q
    std::int32_t envelopeKind = 0;      ///< 1 cepstral, otherwise a spectral envelope

    /** Destroys the vocoder generator; the rest lives in the owner's arena. */
    void release() noexcept;
};

/** Kind 2's own vocoder instance over the shared model. */
struct VocoderInstance
{
    const NVGen::Model* model = nullptr;
    NVGen::Generator* generator = nullptr;
};

/** The kind-0 synthesizer; built by the spectral path. */
struct SpectralSynthesizer;

/**
    Turns one acoustic frame plus pitch and controls into one hop of samples,
    for one timbre model (borrowed) and, for kinds 1 and 2, one vocoder model
    (borrowed). Everything a frame touches is allocated and size-checked when
    the engine is created; rendering allocates nothing and raises nothing.
*/
class RenderEngine
{
public:
    static constexpr std::int64_t arenaCapacity = 8388608;
    static constexpr std::int32_t outputPlaneSize = 256;
    static constexpr std::int32_t vocoderHop = 160;
    static constexpr std::int32_t pitchHistorySize = 256;
    static constexpr std::int32_t gainDelaySize = 16384;

    /** Builds the engine of the model's kind and warms it up with warmUp; throws on any failure. */
    static RenderEngine* create (const TimbreModel& model, const NVGen::Model* vocoder, const RenderFrameInput& warmUp);

    ~RenderEngine();
    RenderEngine (const RenderEngine&) = delete;
    RenderEngine& operator= (const RenderEngine&) = delete;

    /** One frame into out (two planes of 256 floats); throws only from a failing step. */
    void renderFrame (const RenderFrameInput& in, float* out);

    /** Output latency in samples at the model's rate; -1 for an unknown kind. */
    std::int32_t latency() const noexcept;

    /** True when a frame handed to renderFrame makes the next call's output exact zeros, whatever
        the state: its lead values put it inside a long silence, where the silence gain is 0. */
    static bool silencesNextFrame (const float* frame) noexcept;

    /** Keeps the engine's whole state aside, its vocoder's with it; false when nothing could be named. */
    bool keepState() noexcept;
    /** Returns to the state kept last; false when none was kept. */
    bool restoreState() noexcept;

    std::int32_t kind() const noexcept { return engineType; }

    /** What the spectral path renders a hop from: the previous frame's features and controls, the new formant. */
    struct SpectralControls
    {
        const float* features = nullptr;
        std::int32_t singer = 0;
        std::int32_t blendSinger = -1;
        float blend = 0.0f;
        float control = 0.0f;
        float formant = 0.0f;
    };

    /** Acoustic features per frame (E) of a model: the width of its sequence decoder's outputs. */
    static std::int32_t featureCount (const TimbreModel& model) noexcept;

    // ---- network steps (also used by the acoustic-frame prediction) ------------

    /** Builds a block network's streaming state (zeroed) in the arena; only one frame per step is supported. */
    static void createBlockState (const BlockNetwork& network, BlockNetworkState& state, std::int32_t framesPerStep,
                                  Arena& arena);

    /**
        One step: input holds the network's input channels, conditioning its
        conditioning channels or null (no conditioning), output receives its
        output channels for the frame totalLookAhead() steps back.
    */
    static void runBlockNetwork (const BlockNetwork& network, BlockNetworkState& state, const float* input,
                                 const float* conditioning, float* output) noexcept;

    /** One gated block at step t; conditioning may be null, it is read conditioningLag steps back. */
    static void runDecoderBlock (const ConvBlock& block, ConvBlockState& state, const FrameRing& input,
                                 const FrameRing* conditioning, std::int32_t conditioningLag, std::int32_t t,
                                 float* gather, float* products) noexcept;

    /** A flow stack's state (zeroed) in the arena. */
    static void createStackState (const WaveNetStack& stack, StackState& state, Arena& arena);

    /** One stack step: input w/2 values, speaker its conditioning values (may be null), output w/2 values. */
    static void runDecoderStack (const WaveNetStack& stack, StackState& state, const float* input,
                                 const float* speaker, float* output) noexcept;

    /** The dilated network's state (zeroed) in the arena. */
    static void createDilatedState (const DilatedNetwork& network, DilatedState& state, Arena& arena);

    /** One step of the dilated network; output receives its output channels. */
    static void runDilatedNetwork (const DilatedNetwork& network, DilatedState& state, const float* input,
                                   float* output) noexcept;

    /** The driver's stage networks, their states, history, chunks and window, in the arena. */
    static void setupDriverNetworks (VocoderDriver& driver, const Network& conditionNetwork, const Network& frameNetwork,
                                     std::int32_t stepDivision, std::int32_t featureCount, Arena& arena);

    /** One frame of the kind-1 stage networks: out receives the driver's part width of conditioning. */
    static void runControlNetwork (VocoderDriver& driver, const float* features, const FrameControls& controls,
                                   FrameControls* delayedControls, float* out) noexcept;

    /**
        Kind 1's driver for a model and its vocoder: the stage networks and their
        states, the conditioning buffers and the generator, placed in arena (the
        generator is the driver's own until release()). Throws on a model the
        driver cannot run.
    */
    static void setupVocoderDriver (VocoderDriver& driver, const TimbreModel& model, const NVGen::Model& vocoder,
                                    std::int32_t featureCount, std::int32_t hop, Arena& arena);

    /**
        The kind-1 frame step: one frame of acoustic features (no lead values)
        with its controls becomes vocoderHop samples in out. The frame's pitch
        and air reach the vocoder after the first stage's look-ahead; formant
        warps the envelope at once.
    */
    static void renderVocoderFrame (VocoderDriver& driver, const float* features, const FrameControls& controls,
                                    float formant, float* out) noexcept;

    /** Kind 1's output latency in samples: the vocoder's plus the first stage's look-ahead in driver hops. */
    static std::int32_t vocoderLatency (const VocoderDriver& driver) noexcept;

    /** Resamples n envelope values along the all-pass warped frequency axis (beta the warp amount). */
    static void warpEnvelope (float* x, std::int32_t n, float beta, float* scratch) noexcept;

    /** First-order all-pass frequency transformation of n cepstral coefficients (alpha the warp amount). */
    static void warpCepstrum (float* c, std::int32_t n, float alpha, float* scratch) noexcept;

    /** Gain by which the silence envelope scales sample i of a hop of n, from the frame's lead values. */
    static float silenceGain (float phonemeId, float duration, float offset, std::int32_t i, std::int32_t n) noexcept;

private:
    RenderEngine (const TimbreModel& model, std::int32_t frameWidth);

    void setupDecoder (const NVGen::Model& vocoder);
    void setupSynthesizer (const RenderFrameInput& warmUp);
    void renderDecoderFrame (const RenderFrameInput& in, bool vowelFrame, float* out) noexcept;
    void renderSpectralFrame (const RenderFrameInput& in, float* out);
    void nameState();
    void nameFrameState();

    Arena arena;
    const TimbreModel* model = nullptr;
    SpectralSynthesizer* synthesizer = nullptr;
    VocoderDriver vocoderDriver;
    float* previousFrame = nullptr;
    std::int32_t previousFrameWidth = 0;
    float previousPitch = 0.0f;
    float previousControl = 0.0f;
    std::int32_t previousSinger = 0;
    std::int32_t previousBlendSinger = -1;
    float previousBlend = 0.0f;
    Arena stateArena;
    const DilatedNetwork* dilatedNet = nullptr;
    std::int32_t engineType = -1;
    std::int32_t hop = 160;
    std::int32_t sampleRate = 32000;
    std::int32_t features = 0; ///< E

    // Kind 2.
    DilatedState dilatedState;
    StackState* stackStates = nullptr;
    BlockNetworkState blockStateFirst;
    BlockNetworkState blockStateSecond;
    float* dilatedInput = nullptr;
    float* dilatedOutput = nullptr;
    float* flowValues = nullptr;  ///< v, then u, of the flow (w values each)
    float* flowScratch = nullptr; ///< w values
    float* stackOutput = nullptr;
    float* conditioningRing = nullptr;
    float* flowOutputRing = nullptr;
    float* middleRing = nullptr;
    float* featureRing = nullptr;
    float* decoderFeatures = nullptr; ///< F, de-normalised
    float* vocoderInput = nullptr;
    float* warpScratch = nullptr;
    std::int32_t conditioningWidth = 0;
    std::int32_t middleWidth = 0;
    std::int32_t featureWidth = 0; ///< total of the feature ranges
    float pitchHistory[pitchHistorySize] = {};
    VocoderInstance* vocoder = nullptr;
    std::uint32_t frameCounter = 0;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float* gainDelayLine = nullptr;
    std::uint32_t gainWriteIndex = 0;
    std::int32_t gainDelay = 0;
    NormalNoise::Scalar noise = NormalNoise::scalarSeed;

    /** The state keepState copies: the arenas, what the frame calls change beside them, the vocoder's. */
    StateSnapshot snapshot;
};
} // namespace Tvk
