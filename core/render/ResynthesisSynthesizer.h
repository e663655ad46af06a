#pragma once
#include <cstdint>
#include <vector>

#include "core/render/Dft.h"
#include "core/render/FrameSynthesizer.h"

namespace Tvk
{
class Arena;
class TimbreModel;

/**
    The resynthesis engine's own spectral front end over the frame
    synthesizer: per-sample harmonic and partial rows at the render pitch,
    once per hop one synthesized sub-frame, windowed and overlap-added
    straight into the engine's output rings, and the band levels of its own
    output fed back to the frame network. It holds no frame back: a frame
    computed at sample n fills the hop that is played from n on.

    Sized at set-up; the per-sample and per-frame calls allocate nothing.
*/
class ResynthesisSynthesizer
{
public:
    /** Where the sample n's excitation row goes: n + rowOffset (the render look-back L minus the render delay D). */
    struct Layout
    {
        std::int32_t hop = 0;          ///< P, the analysis hop
        std::int32_t lookBack = 0;     ///< L
        std::int32_t renderDelay = 0;  ///< D
        std::int32_t analysisWindow = 0;
        float sampleRate = 0.0f;
    };

    /** One frame's settings (the pitch already in cents, the control with the level added). */
    struct Frame
    {
        const float* features = nullptr; ///< the acoustic frame
        float pitchCents = 0.0f;
        float control = 0.0f;
        std::int32_t singer = 0;
        std::int32_t blendSinger = -1;
        float blend = 0.0f;
        float formant = 0.0f;
        float pitchFloorCents = -4800.0f;
        float pitchCeilingCents = 3600.0f;
    };

    ResynthesisSynthesizer() = default;
    ResynthesisSynthesizer (const ResynthesisSynthesizer&) = delete;
    ResynthesisSynthesizer& operator= (const ResynthesisSynthesizer&) = delete;

    /**
        Configures the frame synthesizer from the model's kind-0 members and
        sizes every ring and buffer; then pre-rolls the frame network over
        silentFeatures. Throws on a model it cannot render.
    */
    void setup (const TimbreModel& model, std::int32_t featureCount, const Layout& layout, const float* silentFeatures,
                Arena& arena);

    /** Frames of look-ahead of the stage networks: the envelope lags the pitch by this much. */
    std::int32_t lookAheadFrames() const noexcept { return lookAhead_; }
    /** The hop of the first synthesis configuration (G). */
    std::int32_t synthesisHop() const noexcept { return synthesisHop_; }

    /** Writes sample n's harmonic and partial rows at the render pitch (Hz). */
    void pushExcitation (float renderHz) noexcept;

    /**
        Renders the frame computed at sample n (the frameCount-th), with its
        sub-frame centred at n - D, into ringA (harmonic) and ringB (noise) at
        n - P .. n - 1; then analyses the output for the further
        configurations' feedback.
    */
    void renderFrame (const Frame& frame, std::uint32_t n, std::uint32_t frameCount, float* ringA, float* ringB,
                      std::uint32_t ringMask) noexcept;

    /** The band levels of the last synthesized sub-frame, every configuration together. */
    const std::vector<float>& levelFrame() const noexcept { return levels_; }
    /** The levels fed back to the next frame. */
    const std::vector<float>& feedbackLevels() const noexcept { return feedback_; }

    const HarmonicRing& harmonicRing() const noexcept { return harmonics_; }
    const PartialRing& partialRing() const noexcept { return partials_; }
    const FrameSynthesizer& frameSynthesizer() const noexcept { return synth_; }

private:
    /** A step with inputs on, fed back the last levels; pitch bounds -4800 / 3600 cents, gains 1. */
    FrameStep stepFor (const float* features, float pitchCents, bool synthesize) noexcept;
    void overlapAdd (std::uint32_t n, std::uint32_t frameCount, float* ringA, float* ringB, std::uint32_t ringMask) noexcept;
    void analyseOutput (std::uint32_t n, const float* ringA, const float* ringB, std::uint32_t ringMask) noexcept;

    FrameSynthesizer synth_;
    HarmonicRing harmonics_;
    PartialRing partials_;
    /** Harmonic part, noise part and window energy. */
    OverlapBuffer overlap_[3];
    std::vector<MelConfig> configs_;
    /** One layout per configuration after the first, on the 1024-point analysis grid. */
    std::vector<BandLayout> layouts_;
    Dft dft_;
    std::vector<float> feedback_;
    std::vector<float> levels_;
    std::vector<float> harmonicOut_, noiseOut_;
    std::vector<float> window_;
    std::vector<float> analysisWindow_;
    std::vector<float> magnitudes_;
    std::vector<float> laterPitches_, earlierPitches_;

    std::int32_t hop_ = 0;
    std::int32_t synthesisHop_ = 0;
    std::int32_t renderDelay_ = 0;
    std::int32_t harmonicCount_ = 0;
    std::int32_t subFrame_ = 0;
    std::int32_t firstBands_ = 0;
    std::int32_t lookAhead_ = 0;
    bool synthesizes_ = false;
    float sampleRate_ = 0.0f;
    std::uint32_t partialRow_ = 0;
};
} // namespace Tvk
