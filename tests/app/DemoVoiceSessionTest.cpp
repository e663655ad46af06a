// The demo voice in the built .vst3 under what hosts and users do to it: a
// saved state restored in another instance sings the same, an edited note
// changes only its stretch, and a missing voicebank folder, damaged files, a
// rate change while playing, a transport started and stopped in quick
// succession and eight instances at once neither crash it nor leave it
// singing what it should not.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/app/Vst3StateSupport.h"
#include "tests/core/PitchEstimate.h"

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;
using Vst3State::parameterNamed;
using Zel::VoiceBank::Writer::DemoVoiceBank;

struct DemoVoiceSession : SessionTest
{
};

/** How far the pitch swings over [from, to) seconds of the output: the range, in cents, of the
    fundamental in 40 ms windows 10 ms apart. */
double pitchSwingCents (const juce::AudioBuffer<float>& a, double rate, double from, double to)
{
    const int window = (int) (0.04 * rate), step = (int) (0.01 * rate);
    double low = 1e9, high = -1e9;
    for (int start = (int) (from * rate); start + window <= std::min (a.getNumSamples(), (int) (to * rate)); start += step)
    {
        const auto f = PitchEstimate::fundamental ({ a.getReadPointer (0) + start, a.getReadPointer (0) + start + window }, rate);
        if (f <= 0.0)
            continue;
        const double cents = 1200.0 * std::log2 (f / 440.0);
        low = std::min (low, cents);
        high = std::max (high, cents);
    }
    return high - low;
}

TEST_F (DemoVoiceSession, ARestoredStateSingsItsStyleInAnotherInstance)
{
    // The held second note, past its vibrato's onset.
    const auto& held = part()[2];
    Vst3TestHost first;
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (first, rate));
    const auto latency = waitUntilSinging (first);
    ASSERT_GT (latency, 0);
    const double from = held.begin + 0.4 + (double) latency / rate, to = held.end - 0.02 + (double) latency / rate;
    const auto singing = pitchSwingCents (first.render (partSeconds, 0.0, {}), rate, from, to);

    // The second style of the voicebank sings nearly without vibrato.
    auto* style = parameterNamed (*first.getInstance(), "Singing Style");
    ASSERT_NE (style, nullptr);
    ASSERT_GT (style->getNumSteps(), 2);
    style->setValueNotifyingHost (1.0f / (float) (style->getNumSteps() - 1)); // the choice at index 1
    first.render (0.1, -1.0, {});
    const auto straight = pitchSwingCents (first.render (partSeconds, 0.0, {}), rate, from, to);
    ASSERT_GT (singing, 2.0 * straight) << "the styles differ in their vibrato";

    juce::MemoryBlock state;
    first.getInstance()->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    Vst3TestHost second;
    juce::String error;
    ASSERT_TRUE (second.load (LIRAVA_VST3_BUNDLE, rate, 512, error)) << error;
    second.getInstance()->setStateInformation (state.getData(), (int) state.getSize());
    second.setPart (hostPart());
    ASSERT_TRUE (second.attach());
    second.notifySequenceChanged();
    ASSERT_EQ (waitUntilSinging (second), latency);
    const auto again = second.render (partSeconds, 0.0, {});

    EXPECT_LT (pitchSwingCents (again, rate, from, to), 0.5 * singing) << "the restored instance sings the second style";
    for (const auto& n : part())
        if (n.midi >= 0.0)
        {
            const int s0 = (int) std::lround ((n.begin + 0.3) * rate) + latency, s1 = (int) std::lround ((n.end - 0.1) * rate) + latency;
            EXPECT_NEAR (PitchEstimate::centsOff (PitchEstimate::fundamental ({ again.getReadPointer (0) + s0, again.getReadPointer (0) + s1 }, rate),
                                                  (n.midi - 69.0) * 100.0), 0.0, 20.0) << n.phonemes;
        }
}

TEST_F (DemoVoiceSession, AnEditedNoteChangesOnlyItsOwnStretch)
{
    Vst3TestHost host;
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, rate));
    // The automatic vibrato runs on from render to render, so two renders of one note differ by its
    // phase; at its least the notes compare as they were computed.
    for (auto* parameter : host.getInstance()->getParameters())
        if (parameter->getName (64) == "Vibrato Auto")
            parameter->setValueNotifyingHost (0.0f);
    const auto latency = waitUntilSinging (host);
    ASSERT_GT (latency, 0);
    const auto before = host.render (partSeconds, 0.0, {});

    // The third note a tone higher; the first phrase ends more than a second before it.
    auto notes = part();
    notes[4].midi += 2.0;
    host.setPart (hostPart (notes));
    host.notifySequenceChanged();
    const auto probe = (long) std::lround ((0.5 * (notes[4].begin + notes[4].end)) * rate) + latency;
    const auto centreOf = [&] (const juce::AudioBuffer<float>& a) {
        return PitchEstimate::fundamental ({ a.getReadPointer (0) + probe - 4800, a.getReadPointer (0) + probe + 4800 }, rate);
    };
    const auto was = centreOf (before);
    const bool changed = Vst3TestHost::waitUntil ([&] {
        const auto now = host.render (partSeconds, 0.0, {});
        return 1200.0 * std::log2 (centreOf (now) / was) > 100.0;
    }, 30000);
    ASSERT_TRUE (changed) << "the edit reaches the voice";
    const auto after = host.render (partSeconds, 0.0, {});

    // The voice's own oscillators (pulse phase, noise) run on from one render to the next, so a note's
    // first glottal pulses can fall a little earlier or later: a window over an onset differs by up to
    // about 2 dB between two renders of the same frames.
    const auto phrase = heardDifference (before, after, rate, latency, 0.1, 2.6, part(), notes);
    EXPECT_LT (phrase.levelDb, 2.5) << "the first phrase is as it was";
    EXPECT_LT (phrase.pitchCents, 5.0);
    const auto edited = heardDifference (before, after, rate, latency, 3.9, partSeconds, part(), notes);
    EXPECT_LT (edited.pitchCents, 20.0) << "the edited note a tone higher";
}

TEST_F (DemoVoiceSession, RateChangesAndQuickTransportChangesKeepItSinging)
{
    Vst3TestHost host;
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, rate));
    ASSERT_GT (waitUntilSinging (host), 0);

    // Start and stop every few blocks, from places all over the part.
    for (int i = 0; i < 40; ++i)
    {
        const auto piece = host.render (0.02 * (1 + i % 3), (i % 2 == 0) ? 0.37 * i : -1.0, {});
        ASSERT_TRUE (allFinite (piece)) << "piece " << i;
    }

    // The host switches to 44.1 kHz in the middle of playing, then goes on.
    const auto firstHalf = host.render (1.2, 0.0, {});
    ASSERT_TRUE (allFinite (firstHalf));
    host.getInstance()->releaseResources();
    host.getInstance()->prepareToPlay (44100.0, 512);
    const auto rest = host.render (partSeconds, 0.0, {});
    ASSERT_TRUE (allFinite (rest));
    EXPECT_GT (rest.getMagnitude (0, 0, rest.getNumSamples()), 0.01f) << "it still sings after the change";
}

TEST_F (DemoVoiceSession, EightInstancesSingTheSamePartAlike)
{
    std::vector<std::unique_ptr<Vst3TestHost>> hosts;
    for (int i = 0; i < 8; ++i)
    {
        hosts.push_back (std::make_unique<Vst3TestHost>());
        ASSERT_NO_FATAL_FAILURE (loadAndAttach (*hosts.back(), rate));
    }
    std::vector<juce::AudioBuffer<float>> sung;
    for (auto& h : hosts)
    {
        ASSERT_GT (waitUntilSinging (*h), 0);
        sung.push_back (h->render (partSeconds, 0.0, {}));
    }
    EXPECT_GT (sung[0].getMagnitude (0, 0, sung[0].getNumSamples()), 0.01f);
    const auto latency = hosts[0]->getInstance()->getLatencySamples();
    for (size_t i = 1; i < sung.size(); ++i)
    {
        // Each instance's vibrato runs on from what it rendered before, so they agree loosely.
        const auto d = heardDifference (sung[0], sung[i], rate, latency, 0.1, partSeconds, part(), part());
        EXPECT_LT (d.levelDb, 6.0) << "instance " << i;
        EXPECT_LT (d.pitchCents, 15.0) << "instance " << i;
    }
}

/** What is wrong with the voicebank folder before the plug-in starts. */
struct Fault
{
    const char* label;
    std::function<void (const juce::File& root)> apply;
};

std::vector<Fault> faults()
{
    return {
        { "voicebank folder missing", [] (const juce::File& root) { root.deleteRecursively(); } },
        { "timbre model changed after the definition was made",
          [] (const juce::File& root) {
              root.getChildFile ("model/lirava_demo/timbre.vtmb").appendText ("changed");
          } },
        { "definition damaged",
          [] (const juce::File& root) {
              const auto file = root.getChildFile ("definition/lirava_demo.vdef");
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              for (size_t i = bytes.getSize() / 2; i < bytes.getSize(); i += 7)
                  static_cast<char*> (bytes.getData())[i] ^= 0x5a;
              file.replaceWithData (bytes.getData(), bytes.getSize());
          } },
        { "pitch model file missing", [] (const juce::File& root) { root.getChildFile ("model/lirava_demo/pitch.vpit").deleteFile(); } },
        { "timing model truncated",
          [] (const juce::File& root) {
              const auto file = root.getChildFile ("model/lirava_demo/timing.vtmg");
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              file.replaceWithData (bytes.getData(), bytes.getSize() / 3);
          } },
    };
}

TEST_F (DemoVoiceSession, FaultyVoicebanksLeaveThePlugInSilentAndAlive)
{
    for (const auto& fault : faults())
    {
        SCOPED_TRACE (fault.label);
        DemoVoiceBank::write (session.folders.voicebanks);
        fault.apply (session.folders.voicebanks);

        Vst3TestHost host;
        ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, rate));
        EXPECT_LT (host.waitForVoice (600, 1.2), 0) << "no voice to sing with";
        const auto audio = host.render (2.0, 0.0, {});
        ASSERT_TRUE (allFinite (audio));
        EXPECT_EQ (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.0f);
        ASSERT_TRUE (host.detach());
    }
}
} // namespace
