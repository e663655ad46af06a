// The processor's audio block end to end: every block here runs on a thread marked as the audio
// thread and must neither allocate, free nor take a blocking lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "devtools/TransportEmulator.h"
#include "engine/EngineFrontend.h"
#include "engine/EngineParameterIds.h"
#include "engine/SynthRTEngine.h"
#include "tests/app/AudioTestSupport.h"
#include "tests/app/MenuTestSupport.h"
#include "tests/app/EngineTestSupport.h"
#include "plugin/MIDICCParameterController.h"
#include "engine/MidiCommandQueue.h"
#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"
#include "tools/testsupport/RealtimeGuard.h"

using namespace Zel::lrva;
using EngineID = Zel::SynthRTEngine::ParameterID;

namespace
{
// The level -18 dB as a linear factor: 10^(-18/20) = 0.12589254. Tests of the guide tone compare
// sample peaks with it.
constexpr float guideLevel = 0.12589254f;

// Stands in for the host's transport. Tests write info directly between blocks, and the next
// processBlock sees the new values. Time doesn't advance by itself, so several blocks in a row see
// the same position unless a test moves it.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// Owns one processor with its play head, audio buffer and MIDI buffer. Tests prepare it, offer a
// resource through the hand-over where they need a voice, and then push blocks through block() or
// run(), which check the real-time rules as they go. After run() the buffer still holds the last
// block, which some tests inspect.
class AudioBlockTest : public LiravaTest::AppTest
{
protected:
    AudioBlockTest()
    {
        midi.ensureSize (8192);
        processor.setPlayHead (&playHead);
    }

    // The body runs before any member is destroyed, so the processor is torn down with no play
    // head attached.
    ~AudioBlockTest() override { processor.setPlayHead (nullptr); }

    // Sets the layout first, then the rate and block size, then prepares, so that prepareToPlay
    // sees the final configuration. Only a count of 1 selects mono; anything else gives a stereo
    // layout, so pass 1 or 2 to keep the buffer in step with it.
    void prepare (double rate, int block, int channels = 2)
    {
        processor.setBusesLayout ({ {}, { channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo() } });
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        buffer.setSize (channels, block);
    }

    /** One block of n samples with the given events; asserts the real-time rules held inside it. */
    void block (int n, std::initializer_list<std::pair<int, juce::MidiMessage>> events = {})
    {
        // The final true keeps the existing storage when it is large enough, so changing n between
        // blocks is cheap. If it does reallocate, that happens outside the guarded call below and
        // isn't counted.
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        midi.clear();
        for (const auto& [at, m] : events)
            midi.addEvent (m, at);

        // Only processBlock is inside the guard. Filling the MIDI buffer above may allocate
        // without failing the test.
        const auto counts = LiravaTest::countRealtimeViolations ([&] { processor.processBlock (buffer, midi); });
        EXPECT_TRUE (counts.isClean()) << counts;
        // The processor must consume the incoming events: nothing may be left in the buffer to be
        // passed on to the host.
        EXPECT_TRUE (midi.isEmpty());
    }

    /** Runs total samples in blocks of n and returns channel c of everything. */
    std::vector<float> run (int total, int n, int channel = 0)
    {
        std::vector<float> out;
        for (int done = 0; done < total; done += n)
        {
            // The last block is shortened so that exactly total samples are returned: 4410 in
            // blocks of 300 gives fourteen full blocks and one of 210.
            const int len = std::min (n, total - done);
            block (len);
            out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + len);
        }
        return out;
    }

    // Takes a value in the parameter's own unit and normalises it, since setValueNotifyingHost
    // expects 0 to 1. Listeners are notified as if a knob had moved, which is what ends a
    // controller's override. The identifier must exist in the main parameter set, because the
    // pointer isn't checked; KeepVoicing lives in the private set and can't be set through here.
    void setParameter (const juce::Identifier& id, float plainValue)
    {
        auto* p = processor.getParameters().getParameter (id.toString());
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    // Answers the terms and the privacy policy with the given value, and declines usage data
    // sharing in either case. The effective dates are read from the documents themselves, so the
    // answers keep matching when a document gets a new date.
    void acceptDocuments (bool accepted)
    {
        namespace Keys = GlobalSettingsKeys;
        auto* settings = processor.getGlobalSettings();
        settings->writeDocumentAnswer (Keys::hasAcceptedToEULA, Keys::effectiveDateOfAcceptedEULA, accepted,
                                       readLegalDocument (LegalDocumentKind::termsOfUse).effectiveDate);
        settings->writeConsent (false, readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate);
        settings->writeDocumentAnswer (Keys::hasAcceptedToPrivacyPolicy, Keys::effectiveDateOfAcceptedPrivacyPolicy, accepted,
                                       readLegalDocument (LegalDocumentKind::privacyPolicy).effectiveDate);
    }

    /** A complete resource with frames: the scripted core sings a 500 Hz sine at half scale. */
    void offerVoice (int coreLatency = 512)
    {
        core.renderLatency = coreLatency;
        // The resource takes its pitch in cents relative to 440 Hz: 1200 * log2(500 / 440) is
        // about 221.3 cents, a little over two semitones above A4.
        const float cents = 1200.0f * std::log2 (500.0f / 440.0f);
        // A failed ASSERT in a helper leaves only the helper, not the calling test, which then
        // goes on without a voice.
        ASSERT_TRUE (processor.getEngine().getHandOver().offerResource (LiravaTest::makeSingingResource (core, 4000, cents)));
    }

    /** Puts a scripted resource on the road to the next block; its engine reports coreLatency at 32000 Hz. */
    void offer (bool placeholder, bool complete, int coreLatency = 0)
    {
        core.renderLatency = coreLatency;
        ASSERT_TRUE (processor.getEngine().getHandOver().offerResource (LiravaTest::makeScriptedResource (core, placeholder, complete)));
    }

    // Largest absolute sample in [from, to). The end is clipped to the vector, and an empty range
    // gives 0, so a check for silence means something only if from lies inside the recording.
    static float peak (const std::vector<float>& v, size_t from, size_t to)
    {
        float m = 0.0f;
        for (size_t i = from; i < std::min (to, v.size()); ++i)
            m = std::max (m, std::abs (v[i]));
        return m;
    }

    // Members are destroyed in reverse order of declaration, so this one has to stay above the
    // processor.
    LiravaTest::FakeSynthesisCore core; // outlives the processor, whose engine releases the resources
    TestPlayHead playHead;
    // Declared after the core and the play head, so both are still alive while its destructor
    // runs.
    AudioPluginAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace

// Plays one note per case and checks level, soft start, frequency, release and the output meters.
// The same processor is prepared again for each case, so the cases also cover a change of rate,
// block size and channel count.
TEST_F (AudioBlockTest, GuideToneForMidiNotesAtCommonRatesAndOddBlocks)
{
    struct Case { double rate; int block; int channels; int note; double hz; };
    // Equal temperament from A4: note 69 is 440 Hz, 81 an octave above at 880 Hz, 57 an octave
    // below at 220 Hz. The block lengths don't divide the 10 ms ramp evenly, and the last case
    // calls the processor with single samples.
    const Case cases[] = { { 44100.0, 333, 2, 69, 440.0 }, { 48000.0, 517, 1, 81, 880.0 }, { 96000.0, 1001, 2, 57, 220.0 },
                           { 44100.0, 1, 1, 69, 440.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block) + ", channels " + juce::String (c.channels));
        prepare (c.rate, c.block, c.channels);
        // Velocity 20 is deliberately low: the expected level is still guideLevel, as with full
        // velocity in other tests, so velocity must not scale the tone.
        block (c.block, { { 0, juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 20) } });
        std::vector<float> left (buffer.getReadPointer (0), buffer.getReadPointer (0) + c.block);
        std::vector<float> right;
        const int total = (int) (c.rate * 0.1);
        // Only whole blocks are added, so the recording may run slightly past the 0.1 s in total.
        for (int done = c.block; done < total; done += c.block)
        {
            block (c.block);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + c.block);
            if (c.channels == 2)
            {
                for (int i = 0; i < c.block; ++i)
                    ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            }
        }

        // The gain ramps in over 10 ms together with the envelope's attack, then holds -18 dB.
        const auto settled = (size_t) (0.02 * c.rate);
        EXPECT_NEAR (peak (left, settled, left.size()), guideLevel, 2e-4f);
        // The first sample has to be near zero, because a tone starting at full level would click.
        EXPECT_LT (std::abs (left[0]), 1e-3f);

        // Measures frequency from rising zero crossings. With n crossings there are n - 1 whole
        // periods between the first and the last. For 440 Hz at 44100 Hz a period is about 100.2
        // samples, so 34 periods span about 3408 samples, and 34 * 44100 / 3408 is about 440.
        int first = -1, last = -1, crossings = 0;
        for (size_t i = settled + 1; i < left.size(); ++i)
            if (left[i - 1] < 0.0f && left[i] >= 0.0f)
            {
                if (first < 0) first = (int) i;
                last = (int) i;
                ++crossings;
            }
        // More than two crossings guarantee that last differs from first, so the division below is
        // defined.
        ASSERT_GT (crossings, 2);
        EXPECT_NEAR ((crossings - 1) * c.rate / (last - first), c.hz, c.hz * 3e-3);

        block (c.block, { { 0, juce::MidiMessage::noteOff (1, c.note) } });
        const auto after = run ((int) (c.rate * 0.02), c.block);
        // The recording starts after the block with the note-off. With blocks of one sample almost
        // none of the release has passed by then, so 11 ms are skipped, just over the 10 ms ramp.
        // After that the output must be exactly zero, not merely quiet.
        EXPECT_EQ (peak (after, (size_t) (0.011 * c.rate), after.size()), 0.0f);

        // The tone has been silent for about 10 ms by now, yet the level is still above zero and
        // the held value still shows the tone's peak: the meters must not drop to zero along with
        // the signal.
        const auto [level, held] = processor.getOutputLevels();
        EXPECT_GT (level, 0.0f);
        EXPECT_NEAR (held, guideLevel, 2e-3f);
    }
}

// The note stays held throughout. Switching the parameter must fade the tone without ending the
// note, so it returns without a new note-on.
TEST_F (AudioBlockTest, GuideToneParameterFadesTheToneOutAndIn)
{
    prepare (48000.0, 480);
    block (480, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });
    run (4800, 480);
    setParameter (ParamID::GuideTone, 0.0f);
    const auto fading = run (960, 480);
    // One block is 10 ms here. The first 100 samples must still be audible, so the tone isn't cut,
    // and the second block must be exactly zero, so the fade ends within 10 ms.
    EXPECT_GT (peak (fading, 0, 100), 0.05f);
    EXPECT_EQ (peak (fading, 480, 960), 0.0f);
    setParameter (ParamID::GuideTone, 1.0f);
    const auto back = run (960, 480);
    EXPECT_NEAR (peak (back, 480, 960), guideLevel, 2e-4f);
}

TEST_F (AudioBlockTest, RestoreCommandsWaitForAFreeLockThenSilenceHeldNotes)
{
    prepare (44100.0, 441);
    block (441, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });
    run (4410, 441);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // Restoring the processor's own state changes no setting but still queues the two clean-up
    // commands that the rest of the test follows.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    auto& queue = processor.getMidiCommandQueue();
    ASSERT_EQ (queue.startOfBlockCommands.size(), 2);

    // While another thread holds the queue, the block applies nothing and the note keeps sounding.
    std::atomic<bool> held { false }, release { false };
    // The thread keeps the queue's lock until release is set. The flag held makes sure the lock is
    // really taken before the next blocks run.
    std::thread holder ([&] {
        const juce::ScopedLock sl (queue.lock);
        held = true;
        while (! release) std::this_thread::yield();
    });
    while (! held) std::this_thread::yield();
    // release is set only after these blocks return, so a processBlock that waited for the lock
    // would hang here. It has to try the lock and carry on without it.
    const auto busy = run (882, 441);
    release = true;
    holder.join();
    EXPECT_EQ (queue.startOfBlockCommands.size(), 2);
    // The second of the two blocks is checked, so a release that began in the first would show as
    // a lower peak.
    EXPECT_GT (peak (busy, 441, 882), 0.1f);

    // The next block takes the lock: the held note releases and this block's note-on is dropped.
    block (441, { { 100, juce::MidiMessage::noteOn (1, 72, 1.0f) } });
    EXPECT_EQ (queue.startOfBlockCommands.size(), 0);
    const auto after = run (4410, 441);
    // The first 441 samples leave room for the release. Exact silence afterwards also proves that
    // the note-on for 72 in the clean-up block never started a tone.
    EXPECT_EQ (peak (after, 441, after.size()), 0.0f);

    // Suspension queues the same clean-up.
    block (441, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });
    processor.getEngineFrontend().suspendProcessing (true);
    processor.getEngineFrontend().suspendProcessing (false);
    // One suspend and resume pair leaves two commands in total, the same number as a state
    // restore.
    EXPECT_EQ (queue.startOfBlockCommands.size(), 2);
    block (441);
    const auto resumed = run (4410, 441);
    EXPECT_EQ (peak (resumed, 441, resumed.size()), 0.0f);
}

// A controller value replaces its parameter's value until that same parameter is moved. The test
// covers taking over, which channel wins, giving back, and the state after releaseResources.
TEST_F (AudioBlockTest, ControllersOverrideTheirParametersUntilTheParameterMoves)
{
    prepare (44100.0, 256);
    auto& frontend = processor.getEngineFrontend();
    auto& controls = processor.getMidiControlMap();
    auto* output = processor.getParameters().getParameter (ParamID::Output.toString());

    // Volume arrives on two channels. Later events win whatever their channel, so the engine sees
    // 100 from channel 5 rather than 90 from channel 3. Controller 74 is sent along as one whose
    // arrival must not disturb the result.
    block (256, { { 3, juce::MidiMessage::controllerEvent (3, 7, 10) }, { 9, juce::MidiMessage::controllerEvent (3, 7, 90) },
                  { 10, juce::MidiMessage::controllerEvent (5, 7, 100) }, { 12, juce::MidiMessage::controllerEvent (1, 74, 3) } });
    auto& outGain = controls.at (EngineID::OutGain.toString());
    EXPECT_TRUE (outGain.active.load());
    EXPECT_TRUE (outGain.changed.load());
    EXPECT_EQ (outGain.value.load(), 100);
    // The 7-bit value goes through the parameter's own range: 100 / 127 is about 0.787 of the way,
    // converted by convertFrom0to1, so a skewed range is respected.
    EXPECT_NEAR (frontend.getParameterValue (EngineID::OutGain, 0.0f), output->convertFrom0to1 (100.0f / 127.0f), 1e-5f);
    EXPECT_EQ (processor.getMidiCCController().getValue (3, 7), 90);
    // Channel 0 isn't a MIDI channel; here it reads the latest value from any channel, while
    // channel 3 above keeps its own 90.
    EXPECT_EQ (processor.getMidiCCController().getValue (0, 7), 100);
    // By the end of the block the list of changed controllers has been worked off, so it starts
    // empty for the next one.
    EXPECT_TRUE (processor.getMidiCCController().getChangedControllers().isEmpty());

    block (256, { { 0, juce::MidiMessage::controllerEvent (1, 1, 127) }, { 1, juce::MidiMessage::controllerEvent (16, 11, 0) } });
    EXPECT_EQ (controls.at (EngineID::VibratoManual.toString()).value.load(), 127);
    // A controller value of 0 is a real value and takes the parameter over just like any other.
    EXPECT_TRUE (controls.at (EngineID::Power.toString()).active.load());

    // The knob takes over again; another parameter changes no state.
    setParameter (ParamID::VibratoAuto, 50.0f);
    // Moving VibratoAuto must not end the override on OutGain; only moving Output does, as the
    // next lines show. Power stays under its controller even then.
    EXPECT_TRUE (outGain.active.load());
    setParameter (ParamID::Output, -6.0f);
    EXPECT_FALSE (outGain.active.load());
    EXPECT_NEAR (frontend.getParameterValue (EngineID::OutGain, 0.0f), -6.0f, 1e-4f);
    EXPECT_TRUE (controls.at (EngineID::Power.toString()).active.load());

    // After release the controller is ignored until the next preparation.
    processor.releaseResources();
    block (256, { { 0, juce::MidiMessage::controllerEvent (1, 7, 5) } });
    // Neither the flag nor the stored value moves: 100 is still there from the first block, not
    // the 5 just sent.
    EXPECT_FALSE (outGain.active.load());
    EXPECT_EQ (outGain.value.load(), 100);
}

// Worst-case load for the controller step: 2 * 16 * 128 = 4096 events in one block. It is repeated
// with shifted values, so a result left over from an earlier round can't pass.
TEST_F (AudioBlockTest, TheControllerStepDoesNothingForbiddenEvenWithEveryControllerOfEveryChannel)
{
    prepare (48000.0, 512);
    auto& controls = processor.getMidiControlMap();
    const auto entries = controls.size();

    // Every controller of every channel, twice, in one block: the changed list fills to its
    // prepared room and the three controlled entries take the last value sent on any channel.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        buffer.clear();
        midi.clear();
        int sample = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int channel = 1; channel <= 16; ++channel)
                for (int controller = 0; controller < 128; ++controller)
                    midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, (channel + controller + pass + round) & 0x7f),
                                   (sample++) % 512);

        // Clears the changed flags first, so that a flag found set below was set by this round's
        // block.
        for (auto& entry : controls)
            entry.state.takeChanged();

        // Calls processBlock directly, because block() would clear the MIDI prepared above.
        const auto counts = LiravaTest::countRealtimeViolations ([&] { processor.processBlock (buffer, midi); });
        EXPECT_TRUE (counts.isClean()) << counts;

        for (const auto& [controller, id] : { std::pair { 1, &EngineID::VibratoManual }, std::pair { 7, &EngineID::OutGain },
                                              std::pair { 11, &EngineID::Power } })
        {
            auto& state = controls.at (id->toString());
            // The last event comes from channel 16 in pass 1. For controller 7 in round 0 that is
            // 16 + 7 + 1 + 0 = 24, and in round 2 it is 26.
            EXPECT_EQ (state.value.load(), (16 + controller + 1 + round) & 0x7f) << controller;
            EXPECT_TRUE (state.active.load());
            EXPECT_TRUE (state.takeChanged());
            EXPECT_FALSE (state.takeChanged()) << "taken once";
        }
        // Controllers without a parameter must not end up writing the fallback entry either,
        // although most of the events sent are of that kind.
        EXPECT_FALSE (controls.at ("dummy").changed.load()) << "the fallback entry is never written";
    }
    EXPECT_EQ (controls.size(), entries) << "the block adds no entry";
}

// The bend is a 14-bit value with its centre at 8192. The last event of a block wins on any
// channel, the value survives blocks without events, and a new preparation sets it back to the
// centre.
TEST_F (AudioBlockTest, PitchBendReachesTheEngineAndPreparationRecentresIt)
{
    prepare (48000.0, 128);
    auto& engine = processor.getEngine();
    EXPECT_EQ (engine.pitchBendValue.load(), 8192);
    block (128, { { 1, juce::MidiMessage::pitchWheel (2, 100) }, { 50, juce::MidiMessage::pitchWheel (9, 16000) } });
    EXPECT_EQ (engine.pitchBendValue.load(), 16000);
    block (128);
    EXPECT_EQ (engine.pitchBendValue.load(), 16000);
    // A raw pitch wheel message sends the low seven bits first: 0x00 + (0x40 << 7) = 8192, exactly
    // the centre.
    const juce::uint8 centre[] = { 0xe0, 0x00, 0x40 };
    buffer.clear();
    midi.clear();
    midi.addEvent (centre, 3, 0);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (engine.pitchBendValue.load(), 8192);
    block (128, { { 0, juce::MidiMessage::pitchWheel (1, 3) } });
    prepare (48000.0, 128);
    EXPECT_EQ (engine.pitchBendValue.load(), 8192);
}

TEST_F (AudioBlockTest, VoiceSoundsOnlyWithBothAvailabilityBits)
{
    // With the guide tone off, whatever sounds here comes from the voice.
    setParameter (ParamID::GuideTone, 0.0f);
    playHead.info.setIsPlaying (true);
    prepare (48000.0, 480);
    offerVoice();

    struct Case { bool host, consent, sounds; };
    // Neither condition alone may open the gate. The last case withdraws consent right after the
    // voice has sounded, so the closing of the gate is tested as well as its initial state.
    for (const auto& c : { Case { false, false, false }, Case { true, false, false }, Case { false, true, false },
                           Case { true, true, true }, Case { true, false, false } })
    {
        SCOPED_TRACE (juce::String ((int) c.host) + " " + juce::String ((int) c.consent));
        processor.setHostSupported (c.host);
        acceptDocuments (c.consent);
        const auto out = run (9600, 480);
        if (c.sounds)
            EXPECT_GT (peak (out, 4800, out.size()), 0.05f);
        else
            EXPECT_EQ (peak (out, 0, out.size()), 0.0f);
        EXPECT_EQ (processor.getAvailabilityBits().isSet (AvailabilityBits::documentsAccepted), c.consent);
    }
}

TEST_F (AudioBlockTest, StereoCarriesTheVoiceIdenticallyAndTheGainGlides)
{
    setParameter (ParamID::GuideTone, 0.0f);
    processor.setHostSupported (true);
    acceptDocuments (true);
    playHead.info.setIsPlaying (true);
    prepare (44100.0, 300);
    offerVoice();
    run (44100, 300);
    // 44100 is 147 blocks of 300, so the buffer holds a full last block of the settled voice.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
    const float playing = buffer.getMagnitude (0, 0, 300);
    EXPECT_GT (playing, 0.05f);

    // Stopping the host with KeepVoicing off glides to -300 dB instead of cutting.
    playHead.info.setIsPlaying (false);
    // Has to be read before the next run() overwrites the buffer.
    const float lastPlayed = buffer.getSample (0, 299);
    const auto stopping = run (4410, 300);
    EXPECT_NEAR (stopping[0], lastPlayed, 0.05f) << "the voice goes on from where it was";
    EXPECT_GT (peak (stopping, 0, 10), 0.01f);
    // 3000 samples at 44100 Hz are about 68 ms, by which time the glide must be inaudible.
    EXPECT_LT (peak (stopping, 3000, stopping.size()), 1e-4f);

    // With KeepVoicing on the voice comes back at the Output value.
    processor.getPrivateParameters().getParameter (ParamID::KeepVoicing.toString())->setValueNotifyingHost (1.0f);
    const auto kept = run (44100, 300);
    EXPECT_NEAR (peak (kept, 22050, kept.size()), playing, 0.05f * playing);
    // The host is still stopped, so the voice rises from silence. The first samples must stay
    // small, because the gain glides up instead of jumping.
    EXPECT_LT (peak (kept, 0, 5), 0.01f);
}

TEST_F (AudioBlockTest, LatencyReportedToTheHostFollowsTheFormula)
{
    for (const double rate : { 32000.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        prepare (rate, 512);
        offerVoice (512);
        block (512);
        // The block adopts the resource on the audio side; the host's figure is delivered
        // separately, and the test does that by hand here. Without this call getLatencySamples
        // could still show the old value.
        processor.getEngineFrontend().deliverPendingLatency();

        const float coreSeconds = 512.0f / 32000.0f;
        // The filter part in seconds: 357 / 2 is integer division, so 178 + 3 = 181 steps at
        // 256000 per second, about 0.7 ms. At 32000 Hz the core runs at the host's rate and this
        // part drops out.
        const float resampler = rate == 32000.0 ? 0.0f : (float) (357 / 2 + 3) / 256000.0f;
        const int expected = (int) std::lround ((coreSeconds + resampler) * (float) rate);
        EXPECT_EQ (processor.getLatencySamples(), expected);
        // Literal results guard the formula itself. At 48000 Hz the core gives 768 samples and the
        // filter 33.9, rounded to 802 in total; at 44100 Hz the sum is 736.8, rounded to 737.
        EXPECT_EQ (expected, rate == 32000.0 ? 512 : rate == 44100.0 ? 737 : 802);
    }

    // A placeholder or incomplete resource leaves the figure; a recording host adopts nothing.
    offer (true, false, 100);
    block (512);
    offer (false, false, 100);
    block (512);
    processor.getEngineFrontend().deliverPendingLatency();
    EXPECT_EQ (processor.getLatencySamples(), 802);

    playHead.info.setIsRecording (true);
    // A latency of 3200 differs strongly from the current one, so an early adoption would be seen
    // at once. The offer isn't lost while recording: the first block afterwards adopts it without
    // a new one.
    offer (false, true, 3200);
    block (512);
    processor.getEngineFrontend().deliverPendingLatency();
    EXPECT_EQ (processor.getLatencySamples(), 802);
    playHead.info.setIsRecording (false);
    block (512);
    processor.getEngineFrontend().deliverPendingLatency();
    // The new core latency is 3200 / 32000 = 0.1 s. With the filter's 181 / 256000 s that makes
    // 4833.9 samples at 48000 Hz, rounded to 4834.
    EXPECT_EQ (processor.getLatencySamples(), (int) std::lround ((0.1f + 181.0f / 256000.0f) * 48000.0f));
}

TEST_F (AudioBlockTest, EmptyBlocksAndRatesBelowOneHertz)
{
    prepare (44100.0, 512);
    auto& engine = processor.getEngine();
    block (512, { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } });
    const auto levels = processor.getOutputLevels();

    // A host may send a block of no samples just to deliver events. The pitch bend must still
    // arrive, while the output meters stay as they were.
    block (0, { { 0, juce::MidiMessage::pitchWheel (1, 1000) } });
    EXPECT_EQ (engine.pitchBendValue.load(), 1000);
    EXPECT_EQ (engine.blockSize, 0);
    EXPECT_EQ (processor.getOutputLevels(), levels);

    // A rate below 1 Hz must be refused as a whole. The old rate stays, and the bend keeps its
    // 1000, where a real preparation would have recentred it.
    processor.prepareToPlay (0.5, 512);
    EXPECT_EQ (engine.hostSampleRate, 44100.0f);
    EXPECT_EQ (engine.pitchBendValue.load(), 1000);
    // From the core's 32000 Hz to 44100 Hz the greatest common divisor is 100, giving the ratio
    // 441 to 320. The factor shows that the resampler still belongs to the earlier preparation.
    EXPECT_EQ (engine.resampler.getUpFactor(), 441u);
    block (512);
}

TEST_F (AudioBlockTest, TransportEmulatorOverridesTheHostTime)
{
    prepare (48000.0, 480);
    auto& emulator = processor.getTransportEmulator();
    emulator.playSpeedRatio = 2.0;
    emulator.playing = true;
    emulator.active = true;
    // Takes the host time of the next block as the new zero, so the emulated position counts from
    // there.
    emulator.resetPositionRequest = true;
    playHead.info.setTimeInSeconds (10.0);
    block (480);
    playHead.info.setTimeInSeconds (13.0);
    block (480);
    // The host moved from 10 s to 13 s; at double speed the emulated position is (13 - 10) * 2 = 6
    // s.
    EXPECT_DOUBLE_EQ (processor.getEngine().positionSeconds, 6.0);
    // The play head itself never reports playing here, so this state can only come from the
    // emulator.
    EXPECT_TRUE (processor.getEngine().isPlaying);

    // lastPositionInfo is shared with the audio block, so this lock must be held while reading it.
    const juce::SpinLock::ScopedLockType sl (processor.positionInfoLock);
    EXPECT_DOUBLE_EQ (*processor.lastPositionInfo.getTimeInSeconds(), 6.0);
}

TEST_F (AudioBlockTest, TheEmulatorsRecordingSwitchHoldsBackANewResource)
{
    prepare (48000.0, 480);
    auto& emulator = processor.getTransportEmulator();
    emulator.active = true;
    emulator.recording = true;
    offer (false, true);
    block (480);
    EXPECT_FALSE (processor.getEngineFrontend().renderResourceSwapAllowed.load());
    // Passes with no resource at all as well as with a placeholder; only a real resource would
    // mean that the swap took place.
    EXPECT_FALSE (processor.getEngine().hasAudioResource() && ! processor.getEngine().audioResourceIsPlaceholder())
        << "nothing adopted while recording";

    emulator.recording = false;
    // No second offer is made: the resource that was held back has to be waiting still.
    block (480);
    EXPECT_TRUE (processor.getEngineFrontend().renderResourceSwapAllowed.load());
    EXPECT_FALSE (processor.getEngine().audioResourceIsPlaceholder()) << "adopted once recording stops";
}

TEST_F (AudioBlockTest, MenuSwitchesFlipWhileTheAudioThreadRunsBlocks)
{
    prepare (48000.0, 480);
    playHead.info.setTimeInSeconds (1.0);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // While this thread runs, it alone uses the fixture's buffers and calls block(). The test
    // thread touches only the emulator and the atomics until the join.
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            block (480); // counted: the switches' reads on the audio thread take no lock
            ++blocks;
        }
    });
    auto& emulator = processor.getTransportEmulator();
    while (blocks.load() == 0)
        std::this_thread::yield();
    // At least 200 rounds, and on until blocks have run meanwhile, in whole fours (see below).
    const int blocksBefore = blocks.load();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    int rounds = 0;
    // The deadline keeps a stalled audio thread from hanging the test; the checks after the loop
    // then report the failure.
    while ((rounds < 200 || blocks.load() - blocksBefore < 3 || rounds % 4 != 0) && std::chrono::steady_clock::now() < giveUp)
    {
        for (const auto* item : { "Active", "Playing", "Recording", "Reset position to zero", "2x play speed ratio" })
        {
            // The menu is built anew for every item, because switching Active changes which of the
            // following items are enabled.
            const auto menu = emulator.createMenu();
            if (const auto* entry = LiravaTest::findMenuItem (menu, item); entry != nullptr && entry->isEnabled)
                entry->action();
        }
        ++rounds;
    }
    const int blocksDuring = blocks.load() - blocksBefore;
    // The thread is stopped and joined before the next ASSERT. An early return with a joinable
    // std::thread would terminate the whole program.
    stop = true;
    audio.join();

    EXPECT_GE (blocksDuring, 3) << "the switches flipped while blocks ran";
    // Four rounds form a full cycle: Active goes on and Playing and Recording with it; Active goes
    // off and the others are disabled; Active goes on and both switch off; Active goes off. Only
    // then are all three flags false again.
    ASSERT_EQ (rounds % 4, 0);
    // Active flipped every round; Playing and Recording only while active, every other round; the speed stays doubled.
    EXPECT_FALSE (emulator.active.load());
    EXPECT_FALSE (emulator.playing.load());
    EXPECT_FALSE (emulator.recording.load());
    EXPECT_EQ (emulator.playSpeedRatio.load(), 2.0);
}

TEST_F (AudioBlockTest, VoicingTimeCountsPlayingBlocksWithAVoice)
{
    auto& analytics = processor.getAnalyticsContext();
    analytics.countingDisabled = false;
    processor.setHostSupported (true);
    prepare (48000.0, 480);
    offerVoice();

    run (4800, 480); // stopped: nothing counts
    EXPECT_EQ (analytics.synthTimeMs.load(), 0);
    EXPECT_EQ (analytics.voicingTimeMs.size(), 0);

    playHead.info.setIsPlaying (true);
    // Taken on its own so that the totals can be compared from a known starting point, whatever
    // this first block contributes.
    block (480); // the supplier's envelope rises within the first block
    const auto started = analytics.synthTimeMs.load();
    run (4800, 480);
    // Ten blocks of 480 samples at 48000 Hz are 10 ms each, so exactly 100 ms. The documents
    // haven't been accepted in this test: time counts by the voice being played, not by its being
    // heard.
    EXPECT_EQ (analytics.synthTimeMs.load() - started, 100);
    EXPECT_EQ (analytics.usageTimeMs.load(), analytics.synthTimeMs.load());

    // The block that enters a (voice, style) key counts in the totals only.
    const auto& voice = processor.getEngine().getAudioThreadResource()->modelData->voicebankIdentifier;
    const auto* entry = analytics.voicingTimeMs.find (voice, processor.getEngine().currentStyleId.load());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (analytics.voicingTimeMs.size(), 1);
    // One block of 10 ms is missing from the entry, namely the one in which the key was entered.
    EXPECT_EQ (entry->milliseconds.load(), analytics.synthTimeMs.load() - 10);

    // While usage counting is off, nothing moves.
    const auto before = entry->milliseconds.load();
    analytics.countingDisabled = true;
    run (4800, 480);
    EXPECT_EQ (analytics.synthTimeMs.load() - started, 100);
    EXPECT_EQ (entry->milliseconds.load(), before);
}

TEST_F (AudioBlockTest, VoicingTimeKeysFollowTheResourceWithoutAllocating)
{
    processor.getAnalyticsContext().countingDisabled = false;
    processor.setHostSupported (true);
    prepare (48000.0, 480);
    playHead.info.setIsPlaying (true);

    // Every block runs under the real-time guard (block()): entering a key must not allocate.
    auto& table = processor.getAnalyticsContext().voicingTimeMs;
    auto singingAs = [this] (const juce::String& voice)
    {
        auto resource = LiravaTest::makeSingingResource (core, 4000, 0.0f);
        // The name is set before the offer, because the audio block takes the table's key from the
        // resource it has adopted.
        resource->modelData->voicebankIdentifier = voice;
        ASSERT_TRUE (processor.getEngine().getHandOver().offerResource (resource));
        run (4800, 480);
        processor.getEngine().handleUpdateNowIfNeeded(); // the replaced resource goes on the message thread
    };

    singingAs ("bank-a");
    singingAs ("bank-b");
    singingAs ("bank-a");

    const auto style = processor.getEngine().currentStyleId.load();
    ASSERT_NE (table.find ("bank-a", style), nullptr);
    ASSERT_NE (table.find ("bank-b", style), nullptr);
    // Returning to bank-a has to find its old entry again rather than add a third.
    EXPECT_EQ (table.size(), 2);
    // bank-a sang in two turns and bank-b in one of the same length, so the time of both turns
    // must have gone to the same entry.
    EXPECT_GT (table.find ("bank-a", style)->milliseconds.load(), table.find ("bank-b", style)->milliseconds.load());
}

TEST_F (AudioBlockTest, BlocksBeforePreparationAndLongerThanPreparedStaySafe)
{
    processor.setHostSupported (true);
    acceptDocuments (true);
    playHead.info.setIsPlaying (true);
    offerVoice();
    // This buffer isn't cleared first, so the silence checked below has to be written by
    // processBlock itself.
    juce::AudioBuffer<float> early (2, 256);
    juce::MidiBuffer none;
    processor.processBlock (early, none);
    EXPECT_EQ (early.getMagnitude (0, 256), 0.0f);

    // A host block far beyond the announced size is served in pieces, the voice continuous.
    prepare (44100.0, 64);
    // More than twice the length the engine works with for a prepared size of 64, plus an odd 77
    // samples, so that a short last piece occurs too.
    const int longBlock = Zel::SynthRTEngine::workLengthFor (64) * 2 + 77;
    juce::AudioBuffer<float> big (2, longBlock);
    big.clear();
    processor.processBlock (big, none);
    // The resource was offered before the preparation and isn't offered again, so it must have
    // survived until the engine could use it. The second half is measured, where only later pieces
    // contribute.
    EXPECT_GT (big.getMagnitude (0, longBlock / 2, longBlock / 2), 0.05f);
    for (int i = 0; i < longBlock; ++i)
        ASSERT_TRUE (std::isfinite (big.getSample (0, i)));
}

// Tests the lookup alone, without a processor. An exact match wins, otherwise the largest smaller
// id, and null if there is none.
TEST (SingerStyleLookup, ExactIdElseTheLargestBelow)
{
    using Entry = Zel::SynthRTEngine::SingerStyleEntry;
    const Entry spread[] = { { 0, 10, 20 }, { 2, 11, 21 }, { 4, 12, 22 }, { 7, 13, 23 } };
    const Entry high[] = { { 6, 1, 1 }, { 7, 2, 2 } };
    // Neither sorted nor unique: the search may not rely on order, and of several entries with the
    // same id the first one counts.
    const Entry repeated[] = { { 3, 1, 1 }, { 1, 2, 2 }, { 3, 3, 3 }, { 1, 4, 4 } };

    struct Case { const Entry* table; int count; float parameter; int expectedTimbre; };
    // 5 isn't in the first table, so id 4 and timbre 12 are expected; 2.9 is truncated to 2,
    // giving 11; 100 falls back to id 7. In the second table nothing is at or below 5. In the
    // third, 2 falls back to the first entry with id 1, whose timbre is 2.
    const Case cases[] = {
        { spread, 4, 5.0f, 12 }, { spread, 4, 7.0f, 13 }, { spread, 4, 2.9f, 11 }, { spread, 4, 100.0f, 13 },
        { high, 2, 5.0f, -1 }, { repeated, 4, 3.0f, 1 }, { repeated, 4, 2.0f, 2 }, { nullptr, 0, 1.0f, -1 },
    };
    for (const auto& c : cases)
    {
        const auto* found = Zel::SynthRTEngine::findSingerStyle (c.table, c.count, (int) c.parameter);
        EXPECT_EQ (found != nullptr ? found->timbreGroup : -1, c.expectedTimbre) << c.parameter;
    }
}

TEST_F (AudioBlockTest, PlaceholderResourceSelectsNoStyle)
{
    prepare (44100.0, 256);
    auto& engine = processor.getEngine();
    // Values that the engine wouldn't choose here, so that both leaving them alone and resetting
    // them can be seen.
    engine.timbreGroup = 3;
    engine.currentStyleId = 5;
    block (256);
    EXPECT_EQ (engine.currentStyleId.load(), 5); // no resource yet: the fields stay

    offer (true, false);
    block (256);
    EXPECT_EQ (engine.timbreGroup.load(), 0);
    EXPECT_EQ (engine.pitchGroup.load(), 0);
    EXPECT_EQ (engine.currentStyleId.load(), -1);
}

namespace
{
// Root mean square over [from, to), summed in double so that long ranges lose no precision. Unlike
// peak() it doesn't clip the range: to must be greater than from and within the vector.
double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST_F (AudioBlockTest, PitchParametersMoveTheSungPitch)
{
    setParameter (ParamID::GuideTone, 0.0f);
    processor.setHostSupported (true);
    acceptDocuments (true);
    playHead.info.setIsPlaying (true);
    prepare (48000.0, 480);
    offerVoice(); // the part sings 500 Hz

    struct Case { const char* what; float transpose, fineTune, bendRange; int wheel; double hz; };
    // The wheel's offset from 8192 is scaled to the range in semitones: 12288 gives (12288 - 8192)
    // / 8192 * 2 = 1 semitone, and 0 with a range of 12 gives an octave down, 250 Hz. Fine tune is
    // in cents, so the last case cancels to the original pitch.
    const Case cases[] = {
        { "as sung", 0, 0, 2, 8192, 500.0 },
        { "transpose +12", 12, 0, 2, 8192, 1000.0 },
        { "transpose -7", -7, 0, 2, 8192, 500.0 * std::pow (2.0, -7.0 / 12.0) },
        { "fine tune +50", 0, 50, 2, 8192, 500.0 * std::pow (2.0, 50.0 / 1200.0) },
        { "fine tune -100", 0, -100, 2, 8192, 500.0 * std::pow (2.0, -1.0 / 12.0) },
        { "bend fully up, range 2", 0, 0, 2, 16383, 500.0 * std::pow (2.0, 2.0 / 12.0) },
        { "bend half up, range 2", 0, 0, 2, 12288, 500.0 * std::pow (2.0, 1.0 / 12.0) },
        { "bend fully down, range 12", 0, 0, 12, 0, 250.0 },
        { "bend with range 0", 0, 0, 0, 16383, 500.0 },
        { "transpose +1 and fine tune -100", 1, -100, 2, 8192, 500.0 },
    };
    for (const auto& c : cases)
    {
        // Every case sets all three parameters and the wheel, so nothing carries over from the
        // case before.
        setParameter (ParamID::Transpose, c.transpose);
        setParameter (ParamID::FineTune, c.fineTune);
        setParameter (ParamID::PitchbendRange, c.bendRange);
        block (480, { { 0, juce::MidiMessage::pitchWheel (1, c.wheel) } });
        const auto out = run (24000, 480);
        // The first 100 ms are left out, since they may still hold the previous case's pitch. The
        // tolerance of 0.3 percent is about 5 cents, far less than the smallest change tested, 50
        // cents.
        EXPECT_NEAR (LiravaTest::crossingFrequency (out.data(), 4800, 24000, 48000.0), c.hz, c.hz * 0.003) << c.what;
    }
}

TEST_F (AudioBlockTest, OutputGainIsAppliedInDecibelsAndController7TakesItOver)
{
    setParameter (ParamID::GuideTone, 0.0f);
    processor.setHostSupported (true);
    acceptDocuments (true);
    playHead.info.setIsPlaying (true);
    prepare (48000.0, 480);
    offerVoice();

    run (48000, 480); // the compressors settle on the steady tone
    const auto reference = run (9600, 480);
    // The reference is measured with Output untouched. The 0.0 dB case in the list below also
    // confirms that this default is 0 dB.
    const double atZero = rms (reference, 4800, 9600);
    ASSERT_GT (atZero, 0.01);

    // The steps alternate in direction and end at 0 dB, so the last one also shows that the gain
    // returns to the reference without drifting.
    for (const float db : { -6.0f, 6.0f, -12.0f, 12.0f, 0.0f })
    {
        setParameter (ParamID::Output, db);
        const auto out = run (9600, 480);
        EXPECT_NEAR (20.0 * std::log10 (rms (out, 4800, 9600) / atZero), db, 0.02) << db;
    }

    // Controller 7 at 127 gives the top of the Output range until the knob moves again.
    block (480, { { 0, juce::MidiMessage::controllerEvent (1, 7, 127) } });
    auto out = run (9600, 480);
    // 127 / 127 is the normalised top of the parameter, 12 dB here.
    EXPECT_NEAR (20.0 * std::log10 (rms (out, 4800, 9600) / atZero), 12.0, 0.02);
    setParameter (ParamID::Output, -3.0f);
    out = run (9600, 480);
    EXPECT_NEAR (20.0 * std::log10 (rms (out, 4800, 9600) / atZero), -3.0, 0.02);
}

TEST_F (AudioBlockTest, SingerStyleSelectsTheModelGroupsTheCoreSings)
{
    setParameter (ParamID::GuideTone, 0.0f);
    processor.setHostSupported (true);
    acceptDocuments (true);
    playHead.info.setIsPlaying (true);
    prepare (48000.0, 480);
    auto resource = LiravaTest::makeSingingResource (core);
    // The first three values of an entry are its id, timbre group and pitch group. They are filled
    // in before the offer, while the test still has the resource to itself.
    resource->modelData->styleEntries = { { 0, 0, 0, 0 }, { 2, 1, 1, 0 }, { 4, 3, 0, 0 } };
    ASSERT_TRUE (processor.getEngine().getHandOver().offerResource (resource));

    auto& engine = processor.getEngine();
    struct Case { float style; int styleId, timbreGroup, pitchGroup, timbreSung, pitchSung; };
    const Case cases[] = {
        { 0, 0, 0, 0, 0, 0 }, { 2, 2, 1, 1, 1, 1 }, { 1, 0, 0, 0, 0, 0 }, { 3, 2, 1, 1, 1, 1 },
        { 4, 4, 3, 0, 1, 0 }, // group 3 is past the timbre model's two singers: the core gets its last one
        { 100, 4, 3, 0, 1, 0 },
    };
    for (const auto& c : cases)
    {
        setParameter (ParamID::SingingStyle, c.style);
        // The first block takes in the new style. The log is cleared after it, so only requests
        // made entirely under that style are looked at.
        block (480);
        core.singing.clearLog();
        block (480);
        ASSERT_FALSE (core.singing.log.empty());
        EXPECT_EQ (engine.currentStyleId.load(), c.styleId) << c.style;
        EXPECT_EQ (engine.timbreGroup.load(), c.timbreGroup) << c.style;
        EXPECT_EQ (engine.pitchGroup.load(), c.pitchGroup) << c.style;
        // The engine goes on reporting the group from the table, 3 for style 4; the limit to an
        // existing singer applies only to what the core receives.
        EXPECT_EQ (core.singing.log.back().renderSinger, c.timbreSung) << c.style;
        EXPECT_EQ (core.singing.log.back().pitchSinger, c.pitchSung) << c.style;
    }
}

// A handle is resolved once outside the audio block and then read inside it. Both ways of reading
// must agree for plain, converted and controller-driven parameters.
TEST_F (AudioBlockTest, ParameterHandlesReadWhatTheIdentifiersRead)
{
    auto& frontend = processor.getEngineFrontend();
    setParameter (ParamID::FineTune, -100.0f);
    setParameter (ParamID::Air, 80.0f);
    // Sets the controller's state directly, as no block runs in this test to take in MIDI.
    processor.getMidiControlMap().at (EngineID::Power.toString()).value = 127;
    processor.getMidiControlMap().at (EngineID::Power.toString()).active = true;

    for (const auto* id : Zel::SynthRT::kEngineParameterIds)
    {
        const auto handle = frontend.resolveParameter (*id);
        ASSERT_TRUE (handle.isValid()) << id->toString();
        float byHandle = 0.0f;
        const auto counts = LiravaTest::countRealtimeViolations ([&] { byHandle = frontend.parameterValue (handle, -1.0f); });
        EXPECT_TRUE (counts.isClean()) << counts;
        EXPECT_EQ (byHandle, frontend.getParameterValue (*id, -1.0f)) << id->toString();
    }

    // The engine's Tuning is a frequency derived from FineTune: -100 cents give 440 * 2^(-1/12) =
    // 415.3047 Hz.
    EXPECT_NEAR (frontend.parameterValue (frontend.resolveParameter (EngineID::Tuning), 0.0f), 415.3047f, 1e-3f);
    EXPECT_EQ (frontend.parameterValue (frontend.resolveParameter (EngineID::Air), 0.0f), 80.0f);
    EXPECT_EQ (frontend.parameterValue (frontend.resolveParameter (EngineID::Power), 0.0f), 100.0f) << "controller 11 at 127";

    // Unknown identifiers and invalid handles answer the caller's fallback.
    EXPECT_FALSE (frontend.resolveParameter (juce::Identifier ("SynthRTEngine::Unknown")).isValid());
    EXPECT_EQ (frontend.parameterValue ({}, 3.5f), 3.5f);
    // An index far outside the table must be caught by the read itself, since handles can be built
    // without resolveParameter.
    EXPECT_EQ (frontend.parameterValue ({ 1000 }, 2.5f), 2.5f);
    EXPECT_EQ (frontend.getRawParameterValue (EngineID::Air)->load(), 80.0f);
    EXPECT_EQ (frontend.getRawParameterValue (juce::Identifier ("SynthRTEngine::Unknown")), nullptr);
}

// A wrong resampling ratio would show up as a shifted pitch. The rates lie below, at and above the
// core's 32000 Hz. Seven semitones up make 500 Hz about 749.2 Hz.
TEST_F (AudioBlockTest, SungPitchIsRightAtEveryHostRate)
{
    setParameter (ParamID::GuideTone, 0.0f);
    processor.setHostSupported (true);
    acceptDocuments (true);
    playHead.info.setIsPlaying (true);
    setParameter (ParamID::Transpose, 7.0f);
    const double expected = 500.0 * std::pow (2.0, 7.0 / 12.0);
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        prepare (rate, 441);
        offerVoice();
        const auto out = run ((int) rate / 2, 441);
        EXPECT_NEAR (LiravaTest::crossingFrequency (out.data(), (int) rate / 10, (int) rate / 2, rate), expected, expected * 0.003) << rate;
    }
}

TEST_F (AudioBlockTest, GuideToneWithholdsWhatTheVoiceSingsUnderThePlayHead)
{
    // The voice is gated off (no documents accepted), so the output is the guide tone alone.
    prepare (48000.0, 480);
    const auto resource = LiravaTest::makeSingingResource (core, 8000, 0.0f, { { 0.0, 10.0, 0.0f }, { 20.0, 30.0, 100.0f } }); // MIDI 69, 70
    ASSERT_TRUE (processor.getEngine().getHandOver().offerResource (resource));

    // Ends whatever an earlier case left sounding and runs 100 ms, so that the next recording
    // starts from silence. These blocks already use the new case's play head position.
    const auto silenceGuide = [&] {
        block (480, { { 0, juce::MidiMessage::allNotesOff (1) } });
        run (4800, 480);
    };

    struct Case { const char* what; bool playing; double at; int note; bool sounds; };
    const Case cases[] = {
        { "the voice sings 69 under the play head", true, 1.0, 69, false },
        { "70 is not sung there", true, 1.0, 70, true },
        { "the second note withholds 70", true, 25.0, 70, false },
        { "and lets 69 through", true, 25.0, 69, true },
        { "between the notes nothing is withheld", true, 15.0, 69, true },
        { "a stopped host hears every note", false, 1.0, 69, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        playHead.info.setIsPlaying (c.playing);
        playHead.info.setTimeInSeconds (c.at);
        silenceGuide();
        // The block with the note-on isn't recorded. A withheld note must therefore stay at
        // exactly zero from the next block on.
        block (480, { { 10, juce::MidiMessage::noteOn (3, c.note, 1.0f) } });
        const auto out = run (4800, 480);
        if (c.sounds)
            EXPECT_NEAR (peak (out, 1440, out.size()), guideLevel, 2e-3f);
        else
            EXPECT_EQ (peak (out, 0, out.size()), 0.0f);
    }

    // A guide note held while the host was stopped is released once the voice sings it.
    playHead.info.setIsPlaying (false);
    silenceGuide();
    block (480, { { 0, juce::MidiMessage::noteOn (1, 69, 1.0f) } });
    EXPECT_GT (peak (run (4800, 480), 1440, 4800), 0.1f);
    playHead.info.setIsPlaying (true);
    playHead.info.setTimeInSeconds (2.0);
    const auto released = run (4800, 480);
    EXPECT_EQ (peak (released, 960, released.size()), 0.0f);
}

TEST_F (AudioBlockTest, ALongBlockWithAFullMidiBufferRunsInPreparedPiecesWithoutAllocating)
{
    // A twin instance gets the same part as host blocks of the prepared size; this one gets it as
    // blocks many times longer, the first with a host's full MIDI buffer and the restore clean-up queued.
    constexpr int prepared = 64, length = prepared * 37 + 11;
    AudioPluginAudioProcessor twin;
    for (auto* p : { &processor, &twin })
    {
        p->setPlayHead (&playHead);
        p->setBusesLayout ({ {}, { juce::AudioChannelSet::stereo() } });
        p->setRateAndBufferSizeDetails (48000.0, prepared);
        p->prepareToPlay (48000.0, prepared);
        // 40 * 64 = 2560 samples, about 53 ms at 48000 Hz, well past the 10 ms ramp.
        for (int i = 0; i < 40; ++i) // a held note, and the guide's gain settled
        {
            juce::AudioBuffer<float> warm (2, prepared);
            juce::MidiBuffer held;
            if (i == 0)
                held.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
            p->processBlock (warm, held);
        }
        p->getMidiCommandQueue().queueNoteCleanUp();
    }
    playHead.info.setIsPlaying (true);

    using Events = std::vector<std::pair<int, juce::MidiMessage>>;
    Events full { { 5, juce::MidiMessage::noteOn (1, 60, 1.0f) } }; // dropped with the block's other note events
    // Fills up to 4095 events, leaving room for the pitch wheel as number 4096. Multiplying by 7
    // scatters the positions, and controllers 20 to 69 avoid the three that drive parameters.
    for (int i = 0; (int) full.size() < 4096 - 1; ++i)
        full.push_back ({ (i * 7) % length, juce::MidiMessage::controllerEvent (1 + i % 16, 20 + i % 50, i % 128) });
    // Position 2376 falls into the last, 11-sample piece, which begins at 2368. The bend is seen
    // afterwards only if that piece receives its events too.
    full.push_back ({ length - 3, juce::MidiMessage::pitchWheel (1, 12345) });
    // Sample 1287, which is offset 7 in the piece starting at 1280.
    const int onset = prepared * 20 + 7; // inside a later piece
    const Events later { { onset, juce::MidiMessage::noteOn (2, 72, 1.0f) }, { 9, juce::MidiMessage::controllerEvent (1, 7, 90) } };

    const auto longBlock = [&] (const Events& events, double at) {
        juce::MidiBuffer hostMidi;
        for (const auto& [when, m] : events)
            hostMidi.addEvent (m, when);
        juce::AudioBuffer<float> out (2, length);
        out.clear();
        // The host gives one time for the whole long block; the processor has to work out the
        // later pieces' times itself.
        playHead.info.setTimeInSeconds (at);
        const auto counts = LiravaTest::countRealtimeViolations ([&] { processor.processBlock (out, hostMidi); });
        EXPECT_TRUE (counts.isClean()) << counts;
        EXPECT_TRUE (hostMidi.isEmpty());
        return out;
    };
    // The same events and times cut up by hand: each position is made relative to its piece, and
    // the play head moves on by start / 48000 seconds every time.
    const auto hostBlocks = [&] (const Events& events, double at) {
        juce::AudioBuffer<float> out (2, length);
        for (int start = 0; start < length; start += prepared)
        {
            const int n = std::min (prepared, length - start);
            juce::AudioBuffer<float> piece (2, n);
            piece.clear();
            juce::MidiBuffer pieceMidi;
            for (const auto& [when, m] : events)
                if (when >= start && when < start + n)
                    pieceMidi.addEvent (m, when - start);
            playHead.info.setTimeInSeconds (at + start / 48000.0);
            twin.processBlock (piece, pieceMidi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, piece, c, 0, n);
        }
        return out;
    };

    const auto first = longBlock (full, 2.0);
    EXPECT_EQ (processor.getEngine().pitchBendValue.load(), 12345);
    // The last piece starts at 64 * 37 = 2368 samples, so the engine's final position is 2 s plus
    // about 49.3 ms.
    EXPECT_DOUBLE_EQ (processor.getEngine().positionSeconds, 2.0 + (double) (prepared * 37) / 48000.0) << "each piece at its own time";
    EXPECT_LT (first.getMagnitude (0, 960, length - 960), 1e-4f) << "the held note was released";
    // Starts exactly where the first block ended, so the time runs on without a jump.
    const auto second = longBlock (later, 2.0 + length / 48000.0);
    EXPECT_LT (second.getMagnitude (0, 0, onset), 1e-6f);
    EXPECT_GT (second.getMagnitude (0, onset + 480, length - onset - 480), 0.1f) << "the note of a later piece sounds from its time";

    const auto twinFirst = hostBlocks (full, 2.0);
    const auto twinSecond = hostBlocks (later, 2.0 + length / 48000.0);
    // The fixture's destructor detaches only its own processor, so the twin is detached here.
    twin.setPlayHead (nullptr);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            // Compared for exact equality: cutting a block into pieces must give the same samples
            // as a host that sends the short blocks itself, with no tolerance.
            ASSERT_EQ (first.getSample (c, i), twinFirst.getSample (c, i)) << "channel " << c << " sample " << i;
            ASSERT_EQ (second.getSample (c, i), twinSecond.getSample (c, i)) << "channel " << c << " sample " << i;
        }
}
