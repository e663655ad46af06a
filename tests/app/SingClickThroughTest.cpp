// The standalone app sings the demo's test sequence when a developer starts it from the menu bar
// (scripts/sing-clickthrough.sh: a screen and a sound server of its own, real pointer clicks on
// "Debug" > "Load Internal Test Sequence" and the transport emulator's "Active" and "Playing"):
// silent before, and once playing the voice holds the sequence's notes, pitch by pitch.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ClickThroughSupport.h"
#include "SettingsTestSupport.h"
#include "plugin/DeveloperTestSequence.h"

#include <cmath>
#include <optional>

namespace
{
namespace support = Zel::lrva::testing;

constexpr double silent = 1.0e-4;

/** The loudest quarter second of a recording, and how many quarter seconds it holds. */
std::pair<double, int> loudestQuarter (const std::vector<float>& samples)
{
    const size_t window = support::recordingRate / 4;
    double loudest = 0.0;
    int windows = 0;
    for (size_t start = 0; start + window <= samples.size(); start += window, ++windows)
        loudest = std::max (loudest, support::rmsOf (samples, start, window));
    return { loudest, windows };
}

/** The fundamental of a voiced stretch by normalised autocorrelation, between 150 and 700 Hz: the
    shortest lag whose peak comes within 10% of the best one (so not an octave below). None when
    the stretch is not periodic. */
std::optional<double> fundamentalOf (const std::vector<float>& samples, size_t start, size_t count)
{
    const int shortest = support::recordingRate / 700, longest = support::recordingRate / 150;
    if (start + count + (size_t) longest > samples.size())
        return std::nullopt;

    std::vector<double> r ((size_t) longest + 2, 0.0);
    for (int lag = shortest - 1; lag <= longest + 1; ++lag)
    {
        double cross = 0.0, a = 0.0, b = 0.0;
        for (size_t i = start; i < start + count; ++i)
        {
            cross += (double) samples[i] * samples[i + (size_t) lag];
            a += (double) samples[i] * samples[i];
            b += (double) samples[i + (size_t) lag] * samples[i + (size_t) lag];
        }
        r[(size_t) lag] = a > 0.0 && b > 0.0 ? cross / std::sqrt (a * b) : 0.0;
    }

    double best = 0.0;
    for (int lag = shortest; lag <= longest; ++lag)
        best = std::max (best, r[(size_t) lag]);
    if (best < 0.6)
        return std::nullopt;

    for (int lag = shortest; lag <= longest; ++lag)
    {
        const auto here = r[(size_t) lag];
        if (here >= 0.9 * best && here >= r[(size_t) lag - 1] && here >= r[(size_t) lag + 1])
        {
            // Between samples: the peak of the parabola through the lag and its neighbours.
            const auto before = r[(size_t) lag - 1], after = r[(size_t) lag + 1];
            const auto bend = before - 2.0 * here + after;
            const auto shift = bend != 0.0 ? 0.5 * (before - after) / bend : 0.0;
            return support::recordingRate / (lag + shift);
        }
    }
    return std::nullopt;
}

double centsAboutA4 (double hz) { return 1200.0 * std::log2 (hz / 440.0); }

class StandaloneSingClickThrough : public ::testing::Test
{
protected:
    juce::File out() const { return scratch.get().getChildFile ("out"); }
    std::vector<float> recording (const char* name) const { return support::readRecording (out().getChildFile (juce::String (name) + ".raw")); }

    support::ScratchFolder scratch;
};
} // namespace

TEST_F (StandaloneSingClickThrough, TheDebugMenuAndTheTransportEmulatorMakeTheAppSingTheTestSequence)
{
    ASSERT_TRUE (support::runClickThroughScript ("sing-clickthrough.sh",
                                                 { "LIRAVA_SING_OUT=" + out().getFullPathName(),
                                                   "LIRAVA_DEMO_VOICEBANK=" + scratch.get().getChildFile ("voicebanks").getFullPathName() }));

    // Nothing before the sequence is loaded, and nothing with it loaded and ready while the
    // emulated transport stands still.
    for (const auto* name : { "idle", "stopped" })
    {
        const auto [loudest, windows] = loudestQuarter (recording (name));
        EXPECT_GE (windows, 6) << name;
        EXPECT_LT (loudest, silent) << name << ": the app sounded with the transport stopped";
    }

    // "Playing" clicked as the recording began: silence until the click reaches the app, then the
    // voice, and from its first sound on a voice in every quarter second.
    const auto sung = recording ("sung");
    const size_t frame = support::recordingRate / 100;
    size_t onset = 0;
    while (onset + frame <= sung.size() && support::rmsOf (sung, onset, frame) < 0.003)
        onset += frame;
    ASSERT_LT (onset, sung.size()) << "no voice after \"Playing\"";
    EXPECT_LT (support::rmsOf (sung, 0, frame), silent) << "sounding before \"Playing\" was clicked";
    const size_t quarter = support::recordingRate / 4;
    ASSERT_GE (sung.size() - onset, (size_t) (4 * support::recordingRate)) << "the voice began too late to judge";
    for (size_t start = onset; start + quarter <= sung.size(); start += quarter)
        EXPECT_GT (support::rmsOf (sung, start, quarter), 0.002) << "a gap in the voice at " << (double) start / (double) support::recordingRate << " s";

    // The pitch heard every 20 ms from the onset on, against the sequence's notes: the emulated
    // position at the onset is unknown (the time since "Reset position to zero" that the clicks
    // took), so the best position within the sequence's first run is sought, and at it the voice
    // holds the note's pitch within a quarter tone away from the notes' edges.
    struct Heard { double seconds, cents; };
    std::vector<Heard> heard;
    const size_t hop = support::recordingRate / 50, span = support::recordingRate / 25;
    for (size_t start = onset; start + span <= sung.size(); start += hop)
        if (const auto hz = fundamentalOf (sung, start, span))
            heard.push_back ({ (double) (start - onset + span / 2) / support::recordingRate, centsAboutA4 (*hz) });
    ASSERT_GE (heard.size(), 100u) << "hardly any voiced sound";

    const auto sequence = Zel::lrva::makeDeveloperTestSequence (false);
    const auto noteAt = [&] (double position) -> const TvkNote*
    {
        for (const auto& note : sequence.notes)
            if (position >= note.beginTime + 0.06 && position < note.endTime - 0.06)
                return &note;
        return nullptr;
    };

    double bestShare = 0.0, bestPosition = 0.0;
    for (int step = 0; step < 800; ++step)
    {
        const double position = step * 0.01;
        int judged = 0, held = 0;
        for (const auto& h : heard)
            if (const auto* note = noteAt (position + h.seconds))
            {
                ++judged;
                held += std::abs (h.cents - note->pitch) < 50.0 ? 1 : 0;
            }
        const auto share = judged > 0 ? held / (double) judged : 0.0;
        if (share > bestShare)
            bestShare = share, bestPosition = position;
    }
    EXPECT_GT (bestShare, 0.8) << "the voice does not follow the test sequence (best at " << bestPosition << " s)";
}
