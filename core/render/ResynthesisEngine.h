#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/render/RenderEngine.h"
#include "core/render/ResynthesisAnalysis.h"
#include "core/render/ResynthesisFeatures.h"
#include "core/render/ResynthesisLevel.h"
#include "core/render/ResynthesisPitch.h"
#include "core/render/ResynthesisSynthesizer.h"
#include "lirava_core.h"

namespace Tvk
{
class TimbreModel;

using ResynthesisParams = ::TvkResynthesisParams;
using ResynthesisControl = ::TvkResynthesisControl;
using ResynthesisOutput = ::TvkResynthesisOutput;
using ResynthesisBatch = ::TvkResynthesisBatch;
using ResynthesisBatchOutput = ::TvkResynthesisBatchOutput;

/** What a frame reports, lined up with the output audio. */
struct ResynthesisFrameInfo
{
    float trackedF0 = 220.0f;
    float targetF0 = 220.0f;
    float level = -1.0f;
    float control = -1.0f;
};

/** The settings one input sample is processed with. */
struct ResynthesisSampleControls
{
    std::int32_t singer = 0;
    std::int32_t blendSinger = -1;
    bool followInputPitch = true;
    float blend = 0.0f;
    float pitchCents = 0.0f;
    float voicingThreshold = 0.5f;
    float inputGain = 1.0f;
    float control = 0.0f;
    float formant = 0.0f;
    std::int32_t voicingMode = -1;
    bool addLevelToControl = false;
    float air = 0.0f;
    float pitchFloorCents = -4800.0f;
    float pitchCeilingCents = 3600.0f;
};

/**
    Re-sings an incoming monophonic voice with a timbre model, one input
    sample at a time: the f0 tracker follows the input's pitch, the input is
    analysed into band levels and its level measured once per hop, the
    analysis network maps the stacked frames to one acoustic frame, which is
    sung at the target pitch by the vocoder path (type 1) or by the engine's
    own spectral front end over the frame synthesizer (every other type).

    Everything is sized at creation; processing allocates nothing and takes no
    lock. The timbre model and the vocoder are borrowed and must outlive it.
*/
class ResynthesisEngine
{
public:
    static constexpr std::int64_t arenaCapacity = 8388608;
    static constexpr std::int32_t maxHop = 256;
    static constexpr std::int32_t outputRingSize = 1048576;

    /** Builds the engine; throws on anything it cannot run with. */
    static std::unique_ptr<ResynthesisEngine> create (const TimbreModel& model, const ResynthesisParams& params);

    ~ResynthesisEngine();
    ResynthesisEngine (const ResynthesisEngine&) = delete;
    ResynthesisEngine& operator= (const ResynthesisEngine&) = delete;

    /**
        One input sample in, one output sample out (main plus second plane).
        delayedInfo receives the report lined up with the output; frameDone
        says whether this sample computed a frame. On the spectral path a
        sample that computes a frame also gives featuresOut the first
        analysis row and synthFeaturesOut as many synthesized band levels
        (each analysis-band-count floats; either may be null). Throws only
        from a failing render step.
    */
    float processSample (const ResynthesisSampleControls& c, float input, float* mainOut, float* secondOut,
                         ResynthesisFrameInfo* delayedInfo, bool* frameDone, float* featuresOut = nullptr,
                         float* synthFeaturesOut = nullptr);

    /** Renders the previous block's input with the previous settings (pitch ramped, formant and air new). */
    void processBlock (const ResynthesisControl& control, ResynthesisOutput& out);

    /** Renders count samples straight through with one setting. */
    void processBatch (const ResynthesisBatch& batch, const ResynthesisBatchOutput& out);

    /** Latency in seconds from the input to the output that re-sings it. */
    float latencySeconds() const noexcept;
    /** The same in samples at the analysis rate, truncated. */
    std::int32_t latencySamples() const noexcept;

    std::int32_t hop() const noexcept { return hop_; }
    float sampleRate() const noexcept { return sampleRate_; }
    std::int32_t stackFrames() const noexcept { return stackFrames_; }
    std::int32_t historyFrames() const noexcept { return historyFrames_; }
    std::int32_t lookBack() const noexcept { return lookBack_; }
    /** The spectral front end; null on the vocoder path. */
    const ResynthesisSynthesizer* synthesizer() const noexcept { return synth_.get(); }
    std::int32_t trackerDepth() const noexcept;
    std::int32_t inputDelay() const noexcept { return inputDelay_; }
    std::int32_t synthesisDelayFrames() const noexcept { return synthDelay_; }
    const ResynthesisPitch& pitch() const noexcept { return pitch_; }
    const ResynthesisControl& previousControl() const noexcept { return previous_; }

private:
    ResynthesisEngine (const TimbreModel& model);
    void setup (const ResynthesisParams& params);
    void renderFrame (const ResynthesisSampleControls& c, float framePitchCents, float control, std::uint32_t n);

    Arena arena_;
    const TimbreModel* model_ = nullptr;
    std::unique_ptr<RenderEngine> renderer_;       ///< type 1
    std::unique_ptr<ResynthesisSynthesizer> synth_; ///< every other type

    ResynthesisPitch pitch_;
    InputAnalyzer input_;
    LevelMeter level_;
    FeatureNetwork featureNetwork_;

    float sampleRate_ = 0.0f;
    std::int32_t hop_ = 0;
    std::int32_t window_ = 0;
    std::int32_t historyFrames_ = 0; ///< A
    std::int32_t stackFrames_ = 0;   ///< B
    std::int32_t features_ = 0;      ///< E
    std::int32_t lookAhead_ = 0;     ///< la of the analysis network
    std::int32_t f0Latency_ = 0;
    std::int32_t lookBack_ = 0;
    std::int32_t synthDelay_ = 0;
    std::int32_t renderLatency_ = 0; ///< the vocoder path's renderer
    std::int32_t synthesisHop_ = 0;  ///< G, the spectral path's
    std::int32_t inputDelay_ = 0;

    std::vector<float> stack_;          ///< B rows of band levels
    std::vector<float> frame_;          ///< 7 lead values, then the acoustic features
    std::vector<float> planes_;         ///< the renderer's two output planes
    std::vector<float> levelRing_;
    std::uint32_t levelMask_ = 0;
    std::int32_t levelDelay_ = 0;
    std::vector<ResynthesisFrameInfo> infoRing_;
    std::uint32_t infoMask_ = 0;
    ResynthesisFrameInfo delayedInfo_;
    std::vector<float> dryRing_;
    std::uint32_t dryMask_ = 0;
    std::vector<float> outputA_, outputB_;

    std::uint32_t sampleCount_ = 0;
    std::uint32_t frameCount_ = 0;
    ResynthesisControl previous_ {};
};
} // namespace Tvk
