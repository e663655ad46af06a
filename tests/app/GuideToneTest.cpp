// The guide tone's synthesizer: pitch, level, envelope, monophony and self-freeing voices.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

#include "tests/app/AudioTestSupport.h"
#include "engine/GuideToneMidi.h"
#include "plugin/GuideToneSynthesizer.h"
#include "tools/testsupport/RealtimeGuard.h"

namespace
{
// Drives a synthesizer with a fixed setup and collects its output. The synthesizer keeps its
// voices between render calls, while event positions start at 0 in each call, so a note left on in
// one call is still sounding in the next.
struct Synth
{
    explicit Synth (double rate)
    {
        synth.useFixedVelocity = true;
        synth.setCurrentPlaybackSampleRate (rate);
        juce::BigInteger notes;
        // The arguments are a first bit and a count, so this sets notes 0 to 125 and leaves out
        // 126 and 127.
        notes.setRange (0, 126, true);
        // The checks below take their time windows from these 10 ms stages. Sustain at 1.0 keeps a
        // held note at full level after the attack.
        synth.setUp (notes, { 0.01f, 0.01f, 1.0f, 0.01f });
    }

    /** Renders total samples in blocks of blockSize with the given events (absolute sample positions). */
    juce::AudioBuffer<float> render (int channels, int total, int blockSize, const std::vector<std::pair<int, juce::MidiMessage>>& events)
    {
        juce::AudioBuffer<float> out (channels, total);
        out.clear();
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        for (int start = 0; start < total; start += blockSize)
        {
            // The final block may be shorter than blockSize. Only its first n samples are rendered
            // and copied, so out is never written past total.
            const int n = std::min (blockSize, total - start);
            midi.clear();
            for (const auto& [at, m] : events)
                if (at >= start && at < start + n)
                    midi.addEvent (m, at - start);
            // Cleared every time, so that rendering which adds to the buffer cannot carry the
            // previous block's samples into this one.
            block.clear();
            const auto counts = LiravaTest::countRealtimeViolations ([&] { synth.renderNextBlock (block, midi, 0, n); });
            EXPECT_TRUE (counts.isClean()) << counts;
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }
        return out;
    }

    Zel::GuideToneSynthesizer synth;
};

} // namespace

TEST (GuideTone, FrequencyLevelAndEnvelopeAtCommonRatesAndOddBlocks)
{
    struct Case { double rate; int block; int note; double hz; };
    // The expected pitches follow equal temperament, 440 * 2^((note - 69) / 12): note 81 is an
    // octave up at 880 Hz, note 57 an octave down at 220 Hz.
    const Case cases[] = { { 44100.0, 333, 69, 440.0 }, { 48000.0, 1, 81, 880.0 }, { 96000.0, 517, 57, 220.0 },
                           { 44100.0, 64, 60, 261.6256 }, { 48000.0, 7, 69, 440.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block) + ", note " + juce::String (c.note));
        Synth s (c.rate);
        // At 44100 Hz the note ends at sample 8820 of 11025, leaving 2205 samples for a release of
        // 441 and the silence after it.
        const int onAt = 100, offAt = (int) (c.rate * 0.2);
        const int total = (int) (c.rate * 0.25);
        const auto out = s.render (2, total, c.block, { { onAt, juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 40) },
                                                       { offAt, juce::MidiMessage::noteOff (1, c.note) } });

        const int attack = (int) (0.01 * c.rate);
        EXPECT_EQ (out.getMagnitude (0, 0, onAt), 0.0f);
        // Fixed velocity: full level whatever the MIDI velocity; the attack rises linearly over 10 ms.
        EXPECT_NEAR (out.getMagnitude (0, onAt + attack, offAt - onAt - attack), 1.0f, 1e-3f);
        // A quarter of the way up a linear attack the level is about 0.25. At 44100 Hz that is 110
        // of 441 samples, and 0.26 leaves a little slack.
        EXPECT_LT (out.getMagnitude (0, onAt, attack / 4), 0.26f);
        // Measured only between the end of the attack and the note-off, where the level is steady.
        // The tolerance is 0.2 percent, or 0.88 Hz at 440 Hz.
        EXPECT_NEAR (LiravaTest::crossingFrequency (out, onAt + attack, offAt, c.rate), c.hz, c.hz * 2e-3);
        // The release ends within 10 ms; the tone is silent after it.
        EXPECT_EQ (out.getMagnitude (0, offAt + attack + 2, total - offAt - attack - 2), 0.0f);
        // Stereo channels carry the same tone.
        for (int i = 0; i < total; ++i)
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
        EXPECT_EQ (s.synth.getNumActiveVoices(), 0);
    }
}

TEST (GuideTone, MonoOutputAveragesTheTwoLevels)
{
    // The left and right levels are equal, so their average matches either one. A mono output that
    // summed them would be twice as loud and fail.
    Synth mono (48000.0), stereo (48000.0);
    const std::vector<std::pair<int, juce::MidiMessage>> events { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) } };
    const auto a = mono.render (1, 4800, 480, events);
    const auto b = stereo.render (2, 4800, 480, events);
    for (int i = 0; i < 4800; ++i)
        ASSERT_FLOAT_EQ (a.getSample (0, i), b.getSample (0, i));
}

TEST (GuideTone, OneNoteAtATimeAndFinishedVoicesFreeThemselves)
{
    Synth s (44100.0);
    // Overlapping 60 and 64: the second releases the first.
    auto out = s.render (1, 44100 / 5, 256, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) },
                                              { 4410, juce::MidiMessage::noteOn (1, 64, 1.0f) } });
    // Note 64 never gets a note-off, so it is the one voice still running. Note 60 had no note-off
    // either and was ended by the arrival of 64.
    EXPECT_EQ (s.synth.getNumActiveVoices(), 1);
    // Measuring starts 882 samples after the second note-on, twice the 441-sample release, so the
    // tail of note 60 cannot disturb the pitch.
    EXPECT_NEAR (LiravaTest::crossingFrequency (out, 4410 + 882, 44100 / 5, 44100.0), 329.6276, 0.7);

    // Hours of playing: many notes, each released, leave no voice running.
    std::vector<std::pair<int, juce::MidiMessage>> many;
    // The modulo keeps every note inside the playable set. Each note lasts 500 samples and the
    // next begins 500 later, which is longer than the release.
    for (int i = 0; i < 300; ++i)
    {
        many.push_back ({ i * 1000, juce::MidiMessage::noteOn (1, i % 126, 1.0f) });
        many.push_back ({ i * 1000 + 500, juce::MidiMessage::noteOff (1, i % 126) });
    }
    // Note 64 from the first render is still sounding here and must be freed as well. The last
    // note-off is at 299500, leaving 2500 samples for the final release.
    s.render (1, 300 * 1000 + 2000, 512, many);
    EXPECT_EQ (s.synth.getNumActiveVoices(), 0);
    EXPECT_EQ (s.synth.getNumVoices(), 126);

    // Notes 126 and 127 are not in the sound's set.
    out = s.render (1, 2000, 512, { { 0, juce::MidiMessage::noteOn (1, 126, 1.0f) }, { 10, juce::MidiMessage::noteOn (1, 127, 1.0f) } });
    EXPECT_EQ (out.getMagnitude (0, 0, 2000), 0.0f);
}

TEST (GuideTone, AllNotesOffReleasesAndPreparationCuts)
{
    Synth s (44100.0);
    auto out = s.render (1, 4410, 441, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) },
                                         { 2205, juce::MidiMessage::allNotesOff (1) } });
    // The release takes 441 samples from 2205. One more is allowed as margin, and the remaining
    // 1763 must be exactly zero.
    EXPECT_EQ (out.getMagnitude (0, 2205 + 441 + 1, 4410 - 2205 - 442), 0.0f);

    // No note-off is sent, so the voice is still active when setUp is called again.
    s.render (1, 441, 441, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });
    EXPECT_EQ (s.synth.getNumActiveVoices(), 1);
    juce::BigInteger notes;
    notes.setRange (0, 126, true);
    // Setting up again drops the sounding voice at once, without a release tail. The next render
    // has to be zero from its very first sample.
    s.synth.setUp (notes, { 0.01f, 0.01f, 1.0f, 0.01f });
    EXPECT_EQ (s.synth.getNumActiveVoices(), 0);
    out = s.render (1, 441, 441, {});
    EXPECT_EQ (out.getMagnitude (0, 0, 441), 0.0f);
}

//==============================================================================
TEST (GuideToneWithholding, CollectsTheNotesUnderTheBlock)
{
    using Zel::lrva::SungNote;
    EXPECT_EQ (Zel::lrva::midiNoteForCents (0.0f), 69);
    // Cents count from note 69, 100 to a semitone, and the result stays within MIDI's range. Here
    // 69 - 69.5 = -0.5 yields 0.
    EXPECT_EQ (Zel::lrva::midiNoteForCents (-6950.0f), 0);
    // 69 + 60 = 129 is held at 127.
    EXPECT_EQ (Zel::lrva::midiNoteForCents (6000.0f), 127);
    EXPECT_EQ (Zel::lrva::midiNoteForCents (150.0f), 71);  // 70.5 rounds away from zero
    EXPECT_EQ (Zel::lrva::midiNoteForCents (-150.0f), 68); // 67.5 too

    Zel::lrva::WithheldNotes out {};
    // Listed by start time, which the scan needs: it stops at the first note that begins after the
    // block, so an overlapping note placed later would be missed.
    const SungNote edges[] = { { 0.0, 1.0, 0.0f },     // ends exactly at the block start: not withheld
                               { 0.5, 1.5, 100.0f },   // spans the block
                               { 2.0, 3.0, 200.0f },   // begins exactly at the block end: withheld
                               { 2.5, 3.0, 300.0f } }; // after the block: the scan stops
    ASSERT_EQ (Zel::lrva::collectWithheldNotes (edges, 4, 1.0, 2.0, out), 2);
    EXPECT_EQ (out[0], 70);
    EXPECT_EQ (out[1], 71);

    // All 65 notes overlap the block, but only 64 are taken. The first 64 share one pitch and
    // still count separately, so repeated pitches are not merged.
    std::vector<SungNote> crowd (65, SungNote { 0.0, 10.0, 0.0f });
    crowd[64].pitchCents = 100.0f;
    EXPECT_EQ (Zel::lrva::collectWithheldNotes (crowd.data(), 65, 1.0, 2.0, out), 64);
}

TEST (GuideToneWithholding, GuideMidiDropsWithheldNoteOnsAndMovesChannels)
{
    juce::MidiBuffer in, guide;
    guide.ensureSize (4096);
    in.addEvent (juce::MidiMessage::noteOn (5, 69, (juce::uint8) 100), 10);
    in.addEvent (juce::MidiMessage::noteOn (3, 70, (juce::uint8) 100), 20);
    in.addEvent (juce::MidiMessage::noteOn (2, 69, (juce::uint8) 0), 30); // velocity 0 passes
    // Added last but at position 0. The buffer keeps events in time order, so this one is read
    // first.
    in.addEvent (juce::MidiMessage::controllerEvent (9, 7, 100), 0);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x01, 0xf7 };
    in.addEvent (sysex, 4, 40);

    const int withheld[] = { 69 };
    const auto counts = LiravaTest::countRealtimeViolations ([&] { Zel::lrva::buildGuideMidi (in, withheld, 1, guide); });
    EXPECT_TRUE (counts.isClean()) << counts;

    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (const auto e : guide)
        events.push_back ({ e.samplePosition, e.getMessage() });
    // Five events go in and five come out, but not the same five: the note-on for 69 at sample 10
    // is dropped, and a note-off for 69 is added.
    ASSERT_EQ (events.size(), 5u);
    EXPECT_TRUE (events[0].second.isController() && events[0].second.getChannel() == 1);
    // The added note-off sits at the block's start, so a 69 already sounding from an earlier block
    // is ended too.
    EXPECT_TRUE (events[1].second.isNoteOff() && events[1].second.getNoteNumber() == 69 && events[1].first == 0);
    EXPECT_TRUE (events[2].second.isNoteOn() && events[2].second.getNoteNumber() == 70 && events[2].second.getChannel() == 1);
    // A note-on with velocity 0 counts as a note-off in MIDI, so letting it through for a withheld
    // note can only end that note.
    EXPECT_EQ (events[3].second.getNoteNumber(), 69);
    EXPECT_EQ (events[3].second.getVelocity(), 0);
    EXPECT_TRUE (events[4].second.isSysEx());
}
