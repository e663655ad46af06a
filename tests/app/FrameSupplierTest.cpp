// The frame supplier on its own: a scripted part in front of it and a singing scripted core behind
// the seam, whose render call writes a sine at the pitch it is given and logs what it saw.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/LiravaResampleSupplyer.h"
#include "tests/app/AudioTestSupport.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "tools/testsupport/SingingCoreScript.h"

namespace
{
using Supplier = Zel::LiravaResampleSupplyer;

/** A part of `frames` frames: pitch row r starts with r (so the log names the row), timbre value
    (r, j) is r + j / 100, and the smoothed frames lie one below. */
struct ScriptedPart : Supplier::ISource
{
    // The body runs after all members are initialised, so resize can already read the row widths
    // from core, although core is declared further down.
    explicit ScriptedPart (int frames = 400) { resize (frames); }

    // Lays out both tables row after row with the widths core has at this moment. Changing
    // core.pitchDim or core.timbreDim later does not move the data, and calling this again also
    // undoes constantPitch.
    void resize (int frames)
    {
        const int pd = core.pitchDim, td = core.timbreDim;
        pitch.assign ((size_t) (frames * pd), 0.0f);
        timbre.assign ((size_t) (frames * td), 0.0f);
        for (int r = 0; r < frames; ++r)
        {
            pitch[(size_t) (r * pd)] = (float) r;
            for (int j = 0; j < td; ++j)
                timbre[(size_t) (r * td + j)] = (float) r + (float) j / 100.0f;
        }
        // The gap of exactly 1 makes the Attack blend readable from a logged value: the fraction
        // of the gap that was applied is the logged value minus the smoothed one.
        smoothed = timbre;
        for (auto& v : smoothed)
            v -= 1.0f;
    }

    // Overwrites only the first column of each pitch row, which the scripted core sings as cents
    // above 440 Hz. Afterwards the log no longer names the rows, so loggedRows is of no use on
    // such a part.
    void constantPitch (float cents)
    {
        for (size_t i = 0; i < pitch.size(); i += (size_t) core.pitchDim)
            pitch[i] = cents;
    }

    // Hands the supplier its inputs from the current fields, so a test can change parameters,
    // tables or flags between two supply calls and the next call sees them.
    bool beginSupply (Supplier::Inputs& in) noexcept override
    {
        // Refuses before anything is written to the inputs, which stands for a part whose resource
        // is not ready.
        if (! complete)
            return false;
        core.bind (in, pitch, timbre, &smoothed);
        in.parameters = parameters;
        in.pitchBendValue = bend;
        in.pitchSinger = pitchSinger;
        in.timbreSinger = timbreSinger;
        in.synthesisAllowed = allowed;
        return true;
    }

    // Answers for a single row and leaves both outputs untouched for the others, so those keep the
    // pitch and vibrato of the core's own step.
    bool getPitchOverride (int row, float& pitchCents, float& autoVibratoCents) const noexcept override
    {
        if (row != overrideRow)
            return false;
        pitchCents = overridePitch;
        autoVibratoCents = overrideVibrato;
        return true;
    }

    /** Every knob at its default: the voice as the part sings it. */
    static Supplier::Parameters defaults() { return { 2.0f, 0.0f, 50.0f, 50.0f, 0.0f, 0.0f, 50.0f, 0.0f, 50.0f, 0.0f, 440.0f, 50.0f, 0.0f }; }

    LiravaTest::SingingCore core;
    std::vector<float> pitch, timbre, smoothed;
    Supplier::Parameters parameters = defaults();
    int bend = 8192, pitchSinger = 0, timbreSinger = 0;
    bool allowed = true, complete = true;
    // -1 is no row of the part, so nothing is overridden until a test sets a row.
    int overrideRow = -1;
    float overridePitch = 0.0f, overrideVibrato = 0.0f;
};

/** Supplies n samples, checking the real-time rules held. */
std::vector<float> supply (Supplier& s, int n)
{
    // The buffer is made before the guarded call, so its own allocation is not counted. It holds
    // at least one element to give a valid pointer even for n = 0, and -7 lies outside the -2 to 2
    // output range, so a sample left unwritten stands out.
    std::vector<float> out ((size_t) std::max (n, 1), -7.0f);
    const auto counts = LiravaTest::countRealtimeViolations ([&] { s.supply (n, out.data()); });
    EXPECT_TRUE (counts.isClean()) << counts;
    out.resize ((size_t) n);
    return out;
}

// Turns the log back into row numbers. This works because resize stores the row number in the
// first pitch column, and a float holds such small integers exactly.
std::vector<int> loggedRows (const LiravaTest::SingingCoreScript& script)
{
    std::vector<int> rows;
    for (const auto& f : script.log)
        rows.push_back ((int) f.pitchRow0);
    return rows;
}
} // namespace

// A frame is 160 samples. What a request does not use of its last frame is kept and handed out
// before the core is stepped again, so the step count rises only when the leftover runs short.
TEST (FrameSupplier, ServesTheLeftoverFirstAndRendersWholeFrames)
{
    // Two parts, because the step count and the log live in each part's core. The pitch is
    // constant since frames are placed from the set position on every call: the split requests
    // revisit rows that the single request walks past, and differing pitches would make the
    // streams differ.
    ScriptedPart part, wholePart;
    part.constantPitch (100.0f);
    wholePart.constantPitch (100.0f);
    Supplier pieces (part), whole (wholePart);

    struct Step { int count, stepsAfter, leftoverAfter; };
    // Traced: 100 needs one frame and leaves 60; 50 leaves 10; 0 changes nothing; 170 takes those
    // 10 plus exactly one frame; 161 needs two frames, 320 - 161 = 159 left.
    const Step steps[] = { { 100, 1, 60 }, { 50, 1, 10 }, { 0, 1, 10 }, { 170, 2, 0 }, { 161, 4, 159 } };
    std::vector<float> joined;
    for (const auto& s : steps)
    {
        const auto out = supply (pieces, s.count);
        joined.insert (joined.end(), out.begin(), out.end());
        EXPECT_EQ (part.core.script.steps, s.stepsAfter) << s.count;
        EXPECT_EQ (pieces.getLeftoverCount(), s.leftoverAfter) << s.count;
    }

    // The same stream as one request: the frames are whole, only how they are handed out differs.
    const auto once = supply (whole, (int) joined.size());
    ASSERT_EQ (once.size(), joined.size());
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ (once[i], joined[i]) << i;
    // Two silent streams would also be equal, so this makes sure that a voice was compared.
    EXPECT_GT (*std::max_element (once.begin(), once.end()), 0.4f);
}

// The row is the position in samples at 32 kHz, less the Timing, divided by 160 and rounded; later
// frames of the same call take the rows that follow.
TEST (FrameSupplier, FrameRowsFollowThePlayPositionAndTheTiming)
{
    struct Case { double position; float timingMs; std::vector<int> rows; };
    // 1.0 s is sample 32000, row 200. A Timing of 10 ms is 320 samples or two rows, giving 198,
    // and -2.5 ms adds 80 samples or half a row. 480 samples make three frames.
    const Case cases[] = {
        { 1.0, 0.0f, { 200, 201, 202 } },
        { 1.0, 10.0f, { 198, 199, 200 } },   // a positive Timing takes earlier frames: the voice sounds later
        { 1.0, -2.5f, { 201, 202, 203 } },   // 200.5 rounds half away from zero
        { 0.0031, 0.0f, { 1, 2, 3 } },       // 99 samples in: 0.62 of a frame rounds up
        { 0.0, -5.0f, { 1, 2, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.position) + " s, timing " + juce::String (c.timingMs));
        ScriptedPart part;
        part.parameters.timing = c.timingMs;
        Supplier s (part);
        s.setPosition (c.position);
        supply (s, 480);
        EXPECT_EQ (loggedRows (part.core.script), c.rows);
    }

    // A call that starts with leftover samples places its frames after them.
    ScriptedPart part;
    Supplier s (part);
    s.setPosition (1.0);
    supply (s, 100); // frame 200, 60 left over
    part.core.script.clearLog();
    // The new frame lies at (32000 + 60) / 160 = 200.375, which rounds to 200. The position stays
    // where setPosition put it; had the first call moved it on by 100 samples, this would be row
    // 201.
    supply (s, 140); // 80 more from new frames, positions 1.0 s + 60 samples onwards
    EXPECT_EQ (loggedRows (part.core.script), (std::vector<int> { 200 }));
}

// A negative position means that the host is not playing. The core is still stepped for the
// samples asked for, but both frames use row 0 and the position does not advance through the part.
TEST (FrameSupplier, StoppedHostStepsOnRowZeroWithASilentAcousticFrame)
{
    ScriptedPart part;
    Supplier s (part);
    s.setPosition (-1.0);
    supply (s, 320);
    ASSERT_EQ (part.core.script.log.size(), 2u);
    for (const auto& f : part.core.script.log)
    {
        EXPECT_EQ (f.pitchRow0, 0.0f);
        for (const float v : f.lead)
            EXPECT_EQ (v, 0.0f);
    }
}

// Beyond the last row the pitch and most of the acoustic frame are held, while lead columns 0, 5
// and 6 are rewritten: 0 becomes zero, 5 a very large value and 6 the time since the end in
// seconds.
TEST (FrameSupplier, PastTheEndHoldsTheLastRowAndTellsTheRendererHowLongAgo)
{
    ScriptedPart part (100);
    part.core.leadColumns = 7;
    Supplier s (part);
    s.setPosition (1.0); // frame 200 of a 100-frame part
    supply (s, 320);
    ASSERT_EQ (part.core.script.log.size(), 2u);
    for (int k = 0; k < 2; ++k)
    {
        const auto& f = part.core.script.log[(size_t) k];
        EXPECT_EQ (f.pitchRow0, 99.0f);
        EXPECT_EQ (f.lead[0], 0.0f);
        EXPECT_FLOAT_EQ (f.lead[1], 99.01f);
        EXPECT_FLOAT_EQ (f.lead[4], 99.04f);
        EXPECT_EQ (f.lead[5], 1000000.0f);
        // Frame 200 + k lies 100 + k frames past the end of a 100-frame part, at 5 ms each: 0.5 s
        // for the first, 0.505 s for the second.
        EXPECT_NEAR (f.lead[6], (100 + k) * 0.005, 1e-6);
        EXPECT_FLOAT_EQ (f.lead[7], 99.07f); // past the lead columns: the frame itself at Attack 50
    }

    // Without lead columns the frame is left as it is.
    ScriptedPart plain (100);
    // With no lead columns, column 5 is ordinary frame data, so it must keep row 99's own value
    // instead of the large one.
    plain.core.leadColumns = 0;
    Supplier t (plain);
    t.setPosition (1.0);
    supply (t, 160);
    EXPECT_FLOAT_EQ (plain.core.script.log[0].lead[5], 99.05f);
}

// The result is smoothed + blend * (frame - smoothed), with blend running from 0.5 at Attack 0 to
// 1.5 at 100. Attack 50 gives the frame itself, and 25 gives 99.03 + 0.75 * 1 = 99.78. Values
// above 50 overshoot the frame, away from the smoothed one.
TEST (FrameSupplier, AttackBlendsWithTheSmoothedFrameOutsideTheLeadColumns)
{
    // Row 100: lead column 0 is 100.00; column 3 is 100.03 and its smoothed value 99.03.
    const std::pair<float, float> cases[] = { { 50.0f, 100.03f }, { 0.0f, 99.53f }, { 100.0f, 100.53f }, { 25.0f, 99.78f } };
    for (const auto& [attack, expected] : cases)
    {
        ScriptedPart part;
        part.parameters.attack = attack;
        Supplier s (part);
        s.setPosition (0.5);
        supply (s, 160);
        ASSERT_EQ (part.core.script.log.size(), 1u);
        EXPECT_FLOAT_EQ (part.core.script.log[0].lead[0], 100.0f) << attack;
        EXPECT_NEAR (part.core.script.log[0].lead[3], expected, 1e-4f) << attack;
    }
}

// Checks derive on its own, one output field per case, with everything else at the defaults.
TEST (FrameSupplier, ParameterSnapshotDerivations)
{
    using D = Supplier::Derived;
    struct Case
    {
        const char* what;
        std::function<void (Supplier::Parameters&, int&)> set;
        // A pointer to member lets each row of the table name the one derived field it checks.
        float D::*field;
        float expected;
    };
    const float e3 = std::exp (3.0f);
    // Some rules the numbers show: the air gain runs from -24 dB at 0 through 0 dB at 50 to +12 dB
    // at 100; formant and key drop their fraction first, so 50.9 counts as 50 and 3.7 as 3; tuning
    // is 1200 * log2(tuning / 440), and a tuning of 0 gives a finite -151200 cents, 126 octaves
    // down, where the plain logarithm would be minus infinity.
    const Case cases[] = {
        { "bend centre", [] (auto&, int& b) { b = 8192; }, &D::bendCents, 0.0f },
        { "bend top", [] (auto&, int& b) { b = 16383; }, &D::bendCents, 200.0f },
        { "bend bottom", [] (auto&, int& b) { b = 0; }, &D::bendCents, -200.0f },
        { "bend half down", [] (auto&, int& b) { b = 4096; }, &D::bendCents, -100.0f },
        { "bend range 12", [] (auto& p, int& b) { p.pitchbendRange = 12.0f; b = 16383; }, &D::bendCents, 1200.0f },
        { "power 100", [] (auto& p, int&) { p.power = 100.0f; }, &D::control, 1.0f },
        { "power 0", [] (auto& p, int&) { p.power = 0.0f; }, &D::control, -1.0f },
        { "power 75", [] (auto& p, int&) { p.power = 75.0f; }, &D::control, 0.5f },
        { "power beyond", [] (auto& p, int&) { p.power = 180.0f; }, &D::control, 1.0f },
        { "air 50 gain", [] (auto& p, int&) { p.air = 50.0f; }, &D::airGain, 1.0f },
        { "air 0 gain", [] (auto& p, int&) { p.air = 0.0f; }, &D::airGain, 0.0630957f },
        { "air 25 gain", [] (auto& p, int&) { p.air = 25.0f; }, &D::airGain, 0.2511886f },
        { "air 100 gain", [] (auto& p, int&) { p.air = 100.0f; }, &D::airGain, 3.9810717f },
        { "air 0 amount", [] (auto& p, int&) { p.air = 0.0f; }, &D::airAmount, -1.0f },
        { "air 100 amount", [] (auto& p, int&) { p.air = 100.0f; }, &D::airAmount, 1.0f },
        { "fuzzy 30", [] (auto& p, int&) { p.fuzzy = 30.0f; }, &D::noiseAmount, 0.3f },
        { "attack 0", [] (auto& p, int&) { p.attack = 0.0f; }, &D::blend, 0.5f },
        { "attack 100", [] (auto& p, int&) { p.attack = 100.0f; }, &D::blend, 1.5f },
        { "timing 10 ms", [] (auto& p, int&) { p.timing = 10.0f; }, &D::timingOffset, -320.0f },
        { "formant 100", [] (auto& p, int&) { p.formant = 100.0f; }, &D::formantShift, 0.3f },
        { "formant 0", [] (auto& p, int&) { p.formant = 0.0f; }, &D::formantShift, -0.3f },
        { "formant truncated", [] (auto& p, int&) { p.formant = 50.9f; }, &D::formantShift, 0.0f },
        { "key 3.7", [] (auto& p, int&) { p.key = 3.7f; }, &D::keyCents, 300.0f },
        { "key -12", [] (auto& p, int&) { p.key = -12.0f; }, &D::keyCents, -1200.0f },
        { "tuning 440", [] (auto& p, int&) { p.tuning = 440.0f; }, &D::tuningCents, 0.0f },
        { "tuning -100 cents", [] (auto& p, int&) { p.tuning = 415.30469f; }, &D::tuningCents, -100.0f },
        { "tuning 880", [] (auto& p, int&) { p.tuning = 880.0f; }, &D::tuningCents, 1200.0f },
        { "tuning 0", [] (auto& p, int&) { p.tuning = 0.0f; }, &D::tuningCents, -151200.0f },
        { "vibrato auto 50", [] (auto& p, int&) { p.vibratoAuto = 50.0f; }, &D::autoVibratoScale, 1.0f },
        { "vibrato auto 100", [] (auto& p, int&) { p.vibratoAuto = 100.0f; }, &D::autoVibratoScale, e3 },
        { "vibrato auto 0", [] (auto& p, int&) { p.vibratoAuto = 0.0f; }, &D::autoVibratoScale, 1.0f / e3 },
    };
    for (const auto& c : cases)
    {
        auto p = ScriptedPart::defaults();
        int bend = 8192;
        c.set (p, bend);
        const auto d = Supplier::derive (p, bend, 32000.0f);
        // The tolerance is relative, with a floor of 1e-4 for expected values near zero. At 200
        // cents it is 0.02, tight enough that a top bend of 8191 / 8192 of the range, 199.976
        // cents, would fail: both ends of the wheel must reach the full range.
        EXPECT_NEAR (d.*c.field, c.expected, 1e-4f * std::max (1.0f, std::abs (c.expected))) << c.what;
    }
}

// Order matters here: the vibrato is rescaled, kero snaps to its grid, the offset is added after
// the snap, and the sum is limited to -5400 to 4800 cents last.
TEST (FrameSupplier, PitchCompositionQuantisationAndLimits)
{
    using Out = Zel::SynthRT::Resource::Core::PitchFrameOutput;
    struct Case { const char* what; Out step; float shift, kero, scale, offset, expected; };
    // The step's pitch already contains its vibrato, so a scale adds only the difference: 1000 +
    // (2 - 1) * 30 = 1030, and the third value, 20, adds nothing further. In the last case the
    // offset is what a tuning of 0 derives to, which the lower limit catches.
    const Case cases[] = {
        { "plain", { 1000.0f, 0.0f, 0.0f }, 0.0f, 0.0f, 1.0f, 0.0f, 1000.0f },
        { "vibrato scaled", { 1000.0f, 30.0f, 20.0f }, 0.0f, 0.0f, 2.0f, 0.0f, 1030.0f },
        { "shift and offset", { 1000.0f, 0.0f, 0.0f }, 25.0f, 0.0f, 1.0f, -300.0f, 725.0f },
        { "kero below the step", { 1049.9f, 0.0f, 0.0f }, 0.0f, 0.04f, 1.0f, 0.0f, 1049.9f },
        { "kero snaps down", { 1049.9f, 0.0f, 0.0f }, 0.0f, 100.0f, 1.0f, 0.0f, 1000.0f },
        { "kero half away", { 1050.0f, 0.0f, 0.0f }, 0.0f, 100.0f, 1.0f, 0.0f, 1100.0f },
        { "kero negative half", { -1050.0f, 0.0f, 0.0f }, 0.0f, 100.0f, 1.0f, 0.0f, -1100.0f },
        { "offset after kero", { 1020.0f, 0.0f, 0.0f }, 0.0f, 100.0f, 1.0f, 7.0f, 1007.0f },
        { "upper limit", { 4700.0f, 0.0f, 0.0f }, 0.0f, 0.0f, 1.0f, 200.0f, 4800.0f },
        { "lower limit", { -5000.0f, 0.0f, 0.0f }, 0.0f, 0.0f, 1.0f, -151200.0f, -5400.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Supplier::finalPitch (c.step, c.shift, c.kero, c.scale, c.offset), c.expected, 1e-3f) << c.what;
}

// Measures the sound itself, so it covers the whole way from the parameters through derive and
// finalPitch to the pitch the core renders.
TEST (FrameSupplier, RenderedPitchFollowsThePitchParameters)
{
    struct Case { const char* what; std::function<void (ScriptedPart&)> set; double hz; };
    const Case cases[] = {
        { "as sung", [] (ScriptedPart&) {}, 440.0 },
        { "transpose +12", [] (ScriptedPart& p) { p.parameters.key = 12.0f; }, 880.0 },
        { "transpose -5", [] (ScriptedPart& p) { p.parameters.key = -5.0f; }, 440.0 * std::pow (2.0, -5.0 / 12.0) },
        { "fine tune +100 cents", [] (ScriptedPart& p) { p.parameters.tuning = 466.16376f; }, 466.16376 },
        { "bend up, range 2", [] (ScriptedPart& p) { p.bend = 16383; }, 440.0 * std::pow (2.0, 2.0 / 12.0) },
        { "bend down, range 7", [] (ScriptedPart& p) { p.bend = 0; p.parameters.pitchbendRange = 7.0f; }, 440.0 * std::pow (2.0, -7.0 / 12.0) },
        { "pitch shift 1200 cents", [] (ScriptedPart& p) { p.parameters.pitchShift = 1200.0f; }, 880.0 },
        { "kero snaps 30 cents to 0", [] (ScriptedPart& p) { p.constantPitch (30.0f); p.parameters.kero = 100.0f; }, 440.0 },
        { "no kero keeps 30 cents", [] (ScriptedPart& p) { p.constantPitch (30.0f); }, 440.0 * std::pow (2.0, 30.0 / 1200.0) },
    };
    for (const auto& c : cases)
    {
        ScriptedPart part (1000);
        // 0 cents is 440 Hz, the base for the expected values. It has to come before c.set,
        // because two cases replace it with 30 cents.
        part.constantPitch (0.0f);
        c.set (part);
        Supplier s (part);
        s.setPosition (0.0);
        const auto out = supply (s, 32000);
        // The pitch-shift smoother glides for about a tenth of a second; measure the second half.
        const double hz = LiravaTest::crossingFrequency (out.data(), 16000, 32000, 32000.0);
        // 0.2 % is about 3.5 cents, narrow enough to tell the 30 cents that kero removes from the
        // 30 cents that stay without it.
        EXPECT_NEAR (hz, c.hz, c.hz * 0.002) << c.what;
    }
}

// Reads back from the core's log what one frame was given, first with most knobs moved at once,
// then with a user override.
TEST (FrameSupplier, ExpressionValuesAndSingersReachTheCore)
{
    ScriptedPart part;
    part.parameters.power = 100.0f;
    part.parameters.formant = 75.0f;
    part.parameters.air = 0.0f;
    part.parameters.fuzzy = 40.0f;
    part.parameters.vibratoManual = 0.25f;
    part.parameters.vibratoAuto = 100.0f;
    part.core.script.autoVibratoCents = 10.0f;
    part.core.script.manualPerDepth = 40.0f; // 10 cents of manual vibrato
    // Deliberately beyond the last singer, to show that the index is limited before it reaches the
    // core.
    part.pitchSinger = 5;
    part.timbreSinger = 1;
    Supplier s (part);
    s.setPosition (0.5);
    supply (s, 160);
    ASSERT_EQ (part.core.script.log.size(), 1u);
    const auto& f = part.core.script.log[0];
    EXPECT_EQ (f.control, 1.0f);
    EXPECT_NEAR (f.formantShift, 0.15f, 1e-6f);
    EXPECT_EQ (f.airAmount, -1.0f);
    EXPECT_NEAR (f.noiseAmount, 0.4f, 1e-6f);
    EXPECT_EQ (f.vibratoDepth, 0.25f);
    EXPECT_EQ (f.pitchSinger, 1) << "clamped to the pitch model's last singer";
    EXPECT_EQ (f.renderSinger, 1);
    // Row 100 plus the automatic vibrato scaled by e^3, the manual vibrato as it is.
    EXPECT_NEAR (f.pitchCents, 100.0f + 10.0f * std::exp (3.0f) + 10.0f, 1e-3f);

    // A user override replaces the step's pitch and automatic vibrato for its row only.
    ScriptedPart edited;
    // The three frames of the call are rows 200, 201 and 202, so the override falls on the middle
    // one and its neighbours show that it does not spread.
    edited.overrideRow = 201;
    edited.overridePitch = 700.0f;
    edited.overrideVibrato = 0.0f;
    Supplier t (edited);
    t.setPosition (1.0);
    supply (t, 480);
    ASSERT_EQ (edited.core.script.log.size(), 3u);
    EXPECT_EQ (edited.core.script.log[0].pitchCents, 200.0f);
    EXPECT_EQ (edited.core.script.log[1].pitchCents, 700.0f);
    EXPECT_EQ (edited.core.script.log[2].pitchCents, 202.0f);
}

// The two suppliers differ only in synthesisAllowed. The envelope is taken from the voice before
// the gate, so a closed gate must give the same level as an open one while the output is exactly
// zero.
TEST (FrameSupplier, GateSilencesTheVoiceButTheEnvelopeStillFollowsIt)
{
    ScriptedPart open, closed;
    closed.allowed = false;
    Supplier a (open), b (closed);
    const auto heard = supply (a, 3200);
    const auto silent = supply (b, 3200);
    EXPECT_GT (*std::max_element (heard.begin(), heard.end()), 0.4f);
    for (const float v : silent)
        ASSERT_EQ (v, 0.0f);
    EXPECT_GT (b.getEnvelopeLevel(), 0.2f);
    EXPECT_EQ (a.getEnvelopeLevel(), b.getEnvelopeLevel());
}

// The output is the voice plus the breath times a gain that glides towards airGain, limited to -2
// to 2.
TEST (FrameSupplier, BreathFollowsTheSmoothedAirGainAndOutputIsClamped)
{
    struct Case { float air, amplitude, breath, lastSample; };
    // With the sine at amplitude 0 only the breath is left, and after a second the glide has
    // settled: 0.1 * 3.981 = 0.398 at Air 100, and 0.1 * 0.0631 = 0.0063 at Air 0. At Air 50 the
    // gain is 1, so a breath of 3 meets the limit.
    const Case cases[] = {
        { 100.0f, 0.0f, 0.1f, 0.39810717f },
        { 0.0f, 0.0f, 0.1f, 0.00630957f },
        { 50.0f, 0.0f, 3.0f, 2.0f },  // beyond the range: clamped
        { 50.0f, 0.0f, -3.0f, -2.0f },
    };
    for (const auto& c : cases)
    {
        ScriptedPart part;
        part.parameters.air = c.air;
        part.core.script.amplitude = c.amplitude;
        part.core.script.breathLevel = c.breath;
        Supplier s (part);
        const auto out = supply (s, 32000);
        EXPECT_NEAR (out.back(), c.lastSample, 1e-4f) << c.air << " " << c.breath;
        // The gain glides up from zero rather than jumping.
        EXPECT_LT (std::abs (out.front()), 0.01f);
    }

    // The same limit holds for the voice: a sine of amplitude 3 has to touch both ends of the
    // range exactly.
    ScriptedPart loud;
    loud.core.script.amplitude = 3.0f;
    Supplier s (loud);
    const auto out = supply (s, 3200);
    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 2.0f);
    EXPECT_EQ (*std::min_element (out.begin(), out.end()), -2.0f);
}

// A call that cannot be served writes zeros, without stepping the core and without using up
// samples kept from an earlier frame.
TEST (FrameSupplier, MissingIncompleteOrDamagedResourcesAreSilentAndKeepTheLeftover)
{
    ScriptedPart part;
    Supplier s (part);
    // Leaves 60 samples over, more than the 50 asked for below. A refused call could therefore
    // have been filled from them, and the unchanged count shows that it was not.
    supply (s, 100);
    ASSERT_EQ (s.getLeftoverCount(), 60);
    const long long steps = part.core.script.steps;

    struct Case { const char* what; std::function<void (ScriptedPart&)> damage; std::function<void (ScriptedPart&)> mend; };
    // The cases share one part and one supplier and run in turn, so each mend must fully undo its
    // damage. Clearing one table is mended with resize, which fills all of them again.
    const Case cases[] = {
        { "no complete resource", [] (ScriptedPart& p) { p.complete = false; }, [] (ScriptedPart& p) { p.complete = true; } },
        { "no frames", [] (ScriptedPart& p) { p.timbre.clear(); }, [] (ScriptedPart& p) { p.resize (400); } },
        { "no pitch rows", [] (ScriptedPart& p) { p.pitch.clear(); }, [] (ScriptedPart& p) { p.resize (400); } },
        { "frame wider than the buffer", [] (ScriptedPart& p) { p.core.timbreDim = 1025; }, [] (ScriptedPart& p) { p.core.timbreDim = 8; } },
        { "pitch row wider than the buffer", [] (ScriptedPart& p) { p.core.pitchDim = 2000; }, [] (ScriptedPart& p) { p.core.pitchDim = 4; } },
    };
    for (const auto& c : cases)
    {
        c.damage (part);
        const auto out = supply (s, 50);
        for (const float v : out)
            ASSERT_EQ (v, 0.0f) << c.what;
        EXPECT_EQ (s.getLeftoverCount(), 60) << c.what;
        EXPECT_EQ (part.core.script.steps, steps) << c.what;
        c.mend (part);
    }

    // Once mended, the kept leftover comes out first.
    const auto out = supply (s, 60);
    // 60 samples are exactly the leftover, so no new frame is needed. The level check that follows
    // shows they are still the voice rendered before the damage and were not overwritten with
    // silence.
    EXPECT_EQ (part.core.script.steps, steps);
    EXPECT_EQ (s.getLeftoverCount(), 0);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.05f);
}
