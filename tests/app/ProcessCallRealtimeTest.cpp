// The built .vst3 driven the way hosts drive it, with a voicebank of each rendering-engine kind
// our writers make: notes, pitch bend and controllers 1, 7 and 11, host automation of every
// parameter a control of the editor is bound to arriving inside the process call, transport jumps,
// stops, loops and recording, a part edited while it plays, and blocks of odd sizes up to the
// prepared one, the editor open on the host's thread while an audio thread of the host's makes
// the calls. Every process call, from the first while the voice
// loads to the last, is marked as the audio thread and must allocate, free, lock, wait, sleep and
// do I/O nothing, but for JUCE's named wrapper locks (tests/app/ProcessCallCounting.h). Under a
// sanitizer the interposer is off and the same session runs for the sanitizer's sake, uncounted.
#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/app/KindVoicebank.h"
#include "tests/app/ProcessCallCounting.h"
#include "tests/app/RealCoreSupport.h"
#include "tests/app/ScreenTestSupport.h"
#include "tests/core/PitchEstimate.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"
#include "tools/modelwriter/VocoderWriter.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"

namespace
{
using namespace Lirava::TestHost;
using Zel::VoiceBank::Writer::DemoVoiceBank;
namespace VB = Zel::VoiceBank::Writer;
namespace W = Tvk::Writer;

constexpr double hostRate = 48000.0;
constexpr int preparedBlock = 1024;

/** The part a kind sings: the demo's own part, or syllables of the writer's phoneme table. */
HostPart partFor (int engineType, double shiftFirst = 0.0)
{
    if (engineType == 0)
    {
        auto notes = DemoVoiceHost::part();
        notes[1].midi += shiftFirst;
        return DemoVoiceHost::hostPart (notes);
    }
    HostPart p;
    p.name = "kinds";
    const auto add = [&p] (double begin, double end, double pitch, const char* phonemes, bool rest = false) {
        p.notes.push_back (HostPart::makeNote (begin, end, pitch, juce::StringArray::fromTokens (phonemes, false)));
        p.notes.back().note.isRest = rest ? 1 : 0;
    };
    add (0.0, 0.5, 0.0, "pau", true);
    add (0.5, 1.5, 60.0 + shiftFirst, "k a");
    add (1.5, 2.5, 64.0, "a");
    add (2.5, 3.5, 67.0, "k a");
    add (3.5, 5.6, 0.0, "pau", true);
    return p;
}

/** The VST3 id and default of the parameter a host shows with this title. */
bool parameterId (Vst3TestHost& host, const juce::String& title, Steinberg::Vst::ParamID& id, double& defaultValue)
{
    auto* controller = static_cast<Steinberg::Vst::IEditController*> (host.getEditController());
    if (controller == nullptr)
        return false;
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == Steinberg::kResultOk
            && juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
        {
            id = info.id;
            defaultValue = info.defaultNormalizedValue;
            return true;
        }
    }
    return false;
}

/** The parameters the session automates: every one a control of the editor is bound to (each
    kind of value the audio block reads among them), and the bypass switch JUCE's wrapper adds. */
const char* const automated[] = { "Singing Style", "Formant", "Attack", "Air", "Transpose", "Fine Tune", "Pitchbend Range",
                                  "Power", "Vibrato Auto", "Vibrato Manual", "Presence", "Output", "Guide Tone", "Bypass" };

/** The host's editor window for the instance, opened on the host's thread: the plug-in's editor
    takes the host's run loop as its message thread, so its controls hear the automation that the
    audio thread's calls bring. The screen is held while it is open. */
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& instance) : editor (instance.createEditor())
    {
        if (editor == nullptr)
            return;
        editor->addToDesktop (0);
        editor->setVisible (true);
        Vst3TestHost::waitUntil ([] { return false; }, 200);
    }

    ~OpenEditor() { editor.reset(); }

    LiravaTest::ScopedScreenLock screen;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** A host's audio thread: it makes each call handed to it, while the host's thread goes on
    running its message loop (the open editor's timers and repaints) until the call returns. One
    thread for the whole session, as hosts keep theirs. */
class HostAudioThread
{
public:
    HostAudioThread() : thread ([this] { run(); }) {}

    ~HostAudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    void call (const std::function<void()>& job)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            pending = &job;
            done = false;
        }
        wake.notify_all();
        while (! done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            wake.wait (lock, [this] { return quit || pending != nullptr; });
            if (quit)
                return;
            const auto* job = std::exchange (pending, nullptr);
            lock.unlock();
            (*job)();
            done = true;
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* pending = nullptr;
    std::atomic<bool> done { true };
    bool quit = false;
    std::thread thread;
};

bool isSwitch (const std::string& title) { return title == "Guide Tone" || title == "Bypass"; }

struct BuiltPluginProcessCalls : ::testing::TestWithParam<int>
{
    void SetUp() override
    {
        // Under a sanitizer the interposer is off: the session still runs (for the sanitizer), uncounted.
        // Every other build must count.
        counting = LiravaTest::isRealtimeInterposerActive();
        ASSERT_TRUE (counting || ! LiravaTest::isRealtimeInterposerExpected()) << "the real-time interposer sees no calls";
        ASSERT_TRUE (DemoVoiceHost::buildReadsDemoDefinitions())
            << "these voicebanks are signed with the demo's key; this build reads definitions with a key of its own";
        ASSERT_NO_FATAL_FAILURE (LiravaTest::KindVoicebank::write (GetParam(), folders.voicebanks));
        juce::String error;
        ASSERT_TRUE (acceptDocumentsInOwnSettings (error)) << error;

        ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, hostRate, preparedBlock, error)) << error;
        host.setPart (partFor (GetParam()));
        ASSERT_TRUE (host.attach());
        host.notifySequenceChanged();

        counter = std::make_unique<LiravaTest::ProcessCallCounter> (host);
        if (counting)
        {
            ASSERT_TRUE (counter->learnWrapperLock());
        }
        for (const auto* title : automated)
        {
            Steinberg::Vst::ParamID id = 0;
            double defaultValue = 0.0;
            ASSERT_TRUE (parameterId (host, title, id, defaultValue)) << title;
            ids[title] = id;
            defaults[title] = defaultValue;
        }
        // Each parameter moved once, away from its default, to learn its listener locks.
        for (const auto* title : automated)
        {
            const std::string name (title);
            if (counting)
            {
                ASSERT_TRUE (counter->learnParameterLocks (ids[title], name, isSwitch (name) ? 1.0 - defaults[title] : 0.7,
                                                           name == "Bypass" ? 1 : 2));
            }
        }
        // Bypass off again before the voice is awaited.
        auto* caller = host.getProcessCaller();
        caller->beginBlock (64);
        caller->addParameterChange (ids["Bypass"], 0, 0.0);
        ASSERT_EQ (caller->process (host.getBlockWrapper()), Steinberg::kResultOk);

        latency = host.waitForVoice (90000, 1.0);
        ASSERT_GT (latency, 0) << "the voice of kind " << GetParam() << " sings its part";
    }

    LiravaTest::ScopedAppFolders folders;
    Vst3TestHost host;
    std::unique_ptr<LiravaTest::ProcessCallCounter> counter;
    std::map<std::string, Steinberg::Vst::ParamID> ids;
    std::map<std::string, double> defaults;
    int latency = 0;
    bool counting = false;
};

/** A host's session: what it plays, block after block, and what came out. */
struct Session
{
    Session (Vst3ProcessCaller& caller, const Vst3TestHost::BlockWrapper& blockWrapper) : call (caller), wrapper (blockWrapper) {}

    Vst3ProcessCaller& call;
    const Vst3TestHost::BlockWrapper& wrapper;
    std::mt19937 random { 7 };
    std::int64_t position = 0;
    bool playing = true, recording = false, looping = false;
    std::int64_t loopStart = 0, loopEnd = 0;
    std::vector<float> out;
    std::uint64_t blocks = 0, eventsSent = 0, changesSent = 0;

    static std::int64_t samples (double seconds) { return (std::int64_t) std::llround (seconds * hostRate); }
    double uniform() { return std::uniform_real_distribution<double> (0.0, 1.0) (random); }

    /** One block of n samples at the current transport, with what add puts in it. */
    template <typename Fill>
    void block (int n, Fill&& add)
    {
        if (looping && playing)
        {
            // Hosts split the block at the loop's end (every other time here) or jump on the next one.
            if (position >= loopEnd)
                position = loopStart + (position - loopEnd);
            else if (position + n > loopEnd && blocks % 2 == 0)
                n = (int) (loopEnd - position);
        }
        call.beginBlock (n);
        Vst3ProcessCaller::Transport t;
        t.playing = playing;
        t.recording = recording;
        t.positionSamples = position;
        t.looping = looping;
        t.loopStartPpq = (double) loopStart / hostRate * 2.0;
        t.loopEndPpq = (double) loopEnd / hostRate * 2.0;
        call.setTransport (t);
        add (n);
        ASSERT_EQ (call.process (wrapper), Steinberg::kResultOk);
        const auto* left = call.output (0);
        out.insert (out.end(), left, left + n);
        ++blocks;
        if (playing)
            position += n;
    }
};

TEST_P (BuiltPluginProcessCalls, EveryCallOfAHostsSessionDoesNothingForbidden)
{
    auto* caller = host.getProcessCaller();
    ASSERT_NE (caller, nullptr);
    Steinberg::Vst::ParamID pitchBend = 0, cc1 = 0, cc7 = 0, cc11 = 0;
    ASSERT_TRUE (caller->midiMappedParameter (0, Steinberg::Vst::kPitchBend, pitchBend)) << "the plug-in maps pitch bend";
    ASSERT_TRUE (caller->midiMappedParameter (0, 1, cc1) && caller->midiMappedParameter (0, 7, cc7) && caller->midiMappedParameter (0, 11, cc11));

    const auto loadingCalls = counter->totals();
    if (counting)
    {
        EXPECT_TRUE (loadingCalls.counts.isClean()) << "while the voice loads and is adopted: " << loadingCalls.counts;
        EXPECT_EQ (loadingCalls.callsWithWrapperLockNotOnce, 0u);
    }
    counter->reset();

    // From here on the editor is open and the calls come from an audio thread.
    ASSERT_TRUE (LiravaTest::hasScreen()) << "the session opens the editor: run under xvfb-run";
    const OpenEditor window (*host.getInstance());
    ASSERT_NE (window.editor, nullptr) << "the plug-in has an editor";
    HostAudioThread audioThread;
    const auto counted = host.getBlockWrapper();
    host.setBlockWrapper ([&counted, &audioThread] (const std::function<void()>& call) {
        audioThread.call ([&] { counted (call); });
    });
    const auto& wrapper = host.getBlockWrapper();
    // JUCE's wrapper keeps a thread_local flag, and the C library allocates a thread's block of a
    // loaded module's thread-locals at that thread's first use of one. The learning calls did so
    // for the host's thread; one automated block, uncounted, does so for the audio thread.
    audioThread.call ([&] {
        caller->beginBlock (64);
        caller->setTransport ({});
        caller->addParameterChange (ids["Formant"], 0, defaults["Formant"]);
        caller->process ([] (const std::function<void()>& call) { call(); });
    });

    Session s { *caller, wrapper };
    static constexpr int sizes[] = { 1, 7, 63, 64, 511, 1024, 333, 2, 1000, 17, 128, 1023, 256, 5, 777 };
    static constexpr double cues[] = { 1.0, 2.0, 3.0, 3.5, 4.0, 6.5, 7.0, 8.0 };
    size_t cue = 0;
    int noteOn = -1;
    bool edited = false, paused = false, restored = false, wasBypassed = false;
    juce::MemoryBlock savedState;
    host.getInstance()->getStateInformation (savedState);

    for (std::int64_t played = 0; played < Session::samples (10.0);)
    {
        const int n = sizes[s.blocks % std::size (sizes)];
        const double t = (double) played / hostRate;

        // The transport, each cue once when its time comes: play from 0, jump ahead and back, stop
        // and start elsewhere, loop over the first notes, leave the loop, record for a second.
        while (cue < std::size (cues) && t >= cues[cue])
            switch (cue++)
            {
                case 0: s.position = Session::samples (3.0); break;
                case 1: s.position = Session::samples (0.5); break;
                case 2: s.playing = false; break;
                case 3: s.playing = true; s.position = Session::samples (1.0); break;
                case 4: s.looping = true; s.loopStart = Session::samples (0.7); s.loopEnd = Session::samples (1.9); s.position = s.loopStart; break;
                case 5: s.looping = false; s.position = Session::samples (2.2); break;
                case 6: s.recording = true; break;
                case 7: s.recording = false; break;
                default: break;
            }

        // The first note edited while the part plays: a new resource is built meanwhile (the host
        // pausing once, as a real-time host would be slower than this) and adopted on the way.
        if (t >= 0.3 && ! edited)
        {
            host.setPart (partFor (GetParam(), 2.0));
            host.notifySequenceChanged();
            edited = true;
        }
        if (t >= 2.0 && ! paused)
        {
            juce::Thread::sleep (300);
            paused = true;
        }
        // A preset loaded while playing: the next block cleans up the notes, a burst of notes arriving with it.
        if (s.blocks % 40 == 20 && t >= 5.0 && ! restored)
        {
            host.getInstance()->setStateInformation (savedState.getData(), (int) savedState.getSize());
            restored = true;
        }

        ASSERT_NO_FATAL_FAILURE (s.block (n, [&] (int length) {
            const auto at = [&] { return (int) (s.uniform() * length); };
            // Guide notes: one at a time, the next starting as the last ends; a burst now and then.
            if (s.blocks % 9 == 0)
            {
                if (noteOn >= 0)
                    s.eventsSent += caller->addMidi (juce::MidiMessage::noteOff (1, noteOn), 0);
                noteOn = 55 + (int) (s.blocks / 9 % 12);
                s.eventsSent += caller->addMidi (juce::MidiMessage::noteOn (1, noteOn, (juce::uint8) 100), at());
            }
            if (s.blocks % 40 == 20)
                for (int k = 0; k < 150; ++k)
                {
                    s.eventsSent += caller->addMidi (juce::MidiMessage::noteOn (1 + k / 100, k % 100, (juce::uint8) 90), at());
                    s.eventsSent += caller->addMidi (juce::MidiMessage::noteOff (1 + k / 100, k % 100), length - 1);
                }
            // Pitch bend and the three controllers, as the mapped parameters a VST3 host sends them as.
            s.changesSent += caller->addMidi (juce::MidiMessage::pitchWheel (1, (int) (s.uniform() * 16383)), at());
            if (s.blocks % 3 == 0)
                s.changesSent += caller->addMidi (juce::MidiMessage::controllerEvent (1, 1, (int) (s.uniform() * 127)), at());
            if (s.blocks % 4 == 1)
                s.changesSent += caller->addMidi (juce::MidiMessage::controllerEvent (1, 7, 60 + (int) (s.uniform() * 67)), at());
            if (s.blocks % 5 == 2)
                s.changesSent += caller->addMidi (juce::MidiMessage::controllerEvent (1, 11, (int) (s.uniform() * 127)), at());
            // Host automation: a few points of two parameters in every block; bypass for a stretch.
            for (int k = 0; k < 2; ++k)
            {
                const std::string title = automated[(s.blocks * 2 + (std::uint64_t) k) % (std::size (automated) - 1)];
                for (int p = 0; p < 1 + (int) (s.blocks % 3); ++p)
                    s.changesSent += caller->addParameterChange (ids[title], at(), isSwitch (title) ? (s.uniform() < 0.5 ? 0.0 : 1.0) : s.uniform());
            }
            const bool bypassed = t >= 8.0 && t < 8.5;
            if (bypassed != wasBypassed)
                s.changesSent += caller->addParameterChange (ids["Bypass"], 0, bypassed ? 1.0 : 0.0);
            wasBypassed = bypassed;
        }));
        played += (std::int64_t) caller->getBlockSize();
    }

    // Back to the defaults, and the voice sings the edited part (counted too).
    caller->beginBlock (64);
    for (const auto* title : automated)
        caller->addParameterChange (ids[title], 0, defaults[title]);
    caller->addMidi (juce::MidiMessage::controllerEvent (1, 1, 0), 0);
    caller->addMidi (juce::MidiMessage::pitchWheel (1, 8192), 0);
    caller->addMidi (juce::MidiMessage::allNotesOff (1), 0);
    ASSERT_EQ (caller->process (wrapper), Steinberg::kResultOk);
    if (GetParam() == 0)
    {
        // The edited first note (57 raised by 2) sings at its new pitch once the rebuilt resource is adopted.
        const auto& first = DemoVoiceHost::firstSung();
        const auto lag = (double) latency / hostRate;
        double cents = 1.0e9;
        Vst3TestHost::waitUntil ([&] {
            const auto audio = host.render (first.end - first.begin, first.begin, {});
            const auto from = (int) std::lround ((0.3 + lag) * hostRate), to = (int) std::lround ((0.7 + lag) * hostRate);
            const std::vector<float> steady (audio.getReadPointer (0) + from, audio.getReadPointer (0) + to);
            cents = PitchEstimate::centsOff (PitchEstimate::fundamental (steady, hostRate), (first.midi + 2.0 - 69.0) * 100.0);
            return std::abs (cents) < 30.0;
        }, 20000);
        EXPECT_LT (std::abs (cents), 30.0) << "the edit made while playing reaches the voice";
    }

    const auto& calls = counter->totals();
    EXPECT_GE (calls.calls, s.blocks + 1);
    if (counting)
    {
        counter->reportUse ("kind " + std::to_string (GetParam()) + " session");
        EXPECT_TRUE (calls.counts.isClean()) << calls.counts;
        EXPECT_EQ (calls.callsWithWrapperLockNotOnce, 0u) << "the wrapper's callback lock, once in every call";
        EXPECT_GT (calls.counts.exceptedLocks, calls.wrapperLocks) << "the automation reached the plug-in inside its calls";
    }
    else
    {
        std::cout << "[ uncounted ] built under a sanitizer: the interposer is off, the session ran for the sanitizer only\n";
    }
    EXPECT_GT (s.eventsSent, 1000u);
    EXPECT_GT (s.changesSent, 5000u);

    // The calls did their work: finite output, the voice or the guide tone sounding while playing.
    double energy = 0.0;
    for (const auto v : s.out)
    {
        ASSERT_TRUE (std::isfinite (v));
        energy += (double) v * v;
    }
    EXPECT_GT (std::sqrt (energy / (double) s.out.size()), 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (EngineKinds, BuiltPluginProcessCalls, ::testing::Values (0, 1, 2),
                          [] (const auto& test) { return "Kind" + std::to_string (test.param); });
} // namespace
// A preset loaded while the host plays adds the note clean-up (a controller 123 and 128 note-offs)
// to the next block's MIDI. When that block already carries a busy host's events (pitch bend and
// controllers 1, 7 and 11, up to the about 340 events JUCE's wrapper holds in its own buffer) the
// clean-up must fit storage sized at preparation: adding it to the wrapper's buffer would grow
// that buffer on the audio thread.
TEST (BuiltPluginProcessCall, ARestoreWhileABlockIsFullOfHostEventsCleansUpWithoutAllocating)
{
    LIRAVA_REQUIRE_REALTIME_INTERPOSER();
    LiravaTest::ScopedAppFolders folders;
    Vst3TestHost host;
    juce::String error;
    ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, hostRate, preparedBlock, error)) << error;
    LiravaTest::ProcessCallCounter counter (host);
    ASSERT_TRUE (counter.learnWrapperLock());
    auto* caller = host.getProcessCaller();
    juce::MemoryBlock state;
    host.getInstance()->getStateInformation (state);

    for (const int stride : { 32, 16, 13 })
    {
        SCOPED_TRACE ("an event group every " + std::to_string (stride) + " samples");
        host.getInstance()->setStateInformation (state.getData(), (int) state.getSize());
        counter.reset();
        caller->beginBlock (preparedBlock);
        caller->setTransport ({ true, false, 0 });
        int sent = 0;
        for (int at = 0; at + 3 < preparedBlock; at += stride)
        {
            sent += caller->addMidi (juce::MidiMessage::pitchWheel (1, at * 16), at);
            for (const int cc : { 1, 7, 11 })
                sent += caller->addMidi (juce::MidiMessage::controllerEvent (1, cc, at % 128), at + 1 + cc % 3);
        }
        EXPECT_EQ (sent, 4 * ((preparedBlock - 4) / stride + 1));
        ASSERT_EQ (caller->process (host.getBlockWrapper()), Steinberg::kResultOk);
        EXPECT_TRUE (counter.totals().counts.isClean()) << counter.totals().counts;
        EXPECT_EQ (counter.totals().callsWithWrapperLockNotOnce, 0u);
    }
}
