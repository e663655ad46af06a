#pragma once
#include <array>

#include "engine/LiravaResampleSupplyer.h"
#include "engine/ParameterHandle.h"

namespace Zel
{
class SynthRTEngine;

/** The engine's audio road inside one host block: the frame supplier's view of the engine (render
    resource, parameter snapshot, singers, pitch bend, gate), then the resampler pull, the voice effect
    chain, the presence crossfade, the smoothed output gain, the synthesis gate and the channel copy.

    Parameters are read through handles that resolveParameters() takes from the frontend off the audio
    thread; the audio thread never looks an identifier up. */
class EngineAudioPath : public LiravaResampleSupplyer::ISource
{
public:
    /** The engine parameters, in the order of the engine's identifier table. */
    enum class Parameter
    {
        air, attack, formant, fuzzy, keepVoicing, kero, key, pitchbendRange, outGain, power,
        pitchShift, presence, singerStyle, timing, tuning, vibratoAuto, vibratoManual, count
    };

    explicit EngineAudioPath (SynthRTEngine& engine) noexcept : engine (engine) {}

    /** Engine construction and preparation (never the audio thread): one handle per parameter. */
    void resolveParameters();

    ParameterHandle getHandle (Parameter p) const noexcept { return handles[(size_t) p]; }

    /** Audio thread: the frontend's value behind the parameter's handle, or fallback. */
    float read (Parameter p, float fallback = 0.0f) const noexcept;

    /** Audio thread, after adoption: the singer style for the truncated style parameter. */
    void selectSingerStyle() noexcept;

    /** Audio thread: the voice of one block into channel0 (and a copy into channel1 when not null);
        both are cleared when there is no resource with frames to render or no prepared work buffer.
        The engine's transport fields must be set for the block first. */
    void processBlock (float* channel0, float* channel1, int numSamples) noexcept;

    // LiravaResampleSupplyer::ISource
    bool beginSupply (LiravaResampleSupplyer::Inputs& inputs) noexcept override;
    bool getPitchOverride (int row, float& pitchCents, float& autoVibratoCents) const noexcept override;

private:
    SynthRTEngine& engine;
    std::array<ParameterHandle, (size_t) Parameter::count> handles {};
};

} // namespace Zel
