// The built .vst3 bundle driven by the test host, as a host with the singing-voice
// extension would drive it.
#include <gtest/gtest.h>

#include "tests/app/AudioTestSupport.h"
#include "AppTestSupport.h"
#include "tools/testhost/TestHostOptions.h"
#include "tools/testhost/Vst3TestHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <set>

using namespace Lirava::TestHost;

namespace
{

// Loads the built bundle afresh for each test, at 48 kHz with blocks of 512 samples. The sample
// positions in the tests that keep this setup are worked out from that rate.
struct BuiltPlugin : ::testing::Test
{
    void SetUp() override
    {
        juce::String error;
        ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, 48000.0, 512, error)) << error;
    }

    // Counts the plug-in's requests for notes. Tests compare it before and after an action,
    // because pulls can come from another thread at any moment.
    int pulls() const { return host.getState().getNotesCalls.load(); }

    void setNotes (std::vector<SVS::Note> notes)
    {
        // The plug-in may be reading the notes from its message thread, so the list is swapped
        // under the host state's lock.
        const std::lock_guard<std::mutex> lock (host.getState().lock);
        host.getState().notes = std::move (notes);
    }

    Vst3TestHost host;
};

// The singing-voice interfaces can be reached through the component or the controller, and both
// ways must end at one object; otherwise state set through one would be missing from the other.
TEST_F (BuiltPlugin, ComponentAndControllerHandOutTheSameSingingVoiceObject)
{
    auto fromComponent = queryPlugin<SVS::IPlugin> (host.getComponent());
    ASSERT_TRUE (fromComponent);

    auto* controller = host.getEditController();
    ASSERT_NE (controller, nullptr);
    auto fromController = queryPlugin<SVS::IPlugin> (controller);
    ASSERT_TRUE (fromController);
    EXPECT_EQ (fromController.get(), fromComponent.get());

    // Every facet is there, and reports the same identity.
    auto endpoint = queryPlugin<SVS::IMessageEndpoint> (host.getComponent());
    auto synthesizer = queryPlugin<SVS::ISynthesizer> (controller);
    auto contextListener = queryPlugin<SVS::IHostContextChangeListener> (host.getComponent());
    ASSERT_TRUE (endpoint && synthesizer && contextListener);
    EXPECT_EQ (synthesizer->confirmSynthesizer(), SVS::kResultOk);
    void* facetIdentity = nullptr;
    // By the COM identity rule, asking any interface of an object for FUnknown gives the same
    // pointer, so this pointer shows which object the facet belongs to. The query adds a
    // reference, which the release below gives back.
    ASSERT_EQ (endpoint->queryInterface (SVS::funknownIid.tuid(), &facetIdentity), SVS::kResultOk);
    EXPECT_EQ (facetIdentity, static_cast<void*> (fromComponent.get()));
    static_cast<Steinberg::FUnknown*> (facetIdentity)->release();

    // The component keeps its own identity.
    void* componentIdentity = nullptr;
    ASSERT_EQ (host.getComponent()->queryInterface (Steinberg::FUnknown_iid, &componentIdentity), Steinberg::kResultOk);
    EXPECT_NE (componentIdentity, static_cast<void*> (fromComponent.get()));
    static_cast<Steinberg::FUnknown*> (componentIdentity)->release();
}

TEST_F (BuiltPlugin, UnknownInterfacesAnswerNoInterface)
{
    // One flipped bit in the last byte makes an id that matches IPlugin in 15 of 16 bytes, so a
    // comparison that stops early would wrongly accept it.
    unsigned char almost[16];
    std::memcpy (almost, SVS::IPlugin::iid.bytes, 16);
    almost[15] ^= 1;

    for (auto* object : { host.getComponent(), host.getEditController() })
    {
        ASSERT_NE (object, nullptr);

        for (const auto* queried : { reinterpret_cast<const char*> (almost), SVS::IHostInfo::iid.tuid(),
                                     SVS::INoteList::iid.tuid() })
        {
            // The singing-voice object says no-interface; JUCE then answers with its own refusal.
            void* obj = reinterpret_cast<void*> (0x1);
            EXPECT_NE (object->queryInterface (queried, &obj), Steinberg::kResultOk);
            EXPECT_EQ (obj, nullptr);
        }
    }
}

TEST_F (BuiltPlugin, ReferenceCountingNeverFreesWhatTheHostHolds)
{
    auto held = host.queryPluginObject();
    ASSERT_TRUE (held);

    // Many references, then more releases than taken: the object stays usable.
    for (int i = 0; i < 10; ++i)
        held->addRef();

    // Forty releases against ten addRefs leave thirty too many. A plain reference count would have
    // reached zero and freed the object while `held` still points at it.
    for (int i = 0; i < 40; ++i)
        held->release();

    EXPECT_EQ (held->activate(), SVS::kResultOk);
    EXPECT_EQ (held->isActive(), 1);
    auto again = host.queryPluginObject();
    ASSERT_TRUE (again);
    EXPECT_EQ (again.get(), held.get());

    // And the plug-in gives back every reference it took of the host's objects.
    auto& context = host.getContext();
    // Counts are taken before attaching, so that detaching can be checked against exact numbers.
    // The rise after attach shows that the plug-in really held a reference, without which the
    // equality after detach would prove little.
    const auto infoRefs = context.getHostInfo().getReferenceCount();
    const auto storageRefs = context.getSequenceStorage().getReferenceCount();
    ASSERT_TRUE (host.attach());
    EXPECT_GT (context.getHostInfo().getReferenceCount(), infoRefs);
    ASSERT_TRUE (host.detach());
    EXPECT_EQ (context.getHostInfo().getReferenceCount(), infoRefs);
    EXPECT_EQ (context.getSequenceStorage().getReferenceCount(), storageRefs);
}

// Pulls come from two sides, the thread that calls the plug-in and the plug-in's message thread.
// The test therefore waits for counts to move, or to stay put for a while, and does not expect
// exact totals.
TEST_F (BuiltPlugin, NotificationsPullTheNotesOnlyWhileActive)
{
    setNotes ({ HostPart::makeNote (0, 1, 60, { "l", "aa" }) });
    auto plugin = host.queryPluginObject();
    ASSERT_EQ (plugin->setHostContext (&host.getContext()), SVS::kResultOk);
    // Attaching pulls at once, on the caller's thread. The change it announces may have had the
    // forwarder pull as well by then, from the plug-in's message thread, which serves posted work
    // as it comes.
    {
        const std::lock_guard<std::mutex> lock (host.getState().lock);
        const auto& threads = host.getState().getNotesThreads;
        // Counts only the pulls made on this thread, so a pull by the forwarder in the meantime
        // cannot upset the result.
        EXPECT_EQ (std::count (threads.begin(), threads.end(), std::this_thread::get_id()), 1);
    }

    // The forwarder pulls once more when the change message reaches it; let that settle
    // (no new pull for 100 ms).
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return pulls() >= 2; }));

    // Starting `seen` at -1 makes the first round run. Each round notes the count and waits 100 ms
    // with a condition that never holds: with counts 2, 3, 3 the loop ends after the round that
    // began and ended at 3. Twenty rounds, about two seconds, is the limit.
    for (int seen = -1, round = 0; seen != pulls() && round < 20; ++round)
    {
        seen = pulls();
        Vst3TestHost::waitUntil ([] { return false; }, 100);
    }

    const auto settled = pulls();

    EXPECT_EQ (host.notifySequenceChanged(), SVS::kNotInitialized);
    // Must follow the settling loop above: a late pull from the attach would otherwise look like
    // one caused by this refused notification.
    EXPECT_FALSE (Vst3TestHost::waitUntil ([&] { return pulls() > settled; }, 100));

    plugin->activate();
    EXPECT_EQ (host.notifySequenceChanged(), SVS::kResultOk);
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return pulls() > settled; }));

    // A changed list is pulled again on the next notification, and every
    // preparation takes the host's notes once more.
    const auto before = pulls();
    setNotes ({ HostPart::makeNote (0, 1, 62, { "l", "aa" }) });
    host.notifySequenceChanged();
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return pulls() > before; }));

    const auto beforePrepare = pulls();
    // The changed rate and block size come with no notification, so the pull awaited next is due
    // to the preparation alone.
    host.getInstance()->prepareToPlay (44100.0, 256);
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return pulls() > beforePrepare; }));

    plugin->deactivate();
    EXPECT_EQ (host.notifySequenceChanged(), SVS::kNotInitialized);
}

// Feeds the plug-in broken notes, text, lists and messages through the host's own interfaces, then
// puts the normal behaviour back and renders. Many steps have no check of their own; they pass if
// the process is still running and later pulls still arrive.
TEST_F (BuiltPlugin, HostileHostDataIsSurvived)
{
    auto plugin = host.queryPluginObject();
    plugin->activate();

    // Notes no host should send: too many phonemes, no terminators, absurd counts, NaN.
    auto tooMany = HostPart::makeNote (0, 1, 60);
    tooMany.note.phonemeCount = 12;

    // Fills all eight bytes of each phoneme, leaving no terminator, so code that reads a phoneme
    // as a C string would run past its end.
    for (auto& p : tooMany.note.phonemes)
        std::memset (p, 'z', 8);

    auto negative = HostPart::makeNote (1, 2, 60, { "aa" });
    // The smallest int32 is worth its own case: it passes a check for an upper limit only, and
    // negating it overflows.
    negative.note.phonemeCount = std::numeric_limits<int32_t>::min();
    auto huge = HostPart::makeNote (2, 3, 60, { "aa" });
    huge.note.phonemeCount = std::numeric_limits<int32_t>::max();
    auto nan = HostPart::makeNote (3, 4, 60);
    // NaN compares false with everything, so a range check written as "too low or too high" lets
    // it through.
    nan.note.pitch = std::nanf ("");
    nan.note.beginTime = std::numeric_limits<double>::infinity();
    setNotes ({ tooMany, negative, huge, nan });

    {
        const std::lock_guard<std::mutex> lock (host.getState().lock);
        // Replaces how the host fills in the strings the plug-in hands it. The source has four
        // characters and no terminator, and the lengths given are -1 and the largest int64, so
        // neither describes it. The copy to a null buffer claims room for 100 bytes.
        host.getState().writeText = [] (SVS::IU8String* s, const juce::String&)
        {
            static const char junk[4] = { 'H', 'a', 'r', 'b' };
            s->assign (junk, -1);
            s->assign (junk, std::numeric_limits<SVS::int64>::max());
            s->copyTo (nullptr, 100);
        };
    }

    ASSERT_TRUE (host.attach());
    host.notifySequenceChanged();
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return pulls() > 1; }));

    // A part that overflows the plug-in's list, and null records.
    {
        const std::lock_guard<std::mutex> lock (host.getState().lock);
        host.getState().writeNotes = [] (SVS::INoteList* list, const std::vector<SVS::Note>&)
        {
            SVS::Note n {};
            list->addNote (nullptr);

            // Adds empty notes until the list refuses one. The loop ends only because the
            // plug-in's list has a fixed limit; a list that grew without bound would hang the test
            // here.
            while (list->addNote (&n) == SVS::kResultOk) {}

            SVS::Note out;
            // Reads with an index below the range, and then with a valid index but nowhere to put
            // the note.
            list->getNote (-1, &out);
            list->getNote (0, nullptr);
        };
    }

    const auto before = pulls();
    host.notifySequenceChanged();
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return pulls() > before; }));

    // Messages whose length lies.
    auto endpoint = queryPlugin<SVS::IMessageEndpoint> (host.getComponent());
    ASSERT_TRUE (endpoint);

    // A message whose stated length and content are set by the test. It lives on the stack, so
    // addRef and release do nothing and report a constant count; `copies` records whether the
    // plug-in went on to read it.
    struct LyingMessage final : SVS::IU8String
    {
        SVS::tresult PLUGIN_API queryInterface (const SVS::TUID, void** obj) override { *obj = nullptr; return SVS::kNoInterface; }
        SVS::uint32 PLUGIN_API addRef() override { return 1; }
        SVS::uint32 PLUGIN_API release() override { return 1; }
        SVS::int64 PLUGIN_API getLength() override { return length; }
        // Fills exactly the size asked for and adds no terminator, while still reporting success.
        SVS::tresult PLUGIN_API copyTo (char* b, SVS::int64 size) override { ++copies; if (b != nullptr && size > 0) std::memset (b, 'x', (size_t) size); return SVS::kResultOk; }
        SVS::tresult PLUGIN_API assign (const char*, SVS::int64) override { return SVS::kResultOk; }
        SVS::int64 length = 0;
        int copies = 0;
    };

    // A negative length, the largest int64, and 2 to the power of 40, about 1.1 trillion bytes.
    // Zero copies shows that the length is judged before a buffer is filled.
    for (const auto length : { SVS::int64 (-7), std::numeric_limits<SVS::int64>::max(), SVS::int64 (1) << 40 })
    {
        LyingMessage m;
        m.length = length;
        EXPECT_EQ (endpoint->receiveMessage (&m), SVS::kResultFalse) << length;
        EXPECT_EQ (m.copies, 0);
    }

    LyingMessage unterminated;
    // Here the length is acceptable and only the terminator is missing. The message is taken, so
    // the receiver has to go by the length and not look for a zero.
    unterminated.length = 16;
    EXPECT_EQ (endpoint->receiveMessage (&unterminated), SVS::kResultOk);
    EXPECT_EQ (endpoint->receiveMessage (nullptr), SVS::kInvalidArgument);

    // Still a working plug-in: sane data goes through again and it renders.
    {
        const std::lock_guard<std::mutex> lock (host.getState().lock);
        // A default-constructed HostState carries the normal callbacks, so copying them from a
        // temporary undoes both replacements.
        host.getState().writeNotes = HostState().writeNotes;
        host.getState().writeText = HostState().writeText;
    }

    ASSERT_TRUE (host.attach());
    const auto audio = host.render (0.1, 0.0, { { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) } });
    // At 48 kHz, 0.1 s is 4800 samples; the second half is measured, well after the note-on at
    // time zero. The expected peak is -18 dB as a factor: 10 to the power of -18/20, about 0.1259.
    EXPECT_NEAR (audio.getMagnitude (0, 2400, 2400), 0.12589254f, 0.002f) << "the guide tone of a MIDI note sounds";
}

TEST_F (BuiltPlugin, PassesAValidatorsProgramAndParameterStateChecks)
{
    // Every program a host lists has a name; random normalised values on every parameter read back
    // through state round trips as the plug-in reports them.
    int programs = 0;
    const auto programProblems = host.checkProgramNames (&programs);
    EXPECT_EQ (programs, 1) << "JUCE's VST3 client publishes one program";
    EXPECT_TRUE (programProblems.isEmpty()) << programProblems.joinIntoString ("\n");

    // A fixed seed gives the same values in each run, so a failure can be repeated.
    juce::Random random (2026);
    const auto parameterProblems = host.checkParameterStateRoundTrip (random, 8);
    EXPECT_TRUE (parameterProblems.isEmpty()) << parameterProblems.joinIntoString ("\n");
}

TEST_F (BuiltPlugin, MidiMappingAnswersOnlyInsideItsTable)
{
    // JUCE's client maps every channel and controller (aftertouch and pitch bend, 128 and 129,
    // included) to a parameter of its own; a validator also asks outside that table and must hear no.
    auto* controller = host.getEditController();
    ASSERT_NE (controller, nullptr);
    Steinberg::Vst::IMidiMapping* mapping = nullptr;
    ASSERT_EQ (controller->queryInterface (Steinberg::Vst::IMidiMapping::iid, (void**) &mapping), Steinberg::kResultOk);
    ASSERT_NE (mapping, nullptr);

    // One question to the mapping and whether it should be answered. Channels 0 to 15 and
    // controllers 0 to 129 are inside the table.
    struct Case
    {
        Steinberg::int16 channel;
        Steinberg::Vst::CtrlNumber controller;
        bool mapped;
    };
    // Both numbers need their own range check. If the table were indexed as channel * 130 +
    // controller, channel 0 with controller 130 would land on slot 130, which is channel 1 with
    // controller 0, and would be answered by mistake. The int16 extremes catch arithmetic done
    // before checking.
    const Case cases[] = {
        { 0, 0, true },       { 0, 1, true },          { 0, 127, true },       { 0, 128, true },
        { 0, 129, true },     { 15, 7, true },         { 15, 129, true },      { 0, 130, false },
        { 15, 130, false },   { 0, -1, false },        { 0, 32767, false },    { 16, 0, false },
        { -1, 0, false },     { 16, 130, false },      { 32767, 11, false },   { -32768, -32768, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("channel ") + juce::String (c.channel) + ", controller " + juce::String (c.controller));
        // A recognisable starting value, so that a write to the id on a refused request shows up
        // below.
        Steinberg::Vst::ParamID id = 0xdeadbeef;
        const auto result = mapping->getMidiControllerAssignment (0, c.channel, c.controller, id);
        EXPECT_EQ (result == Steinberg::kResultOk, c.mapped);
        if (! c.mapped)
        {
            EXPECT_EQ (id, 0xdeadbeefu) << "an unmapped answer leaves the id alone";
        }
    }

    // Inside the table each pair has a parameter of its own.
    std::set<Steinberg::Vst::ParamID> seen;
    for (Steinberg::int16 channel = 0; channel < 16; ++channel)
        for (Steinberg::Vst::CtrlNumber number = 0; number < 130; ++number)
        {
            Steinberg::Vst::ParamID id = 0;
            ASSERT_EQ (mapping->getMidiControllerAssignment (0, channel, number, id), Steinberg::kResultOk);
            seen.insert (id);
        }
    // The set drops duplicates, so reaching 16 * 130 = 2080 entries means that no two pairs share
    // a parameter.
    EXPECT_EQ (seen.size(), 16u * 130u);
    // Gives back the reference taken by queryInterface above; `mapping` is a raw pointer, so
    // nothing else does.
    mapping->release();
}

TEST_F (BuiltPlugin, RendersTheRequestedLengthToAWavFile)
{
    HostPart part;
    juce::String error;
    ASSERT_TRUE (HostPart::parse ("name Test\n0 0.5 60 d ow\n0.5 1 62\n", part, error)) << error;
    host.setPart (part);
    ASSERT_TRUE (host.attach());

    // At 48 kHz the note-on falls on sample 2400 and the note-off on sample 19200, counted from
    // the start of the render.
    const std::vector<Vst3TestHost::MidiEvent> midi { { 0.05, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                                                     { 0.40, juce::MidiMessage::noteOff (1, 69) } };
    const auto audio = host.render (0.5, 1.0, midi);
    EXPECT_EQ (audio.getNumChannels(), 2);
    // The voice is silent so far; the guide tone sounds between the note-on and its release, at -18 dB.
    EXPECT_EQ (audio.getMagnitude (0, 0, 2400), 0.0f);
    // Samples 4800 to 14399 lie well inside the note, away from its start and release.
    EXPECT_NEAR (audio.getMagnitude (0, 4800, 9600), 0.12589254f, 0.002f);
    // Begins 480 samples, or 10 ms, after the note-off at 19200, which leaves the tone time to
    // fade before exact silence is required.
    EXPECT_EQ (audio.getMagnitude (0, 19680, 24000 - 19680), 0.0f);

    const auto file = juce::File::createTempFile (".wav");
    ASSERT_TRUE (Vst3TestHost::writeWav (file, audio, 48000.0, error)) << error;

    juce::WavAudioFormat wav;
    // The reader takes over the released stream; `true` has the stream deleted as well if no
    // reader can be made from it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // 0.5 s at 48 kHz gives 24000 samples, so the length is not rounded up to whole blocks of 512.
    EXPECT_EQ (reader->lengthInSamples, 24000);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // The reader holds the file open, so it goes first; some systems refuse to delete an open
    // file.
    reader.reset();
    file.deleteFile();
}

//==============================================================================
namespace
{
/** The built plug-in with its own settings folder in which the current documents are accepted. */
struct ConsentedBuiltPlugin : ::testing::Test
{
    void SetUp() override
    {
        juce::String error;
        // Runs before the plug-in is loaded, so the accepted documents are already in the settings
        // folder when it starts.
        ASSERT_TRUE (Lirava::TestHost::acceptDocumentsInOwnSettings (error)) << error;
        ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, 44100.0, 256, error)) << error;
    }

    // Declared before `host` so that it is destroyed after it: the plug-in is gone before its
    // settings folder is.
    LiravaTest::ScopedAppFolders folders;
    Vst3TestHost host;
};
} // namespace

TEST_F (ConsentedBuiltPlugin, GuideToneOfMidiNotesIsAudibleInTheWav)
{
    HostPart part;
    juce::String error;
    ASSERT_TRUE (HostPart::parse ("name Guide\n0 2 60 a\n", part, error)) << error;
    host.setPart (part);
    ASSERT_TRUE (host.attach());

    const std::vector<Vst3TestHost::MidiEvent> midi { { 0.10, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 30) },
                                                     { 0.40, juce::MidiMessage::noteOn (1, 76, (juce::uint8) 127) },
                                                     { 0.70, juce::MidiMessage::noteOff (1, 76) } };
    const auto rendered = host.render (1.0, 0.0, midi);

    const auto file = juce::File::createTempFile (".wav");
    ASSERT_TRUE (Vst3TestHost::writeWav (file, rendered, 44100.0, error)) << error;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    reader.reset();
    file.deleteFile();

    // Before the first note nothing sounds (the voice renders no frames yet); then each note at -18 dB
    // and its own pitch, the second replacing the first; silence after the release.
    EXPECT_LT (audio.getMagnitude (0, 0, 4400), 1e-4f);
    // The first note has velocity 30, yet the peak expected is the one other tests expect at
    // velocity 100: the guide tone's level does not follow velocity.
    EXPECT_NEAR (audio.getMagnitude (0, 6615, 10000), 0.12589254f, 0.003f);
    // Both pitch windows keep clear of the note changes: the second note starts at sample 17640
    // and ends at 30870. Note 76 is seven semitones above 69, so 440 * 2^(7/12) gives about
    // 659.255 Hz.
    EXPECT_NEAR (LiravaTest::crossingFrequency (audio, 6615, 17000, 44100.0), 440.0, 2.0);
    EXPECT_NEAR (LiravaTest::crossingFrequency (audio, 18500, 30000, 44100.0), 659.255, 3.0);
    EXPECT_LT (audio.getMagnitude (0, 31500, 44100 - 31500), 1e-4f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_NEAR (audio.getSample (0, i), audio.getSample (1, i), 1e-6f);
}

//==============================================================================
TEST (TestHostPartFiles, ReadLinesAndJson)
{
    // A part's text, then the number of notes and the name expected from it.
    struct Case { const char* text; size_t notes; const char* name; };
    // Both formats go through the same parse call. Empty text and an empty list count as valid
    // parts without notes, a comment may follow a note on its line, and a rest counts as a note.
    const Case good[] = {
        { "", 0, "" },
        { "# only a comment\n\n", 0, "" },
        { "name Lead Vocal\n0 0.5 60 l aa # a note\n0.5 1.5 61.5\n", 2, "Lead Vocal" },
        { "{\"name\": \"J\", \"notes\": [{\"begin\": 0, \"end\": 1, \"pitch\": 69, \"phonemes\": [\"aa\"], \"melisma\": true}]}", 1, "J" },
        { "{\"notes\": []}", 0, "" },
        { "0 0.5 rest\n0.5 1 60 aa\n1 1.5 rest\n", 3, "" },
    };

    for (const auto& c : good)
    {
        HostPart part;
        juce::String error;
        ASSERT_TRUE (HostPart::parse (c.text, part, error)) << c.text << ": " << error;
        EXPECT_EQ (part.notes.size(), c.notes) << c.text;
        EXPECT_EQ (part.name, c.name);
    }

    HostPart part;
    juce::String error;
    ASSERT_TRUE (HostPart::parse ("0 0.5 60 l aa\n0.5 1 72.5\n", part, error));
    // The file gives MIDI note numbers, but the note stores cents from A4 (69): (60 - 69) * 100 =
    // -900, and 72.5 below becomes 350.
    EXPECT_EQ (part.notes[0].note.pitch, -900.0f);
    EXPECT_EQ (part.notes[0].note.phonemeCount, 2);
    EXPECT_STREQ (part.notes[0].note.phonemes[1], "aa");
    EXPECT_EQ (part.notes[1].note.pitch, 350.0f);
    EXPECT_EQ (part.notes[1].note.phonemeCount, 0);
    // Parses into the part already filled above. Notes 0 and 1 are then the new ones, so parse
    // replaces the old list and does not add to it.
    ASSERT_TRUE (HostPart::parse ("0 0.5 rest\n0.5 1 60 aa\n", part, error));
    EXPECT_EQ (part.notes[0].note.isRest, 1);
    // A rest is written without phonemes but is given one, "sil", by the parser, whereas a sung
    // note without phonemes keeps a count of zero.
    EXPECT_EQ (part.notes[0].note.phonemeCount, 1);
    EXPECT_STREQ (part.notes[0].note.phonemes[0], "sil");
    EXPECT_EQ (part.notes[1].note.isRest, 0);

    // In order: no pitch, a time that is not a number, phonemes after a rest, a word other than
    // "rest", notes that are not a list, a note lacking fields, and JSON that does not parse. Each
    // must also leave an error message.
    const char* bad[] = { "0 0.5\n", "zero 1 60\n", "0 1 rest aa\n", "0 1 pause\n", "{\"notes\": 3}", "{\"notes\": [{\"begin\": 0}]}", "{broken" };

    for (auto* text : bad)
    {
        HostPart p;
        juce::String e;
        EXPECT_FALSE (HostPart::parse (text, p, e)) << text;
        EXPECT_TRUE (e.isNotEmpty()) << text;
    }
}

TEST (TestHostCommandLine, ReadsOptionsAndRefusesNonsense)
{
    TestHostOptions options;
    juce::String error;
    ASSERT_TRUE (options.parse (juce::StringArray { "--host-name", "Molvane", "--host-version", "15.1", "--rate", "44100",
                                                    "--block", "128", "--length", "3", "--play-from", "2.5",
                                                    "--midi-note", "60:0.5:1.0:90", "--block-sizes", "1,31,128",
                                                    "--realtime" },
                                error)) << error;
    EXPECT_EQ (options.hostName, "Molvane");
    EXPECT_EQ (options.hostVersion, "15.1");
    EXPECT_EQ (options.sampleRate, 44100.0);
    EXPECT_EQ (options.blockSize, 128);
    EXPECT_EQ (options.lengthSeconds, 3.0);
    EXPECT_EQ (options.playFromSeconds, 2.5);
    // One --midi-note option becomes two events. "60:0.5:1.0:90" reads as note, start, end and
    // velocity, giving a note-on at 0.5 s and a note-off at 1.0 s.
    ASSERT_EQ (options.midi.size(), 2u);
    EXPECT_TRUE (options.midi[0].message.isNoteOn());
    EXPECT_EQ (options.midi[0].message.getVelocity(), 90);
    EXPECT_EQ (options.midi[1].timeSeconds, 1.0);
    EXPECT_EQ (options.blockSizes, (std::vector<int> { 1, 31, 128 }));
    EXPECT_TRUE (options.realtime);

    TestHostOptions defaults;
    EXPECT_TRUE (defaults.parse ({}, error));
    EXPECT_EQ (defaults.hostName, "Harbrook");
    EXPECT_EQ (defaults.hostVersion, "15.0");

    // Covers missing values, an unknown option, a note above 127, an end before its start, and
    // numbers out of range. The last case shows that a listed block size may not exceed --block:
    // 65 is refused against 64, while 128 against 128 passes above.
    const juce::StringArray bad[] = { { "--rate" }, { "--bogus" }, { "--midi-note", "60:1" }, { "--midi-note", "200:0:1" },
                                      { "--midi-note", "60:1:0.5" }, { "--block", "0" }, { "--rate", "10" },
                                      { "--block-sizes", "64,0" }, { "--block-sizes", "64,x" }, { "--block-sizes", "" },
                                      { "--block", "64", "--block-sizes", "65" } };

    for (const auto& args : bad)
    {
        // Fresh options for each case, so nothing read from one bad command line can affect the
        // next.
        TestHostOptions o;
        juce::String e;
        EXPECT_FALSE (o.parse (args, e)) << args.joinIntoString (" ");
    }
}

} // namespace

TEST (TestHostConsent, AcceptsOnlyInASettingsFolderOfItsOwn)
{
    // The variable belongs to the whole process, so its value is kept and put back for the tests
    // that run afterwards. It is cleared first because the environment running the tests may have
    // set it.
    const auto previous = juce::SystemStats::getEnvironmentVariable ("LIRAVA_SETTINGS_DIR", {});
    ::unsetenv ("LIRAVA_SETTINGS_DIR");
    juce::String error;
    // Without a folder of its own the call must refuse, and its message must name the variable the
    // user has to set.
    EXPECT_FALSE (Lirava::TestHost::acceptDocumentsInOwnSettings (error));
    EXPECT_TRUE (error.contains ("LIRAVA_SETTINGS_DIR")) << error;
    // Restored before ScopedAppFolders is made, so the helper starts from the original
    // environment. A variable that was unset or empty stays unset.
    if (previous.isNotEmpty())
        ::setenv ("LIRAVA_SETTINGS_DIR", previous.toRawUTF8(), 1);

    LiravaTest::ScopedAppFolders folders;
    EXPECT_TRUE (Lirava::TestHost::acceptDocumentsInOwnSettings (error)) << error;
    EXPECT_TRUE (folders.settings.getNumberOfChildFiles (juce::File::findFiles) > 0) << "the answers are kept in that folder";
}

//==============================================================================
namespace
{
/** Runs the test host program with the arguments; its report, and the exit code in `exitCode`. */
juce::String runTestHostProgram (const juce::StringArray& arguments, juce::uint32& exitCode)
{
    juce::StringArray command { LIRAVA_TEST_HOST_PROGRAM };
    command.addArray (arguments);
    juce::ChildProcess child;
    // Stays at 255 if the program cannot start or does not finish in time, so callers that expect
    // 0 fail in those cases too.
    exitCode = 255;
    if (! child.start (command))
        return "could not start " LIRAVA_TEST_HOST_PROGRAM;
    // Reads until the program closes its output. Doing so before waiting matters: a child that
    // fills the pipe with nobody reading would block and never exit.
    const auto report = child.readAllProcessOutput();
    // Allows two minutes for the exit itself, counted from the end of the output.
    if (child.waitForProcessToFinish (120000))
        exitCode = child.getExitCode();
    return report;
}
} // namespace

TEST (TestHostProgram, RendersPartToWav)
{
    // A part file in, a WAV file out: the report, the exit code and what the file holds.
    const juce::TemporaryFile wav (".wav");
    juce::uint32 exitCode = 0;
    // The note runs from 0.1 s to 0.6 s, samples 4410 to 26460 at 44.1 kHz. Its velocity is left
    // out, which the option allows.
    const auto report = runTestHostProgram ({ "--part", LIRAVA_TEST_HOST_EXAMPLES "/scale.json", "--length", "1", "--rate", "44100",
                                              "--block", "256", "--midi-note", "69:0.1:0.6", "--out", wav.getFile().getFullPathName() },
                                            exitCode);
    ASSERT_EQ (exitCode, 0u) << report;
    EXPECT_TRUE (report.contains ("singing-voice extension: found")) << report;
    EXPECT_TRUE (report.contains ("notes given: 4")) << report;
    EXPECT_TRUE (report.contains ("notes pulled after notification: yes")) << report;
    EXPECT_TRUE (report.contains ("wrote: " + wav.getFile().getFullPathName())) << report;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.getFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << "a WAV file";
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    ASSERT_EQ (reader->lengthInSamples, 44100);

    juce::AudioBuffer<float> audio (2, 44100);
    reader->read (&audio, 0, 44100, 0, true, true);

    // No voice without a voicebank: silence, then the guide tone's 440 Hz sine at -18 dB while the
    // MIDI note holds, in both channels, then silence again after its release.
    EXPECT_EQ (audio.getMagnitude (0, 0, 4000), 0.0f);
    // 17640 samples from 8820 is the stretch from 0.2 s to 0.6 s, ending exactly at the release. A
    // sine's RMS is its peak divided by the square root of 2, here about 0.089.
    const auto held = audio.getRMSLevel (0, 8820, 17640);
    EXPECT_NEAR (held, 0.12589254f / std::sqrt (2.0f), 0.005f);
    EXPECT_NEAR (audio.getRMSLevel (1, 8820, 17640), held, 1.0e-6f);
    int crossings = 0;
    // Counts sign changes between neighbours, starting one sample in so that i - 1 stays inside
    // the window. A sine changes sign twice per cycle: 440 Hz over 0.4 s gives about 352
    // crossings, and 352 / 2 / 0.4 = 440. The 5 Hz tolerance amounts to four crossings.
    for (int i = 8821; i < 8820 + 17640; ++i)
        crossings += (audio.getSample (0, i - 1) < 0.0f) != (audio.getSample (0, i) < 0.0f) ? 1 : 0;
    EXPECT_NEAR (crossings / 2.0 / (17640.0 / 44100.0), 440.0, 5.0);
    EXPECT_EQ (audio.getMagnitude (0, 30000, 44100 - 30000), 0.0f);
}

TEST (TestHostProgram, ChecksWhatAValidatorChecks)
{
    juce::uint32 exitCode = 0;
    // Needs neither a part nor an output file. The exit code and the report are both checked, so a
    // problem has to show in each.
    const auto report = runTestHostProgram ({ "--check" }, exitCode);
    EXPECT_EQ (exitCode, 0u) << report;
    EXPECT_TRUE (report.contains ("programs: 1, all named")) << report;
    EXPECT_TRUE (report.contains ("parameters through state round trips: ok")) << report;
}
