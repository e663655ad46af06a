#pragma once
#include "engine/EnvelopeFollower.h"
#include "engine/PullHybridResampler.h"
#include <atomic>

namespace Zel
{

/** Writes the voice at 32000 Hz for the resampler to pull.

    This first form renders no frames of its own (the synthesis core cannot sing yet): it writes
    silence unless a voice source is attached, which stands in for the render resource's rendered
    frames. Whatever it writes is gated by the frontend's synthesis permission and clamped to -2..2;
    its envelope level is taken before the gate, for the voicing-time count. */
class LiravaResampleSupplyer : public REX::PullHybridResampler<float>::ISupplier
{
public:
    /** Produces the voice's 32000 Hz samples; position is the host time in seconds, or -1 when stopped. */
    struct IVoiceSource
    {
        virtual ~IVoiceSource() = default;
        virtual void renderVoice (float* dest, int numSamples, double position) noexcept = 0;
    };

    /** Answers whether the voice may sound (both availability bits set). */
    struct IGate
    {
        virtual ~IGate() = default;
        virtual bool isSynthesisAllowed() const = 0;
    };

    explicit LiravaResampleSupplyer (const IGate& gate);

    void supply (int numSamples, float* dest) noexcept override;

    /** Set by the audio block before each pull. */
    void setPosition (double seconds) noexcept { position = seconds; }
    double getPosition() const noexcept { return position; }

    /** Envelope of the ungated voice. */
    float getEnvelopeLevel() const noexcept { return envelope.value; }

    /** Message thread, while no audio runs: attaches or detaches the stand-in voice. */
    void setVoiceSource (IVoiceSource* source) noexcept { voiceSource.store (source); }
    bool hasVoiceSource() const noexcept { return voiceSource.load() != nullptr; }

private:
    const IGate& gate;
    std::atomic<IVoiceSource*> voiceSource { nullptr };
    double position = -1.0;
    EnvelopeFollower envelope;
};

} // namespace Zel
