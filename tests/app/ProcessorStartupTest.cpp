/*
 * Builds real processors on the test thread, which is also the message thread, and separates what
 * the constructor has done by the time it returns from what only happens once posted tasks are
 * run. Settings and voicebank files are therefore written before a processor is constructed, and
 * scan, footer and selection effects are checked after draining the message queue. The default
 * look, the developer options and the analytics destination outlive a single processor, so tests
 * reset them, compare with an earlier value or check that they are gone.
 */
#include <functional>
#include <thread>
#include <gtest/gtest.h>
#include "AppTestSupport.h"
#include "devtools/DebugTools.h"
#include "devtools/DeveloperOptionsProvider.h"
#include "devtools/TransportEmulator.h"
#include "engine/EngineFrontend.h"
#include "engine/SynthRTEngine.h"
#include "plugin/EditorState.h"
#include "engine/MidiCommandQueue.h"
#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "settings/analytics/AnalyticsSetup.h"
#include "settings/analytics/GoogleAnalyticsDestination.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/SharedDefaultLook.h"
#include "voicebank/LoadingService.h"

using namespace Zel::lrva;
using EngineID = Zel::SynthRTEngine::ParameterID;

namespace
{
// The writers put files into the fixture's folders and must run before the processor that is meant
// to read them is constructed. Developer options sit in a singleton that survives each processor,
// hence the explicit reset between cases.
class ProcessorStartupTest : public LiravaTest::AppTest
{
protected:
    void writeDeveloperJson (const juce::String& text)
    {
        // JUCE writes through a temporary file beside the target, so the folder has to exist
        // first; creating one that is already there does no harm.
        folders.settings.createDirectory();
        folders.settings.getChildFile ("developer.json").replaceWithText (text);
    }

    void writeDefaultTxt (const juce::String& text)
    {
        auto definition = folders.voicebanks.getChildFile ("definition");
        definition.createDirectory();
        // The null line ending makes JUCE write the text with its own line breaks. The default
        // would rewrite them, and the LF case could no longer be told from the CR LF one.
        definition.getChildFile ("default.txt").replaceWithText (text, false, false, nullptr);
    }

    // Puts in a marker that no developer.json here contains. A void option afterwards proves that
    // the constructor overwrote it, while the marker itself proves that nothing was written.
    static void resetDeveloperOptions()
    {
        auto* provider = DeveloperOptionsProvider::getInstance();
        provider->setOption (DeveloperOptionsProvider::analyticsGaSendDebugFlag, "untouched");
        provider->setOption (DeveloperOptionsProvider::analyticsGaCustomDeviceName, "untouched");
    }

    static juce::var option (DeveloperOptionsProvider::Option o) { return DeveloperOptionsProvider::getInstance()->getOption (o); }
};
} // namespace

TEST_F (ProcessorStartupTest, FirstInstanceInstallsTheSharedLookAndFeelAndTheLastRemovesIt)
{
    auto* before = &juce::LookAndFeel::getDefaultLookAndFeel();
    {
        auto first = std::make_unique<AudioPluginAudioProcessor>();
        EXPECT_EQ (first->getSharedInstanceCount(), 1);
        // The default look is returned by reference and always exists, so the cast to LiravaLook
        // is what tells the plugin's look from JUCE's own.
        auto* installed = dynamic_cast<LiravaLook*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (installed, nullptr);

        auto second = std::make_unique<AudioPluginAudioProcessor>();
        EXPECT_EQ (second->getSharedInstanceCount(), 2);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed) << "the second instance shares it";

        // The instance that installed the look goes first, which shows that the look belongs to
        // the shared count and not to its creator.
        first.reset();
        EXPECT_EQ (second->getSharedInstanceCount(), 1);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed) << "still in use by the second";
    }
    EXPECT_EQ (dynamic_cast<LiravaLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    juce::ignoreUnused (before);

    // After the count has fallen to zero a new instance must start over at 1 and install the look
    // again.
    AudioPluginAudioProcessor again;
    EXPECT_EQ (again.getSharedInstanceCount(), 1);
    EXPECT_NE (dynamic_cast<LiravaLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// Exercises the use count directly, without a processor. Taking or dropping a use on the message
// thread acts at once; on another thread it only posts the work, so the look changes when the
// posted tasks run.
TEST (SharedDefaultLook, UsesTakenOnAnyThreadMakeAndDropTheLookOnTheMessageThreadOnly)
{
    using Zel::lrva::SharedDefaultLook;
    using Use = SharedDefaultLook::Use;
    // Joining at once means the work is finished when the call returns. Only the thread's identity
    // varies, and the unsynchronised access to the captured pointer stays free of races.
    const auto onWorker = [] (std::function<void()> work) { std::thread (std::move (work)).join(); };

    struct Case { const char* name; bool takenOnWorker, droppedOnWorker; };
    const Case cases[] = {
        { "taken and dropped on a worker", true, true },
        { "taken on the message thread, dropped on a worker", false, true },
        { "taken on a worker, dropped on the message thread", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Finishes whatever the previous case or test left in the queue, so that the null check
        // starts from a state with no look pending.
        LiravaTest::runPostedTasks();
        ASSERT_EQ (SharedDefaultLook::getInstalled(), nullptr);

        std::unique_ptr<Use> use;
        if (c.takenOnWorker)
        {
            onWorker ([&use] { use = std::make_unique<Use>(); });
            EXPECT_EQ (SharedDefaultLook::getInstalled(), nullptr) << "made off the message thread";
            LiravaTest::runPostedTasks();
        }
        else
        {
            // No tasks are run on this path: the checks below expect the look to be installed by
            // the time the constructor returns.
            use = std::make_unique<Use>();
        }
        auto* installed = SharedDefaultLook::getInstalled();
        ASSERT_NE (installed, nullptr);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed);

        if (c.droppedOnWorker)
        {
            onWorker ([&use] { use.reset(); });
            // The last use is already gone, yet the look must stay until the message thread
            // removes it, because components there may still be drawing with it.
            EXPECT_EQ (SharedDefaultLook::getInstalled(), installed) << "deleted off the message thread";
            LiravaTest::runPostedTasks();
        }
        else
        {
            // Dropped on the message thread, so the look has to be gone without running any tasks.
            use.reset();
        }
        EXPECT_EQ (SharedDefaultLook::getInstalled(), nullptr);
        EXPECT_EQ (dynamic_cast<LiravaLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    }

    // Instances coming and going on several threads at once, some outliving the others.
    {
        // Held through the whole block, so the 4 x 200 x 2 = 1600 uses taken and dropped by the
        // threads never bring the count to zero.
        Use kept;
        std::vector<std::thread> hosts;
        for (int t = 0; t < 4; ++t)
            hosts.emplace_back ([]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // This use outlives the one below in each round, so drops happen both with and
                    // without another use held by the same thread.
                    Use a;
                    auto b = std::make_unique<Use>();
                    b.reset();
                }
            });
        // The message thread is blocked here, so tasks posted by the workers pile up and run
        // together afterwards. The outcome has to follow from the uses still held then, not from
        // the order in which the tasks were posted.
        for (auto& host : hosts)
            host.join();
        LiravaTest::runPostedTasks();
        EXPECT_NE (SharedDefaultLook::getInstalled(), nullptr) << "still held by one use";
    }
    // The kept use ended with the block above, leaving no holder at all.
    LiravaTest::runPostedTasks();
    EXPECT_EQ (SharedDefaultLook::getInstalled(), nullptr) << "kept after the last use";
}

TEST_F (ProcessorStartupTest, EveryInstanceReadsTheDeveloperOptionsFile)
{
    using O = DeveloperOptionsProvider;
    // A null text stands for the generated nested input, and a void value means the option is
    // expected to be cleared.
    struct Case { const char* name; const char* text; juce::var debugFlag; juce::var deviceName; };
    const Case cases[] = {
        { "both members", R"({"analytics_ga_send_debug_flag": true, "analytics_ga_custom_device_name": "Rig"})", true, "Rig" },
        { "one member", R"({"analytics_ga_custom_device_name": "Rig"})", juce::var(), "Rig" },
        { "array", "[1, 2]", juce::var(), juce::var() },
        { "invalid text", "{ not json", juce::var(), juce::var() },
        // Deep enough to overflow JUCE's parser: refused unparsed.
        { "nested 60,000 deep", nullptr, juce::var(), juce::var() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this, the values read in one case would still be in the singleton for the next,
        // and a file that was ignored could pass.
        resetDeveloperOptions();
        writeDeveloperJson (c.text != nullptr ? juce::String (c.text) : juce::String::repeatedString ("[", 60000));
        AudioPluginAudioProcessor processor;
        // A file that is present replaces both options, not just the members it names. With only
        // the device name given, the debug flag goes from "untouched" to void; an array or
        // unparsable text clears both.
        EXPECT_EQ (option (O::analyticsGaSendDebugFlag), c.debugFlag);
        EXPECT_EQ (option (O::analyticsGaCustomDeviceName), c.deviceName);
    }

    // Missing file: untouched. A second instance reads the file again.
    folders.settings.getChildFile ("developer.json").deleteFile();
    resetDeveloperOptions();
    {
        AudioPluginAudioProcessor processor;
        EXPECT_EQ (option (O::analyticsGaSendDebugFlag), juce::var ("untouched"));

        // Written while the first processor is alive, so a read done once per process would miss
        // it. The file names only the flag, so the device name must turn from "untouched" to void.
        writeDeveloperJson (R"({"analytics_ga_send_debug_flag": true})");
        AudioPluginAudioProcessor second;
        EXPECT_EQ (option (O::analyticsGaSendDebugFlag), juce::var (true));
        EXPECT_TRUE (option (O::analyticsGaCustomDeviceName).isVoid());

        // A missing file differs from an invalid one: it clears nothing, so the flag read by the
        // second instance stays true.
        folders.settings.getChildFile ("developer.json").deleteFile();
        AudioPluginAudioProcessor third;
        EXPECT_EQ (option (O::analyticsGaSendDebugFlag), juce::var (true)) << "a file removed since keeps the values";
    }
}

TEST_F (ProcessorStartupTest, DefaultTxtHandsTheFirstTwoLinesOverAsTheyStand)
{
    struct Case { const char* name; const char* text; const char* voicebank; const char* style; };
    // Both lines are needed for a selection: "vb-guid" alone parks two empty strings, not a
    // voicebank without a style. Lines after the second are dropped, and blanks around a value are
    // part of it.
    const Case cases[] = {
        { "two lines", "vb-guid\nstyle-guid", "vb-guid", "style-guid" },
        { "CR LF", "vb-guid\r\nstyle-guid\r\n", "vb-guid", "style-guid" },
        { "CR only", "vb-guid\rstyle-guid", "vb-guid", "style-guid" },
        { "three lines", "a\nb\nc", "a", "b" },
        { "spaces kept", "  vb \n style\t", "  vb ", " style\t" },
        { "one line", "vb-guid", "", "" },
        { "empty", "", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeDefaultTxt (c.text);
        AudioPluginAudioProcessor processor;
        // Read with no posted tasks run in between, so the file must have been taken in by the
        // constructor itself.
        const auto parked = processor.getLoadingService()->getParkedSelection();
        EXPECT_EQ (parked.vdefGuid, juce::String (c.voicebank));
        EXPECT_EQ (parked.singerStyleGuid, juce::String (c.style));
    }

    // The loop left a file behind; removing the folder shows that a missing file gives the same
    // empty selection as an empty one.
    folders.voicebanks.getChildFile ("definition").deleteRecursively();
    AudioPluginAudioProcessor noFile;
    EXPECT_EQ (noFile.getLoadingService()->getParkedSelection().vdefGuid, "");
}

TEST_F (ProcessorStartupTest, PostedTasksRunLaterAndNotAfterTheProcessorIsGone)
{
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    auto service = processor->getLoadingService();
    // The constructor only posts the scan request, so the count is 0 here and 1 after the queue
    // has been run.
    EXPECT_EQ (service->getNumScansRequested(), 0);
    LiravaTest::runPostedTasks();
    EXPECT_EQ (service->getNumScansRequested(), 1);

    auto early = std::make_unique<AudioPluginAudioProcessor>();
    // This handle keeps the service readable after its processor is gone. The processor is
    // destroyed with its start-up task still queued, and that task must then do nothing: no scan
    // is requested.
    auto earlyService = early->getLoadingService();
    early.reset();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (earlyService->getNumScansRequested(), 0);
    EXPECT_TRUE (earlyService->getClients().isEmpty()) << "the loading client was detached";
}

TEST_F (ProcessorStartupTest, OutsideAStandaloneAppTheHostGateIsClosed)
{
    AudioPluginAudioProcessor processor;
    // Neither the host bit nor the documents bit is set, and synthesis needs both. The steps below
    // set them one at a time: the host alone keeps the gate closed, and adding the documents opens
    // it.
    EXPECT_EQ (processor.getAvailabilityBits().load(), 0u);
    EXPECT_TRUE ((bool) processor.getEditorState()[Editor::IsShowNotAvailableScreen]);
    EXPECT_FALSE (processor.getEngineFrontend().isSynthesisAllowed());

    processor.setHostSupported (true);
    EXPECT_FALSE (processor.getEngineFrontend().isSynthesisAllowed());
    processor.setDocumentsAccepted (true);
    EXPECT_TRUE (processor.getEngineFrontend().isSynthesisAllowed());
    // Clearing the host bit must leave the other alone, so the word equals the documents bit
    // exactly.
    processor.setHostSupported (false);
    EXPECT_EQ (processor.getAvailabilityBits().load(), AvailabilityBits::documentsAccepted);

    // The audio block copies the consent state, which nothing has accepted yet.
    processor.prepareToPlay (44100.0, 32);
    juce::AudioBuffer<float> audio (2, 32);
    juce::MidiBuffer midi;
    // The guard wraps the very first block after preparation, where anything set up lazily on the
    // audio thread would show.
    const auto counts = LiravaTest::countRealtimeViolations ([&] { processor.processBlock (audio, midi); });
    EXPECT_TRUE (counts.isClean()) << "the first block: " << counts;
    // The documents bit set by hand above does not survive: the block overwrites it with the
    // unaccepted consent state, taking the word from the documents bit to 0.
    EXPECT_EQ (processor.getAvailabilityBits().load(), 0u);
}

TEST_F (ProcessorStartupTest, OwnedObjectsExistWithTheirStartingValues)
{
    AudioPluginAudioProcessor processor;

    // Three entries carry their own key as text. The fourth, "dummy", has an empty text and serves
    // the parameters that no controller drives.
    const auto& controls = processor.getMidiControlMap();
    ASSERT_EQ (controls.size(), 4u);
    for (const auto* key : { "SynthRTEngine::Power", "SynthRTEngine::VibratoManual", "SynthRTEngine::OutGain" })
        EXPECT_EQ (controls.at (key).text, juce::String (key));
    EXPECT_EQ (controls.at ("dummy").text, "");
    for (const auto& [key, state] : controls)
        EXPECT_TRUE (state.value == 0 && ! state.active && ! state.changed) << key;

    auto& transport = processor.getTransportEmulator();
    EXPECT_FALSE (transport.active);
    EXPECT_FALSE (transport.playing);
    EXPECT_FALSE (transport.recording);
    EXPECT_FALSE (transport.resetPositionRequest);
    EXPECT_DOUBLE_EQ (transport.playSpeedRatio, 1.0);

    auto& engine = processor.getEngine();
    // The middle of MIDI's 14-bit pitch bend range of 0 to 16383, so no bend is in effect before
    // the first message.
    EXPECT_EQ (engine.pitchBendValue.load(), 8192);
    EXPECT_EQ (engine.outputControllerValue.load(), 64);
    EXPECT_EQ (engine.currentStyleId.load(), -1);
    EXPECT_EQ (engine.getHandOver().getBuilder().getNumJobs(), 0);
    {
        // The engine's lock is held while its resource is read, and the inner scope lets go of it
        // before the remaining checks. The resource is a placeholder rather than null until
        // something is loaded.
        const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
        const auto initial = engine.getMessageThreadResource();
        ASSERT_NE (initial, nullptr);
        EXPECT_TRUE (initial->isPlaceholder);
    }

    EXPECT_EQ (processor.getProfilerState().getType().toString(), "lirava_profiler");
    EXPECT_EQ (processor.getProfilerState().getNumProperties(), 0);
    ASSERT_NE (processor.getDebugTools(), nullptr);
    auto debugInterface = processor.getDebugTools()->getInterface();
    ASSERT_NE (debugInterface, nullptr);
    // These compare addresses: the debug interface refers to the processor's own trees and holds
    // no copies, so it sees live values and depends on the processor staying alive.
    EXPECT_EQ (debugInterface->processor, &processor);
    EXPECT_EQ (debugInterface->publicParameterTree, &processor.getParameters().state);
    EXPECT_EQ (debugInterface->privateParameterTree, &processor.getPrivateParameters().state);
    EXPECT_EQ (debugInterface->privateParameterTree->getType().toString(), "lirava_private");
    EXPECT_EQ (debugInterface->editorStateTree, &processor.getEditorState());
    EXPECT_EQ (debugInterface->profilerStateTree, &processor.getProfilerState());
    EXPECT_EQ (processor.getLoadingService()->getClients().size(), 1);
    EXPECT_NE (processor.getGlobalSettings(), nullptr);
    EXPECT_TRUE (folders.settings.getChildFile ("global.dat").existsAsFile());
}

TEST_F (ProcessorStartupTest, EngineFrontendMapsSeventeenIdentifiers)
{
    AudioPluginAudioProcessor processor;
    auto& frontend = processor.getEngineFrontend();
    EXPECT_EQ (frontend.getNumMappedParameters(), 17u);

    // Engine and plugin names do not always match: Key maps to "Transpose", OutGain to "Output"
    // and Tuning to "FineTune". The value is what the engine gets from an untouched parameter.
    struct Case { const juce::Identifier* engineId; const char* pluginId; float value; };
    const Case cases[] = {
        { &EngineID::Air, "Air", 50 },              { &EngineID::Attack, "Attack", 50 },
        { &EngineID::Formant, "Formant", 50 },      { &EngineID::Fuzzy, "Fuzzy", 15 },
        { &EngineID::KeepVoicing, "KeepVoicing", 0 }, { &EngineID::Kero, "Kero", 0 },
        { &EngineID::Key, "Transpose", 0 },         { &EngineID::MIDIPitchbendRange, "PitchbendRange", 2 },
        { &EngineID::OutGain, "Output", 0 },        { &EngineID::PitchShift, "PitchShift", 0 },
        { &EngineID::Power, "Power", 65 },          { &EngineID::Presence, "Presence", 10 },
        { &EngineID::SingerStyle, "SingingStyle", 0 }, { &EngineID::Timing, "Timing", 0 },
        { &EngineID::Tuning, "FineTune", 440 },     { &EngineID::VibratoAuto, "Vibrato Auto", 50 },
        { &EngineID::VibratoManual, "Vibrato Manual", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.engineId->toString());
        EXPECT_EQ (frontend.getMappedParameterId (*c.engineId), juce::String (c.pluginId));
        EXPECT_TRUE (frontend.isParameterAvailable (*c.engineId));
        // The fallback of -99 lies outside the expected values, so a failed lookup cannot pass for
        // a real one.
        EXPECT_FLOAT_EQ (frontend.getParameterValue (*c.engineId, -99.0f), c.value);
    }

    // Unknown identifiers are treated differently by method: asking for the mapped name throws,
    // while the availability check answers false and the value lookup returns the caller's
    // fallback.
    EXPECT_THROW (frontend.getMappedParameterId (juce::Identifier ("GuideTone")), std::out_of_range);
    EXPECT_FALSE (frontend.isParameterAvailable (juce::Identifier ("SynthRTEngine::Unknown")));
    EXPECT_FLOAT_EQ (frontend.getParameterValue (juce::Identifier ("SynthRTEngine::Unknown"), -99.0f), -99.0f);

    auto* fineTune = processor.getParameters().getParameter ("FineTune");
    // Sets the knob to 1200 / 12 = 100 cents. The engine is given a frequency instead: 440 x
    // 2^(100/1200), about 466.16 Hz, and the untouched knob at 0 cents gives the 440 seen above.
    fineTune->setValueNotifyingHost (fineTune->convertTo0to1 (1200.0f / 12.0f));
    EXPECT_NEAR (frontend.getParameterValue (EngineID::Tuning, 0), 440.0f * std::pow (2.0f, 100.0f / 1200.0f), 1e-3f);
}

TEST_F (ProcessorStartupTest, OnlyTheThreeControlledParametersTakeBackTheirController)
{
    AudioPluginAudioProcessor processor;
    auto& controls = processor.getMidiControlMap();
    auto& frontend = processor.getEngineFrontend();
    // Activates every entry, "dummy" included, so the checks below can tell an override that is
    // refused from one that was never switched on.
    for (auto& [key, state] : controls)
    {
        state.value = 127;
        state.active = true;
    }
    EXPECT_FLOAT_EQ (frontend.getParameterValue (EngineID::OutGain, 0), 12.0f) << "the controller drives it";
    // Others look at the "dummy" entry, whose empty id never overrides, even when set active.
    EXPECT_FLOAT_EQ (frontend.getParameterValue (EngineID::Formant, 0), 50.0f) << "the knob's own value";

    for (const auto* id : { "Formant", "Air", "Transpose", "GuideTone", "Power", "Vibrato Manual", "Output" })
    {
        auto* parameter = processor.getParameters().getParameter (id);
        // Jumps to the far side of the middle, a move of at least 0.4 from any starting value.
        // Setting a parameter to the value it already has would not reach its listeners.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.1f : 0.9f);
    }

    // Moving a knob takes control back from its MIDI controller. The four other parameters moved
    // have no entry of their own, and they must leave "dummy" active.
    EXPECT_FALSE (controls.at ("SynthRTEngine::Power").active);
    EXPECT_FALSE (controls.at ("SynthRTEngine::VibratoManual").active);
    EXPECT_FALSE (controls.at ("SynthRTEngine::OutGain").active);
    EXPECT_TRUE (controls.at ("dummy").active);
}

TEST_F (ProcessorStartupTest, FixedAnswersAndBusLayouts)
{
    AudioPluginAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Lirava Beta");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // There is a single program, so choosing another index is ignored and not stored.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getParameters().state.getType().toString(), "Parameters");
    // The engine maps 17 parameters, more than the 13 counted here, so at least four of them live
    // outside the list the host sees.
    EXPECT_EQ (processor.getParameters().processor.getParameters().size(), 13) << "no private parameter on the host's processor";

    using Set = juce::AudioChannelSet;
    struct Case { const char* name; juce::Array<Set> inputs; juce::Array<Set> outputs; bool accepted; };
    // Only the main output decides: a 5.1 input does not spoil a stereo output. Left plus centre
    // is refused although it has two channels, so the set itself is compared and not its size. An
    // empty output list must be handled without reading a first element.
    const Case cases[] = {
        { "stereo", {}, { Set::stereo() }, true },
        { "mono", {}, { Set::mono() }, true },
        { "stereo with an input", { Set::create5point1() }, { Set::stereo() }, true },
        { "5.1", {}, { Set::create5point1() }, false },
        { "left and centre", {}, { Set::channelSetWithChannels ({ Set::left, Set::centre }) }, false },
        { "no output", { Set::stereo() }, {}, false },
        { "disabled output", {}, { Set::disabled() }, false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST_F (ProcessorStartupTest, FooterFollowsTheEngineState)
{
    AudioPluginAudioProcessor processor;
    auto& tree = processor.getEditorState();
    struct Case { bool generating, ready; const char* message; int type; bool shown; };
    // Generating takes precedence over ready: the first and third cases give the same footer. With
    // neither set, the text is empty and the progress is hidden.
    for (const auto& c : { Case { true, true, "Generating...", 1, true }, Case { false, true, "Ready to sing!", 2, true },
                           Case { true, false, "Generating...", 1, true }, Case { false, false, "", 0, false } })
    {
        processor.updateFooterFromEngine (c.generating, c.ready);
        EXPECT_EQ (tree[Editor::FooterMessage].toString(), juce::String (c.message));
        EXPECT_EQ ((int) tree[Editor::FooterProgressType], c.type);
        EXPECT_EQ ((bool) tree[Editor::IsShowFooterProgress], c.shown);
    }

    // The last case left the message empty, so the text checked below can only come from this
    // notification, which reaches the tree through a posted task.
    processor.getEngineFrontend().notifyRenderResourceRequestWillGenerateData();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (tree[Editor::FooterMessage].toString(), "Generating...");
}

TEST_F (ProcessorStartupTest, SuspendAndResumeBothQueueTheNoteCleanUp)
{
    AudioPluginAudioProcessor processor;
    for (const bool suspend : { true, false })
    {
        processor.getEngineFrontend().suspendProcessing (suspend);
        EXPECT_EQ (processor.isSuspended(), suspend);
        const juce::ScopedLock sl (processor.getMidiCommandQueue().lock);
        // No block runs between the two rounds to empty the queue, yet it holds exactly 0 and 1
        // both times. The second call must not pile up a second pair.
        EXPECT_EQ (processor.getMidiCommandQueue().startOfBlockCommands, juce::Array<int> ({ 0, 1 }));
    }
}

TEST_F (ProcessorStartupTest, ManyInstancesComeAndGo)
{
    for (int i = 0; i < 10; ++i)
    {
        std::vector<std::unique_ptr<AudioPluginAudioProcessor>> instances;
        for (int n = 0; n < 3; ++n)
            instances.push_back (std::make_unique<AudioPluginAudioProcessor>());
        // A count of exactly 3 in every round shows that no instance of the round before is still
        // counted.
        EXPECT_EQ (instances.front()->getSharedInstanceCount(), 3);
        // Turning the handles round in every other iteration varies the order of destruction
        // against the order of construction.
        if (i % 2 == 0)
            std::reverse (instances.begin(), instances.end());
    }
    LiravaTest::runPostedTasks();
    EXPECT_EQ (dynamic_cast<LiravaLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// The analytics set-up runs child processes (the device id's probes), and JUCE's ChildProcess closes
// its pipe's descriptor twice: were the set-up still to come when the scan starts, that second close
// could land on a voicebank file the scan thread has open, and the voicebank would drop out.
TEST_F (ProcessorStartupTest, TheFirstInstancesAnalyticsSetUpIsOverWhenItsScanStarts)
{
    // Gives an empty string when there is no destination or it has no event context yet, so it can
    // be called before any set-up has happened.
    const auto currentSession = []
    {
        const auto* destination = Analytics::AnalyticsSetup::findDestination();
        return destination != nullptr && destination->eventContext != nullptr ? *destination->eventContext->sessionId : juce::String();
    };

    struct ScanStartWatch final : Zel::VoiceBank::LoadingService::LoadingClient
    {
        void onSingerStyleLoaded (const Zel::VoiceBank::LoadedSingerStyle&) override {}
        void onDataStoreChanged() override {}
        void onScanStarted() override { onStarted(); }
        void onProgress (double) override {}
        void onScanFinished() override {}
        std::function<void()> onStarted;
    } watch;

    // A session from an earlier processor may still be in place, so a non-empty id proves nothing
    // by itself; it has to differ from this one.
    const auto before = currentSession();
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    // The set-up belongs to the first instance, so a processor left over from elsewhere would make
    // the test meaningless.
    ASSERT_EQ (processor->getSharedInstanceCount(), 1);

    bool started = false;
    juce::String atScanStart;
    // The session is noted inside the callback. Read after the wait, it could come from a set-up
    // that ran only once the scan had begun.
    watch.onStarted = [&] { started = true; atScanStart = currentSession(); };
    // Added before any posted task runs; since the scan is requested by such a task, its start
    // cannot be missed.
    processor->getLoadingService()->getClients().add (&watch);

    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return started; }));
    EXPECT_TRUE (atScanStart.isNotEmpty() && atScanStart != before) << "the set-up had started a new session";

    // The watch is a local object and the list holds a plain pointer to it, so it is taken out
    // before it goes out of scope.
    processor->getLoadingService()->getClients().removeAllInstancesOf (&watch);
    processor.reset();
    LiravaTest::runPostedTasks();
}

TEST_F (ProcessorStartupTest, StandaloneAppOpensTheHostGateAtOnce)
{
    // JUCE's base constructor reads this setting into the wrapper type, so it must come before the
    // processor. It is put back straight afterwards, or later processors on this thread would also
    // count as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    AudioPluginAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    EXPECT_EQ (processor.getAvailabilityBits().load(), AvailabilityBits::hostSupported);
    EXPECT_FALSE ((bool) processor.getEditorState()[Editor::IsShowNotAvailableScreen]);
    EXPECT_FALSE (processor.getEngineFrontend().isSynthesisAllowed()) << "still silent until consent reaches a block";
}

TEST_F (ProcessorStartupTest, SelectionRequestsALoadOnlyWhenItDiffersFromWhatWasLoaded)
{
    AudioPluginAudioProcessor processor;
    auto service = processor.getLoadingService();
    // The processor's own client is the only one registered after construction, so the first entry
    // is the one that handles its loads.
    auto* client = service->getClients().getFirst();
    ASSERT_NE (client, nullptr);

    // The first scan applies the start-up choice (none here) once it ends; counting starts after it.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return service->getProcessor().isScanned.load(); }));
    LiravaTest::runPostedTasks();
    // Later checks count from here, because the scan's end may itself have made a selection
    // request.
    const auto base = service->getNumSelectionRequests();

    // The change is noticed through a posted task, so the request appears only after the queue has
    // been run.
    processor.getSelectedVoicebankGuid() = "vb";
    LiravaTest::runPostedTasks();
    EXPECT_EQ (service->getNumSelectionRequests(), base + 1);
    EXPECT_EQ (service->getLastSelectionRequest().vdefGuid, "vb");
    EXPECT_FALSE (processor.isSelectingSingerStyleNow());

    // A style loaded on another path writes the selection back; its notification then finds it loaded.
    Zel::VoiceBank::LoadedSingerStyle loaded;
    loaded.voiceBankGuid = "vb2";
    loaded.singerStyleGuid = "st2";
    // Called directly, as the service would after a load that this selection did not ask for.
    client->onSingerStyleLoaded (loaded);
    EXPECT_EQ (processor.getSelectedVoicebankGuid().toString(), "vb2");
    EXPECT_EQ (processor.getLoadedSingerStyleGuid().get(), "st2");
    LiravaTest::runPostedTasks();
    // Both ids have changed, from "vb" to "vb2" and to "st2", but they now match what is loaded,
    // so the count stays at base + 1. Requesting here would load the same style again.
    EXPECT_EQ (service->getNumSelectionRequests(), base + 1);

    // Changing the style alone differs from the loaded "st2" and so asks for a load. The request
    // pairs "st3" with "vb2", the voicebank written back above, not with the "vb" chosen earlier.
    processor.getSelectedSingerStyleGuid() = "st3";
    LiravaTest::runPostedTasks();
    EXPECT_EQ (service->getNumSelectionRequests(), base + 2);
    EXPECT_EQ (service->getLastSelectionRequest().vdefGuid, "vb2");
    EXPECT_EQ (service->getLastSelectionRequest().singerStyleGuid, "st3");
}
