#pragma once
#include <array>
#include <cstdint>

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

    explicit EngineAudioPath (SynthRTEngine& owner) noexcept : engine (owner) {}

    /** Engine construction and preparation (never the audio thread): one handle per parameter. */
    void resolveParameters();

    ParameterHandle getHandle (Parameter p) const noexcept { return handles[(size_t) p]; }

    /** Audio thread: the frontend's value behind the parameter's handle, or fallback. */
    float read (Parameter p, float fallback = 0.0f) const noexcept;

    /** Audio thread, after adoption: the singer style for the truncated style parameter. */
    void selectSingerStyle() noexcept;

    /** Audio thread: the voice of one block into channel0 (and a copy into channel1 when not null);
        both are cleared when there is no resource with frames to render or no prepared work buffer.
        The engine's transport fields must be set for the block first.

        When the transport starts, or jumps away from where the last block left it, what the
        resampler and the supplier still hold is for the old position: it is dropped, the path is
        run ahead over the reported latency from the new position (and that output thrown away), so
        the block begins with the new position's audio, faded in over a few milliseconds for what
        the effect chain and the core still carry. */
    void processBlock (float* channel0, float* channel1, int numSamples) noexcept;

    /** Preparation (never the audio thread): the fade's length, and the next block starts afresh. */
    void prepare (double hostRate) noexcept;

    /** How far the transport may stray from where the last block left it before it counts as a
        relocation: a varying play speed keeps within that block's length of it. */
    static double relocationTolerance (double lastBlockSeconds) noexcept;

    static constexpr double fadeInSeconds = 0.003;

    /** Whether a block with nothing sung and every stage at rest skips the stages (the default). Off
        only to check that the output and state are the same as the full path's. */
    void setSilenceShortcut (bool shouldSkip) noexcept;
    /** Blocks that took the shortcut since construction. */
    std::uint64_t getBlocksAtRest() const noexcept { return blocksAtRest; }

    // LiravaResampleSupplyer::ISource
    bool beginSupply (LiravaResampleSupplyer::Inputs& inputs) noexcept override;
    bool getPitchOverride (int row, float& pitchCents, float& autoVibratoCents) const noexcept override;

private:
    /** Drops what was in flight and runs the path ahead from the new position. */
    void startAfresh() noexcept;

    /** The effect chain over dry into out, its tails settled after every settleRunLength samples of
        +0.0 in a row (counted across blocks), so they settle at the same samples whatever the
        host's block size. */
    void runEffectChain (const float* dry, float* out, int numSamples) noexcept;

    SynthRTEngine& engine;
    std::array<ParameterHandle, (size_t) Parameter::count> handles {};

    // Where the transport was: the next block's expected position, and whether the voice was
    // rendered for a running transport last block.
    double expectedPositionSeconds = 0.0, lastBlockSeconds = 0.0;
    bool renderedRunning = false;
    int fadeInLength = 1, fadeInDone = 1;

    bool silenceShortcut = true;
    std::uint64_t blocksAtRest = 0;

    static constexpr int settleRunLength = 256;
    int silentRun = 0; ///< samples of +0.0 in a row into the chain, up to settleRunLength
};

} // namespace Zel
