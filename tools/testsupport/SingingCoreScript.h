#pragma once
// The per-frame half of a scripted synthesis core: the pitch step hands the pitch row's first value
// back as the pitch (plus scripted vibrato terms), and the render call writes a sine at exactly the
// pitch it is given, so every pitch parameter is measurable in the audio. No framework, no test
// library: tests, benchmarks and the real-time sanitizer check all use it. Real-time safe: the
// frame log is reserved up front and stops growing when full.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/LiravaResampleSupplyer.h"
#include "engine/resources/CoreModelCalls.h"

namespace LiravaTest
{
class SingingCoreScript
{
public:
    using PitchIn = Zel::SynthRT::Resource::Core::PitchFrameInput;
    using PitchOut = Zel::SynthRT::Resource::Core::PitchFrameOutput;
    using RenderIn = Zel::SynthRT::Resource::Core::RenderFrameInput;

    /** One rendered frame as the core saw it. */
    struct Frame
    {
        float pitchCents, control, formantShift, airAmount;
        std::int32_t renderSinger;
        float noiseAmount, vibratoDepth;
        std::int32_t pitchSinger;
        float pitchRow0;  ///< first value of the pitch row the step was given
        float lead[8];    ///< the first values of the acoustic frame
    };

    explicit SingingCoreScript (std::size_t logCapacity = 1 << 16) { log.reserve (logCapacity); }

    // What a test scripts.
    float amplitude = 0.5f;          ///< of the voice sine
    float breathLevel = 0.0f;        ///< constant written into the breath part
    float autoVibratoCents = 0.0f;   ///< the step's automatic-vibrato term
    float manualPerDepth = 0.0f;     ///< manual-vibrato cents per unit of vibrato depth
    std::int32_t delayFrames = 2;
    int timbreDim = 8;               ///< how many frame values the log keeps (at most 8)

    std::vector<Frame> log;
    long long steps = 0;

    void clearLog() noexcept { log.clear(); steps = 0; }

    std::int32_t pitchStep (const PitchIn& in, PitchOut& out) noexcept
    {
        ++steps;
        pending = {};
        pending.noiseAmount = in.noiseAmount;
        pending.vibratoDepth = in.vibratoDepth;
        pending.pitchSinger = in.singer;
        pending.pitchRow0 = in.frame != nullptr ? in.frame[0] : 0.0f;
        const float manual = in.vibratoDepth * manualPerDepth;
        out.pitchCents = pending.pitchRow0 + autoVibratoCents + manual;
        out.autoVibratoCents = autoVibratoCents;
        out.manualVibratoCents = manual;
        return 0;
    }

    std::int32_t render (const RenderIn& in, float* out, int hop) noexcept
    {
        Frame f = pending;
        f.pitchCents = in.pitchCents;
        f.control = in.control;
        f.formantShift = in.formantShift;
        f.airAmount = in.airAmount;
        f.renderSinger = in.singer;
        for (int j = 0; j < 8; ++j)
            f.lead[j] = j < timbreDim && in.frame != nullptr ? in.frame[j] : 0.0f;
        if (log.size() < log.capacity())
            log.push_back (f);

        const double frequency = 440.0 * std::pow (2.0, (double) in.pitchCents / 1200.0);
        const double step = 2.0 * 3.14159265358979323846 * frequency / 32000.0;
        for (int i = 0; i < hop; ++i)
        {
            out[i] = amplitude * (float) std::sin (phase);
            phase += step;
            if (phase > 6.283185307179586)
                phase -= 6.283185307179586;
            out[256 + i] = breathLevel;
        }
        return 0;
    }

private:
    Frame pending {};
    double phase = 0.0;
};

/** A whole core behind the seam that only sings: every model "loads" (from any bytes), the info
    calls describe one 32000 Hz model with 160-sample hops, and the per-frame calls go to the script.
    For benchmarks and tools that need a complete resource without model files. */
class SingingCore final : public Zel::SynthRT::Resource::ICoreModelCalls
{
public:
    using Info = Zel::SynthRT::Resource::Core::PitchModelInfo;
    using TimbreInfo = Zel::SynthRT::Resource::Core::TimbreModelInfo;
    using Notes = Zel::SynthRT::Resource::Core::NoteSequence;
    using Segments = Zel::SynthRT::Resource::Core::SegmentSequence;
    using Matrix = Zel::SynthRT::Resource::Core::FrameMatrix;
    using Query = Zel::SynthRT::Resource::Core::MetadataQuery;
    using Buffer = Zel::SynthRT::Resource::Core::MetadataBuffer;
    using PitchIn = SingingCoreScript::PitchIn;
    using PitchOut = SingingCoreScript::PitchOut;
    using RenderIn = SingingCoreScript::RenderIn;

    std::int32_t pitchDim = 4, timbreDim = 8, leadColumns = 1, singerCount = 2;
    mutable SingingCoreScript script;

    template <typename T> T* handle() const noexcept { return reinterpret_cast<T*> (const_cast<char*> (&token)); }

    /** Points one supplier call at this core and at frames (smoothed may be null: no blending). */
    void bind (Zel::LiravaResampleSupplyer::Inputs& in, const std::vector<float>& pitch, const std::vector<float>& timbre,
               const std::vector<float>* smoothed) const noexcept
    {
        in.core = this;
        in.pitchModel = handle<Tvk::PitchModel>();
        in.pitchGenerator = handle<Tvk::PitchGenerator>();
        in.timbreModel = handle<Tvk::TimbreModel>();
        in.renderingEngine = handle<Tvk::RenderEngine>();
        in.pitchFrames = pitch.data();
        in.pitchFloats = pitch.size();
        in.timbreFrames = timbre.data();
        in.timbreFloats = timbre.size();
        in.smoothedTimbreFrames = smoothed != nullptr ? smoothed->data() : nullptr;
    }

    Tvk::TimingModel* createTimingModel (const void*, std::int32_t) const override { return handle<Tvk::TimingModel>(); }
    void destroyTimingModel (Tvk::TimingModel*) const override {}
    std::int32_t countSegments (Tvk::TimingModel*, const Notes&) const override { return 0; }
    std::int32_t makeSegments (Tvk::TimingModel*, const Notes&, Segments&) const override { return 0; }

    Tvk::PitchModel* createPitchModel (const void*, std::int32_t) const override { return handle<Tvk::PitchModel>(); }
    void destroyPitchModel (Tvk::PitchModel*) const override {}
    std::int32_t getPitchModelInfo (Tvk::PitchModel*, Info& info) const override
    {
        info = { 32000, 160, pitchDim, singerCount, 2, 0 };
        return 0;
    }
    std::int32_t pitchSingerNameLength (Tvk::PitchModel*, std::int32_t) const override { return -1; }
    std::int32_t pitchSingerName (Tvk::PitchModel*, std::int32_t, char*, std::int32_t) const override { return -1; }
    std::int32_t countPitchFrames (Tvk::PitchModel*, const Segments&) const override { return 0; }
    std::int32_t makePitchFrames (Tvk::PitchModel*, const Segments&, Matrix&) const override { return 0; }
    Tvk::PitchGenerator* createPitchGenerator (Tvk::PitchModel*, const PitchIn&) const override { return handle<Tvk::PitchGenerator>(); }
    void destroyPitchGenerator (Tvk::PitchGenerator*) const override {}

    Tvk::TimbreModel* createTimbreModel (const void*, std::int32_t) const override { return handle<Tvk::TimbreModel>(); }
    void destroyTimbreModel (Tvk::TimbreModel*) const override {}
    std::int32_t getTimbreModelInfo (Tvk::TimbreModel*, TimbreInfo& info) const override
    {
        info = { 32000, 160, singerCount, timbreDim, leadColumns, 0 };
        return 0;
    }
    std::int32_t timbreSingerNameLength (Tvk::TimbreModel*, std::int32_t) const override { return -1; }
    std::int32_t timbreSingerName (Tvk::TimbreModel*, std::int32_t, char*, std::int32_t) const override { return -1; }
    std::int32_t metadataLength (Tvk::TimbreModel*, const Query&) const override { return -1; }
    std::int32_t metadataValue (Tvk::TimbreModel*, const Query&, Buffer&) const override { return -1; }
    std::int32_t countTimbreFrames (Tvk::TimbreModel*, const Segments&) const override { return 0; }
    std::int32_t makeTimbreFrames (Tvk::TimbreModel*, const Segments&, Matrix&) const override { return 0; }

    Tvk::VocoderHandle* createVocoder (const void*, std::int32_t) const override { return handle<Tvk::VocoderHandle>(); }
    void destroyVocoder (Tvk::VocoderHandle*) const override {}
    Tvk::RenderEngine* createRenderEngine (Tvk::TimbreModel*, Tvk::VocoderHandle* const*, const RenderIn&) const override
    {
        return handle<Tvk::RenderEngine>();
    }
    void destroyRenderEngine (Tvk::RenderEngine*) const override {}
    std::int32_t renderEngineLatency (Tvk::RenderEngine*) const override { return 0; }

    std::int32_t pitchGeneratorDelay (Tvk::PitchGenerator*) const override { return script.delayFrames; }
    std::int32_t pitchGeneratorStep (Tvk::PitchGenerator*, const PitchIn& in, PitchOut& out) const override { return script.pitchStep (in, out); }
    std::int32_t renderFrame (Tvk::RenderEngine*, const RenderIn& in, float* out) const override { return script.render (in, out, 160); }

private:
    char token = 0;
};
} // namespace LiravaTest
