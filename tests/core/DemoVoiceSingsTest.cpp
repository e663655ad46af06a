// The demo voice sung through the core's exported functions only: its timing
// model times the notes, its rule-based pitch model and generator give the sung
// pitch, its timbre model the acoustic frames, and the spectral synthesizer
// renders them. Held notes sound at their pitch, rests are silent, and the
// vowels are told apart by where their energy lies.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "lirava_core.h"
#include "tests/core/DemoVoiceExpectations.h"
#include "tests/core/PitchEstimate.h"
#include "tests/core/PitchTestSupport.h"
#include "tests/core/SungRenderSupport.h"
#include "tests/core/TimingTestSupport.h"
#include "tools/modelwriter/DemoVoiceModels.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace
{
namespace W = Tvk::Writer;
namespace Demo = Tvk::Writer::Demo;

using SungRender::sampleRate;
struct TimbreDeleter
{
    void operator() (TvkTimbreModel* m) const { Func_2c6cd280 (m); }
};

using SungRender::Rendered;

using PitchEstimate::rms;

/** Energy of x between two frequencies, from a Hann-windowed DFT. */
double bandEnergy (const std::vector<float>& x, double low, double high)
{
    const auto n = x.size();
    std::vector<double> windowed (n);
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] = (0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (i) / static_cast<double> (n - 1))) * x[i];
    double total = 0.0;
    for (double f = low; f < high; f += sampleRate / static_cast<double> (n))
    {
        const std::complex<double> turn = std::polar (1.0, -2.0 * M_PI * f / sampleRate);
        std::complex<double> phasor = 1.0, sum = 0.0;
        for (const double v : windowed)
        {
            sum += v * phasor;
            phasor *= turn;
        }
        total += std::norm (sum);
    }
    return total;
}

/** Notes to samples through the demo's three models and the rendering engine; pitch singer as given. */
Rendered sing (const std::vector<TimingTest::NoteSpec>& notes, double seconds, std::int32_t pitchSinger)
{
    const TimingTest::Model timing (Demo::timingModel());
    const auto noteRecords = TimingTest::makeNotes (notes);
    bool timed = false;
    auto segments = timing.segments (TimingTest::sequenceOf (noteRecords, 0, true), &timed);
    EXPECT_TRUE (timed);

    const auto pitchModel = PitchTest::load (Demo::pitchModel());
    const auto pitchFrames = PitchTest::predict (pitchModel.get(), segments);
    EXPECT_EQ (pitchFrames.result, 0);
    const auto generator = PitchTest::generator (pitchModel.get(), pitchSinger);

    const auto bytes = W::modelFile (Demo::timbreModel(), W::ContainerKind::TMB, 5);
    std::unique_ptr<TvkTimbreModel, TimbreDeleter> timbre (Func_47a12a73 (bytes.data(), static_cast<std::int32_t> (bytes.size())));
    EXPECT_NE (timbre, nullptr);
    if (timbre == nullptr || generator == nullptr || ! timed)
        return {};
    SungRender::Options options;
    options.pitchSinger = pitchSinger;
    return SungRender::render (timbre.get(), segments, pitchFrames, generator.get(), seconds, options);
}

using TimingTest::rest;
using TimingTest::sung;

TEST (DemoVoiceSings, HeldNotesSoundAtTheirPitchAndRestsAreSilent)
{
    struct Held
    {
        double begin, end;
        float cents;
        const char* vowel;
    };
    // The opening rest is long enough that only its last 0.6 s becomes a breath; the rest between
    // sung notes stays silence.
    const std::vector<Held> held { { 1.2, 2.2, -900.0f, "aa" }, { 2.2, 3.2, -500.0f, "iy" }, { 4.4, 5.4, -200.0f, "uw" } };
    const std::vector<TimingTest::NoteSpec> notes { rest (0.0, 1.2), sung (1.2, 2.2, -900.0f, { "l", "aa" }),
                                                    sung (2.2, 3.2, -500.0f, { "l", "iy" }), rest (3.2, 4.4),
                                                    sung (4.4, 5.4, -200.0f, { "l", "uw" }), rest (5.4, 6.2) };

    for (const std::int32_t singer : { 0, 1 })
    {
        SCOPED_TRACE (singer == 0 ? "with vibrato" : "straight");
        const auto r = sing (notes, 6.2, singer);
        ASSERT_FALSE (r.samples.empty());
        for (const float s : r.samples)
            ASSERT_TRUE (std::isfinite (s));

        for (const auto& h : held)
        {
            SCOPED_TRACE (h.vowel);
            // The steady middle of the note, past its transition; whole vibrato cycles average out.
            const auto steady = r.heard (h.begin + 0.35, h.end - 0.1);
            EXPECT_GT (rms (steady), 0.01) << "the note is audible";
            EXPECT_LT (rms (steady), 0.5) << "and leaves headroom";
            EXPECT_NEAR (PitchEstimate::centsOff (PitchEstimate::fundamental (steady, sampleRate), h.cents), 0.0, 20.0);
        }
        for (const auto& [from, to] : { std::pair { 0.1, 0.45 }, std::pair { 3.35, 4.2 }, std::pair { 5.6, 6.1 } })
            EXPECT_LT (rms (r.heard (from, to)), 1e-4) << "rest from " << from;
        // The breath before the first note is heard, softly.
        const auto breath = rms (r.heard (0.75, 1.05));
        EXPECT_GT (breath, 1e-4);
        EXPECT_LT (breath, 0.1 * rms (r.heard (1.6, 2.1)));
    }
}

TEST (DemoVoiceSings, VowelsPutTheirEnergyWhereTheirFormantsAre)
{
    // One pitch for every vowel, so only the timbre differs.
    const std::vector<const char*> vowels { "aa", "iy", "uw", "ae" };
    std::vector<TimingTest::NoteSpec> notes { rest (0.0, 0.5) };
    for (std::size_t i = 0; i < vowels.size(); ++i)
        notes.push_back (sung (0.5 + static_cast<double> (i), 1.5 + static_cast<double> (i), -1200.0f, { vowels[i] }));
    notes.push_back (rest (0.5 + static_cast<double> (vowels.size()), 1.0 + static_cast<double> (vowels.size())));
    const auto r = sing (notes, 1.0 + static_cast<double> (vowels.size()), 1);

    struct Share
    {
        double low, high; // 150-450 Hz, 1900-2700 Hz: F1 of the close vowels, F2 of the front ones
    };
    std::map<std::string, Share> shares;
    for (std::size_t i = 0; i < vowels.size(); ++i)
    {
        const auto x = r.heard (0.9 + static_cast<double> (i), 1.2 + static_cast<double> (i));
        const double all = bandEnergy (x, 100.0, 4000.0);
        shares[vowels[i]] = { bandEnergy (x, 150.0, 450.0) / all, bandEnergy (x, 1900.0, 2700.0) / all };
    }
    // iy: low F1 and high F2; uw: low F1, no high F2; aa: neither; ae: high F2 beside an open F1.
    EXPECT_GT (shares["iy"].high, 5.0 * shares["aa"].high);
    EXPECT_GT (shares["iy"].high, 5.0 * shares["uw"].high);
    EXPECT_GT (shares["ae"].high, 2.0 * shares["aa"].high);
    EXPECT_GT (shares["uw"].low, 2.0 * shares["aa"].low);
    EXPECT_GT (shares["iy"].low, 2.0 * shares["aa"].low);
}
TEST (DemoVoiceSings, ANoteOnItsVowelSoundsAsSoonAsItBegins)
{
    namespace E = DemoVoiceExpectations;
    for (const std::int32_t singer : { 0, 1 })
    {
        SCOPED_TRACE (singer);
        const auto r = sing ({ rest (0.0, 0.8), sung (0.8, 1.6, -1200.0f, { "aa" }), rest (1.6, 2.2) }, 2.2, singer);
        ASSERT_FALSE (r.samples.empty());
        const auto at = PitchEstimate::onset (r.samples.data(), (long) r.samples.size(), (long) (0.5 * sampleRate),
                                              (long) (0.002 * sampleRate), E::onsetLevel);
        ASSERT_GE (at, 0);
        const double rise = (double) (at - r.latency) / sampleRate - 0.8;
        EXPECT_NEAR (rise, E::onsetRiseSeconds, E::onsetRiseTolerance);
    }
}
} // namespace
