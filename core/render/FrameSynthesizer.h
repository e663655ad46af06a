#pragma once
#include <cstdint>
#include <vector>

#include "core/nn/NetworkState.h"
#include "core/nn/NormalNoise.h"
#include "core/nn/StateSnapshot.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/render/Dft.h"
#include "core/render/MelConfig.h"
#include "core/render/TimbreConfig.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
class Arena;
struct Network;

/** One analysis configuration laid out as triangular bands on its frequency scale. */
struct BandLayout
{
    MelConfig config;
    /** bandCount + 2 edges in Hz: band i spans edges i .. i + 2 and peaks at edge i + 1. */
    std::vector<float> edges;
    /** Added to every band sum before the dB conversion. */
    float floorFactor = 0.0f;
};

/**
    Per-sample cosines of the harmonics 1 .. 8 g of the fundamental, one row per
    output sample, and the fundamental's phase in radians per row. The engine
    pushes one row per sample; the synthesizer reads the rows around a
    sub-frame's centre.
*/
struct HarmonicRing
{
    static constexpr std::int32_t capacity = 192;

    KernelTable kernels;
    std::uint32_t writeCount = 0;
    std::int32_t rowLength = 0;
    std::int32_t stride = 0;
    std::int32_t rowCount = 0;
    std::int32_t mask = 0;
    float sampleRate = 0.0f;
    /** Phase of the next row, in cycles. */
    double phase = 0.0;
    float* rows = nullptr;
    std::vector<float> rowPhase;

    /** Rows of harmonicCount values (at most capacity), 2^k >= rowCount rows, from the arena, zeroed. */
    static void init (HarmonicRing& ring, std::int32_t harmonicCount, std::int32_t rowCount, Arena& arena,
                      float sampleRate);

    /** Writes the next row for fundamental f0 (Hz) and advances the phase. */
    void push (float f0) noexcept;

    const float* row (std::int32_t index) const noexcept
    {
        return rows + static_cast<std::size_t> (static_cast<std::uint32_t> (index) & static_cast<std::uint32_t> (mask)) * stride;
    }
};

/** Phase accumulators and per-sample rows of a range of partials (rings of 2^k rows in the arena). */
struct PartialRing
{
    std::int32_t first = 0;
    std::int32_t last = -1;
    float sampleRate = 0.0f;
    std::vector<double> phases;
    std::int32_t rowLength = 0;
    std::int32_t stride = 0;
    std::int32_t rowCount = 0;
    std::int32_t mask = 0;
    float* rows = nullptr;

    static void init (PartialRing& ring, std::int32_t first, std::int32_t last, std::int32_t rowCount, Arena& arena,
                      float sampleRate);
};

/** Blocks waiting to be overlap-added: block b covers samples start .. start + length - 1. */
struct OverlapBuffer
{
    struct Block
    {
        std::uint8_t valid = 0;
        std::int32_t start = 0;
        std::int32_t length = 0;
    };
    std::int32_t position = 0;
    std::int32_t blockLength = 0;
    std::vector<float> data;
    std::vector<Block> blocks;

    static void init (OverlapBuffer& buffer, std::int32_t blockCount, std::int32_t blockLength);
};

/** The sub-frame synthesizer: its parameters, analysis objects and every buffer of one sub-frame. */
struct SpectralVoice
{
    KernelTable kernels;
    SynthesizerParameters params;
    std::int32_t envelopeScale = 1;
    float envelopeAlpha = 0.0f;
    std::int32_t subFrameLength = 0;
    float sampleRate = 0.0f;
    std::int32_t hop = 0;
    /** Work buffer over the model's shared tables: the noise bursts, the phase step and the analysis. */
    Dft analysisDft;
    /** Own 512-point object of the minimum-phase step. */
    Dft phaseDft;
    std::vector<float> scratch;
    std::vector<BandLayout> bandLayouts;
    std::vector<float> cosineTable;
    NormalNoise::Scalar voiceRng {};
    std::vector<float> smoothedLog;
    std::vector<float> phase;
    /** Decoded values with one guard in front and two behind: bin i at index i + 1. */
    std::vector<float> envelope, envelopeCopy, peakFlags, aperiodicity;
    std::vector<float> shapeA, shapeB;
    std::vector<float> amplitudes;
    std::int32_t harmonicCount = 0;
    std::int32_t amplitudeCapacity = 0;
    /** dB spectra of the harmonic and noise parts on the noise grid (N/2 + 1 bins). */
    std::vector<float> harmonicSpectrum, noiseSpectrum;
    std::vector<std::vector<float>> windows;
    std::vector<float> noiseSignal, harmonicSignal;
    std::vector<float> spectrum;
    std::vector<float> noiseBuffer;
    NormalNoise noise;

    /** Hann weights over the sub-frame for the harmonic level. */
    std::vector<float> levelWindow;
    /** Scale positions of the envelope range as read (negative bounds taken as 0 and fs / 2) and as stored. */
    float readLow = 0.0f, readHigh = 0.0f, storedLow = 0.0f, storedHigh = 0.0f;
    float scale1500 = 0.0f, scale4000 = 0.0f;

    /** Noise stage length (power of two) and burst length. */
    std::int32_t noiseFftSize = 0;
    std::int32_t burstLength = 0;
    /** Analysis of the first configuration: FFT size, and the part of it the sub-frame covers. */
    std::int32_t analysisSize = 0;
    std::int32_t analysisFirst = 0;
    std::int32_t analysisEnd = 0;
};

/** Everything the frame synthesizer is configured with; the engine fills it from the timbre model. */
struct FrameSynthesizerSettings
{
    /** The frame network (required) and the optional conditioning network; both stay the model's. */
    const Network* network = nullptr;
    const Network* preNetwork = nullptr;
    /** Analysis configurations (the first sets sample rate and hop) and the output configuration. */
    std::vector<MelConfig> configs;
    MelConfig outputConfig;
    float slopeScale = 0.0f;
    float pitchMin = -4800.0f;
    float pitchMax = 3600.0f;
    float noiseThreshold = 0.0f;
    /** 2 builds the sub-frame synthesizer; any other mode only steps the networks. */
    std::int32_t synthesisMode = 2;
    /** Nonzero: the analysed band levels are fed back; 0: the voice's own envelopes. */
    std::int32_t feedbackMode = 1;
    SynthesizerParameters params;
    /** Per configuration, the lower (first) and upper (second) dB bound of each band. */
    std::vector<VectorPair> bandRanges;
    VectorPair envelopeBounds0, envelopeBounds1;
    std::vector<float> slopeList;
    std::int32_t harmonicCount = 0;
    bool controlInput = false;
    bool phaseInput = false;
    std::int32_t conditioningSize = 0;
    std::int32_t pitchSlot0Mode = 0;
    std::int32_t pitchSlot1Mode = 0;
    std::int32_t neighbourCount0 = 0;
    std::int32_t neighbourCount1 = 0;
    std::int32_t framesPerStep = 1;
    /** The model's transform tables; they must cover 512, the noise FFT size and the first analysis size. */
    DftTableSet* sharedTables = nullptr;

    /**
        The kind-0 set-up's settings from a timbre model whose acoustic
        frames hold featureCount values; throws when the frame layout it
        gives is negative.
    */
    static FrameSynthesizerSettings fromModel (const TimbreModel& model, std::int32_t featureCount);
};

/** Inputs and outputs of one frame step. */
struct FrameStep
{
    /** Band levels in dB of the previous sub-frame, all configurations concatenated. */
    const float* previousLevels = nullptr;
    /** The timbre frame; its first conditioningSize values are the conditioning. */
    const float* timbreFrame = nullptr;
    /** Receives this frame's band levels (same layout as previousLevels). */
    float* newLevels = nullptr;
    /** Receives -140 for each band of the output configuration when nothing is synthesized; may be null. */
    float* outputLevels = nullptr;
    std::int32_t singerA = 0;
    float pitch = 0.0f;
    float control = 0.0f;
    float formantWarp = 0.0f;
    float pitchLow = -4800.0f;
    float pitchHigh = 3600.0f;
    std::int32_t singerB = -1;
    float blend = 0.0f;
    /** Above 0 enables the harmonic synthesis. */
    std::int32_t harmonicCount = 0;
    /** The engine's sample position of this sub-frame's centre. */
    std::int32_t samplePosition = 0;
    const HarmonicRing* harmonicRing = nullptr;
    /** subFrameLength samples each. */
    float* harmonicOut = nullptr;
    float* noiseOut = nullptr;
    bool withInputs = true;
    bool synthesize = true;
    /** neighbourCount0 and neighbourCount1 pitches in cents. */
    const float* laterPitches = nullptr;
    const float* earlierPitches = nullptr;
    float noiseOutputGain = 1.0f;
    float signalGain = 1.0f;
    /** Receives the windowed RMS of the harmonic signal; may be null. */
    float* levelOut = nullptr;
};

/**
    Spectral frame synthesizer: once per frame a streaming network predicts a
    spectral envelope, an aperiodicity envelope and shape values from the
    timbre frame, the pitch and the band levels of what it synthesized last;
    a harmonic-plus-noise voice renders one sub-frame from them and analyses it
    again for the next frame.

    Built once by configure (which allocates everything); processFrame then
    allocates nothing, takes no lock and is meant for the audio thread.
*/
class FrameSynthesizer
{
public:
    FrameSynthesizer() = default;
    FrameSynthesizer (const FrameSynthesizer&) = delete;
    FrameSynthesizer& operator= (const FrameSynthesizer&) = delete;

    /**
        Copies the settings and sizes every buffer; network states come from
        the arena. Throws on settings that would make a step read or write
        outside its buffers, "Failed to alloc memory." when the arena runs out
        and "malloc failed." when a transform buffer can't be had.
    */
    void configure (const FrameSynthesizerSettings& settings, Arena& arena);

    /** One frame; see FrameStep. */
    void processFrame (const FrameStep& step) noexcept;

    /** Names what processFrame changes outside the arena it was configured in (after configure). */
    void nameState (StateSnapshot& snapshot);

    /** Fills one band layout from a configuration; returns the floor factor. */
    static float layoutBands (BandLayout& layout, const MelConfig& config);

    /**
        Band levels in dB of a spectrum (bins 0 .. fftSize/2) through the
        layout's triangular bands; addFloor adds the floor to the sum instead
        of bounding the sum below by it.
    */
    static void filterbankToDb (const BandLayout& layout, const float* spectrum, float* levels, bool addFloor) noexcept;

    /** Minimum-phase response (radians) of a power spectrum in dB on bins 0 .. 256 of a 512-point grid. */
    static void inverseHalfSpectrum (Dft& phaseDft, const float* logSpectrum, float* phaseOut) noexcept;

    /** Analysis window of a configuration: kind's cosine sum over W, summing to 2, centred in fftSize. */
    static std::vector<float> analysisWindow (std::int32_t kind, std::int32_t windowLength, std::int32_t fftSize);

    // ---- read access for the engine and tests ----------------------------
    std::int32_t subFrameLength() const noexcept { return subFrameSize; }
    std::int32_t hopLength() const noexcept { return hop; }
    float sampleRate() const noexcept { return voice.sampleRate; }
    /** Band levels of every configuration together (the length of previous and new levels). */
    std::int32_t levelCount() const noexcept { return totalBands; }
    std::int32_t outputBandCount() const noexcept { return outputConfig.bandCount; }
    std::uint32_t framesProcessed() const noexcept { return frameCount; }
    /** Frames of pitch delay that the conditioning network adds before synthesis. */
    std::int32_t preNetworkDelay() const noexcept { return preDelay; }
    const SpectralVoice& spectralVoice() const noexcept { return voice; }
    const std::vector<float>& networkInput() const noexcept { return features; }
    const std::vector<float>& conditioningInput() const noexcept { return conditioning; }

    /**
        The sub-frame synthesis of one parameter slice; harmonicOut null runs
        the synthesis without the phase step, the outputs and the analysis.
    */
    void synthesizeSubFrame (const float* slice, std::int32_t harmonicCount, std::int32_t samplePosition,
                             float* newLevels, float pitch, float noiseOutputGain, float signalGain, float formant,
                             float dither, const HarmonicRing& ring, float* harmonicOut, float* noiseOut,
                             float* levelOut) noexcept;

private:
    void buildBandFilters (const FrameSynthesizerSettings& settings);
    void checkLayouts (const FrameSynthesizerSettings& settings) const;
    void prepareFeatures (const FrameStep& step) noexcept;
    void prepareConditioning (const FrameStep& step) noexcept;

    // sub-frame stages
    void decodeEnvelopes (const float* slice) noexcept;
    void flattenPeaks() noexcept;
    void computeAmplitudes (std::int32_t harmonicCount, float f0, float formant) noexcept;
    void warpSpectrum (float f0, float formant) noexcept;
    void renderHarmonics (std::int32_t harmonicCount, float f0, std::int32_t samplePosition, const HarmonicRing& ring) noexcept;
    void limitLevel (float signalGain) noexcept;
    void computePhase (float f0, float formant) noexcept;
    void imposePhase (float* harmonicOut) noexcept;
    void analyse (const float* harmonicOut, const float* noiseOut, float* newLevels, float dither, float formant) noexcept;

    /** An envelope (count bins with guards) read at frequency f; a cubic value is limited to max(c1, c2) + cubicLimit. */
    float readEnvelope (const std::vector<float>& values, std::int32_t count, bool cubic, float frequency,
                        float cubicLimit) const noexcept;
    /** The harmonic-part spectrum (dB) at a frequency, linear between its bins. */
    float harmonicSpectrumAt (float frequency) const noexcept;

    std::int32_t conditioningSize = 0;
    const Network* network = nullptr;
    NetworkState networkState;
    const Network* preNetwork = nullptr;
    NetworkState preNetworkState;
    SpectralVoice voice;
    std::vector<MelConfig> configs;
    MelConfig outputConfig;
    SynthesizerParameters params;
    std::int32_t hop = 0;
    std::vector<VectorPair> bandRanges;
    float pitchMin = 0.0f;
    float pitchMax = 0.0f;
    bool controlInput = false;
    bool phaseInput = false;
    std::int32_t pitchSlot0Mode = 0;
    std::int32_t pitchSlot1Mode = 0;
    std::vector<float> features;
    std::vector<float> networkOutput;
    std::vector<float> conditioning;
    std::vector<float> convOutput;
    std::vector<float> preConvOutput;
    std::vector<float> preOutput;
    std::vector<float> zeroConditioning;
    std::vector<float> pitchRing;
    std::uint32_t pitchMask = 0;
    std::int32_t preDelay = 0;
    std::int32_t framesPerStep = 1;
    std::int32_t neighbourCount0 = 0;
    std::int32_t neighbourCount1 = 0;
    std::int32_t feedbackMode = 0;
    float noiseThreshold = 0.0f;
    float slopeScale = 0.0f;
    VectorPair envelopeBounds0, envelopeBounds1;
    std::vector<float> slopeList;
    NormalNoise::Scalar rng {};
    std::int32_t holdCounter = 0;
    std::uint32_t frameCount = 0;
    std::int32_t subFrameSize = 0;
    std::int32_t totalBands = 0;
    bool synthesisBuilt = false;
};
} // namespace Tvk
