#include "core/render/ResynthesisEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/nn/vocoder/VocoderHandle.h"
#include "core/render/TimbreModel.h"

#include "core/nn/NetworkState.h"

namespace Tvk
{
namespace
{
[[noreturn]] void refuse (const std::string& why)
{
    throw std::invalid_argument ("resynthesis engine: " + why);
}

/** A unit the model counts as a vowel, so the renderer lets the air control through; -1 when it has none. */
float vowelUnit (const TimbreModel& model) noexcept
{
    for (std::size_t i = 0; i < model.vowelFlags.size(); ++i)
        if (model.vowelFlags[i] != 0)
            return static_cast<float> (i);
    return -1.0f;
}

/** The settings that the block and the batch records share. */
template <typename Record>
ResynthesisSampleControls sampleControls (const Record& r) noexcept
{
    ResynthesisSampleControls c;
    c.singer = r.singer;
    c.blendSinger = r.blendSinger;
    c.followInputPitch = r.followInputPitch != 0;
    c.blend = r.blend;
    c.voicingThreshold = r.voicingThreshold;
    c.inputGain = r.inputGain;
    c.control = r.control;
    c.formant = r.formant;
    c.voicingMode = r.voicingMode;
    c.addLevelToControl = r.addLevelToControl != 0;
    c.air = r.air;
    return c;
}
} // namespace

ResynthesisEngine::ResynthesisEngine (const TimbreModel& model) : arena_ (arenaCapacity), model_ (&model) {}

ResynthesisEngine::~ResynthesisEngine() = default;

std::unique_ptr<ResynthesisEngine> ResynthesisEngine::create (const TimbreModel& model, const ResynthesisParams& params)
{
    std::unique_ptr<ResynthesisEngine> engine (new ResynthesisEngine (model));
    engine->setup (params);

    auto& p = engine->previous_;
    std::fill (std::begin (p.input), std::end (p.input), 0.0f);
    p.pitchCents = 0.0f;
    p.control = 0.0f;
    p.singer = 0;
    p.blendSinger = -1;
    p.blend = 0.0f;
    p.followInputPitch = 1;
    p.addLevelToControl = 0;
    p.formant = 0.0f;
    p.air = 0.0f;
    p.voicingThreshold = 0.5f;
    p.voicingMode = -1;
    p.inputGain = 1.0f;
    return engine;
}

void ResynthesisEngine::setup (const ResynthesisParams& params)
{
    const TimbreModel& m = *model_;
    const MelConfig& analysis = m.analysisMel;
    sampleRate_ = analysis.sampleRate;
    hop_ = analysis.hop;
    window_ = analysis.windowLength;

    // The control record and the output planes hold 256 samples per block.
    if (hop_ < 1 || hop_ > maxHop)
        refuse ("analysis hop " + std::to_string (hop_) + " outside 1 .. 256");
    if (params.f0Model == nullptr && F0Tracker::rateShift (static_cast<std::int32_t> (sampleRate_)) < 0)
        refuse ("the f0 tracker has no row for the analysis rate");
    if (sampleRate_ != static_cast<float> (static_cast<std::int32_t> (sampleRate_)))
        refuse ("the analysis rate is not a whole number of hertz");
    if (hop_ != m.config.hopSize || sampleRate_ != m.config.sampleRate)
        refuse ("the analysis grid differs from the model's frame grid");
    // Type 1 renders through the vocoder driver; every other type through the spectral front end.
    const bool vocoderPath = m.engineType == 1;
    const NVGen::Model* vocoder = nullptr;
    if (vocoderPath)
    {
        if (hop_ != RenderEngine::vocoderHop)
            refuse ("the vocoder path renders frames of 160 samples");
        vocoder = vocoderModel (params.vocoder);
        if (vocoder == nullptr)
            refuse ("engine type 1 needs a vocoder");
    }

    // B analysed frames are stacked into one network input; A further ones are kept in the history.
    const std::int32_t bands = analysis.bandCount;
    historyFrames_ = m.config.spareIntA;
    stackFrames_ = m.config.spareIntB;
    if (historyFrames_ < 0 || stackFrames_ < 1 || historyFrames_ > 4096 || stackFrames_ > 4096)
        refuse ("the analysis history of " + std::to_string (historyFrames_) + " and stack of "
                + std::to_string (stackFrames_) + " frames cannot be kept");
    if (bands < 1 || m.analysisNetwork.inputWidth != static_cast<std::int64_t> (bands) * stackFrames_)
        refuse ("the analysis network does not take " + std::to_string (stackFrames_) + " stacked frames of the analysis bands");
    const std::int32_t A = historyFrames_, B = stackFrames_;

    // 1-2. Input analysis and level.
    input_.prepare (analysis, A, B);
    level_.prepare (hop_, A + B - 1, sampleRate_);

    // 4-6. Feature stack at the floor, acoustic features, the analysis network.
    stack_.assign (static_cast<std::size_t> (bands) * static_cast<std::size_t> (B), analysis.minLevelDb);
    features_ = RenderEngine::featureCount (m);
    featureNetwork_.prepare (m.analysisNetwork, analysis, m.analysisVectorFirst, m.analysisVectorSecond, B, arena_);
    if (featureNetwork_.outputWidth() != features_)
        refuse ("the analysis network's output is not one acoustic frame");
    lookAhead_ = networkLookAhead (m.analysisNetwork);

    // 7. The vocoder path's renderer, continuing from a silent frame.
    frame_.assign (static_cast<std::size_t> (features_) + TimbreModel::leadColumns, 0.0f);
    frame_[0] = vowelUnit (m); // lead values of a sung vowel with no silence envelope (duration 0)
    if (vocoderPath)
    {
        RenderFrameInput warmUp;
        warmUp.frame = frame_.data();
        warmUp.pitchCents = -1200.0f;
        renderer_.reset (RenderEngine::create (m, vocoder, warmUp));
        planes_.assign (2 * RenderEngine::outputPlaneSize, 0.0f);
    }

    // 8. The f0 source: the f0 model's network, or the tracker.
    std::int32_t f0Hop = 0;
    if (params.f0Model != nullptr)
    {
        pitch_.setupNetwork (*params.f0Model, sampleRate_, arena_);
        f0Hop = pitch_.network()->hop();
        f0Latency_ = pitch_.network()->latency();
    }
    else
    {
        F0TrackerParams tracker {};
        F0Tracker::defaultParams (tracker, sampleRate_);
        tracker.shortDcWindow = 1;
        tracker.narrowBands = 1;
        tracker.f0Min = params.f0Min;
        tracker.f0Max = params.f0Max;
        tracker.trellisDepth = lookAhead_ <= 9 ? 4 : 30;
        pitch_.setupTracker (tracker);
        f0Hop = pitch_.tracker()->params().hopSamples;
        f0Latency_ = pitch_.tracker()->latency();
    }

    // 9. The synthesis looks back over half its longest window, and at least over half a sub-frame,
    // whose rows after its centre must be written before it is synthesized.
    std::int32_t longest = 0;
    for (const auto& c : m.synthesisMels)
        if (c.bandValues.empty())
            longest = std::max (longest, c.windowLength);
    lookBack_ = std::max (hop_, longest / 2);
    if (! vocoderPath && m.config.kind == 2)
        lookBack_ = std::max (lookBack_, powerOfTwoAtLeast (2 * static_cast<std::int64_t> (hop_)) / 2);

    // 11. Pre-roll the analysis network over the floor.
    float* acoustic = frame_.data() + TimbreModel::leadColumns;
    for (std::int32_t i = networkPreRollSteps (m.analysisNetwork); i > 0; --i)
        featureNetwork_.step (stack_.data(), acoustic);

    // 14, 20. Delays: the analysed frame is centred lead samples back; the pitch needs H + L.
    const std::int32_t lead = window_ / 2 + (A + B + lookAhead_ - 1) * hop_;
    const std::int32_t need = lookBack_ + f0Latency_;
    inputDelay_ = lead >= need ? 0 : need - lead;
    pitch_.configure (f0Latency_, f0Hop, lookBack_, lead + inputDelay_);
    // The pitch history must reach back over the whole delay and the stretch filled in before an estimate.
    if (static_cast<std::int64_t> (pitch_.renderDelay()) + f0Latency_ + f0Hop + hop_ >= ResynthesisPitch::historySize)
        refuse ("the analysis and pitch delays exceed the pitch history");
    if (inputDelay_ > 0)
    {
        dryRing_.assign (static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (inputDelay_) + 1)), 0.0f);
        dryMask_ = static_cast<std::uint32_t> (dryRing_.size()) - 1;
    }

    // 7, 9, 12-13, 19. The spectral front end, its rings written L ahead of the render position.
    if (! vocoderPath)
    {
        ResynthesisSynthesizer::Layout layout;
        layout.hop = hop_;
        layout.lookBack = lookBack_;
        layout.renderDelay = pitch_.renderDelay();
        layout.analysisWindow = window_;
        layout.sampleRate = sampleRate_;
        synth_ = std::make_unique<ResynthesisSynthesizer>();
        synth_->setup (m, features_, layout, acoustic, arena_);
        synthesisHop_ = synth_->synthesisHop();
    }

    // 15. The level lines up with the analysis network's output and the pitch.
    levelDelay_ = std::max (lookAhead_, f0Latency_ / hop_);
    levelRing_.assign (static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (levelDelay_) + 1)), -1.0f);
    levelMask_ = static_cast<std::uint32_t> (levelRing_.size()) - 1;

    // 16. The report lines up with the rendered audio.
    if (vocoderPath)
    {
        // The renderer's latency plus the frame it holds back.
        renderLatency_ = renderer_->latency();
        if (renderLatency_ < 0)
            refuse ("the renderer reports no latency");
        synthDelay_ = static_cast<std::int32_t> (std::round (static_cast<float> (renderLatency_) / static_cast<float> (hop_))) + 1;
    }
    else
    {
        // The stage networks' look-ahead plus the hop a frame is played over.
        synthDelay_ = synth_->lookAheadFrames() + 1;
    }
    infoRing_.assign (static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (synthDelay_) + 1)), ResynthesisFrameInfo {});
    infoMask_ = static_cast<std::uint32_t> (infoRing_.size()) - 1;
    delayedInfo_ = ResynthesisFrameInfo {};

    // 17-18.
    sampleCount_ = 0;
    frameCount_ = 0;
    outputA_.assign (outputRingSize, 0.0f);
    outputB_.assign (outputRingSize, 0.0f);
}

std::int32_t ResynthesisEngine::trackerDepth() const noexcept
{
    return pitch_.tracker() != nullptr ? pitch_.tracker()->params().trellisDepth : -1;
}

float ResynthesisEngine::latencySeconds() const noexcept
{
    const double fs = sampleRate_;
    const double analysis = (static_cast<double> (hop_) * (historyFrames_ + stackFrames_ - 1) + window_ / 2
                             + static_cast<double> (lookAhead_) * hop_)
                            / fs;
    const double f0 = static_cast<double> (f0Latency_ + lookBack_) / fs;
    double synthesis = 0.0;
    if (synth_ != nullptr)
    {
        // The stage networks' look-ahead and the hop over which a frame is played.
        const double G = synthesisHop_;
        synthesis = G * synth_->lookAheadFrames() / fs + G / fs;
    }
    else
    {
        // The renderer's own latency and the frame it holds back before rendering it.
        synthesis = static_cast<double> (renderLatency_ + hop_) / fs;
    }
    return static_cast<float> (std::max (analysis, f0) + synthesis);
}

std::int32_t ResynthesisEngine::latencySamples() const noexcept
{
    return static_cast<std::int32_t> (latencySeconds() * static_cast<float> (static_cast<std::int32_t> (sampleRate_)));
}

float ResynthesisEngine::processSample (const ResynthesisSampleControls& c, float input, float* mainOut, float* secondOut,
                                        ResynthesisFrameInfo* delayedInfo, bool* frameDone, float* featuresOut,
                                        float* synthFeaturesOut)
{
    const std::uint32_t n = sampleCount_;

    // 1-4. Pitch measurement and the render pitch.
    if (pitch_.usesNetwork())
        pitch_.measureWithNetwork (n, input, c.inputGain, c.voicingMode, c.voicingThreshold);
    else
        pitch_.measure (n, input, c.inputGain, c.voicingMode);
    const float render = pitch_.renderPitch (n, c.followInputPitch, c.pitchCents);
    // 5-6. The excitation rows at the render pitch, L ahead of the render position.
    if (synth_ != nullptr)
        synth_->pushExcitation (render);

    const bool frame = n % static_cast<std::uint32_t> (hop_) == 0;
    if (frame)
    {
        // 8-9. Analysis and level.
        input_.analyze (stack_.data());
        const auto reading = level_.measure();
        levelRing_[frameCount_ & levelMask_] = reading.delayed;
        const float level = levelRing_[(frameCount_ - static_cast<std::uint32_t> (levelDelay_)) & levelMask_];
        const float control = c.addLevelToControl ? c.control + level : c.control;

        // 10-11. The frame's pitch and its report.
        const PitchSample& at = pitch_.frameRecord (n);
        const float framePitch = at.render < 0.1f ? -1200.0f : 1200.0f * std::log2 (at.render / 440.0f);
        infoRing_[frameCount_ & infoMask_] = { at.tracked, at.render, level, control };
        delayedInfo_ = infoRing_[(frameCount_ - static_cast<std::uint32_t> (synthDelay_)) & infoMask_];

        // 12-13. Acoustic frame and its rendering.
        featureNetwork_.step (stack_.data(), frame_.data() + TimbreModel::leadColumns);
        renderFrame (c, framePitch, control, n);

        // 14. What the spectral path analysed and synthesized for this frame.
        if (synth_ != nullptr)
        {
            const auto bands = static_cast<std::size_t> (model_->analysisMel.bandCount);
            if (featuresOut != nullptr)
                std::copy_n (stack_.begin(), bands, featuresOut);
            if (synthFeaturesOut != nullptr)
            {
                const auto& levels = synth_->levelFrame();
                const std::size_t have = std::min (bands, levels.size());
                std::copy_n (levels.begin(), have, synthFeaturesOut);
                std::fill (synthFeaturesOut + have, synthFeaturesOut + bands, -140.0f);
            }
        }
        ++frameCount_;
    }

    // 15. Each frame supplies its own sample and the next hop - 1.
    const std::uint32_t r = (n - static_cast<std::uint32_t> (hop_)) & static_cast<std::uint32_t> (outputRingSize - 1);
    const float a = outputA_[r];
    const float b = outputB_[r];
    if (mainOut != nullptr)
        *mainOut = a;
    if (secondOut != nullptr)
        *secondOut = b;
    ++sampleCount_;

    // 16. The analysis and level paths hear the input, delayed when the pitch path needs longer.
    float dry = input;
    if (inputDelay_ > 0)
    {
        dryRing_[n & dryMask_] = input;
        dry = dryRing_[(n - static_cast<std::uint32_t> (inputDelay_)) & dryMask_];
    }
    input_.push (dry);
    level_.push (dry);
    if (frameDone != nullptr)
        *frameDone = frame;
    if (delayedInfo != nullptr)
        *delayedInfo = delayedInfo_;
    return a + b;
}

void ResynthesisEngine::renderFrame (const ResynthesisSampleControls& c, float framePitchCents, float control, std::uint32_t n)
{
    if (synth_ != nullptr)
    {
        ResynthesisSynthesizer::Frame f;
        f.features = frame_.data() + TimbreModel::leadColumns;
        f.pitchCents = framePitchCents;
        f.control = control;
        f.singer = c.singer;
        f.blendSinger = c.blendSinger;
        f.blend = c.blend;
        f.formant = c.formant;
        f.pitchFloorCents = c.pitchFloorCents;
        f.pitchCeilingCents = c.pitchCeilingCents;
        synth_->renderFrame (f, n, frameCount_, outputA_.data(), outputB_.data(), static_cast<std::uint32_t> (outputRingSize - 1));
        return;
    }

    RenderFrameInput in;
    in.frame = frame_.data();
    in.pitchCents = std::clamp (framePitchCents, c.pitchFloorCents, c.pitchCeilingCents);
    in.control = control;
    in.singer = c.singer;
    in.blendSinger = c.blendSinger;
    in.blend = c.blend;
    in.formant = c.formant;
    in.air = c.air;
    renderer_->renderFrame (in, planes_.data());
    const auto mask = static_cast<std::uint32_t> (outputRingSize - 1);
    for (std::int32_t i = 0; i < hop_; ++i)
    {
        const std::uint32_t at = (n - static_cast<std::uint32_t> (hop_) + static_cast<std::uint32_t> (i)) & mask;
        outputA_[at] = planes_[static_cast<std::size_t> (i)];
        outputB_[at] = planes_[static_cast<std::size_t> (RenderEngine::outputPlaneSize + i)];
    }
}

void ResynthesisEngine::processBlock (const ResynthesisControl& control, ResynthesisOutput& out)
{
    const ResynthesisControl& p = previous_;
    ResynthesisSampleControls c = sampleControls (p);
    c.formant = control.formant;
    c.air = control.air;
    c.pitchFloorCents = -4800.0f;
    c.pitchCeilingCents = 3600.0f;

    const std::int32_t count = hop_;
    ResynthesisFrameInfo info;
    for (std::int32_t i = 0; i < count; ++i)
    {
        c.pitchCents = p.pitchCents + (static_cast<float> (i) / static_cast<float> (count)) * (control.pitchCents - p.pitchCents);
        processSample (c, p.input[i], &out.main[i], &out.second[i], &info, nullptr);
    }

    const float f = info.trackedF0;
    const bool voiced = f >= 0.0f && std::fabs (f) >= 1e-6f;
    if (! voiced)
        out.pitchCents = -40000.0f;
    else if (f / 440.0f < 1.1754944e-38f)
        out.pitchCents = -151200.0f;
    else
        out.pitchCents = static_cast<float> (std::log (f / 440.0f) * 1.442695f * 1200.0f);
    out.voiced = voiced ? 1.0f : 0.0f;
    out.level = info.level;
    previous_ = control;
}

void ResynthesisEngine::processBatch (const ResynthesisBatch& batch, const ResynthesisBatchOutput& out)
{
    ResynthesisSampleControls c = sampleControls (batch);
    c.pitchFloorCents = batch.pitchFloorCents;
    c.pitchCeilingCents = batch.pitchCeilingCents;
    for (std::int32_t i = 0; i < batch.count; ++i)
    {
        c.pitchCents = batch.pitchCents[i];
        processSample (c, batch.input[i], &out.main[i], &out.second[i], nullptr, nullptr);
    }
}
} // namespace Tvk
