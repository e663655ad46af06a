// A value that is not finite (NaN, infinity), wherever it enters the audio path, is forgotten at
// once: no stage keeps it in its state, and what follows sounds as it would have without it.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/EnvelopeFollower.h"
#include "engine/OutputLevelMeter.h"
#include "engine/PullHybridResampler.h"
#include "engine/ResamplerPrototype.h"
#include "engine/SecondOrderSmoother.h"
#include "engine/SynthRTEngine.h"
#include "engine/VoiceEffectChain.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "tools/testsupport/ScriptedFrontend.h"
#include "tools/testsupport/SingingResource.h"

namespace
{
// Every comparison with NaN but != is false, so the equality checks below fail on a NaN that leaks
// through, even when both sides hold one. Two equal infinities would pass them.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct BadValue
{
    const char* label;
    float value;
};
// The three kinds of value that std::isfinite rejects. The label serves only to name the failing
// case in a trace.
const BadValue badValues[] = { { "NaN", nan }, { "inf", inf }, { "-inf", -inf } };

// A repeatable test signal of two sines, bounded by 0.6 + 0.3 = 0.9. The seed scales the first
// sine's frequency and shifts the second one's phase, so seeds 1.0 and 2.3 give different signals
// and a stage cannot match by hearing the same samples twice.
std::vector<float> signal (int n, float seed)
{
    std::vector<float> s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = 0.6f * std::sin (0.031f * (float) i * seed) + 0.3f * std::sin (0.17f * (float) i + seed);
    return s;
}

using Stage = std::function<float (float)>;

/** A stage that holds state between samples, made fresh and prepared as the engine prepares it. */
struct StageCase
{
    const char* label;
    // Each call builds and prepares a new instance, so a test can run a damaged stage and a
    // reference side by side with no shared state.
    std::function<Stage()> make;
};

// T cannot be deduced and is named at the call; the two lambdas are deduced. The result is a
// factory, not a stage: prepare runs once per stage made, run once per sample.
template <typename T, typename Prepare, typename Run>
std::function<Stage()> maker (Prepare prepare, Run run)
{
    return [prepare, run] {
        // Held by shared_ptr because std::function needs a copyable callable. The object lives as
        // long as the Stage that captures it, and copies of one Stage would share its state.
        auto stage = std::make_shared<T>();
        prepare (*stage);
        return Stage ([stage, run] (float x) { return run (*stage, x); });
    };
}

std::vector<StageCase> stateHoldingStages()
{
    using Zel::BiquadSection;
    // The lambdas take auto& so that each fits its own stage type. The double smoother's output is
    // narrowed to float to match Stage, so its comparisons are made at float precision.
    return {
        { "output smoother (float)", maker<Zel::SecondOrderSmoother> ([] (auto& s) { s.prepareForOutput (48000.0f); },
                                                                      [] (auto& s, float x) { return s.process (x); }) },
        { "supplier smoother (double)",
          maker<Zel::BasicSecondOrderSmoother<double>> ([] (auto& s) { s.prepare (3.14159265 * 10.0 / 32000.0); },
                                                        [] (auto& s, float x) { return (float) s.process (x); }) },
        { "chain control smoother", maker<Zel::OnePoleSmoother> ([] (auto& s) { s.prepare (10.0f, 48000.0f); },
                                                                 [] (auto& s, float x) { return s.process (x); }) },
        { "low-pass section", maker<BiquadSection> ([] (auto& s) { s.setButterworthLowPass (251.32742f, 48000.0f); },
                                                    [] (auto& s, float x) { return s.process (x); }) },
        { "peaking section", maker<BiquadSection> ([] (auto& s) { s.setPeaking (1070.9376f, 48000.0f, 0.76f, 0.81f); },
                                                   [] (auto& s, float x) { return s.process (x); }) },
        { "high shelf", maker<BiquadSection> ([] (auto& s) { s.setHighShelf (57980.863f, 48000.0f, 1.41f, 1.52f); },
                                              [] (auto& s, float x) { return s.process (x); }) },
        { "envelope follower", maker<Zel::EnvelopeFollower> ([] (auto& s) { s.prepare (32000.0f, 0.001f, 0.02f, true); },
                                                             [] (auto& s, float x) { return s.process (x); }) },
        { "unrectified follower", maker<Zel::EnvelopeFollower> ([] (auto& s) { s.prepare (48000.0f, 0.065f, 0.191f, false); },
                                                                [] (auto& s, float x) { return s.process (x); }) },
    };
}
} // namespace

// Stricter than ignoring the bad sample: the reference never hears the 700 samples before it, so
// the two agree only if the bad value also clears the finite state those samples left behind.
TEST (NonFiniteAudio, EachStateHoldingStageStartsAgainFromRest)
{
    const auto before = signal (700, 1.0f), after = signal (900, 2.3f);
    for (const auto& stage : stateHoldingStages())
        for (const auto& bad : badValues)
        {
            SCOPED_TRACE (std::string (stage.label) + ", " + bad.label);
            auto hit = stage.make(), fresh = stage.make();
            for (auto x : before)
                hit (x);
            // EXPECT, so that a wrong output here still lets the following samples be compared.
            // The ASSERT in the loop below leaves the whole test at the first differing sample,
            // and the remaining stages and values are then not run.
            EXPECT_EQ (hit (bad.value), 0.0f) << "the bad sample itself gives silence";
            for (size_t i = 0; i < after.size(); ++i)
                ASSERT_EQ (hit (after[i]), fresh (after[i])) << "sample " << i << ": the same as a fresh stage";
        }
}

TEST (NonFiniteAudio, CompoundStagesHearSilenceInPlaceOfTheBadValue)
{
    // Stages whose own state is partly finite by construction (a compressor's gain follower, the
    // chain's filter banks, a meter's held peak): the bad sample counts as silence, sample for sample.
    struct Compound
    {
        const char* label;
        std::function<Stage()> make;
    };
    // The chain works on blocks and is run with blocks of one sample. The meters return no sample,
    // so the level or peak they hold after each input is compared instead, which checks their
    // state directly.
    const std::vector<Compound> stages {
        { "compressor", maker<Zel::Compressor> ([] (auto& c) { c.prepare (48000.0f, -40.2f, 20.0f, 11.63f, 12.0f, 0.029f, 0.01f); },
                                                [] (auto& c, float x) { return c.process (x); }) },
        { "voice effect chain", maker<Zel::VoiceEffectChain> ([] (auto& c) { c.prepare (48000.0); c.setPresence (80.0f); },
                                                              [] (auto& c, float x) { float y = 0; c.process (&x, &y, 1); return y; }) },
        { "output meter level", maker<Zel::OutputLevelMeter> ([] (auto& m) { m.prepare (48000.0f); },
                                                              [] (auto& m, float x) { m.process (x); return m.level; }) },
        { "output meter peak", maker<Zel::OutputLevelMeter> ([] (auto& m) { m.prepare (48000.0f); },
                                                             [] (auto& m, float x) { m.process (x); return m.peakOutput; }) },
    };
    // At the 48000 Hz these stages are prepared for, this is 62.5 ms of signal before the bad
    // value and 125 ms after it, so slow state has time to build up and then to show a difference.
    const auto before = signal (3000, 1.0f), after = signal (6000, 0.7f);
    for (const auto& stage : stages)
        for (const auto& bad : badValues)
        {
            SCOPED_TRACE (std::string (stage.label) + ", " + bad.label);
            auto hit = stage.make(), silent = stage.make();
            // Proves that the two instances agree before the damage, so that a later difference
            // can come only from the bad value.
            for (auto x : before)
                ASSERT_EQ (hit (x), silent (x));
            ASSERT_EQ (hit (bad.value), silent (0.0f));
            for (size_t i = 0; i < after.size(); ++i)
                ASSERT_EQ (hit (after[i]), silent (after[i])) << "sample " << i;
        }
}

namespace
{
/** Hands the resampler a signal with a few bad values in it, or with silence in their place. */
struct SupplyWithHoles : REX::PullHybridResampler<float>::ISupplier
{
    std::vector<float> samples = signal (20000, 1.7f);
    // Positions in the whole stream, not in one request. Two are adjacent, to cover a second bad
    // value straight after the first, and one stands alone.
    std::vector<size_t> holes { 3000, 3001, 7777 };
    // Zero gives the clean supply. The damaged one gets its bad value here before the first pull.
    float hole = 0.0f;
    // Counts on across calls, so the holes fall on the same samples however the resampler splits
    // its requests. It is wrapped only when indexing samples, so each hole occurs once even if the
    // signal repeats after 20000.
    size_t read = 0;

    void supply (int n, float* dest) noexcept override
    {
        for (int i = 0; i < n; ++i, ++read)
        {
            const bool isHole = std::find (holes.begin(), holes.end(), read) != holes.end();
            dest[i] = isHole ? hole : samples[read % samples.size()];
        }
    }
};
} // namespace

TEST (NonFiniteAudio, TheResamplerHearsSilenceInPlaceOfABadInput)
{
    for (const auto& bad : badValues)
    {
        SCOPED_TRACE (bad.label);
        // Declared before the resamplers that are given pointers to them, so they are destroyed
        // after them.
        SupplyWithHoles damaged, clean;
        damaged.hole = bad.value;
        REX::PullHybridResampler<float> a, b;
        for (auto* r : { &a, &b })
            r->prepare (32000, 48000, Zel::designResamplerPrototype (48000.0f), Zel::resamplerPhases, 4096);
        a.setSupplier (&damaged);
        b.setSupplier (&clean);
        std::vector<float> x (480), y (480);
        // Sixty pulls of 480 give 28800 samples. At the ratio of 32000 to 48000 that takes about
        // 19200 supplied ones, well past the last hole at 7777, so all three are heard along with
        // a long stretch after them.
        for (int k = 0; k < 60; ++k)
        {
            a.pull (x.data(), 480);
            b.pull (y.data(), 480);
            for (int i = 0; i < 480; ++i)
                ASSERT_EQ (x[(size_t) i], y[(size_t) i]) << "block " << k << ", sample " << i;
        }
    }
}

namespace
{
using Parameter = Zel::EngineAudioPath::Parameter;

// A whole engine on a scripted core and frontend, run block by block. Tests change the scripts
// between blocks and compare the output of two rigs.
struct PathRig
{
    PathRig()
    {
        {
            // The engine's lock is held only for the preparation; the inner scope releases it
            // before the resource is offered.
            const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
            engine.prepareAudio (48000.0, 480);
        }
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot
        // be used in a constructor.
        EXPECT_TRUE (engine.getHandOver().offerResource (LiravaTest::makeSingingPart (core, 4000, [] (int) { return 0.0f; })));
        engine.isPlaying = true;
        // The parameter test below repeats these two numbers as the normal values of presence and
        // outGain; change them together.
        frontend.set (Parameter::presence, 60.0f);
        frontend.set (Parameter::outGain, -3.7f);
    }

    // Runs one block of 480 samples, 10 ms, in the order adopt, select, process, so that an
    // offered resource is in place before the block is rendered. Only the first of the two output
    // buffers is returned and compared.
    std::vector<float> block()
    {
        // Allocated outside the counted lambda, because an allocation inside it would count as a
        // realtime violation.
        std::vector<float> a (480), b (480);
        const auto counts = LiravaTest::countRealtimeViolations ([&] {
            engine.adoptNewRenderResource();
            engine.audioPath.selectSingerStyle();
            engine.audioPath.processBlock (a.data(), b.data(), 480);
        });
        EXPECT_TRUE (counts.isClean()) << counts;
        return a;
    }

    // Members are initialised in this order, and the engine is built from the other two, so it
    // must stay last. It is also destroyed first.
    LiravaTest::SingingCore core;
    LiravaTest::ScriptedFrontend frontend;
    Zel::SynthRTEngine engine { frontend, core };
};
} // namespace

TEST (NonFiniteAudio, ABadParameterReadsAsItsFallbackAndTheVoiceComesBackUnharmed)
{
    // Each parameter the path reads per block, bad for ten blocks, against a path that read the
    // fallback (0) instead: the same samples throughout, and none of them bad.
    const Parameter parameters[] = { Parameter::outGain, Parameter::presence, Parameter::power, Parameter::air,
                                     Parameter::pitchShift, Parameter::formant, Parameter::tuning, Parameter::attack,
                                     Parameter::vibratoAuto, Parameter::timing, Parameter::key, Parameter::keepVoicing };
    // New rigs for every pair of parameter and value, so that no damage carries over from one case
    // to the next.
    for (const auto parameter : parameters)
        for (const auto& bad : badValues)
        {
            SCOPED_TRACE (std::string ("parameter ") + std::to_string ((int) parameter) + ", " + bad.label);
            PathRig hit, fallback;
            float peak = 0.0f;
            for (int k = 0; k < 40; ++k)
            {
                // Blocks 10 to 19 are damaged: 100 ms of normal sound, 100 ms of damage, then 200
                // ms in which anything kept would show.
                const bool damaged = k >= 10 && k < 20;
                // Only two parameters have a normal value other than 0. For outGain the reference
                // goes from -3.7 to 0 and back, so the damaged rig must follow the same step; for
                // the other ten the reference stays at 0 throughout.
                const float normal = parameter == Parameter::outGain ? -3.7f : parameter == Parameter::presence ? 60.0f : 0.0f;
                hit.frontend.set (parameter, damaged ? bad.value : normal);
                fallback.frontend.set (parameter, damaged ? 0.0f : normal);
                const auto a = hit.block(), b = fallback.block();
                for (size_t i = 0; i < a.size(); ++i)
                {
                    // Needed beside the comparison, since two equal infinities would compare
                    // equal.
                    ASSERT_TRUE (std::isfinite (a[i])) << "block " << k << ", sample " << i;
                    ASSERT_EQ (a[i], b[i]) << "block " << k << ", sample " << i;
                    peak = std::max (peak, std::abs (a[i]));
                }
            }
            // Two silent paths would also match sample for sample; this rules that out.
            EXPECT_GT (peak, 0.05f) << "the voice sings";
        }
}

TEST (NonFiniteAudio, ACoreThatRendersBadSamplesIsHeardAsSilenceAndTheVoiceComesBack)
{
    // The core's voice or breath bad for ten blocks, against a core wholly silent there (a bad
    // breath takes its sample's voice with it): the path's output is the same sample for sample,
    // and the voice sings again after.
    struct Fault
    {
        const char* label;
        // A pointer to member, so that one loop can damage either field of the script.
        float LiravaTest::SingingCoreScript::*field;
    };
    const Fault faults[] = { { "voice", &LiravaTest::SingingCoreScript::amplitude },
                             { "breath", &LiravaTest::SingingCoreScript::breathLevel } };
    for (const auto& fault : faults)
        for (const auto& bad : badValues)
        {
            SCOPED_TRACE (std::string (fault.label) + ", " + bad.label);
            PathRig hit, silent;
            float peakAfter = 0.0f;
            for (int k = 0; k < 40; ++k)
            {
                const bool damaged = k >= 10 && k < 20;
                // Both scripts are set afresh for every block, so the damage ends by itself at
                // block 20.
                for (auto* script : { &hit.core.script, &silent.core.script })
                {
                    script->amplitude = 0.5f;
                    script->breathLevel = 0.0f;
                }
                if (damaged)
                {
                    hit.core.script.*fault.field = bad.value;
                    // The reference loses its voice for both faults. In the breath case the
                    // damaged core still sings at 0.5, and the output must be silent all the same.
                    silent.core.script.amplitude = 0.0f;
                }
                const auto a = hit.block(), b = silent.block();
                for (size_t i = 0; i < a.size(); ++i)
                {
                    ASSERT_EQ (a[i], b[i]) << "block " << k << ", sample " << i;
                    // Counted only from five blocks after the damage ends, so the voice sung
                    // before it cannot satisfy the check below.
                    if (k >= 25)
                        peakAfter = std::max (peakAfter, std::abs (a[i]));
                }
            }
            EXPECT_GT (peakAfter, 0.05f) << "the voice sings again";
        }
}
