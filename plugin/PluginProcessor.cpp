#include "plugin/PluginProcessor.h"

#include <juce_analytics/juce_analytics.h>
#include <cmath>
#include <cstring>

#include "devtools/DebugTools.h"
#include "devtools/DeveloperMenu.h"
#include "devtools/DeveloperOptionsProvider.h"
#include "devtools/SequenceStoragePreviewer.h"
#include "devtools/TransportEmulator.h"
#include "engine/EngineFrontend.h"
#include "engine/SynthRTEngine.h"
#include "plugin/BlockMidi.h"
#include "plugin/EditorState.h"
#include "util/EditorWake.h"
#include "util/FileSetAside.h"
#include "util/ParserInputGuard.h"
#include "util/RegularFileInputStream.h"
#include "engine/GuideToneMidi.h"
#include "plugin/GuideToneSynthesizer.h"
#include "plugin/MIDICCParameterController.h"
#include "plugin/HostState.h"
#include "engine/MidiCommandQueue.h"
#include "engine/ParameterIds.h"
#include "plugin/ParameterVersionTable.h"
#include "plugin/PluginParameters.h"
#include "plugin/PrivateProcessor.h"
#include "plugin/VoicebankLoadingClientImpl.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/ServiceSettings.h"
#include "settings/SettingsFileWriter.h"
#include "settings/SettingsFiles.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/AnalyticsSession.h"
#include "settings/analytics/AnalyticsSetup.h"
#include "voicebank/LoadingService.h"
#include "devtools/LoadingEditor.h"

namespace
{
using namespace Zel::lrva;
using EngineID = Zel::SynthRTEngine::ParameterID;

/** The voice an audio block counts under while no voicebank is loaded. */
const juce::String noVoice;

// Start-up files far beyond their real size are damaged; they are not read into memory.
constexpr juce::int64 maximumStartupFileBytes = 1 << 20;

// Guide-tone events held back at once: two blocks of a host's fullest MIDI.
constexpr int guideDelayCapacity = 2 * (preparedMidiBufferBytes / midiBufferBytesFor (3) + maximumWithheldNotes);

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout (PluginParameter_v2::ParameterList list)
{
    return { std::make_move_iterator (list.begin()), std::make_move_iterator (list.end()) };
}

/** The host's position moved on by a number of samples into its block. */
void advancePosition (juce::AudioPlayHead::PositionInfo& position, int samples, double sampleRate)
{
    if (const auto at = position.getTimeInSamples())
        position.setTimeInSamples (*at + samples);
    if (sampleRate <= 0.0)
        return;
    const double seconds = samples / sampleRate;
    if (const auto at = position.getTimeInSeconds())
        position.setTimeInSeconds (*at + seconds);
    if (const auto ppq = position.getPpqPosition())
        if (const auto bpm = position.getBpm())
            position.setPpqPosition (*ppq + seconds * *bpm / 60.0);
}

const std::pair<const juce::Identifier*, const juce::Identifier*> engineParameterMap[] = {
    { &EngineID::Air,                &ParamID::Air },
    { &EngineID::Attack,             &ParamID::Attack },
    { &EngineID::Formant,            &ParamID::Formant },
    { &EngineID::Fuzzy,              &ParamID::Fuzzy },
    { &EngineID::KeepVoicing,        &ParamID::KeepVoicing },
    { &EngineID::Kero,               &ParamID::Kero },
    { &EngineID::Key,                &ParamID::Transpose },
    { &EngineID::MIDIPitchbendRange, &ParamID::PitchbendRange },
    { &EngineID::OutGain,            &ParamID::Output },
    { &EngineID::PitchShift,         &ParamID::PitchShift },
    { &EngineID::Power,              &ParamID::Power },
    { &EngineID::Presence,           &ParamID::Presence },
    { &EngineID::SingerStyle,        &ParamID::SingingStyle },
    { &EngineID::Timing,             &ParamID::Timing },
    { &EngineID::Tuning,             &ParamID::FineTune },
    { &EngineID::VibratoAuto,        &ParamID::VibratoAuto },
    { &EngineID::VibratoManual,      &ParamID::VibratoManual },
};

/** The parameters MIDI controllers can drive, with the engine parameter each stands for. */
const std::pair<const juce::Identifier*, const juce::Identifier*> midiControlledParameters[] = {
    { &ParamID::Power,         &EngineID::Power },
    { &ParamID::VibratoManual, &EngineID::VibratoManual },
    { &ParamID::Output,        &EngineID::OutGain },
};
} // namespace

//==============================================================================
Zel::lrva::InstanceCounter& AudioPluginAudioProcessor::getSharedInstances()
{
    static Zel::lrva::InstanceCounter instances;
    return instances;
}

//==============================================================================
AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      lifetimeToken (std::make_shared<const int> (0)),
      lifetimeWatch (lifetimeToken),
      parameters (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, ParamTree::publicStateType,
                                                                        makeLayout (PluginParameter_v2::createPublicParameterList()))),
      privateProcessor (std::make_unique<Zel::PrivateProcessor>()),
      privateParameters (std::make_unique<juce::AudioProcessorValueTreeState> (*privateProcessor, nullptr, ParamTree::privateStateType,
                                                                               makeLayout (PluginParameter_v2::createPrivateParameterList()))),
      parameterVersionTable (ParameterVersionTable::createCurrent()),
      editorState (Editor::treeType),
      analyticsContext (std::make_shared<Analytics::AnalyticsEventContext>()),
      sharedInstanceToken (getSharedInstances()),
      profilerState ("lirava_profiler")
{
    const bool onlyInstance = sharedInstanceToken.isFirst();
    readDeveloperOptions();

    debugInterface = std::make_shared<Zel::DebugTool::PluginProcessorDebugInterface>();
    debugInterface->processor = this;
    debugInterface->publicParameterTree = &parameters->state;
    debugInterface->privateParameterTree = &privateParameters->state;
    debugInterface->editorStateTree = &editorState;
    debugInterface->profilerStateTree = &profilerState;
    debugTools = std::make_shared<Zel::DebugTool::DebugTools> (debugInterface);

    availabilityBits.clear (AvailabilityBits::hostSupported | AvailabilityBits::documentsAccepted);

    setEditorStateDefaults (editorState);
    readEditorStateFile();

    selectedVoicebankGuid.addListener (this);
    selectedSingerStyleGuid.addListener (this);

    transportEmulator = std::make_unique<Zel::Utility::TransportEmulator>();

    vst3ClientExtensions = PluginVST3ClientExtensions::create();
    midiCCController = std::make_unique<MIDICCParameterController>();
    guideTone = std::make_unique<Zel::GuideToneSynthesizer>();
    guideTone->useFixedVelocity = true;
    guideTone->fixedVelocity = 1.0f;
    guideToneGain = std::make_unique<juce::dsp::Gain<float>>();
    // Room for a busy block plus the 129 events of an all-notes-off.
    guideMidi.ensureSize (16384);
    guideToneParameter = parameters->getRawParameterValue (ParamID::GuideTone.toString());
    midiCommandQueue = std::make_unique<MidiBufferCommandQueue>();
    sequenceStorage = std::make_shared<SequenceStorage>();
    noteListForwarder = std::make_unique<SVSNoteListForwarder> (vst3ClientExtensions->getSVSPlugin(), sequenceStorage);
    hostDetectionAdapter = std::make_unique<SVSHostDetectionAdapter> (*this, vst3ClientExtensions->getSVSPlugin(),
                                                                      editorState, availabilityBits);

    loadingService = std::make_shared<Zel::VoiceBank::LoadingService>();
    midiControlMap = createMidiControlMap();
    for (const int controller : { 1, 7, 11 })
        controlledStates[controller] = midiControlMap->find (getMidiControlledParameterId (controller));

    engineFrontend = std::make_unique<EngineFrontend> (*this);
    for (const auto& [engineId, pluginId] : engineParameterMap)
        engineFrontend->mapParameter (*engineId, *pluginId);
    engineFrontend->setupParameterAttachments();

    synthEngine = std::make_unique<Zel::SynthRTEngine> (*engineFrontend);

    loadingClient = std::make_unique<VoicebankLoadingClientImpl> (*synthEngine, *this);
    loadingService->getClients().addIfNotAlreadyThere (loadingClient.get());

    // Until a host identifies itself as supported the voice stays off; the standalone app is its own host.
    editorState.setProperty (Editor::IsShowNotAvailableScreen, true, nullptr);
    availabilityBits.clear (AvailabilityBits::hostSupported);
    if (wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        editorState.setProperty (Editor::IsShowNotAvailableScreen, false, nullptr);
        availabilityBits.set (AvailabilityBits::hostSupported);
    }

    handOverDefaultSingerStyle();

    // Watching starts at the end of construction, once nothing here writes the editor state.
    globalSettings = std::make_unique<GlobalSettingsDelegate> (editorState, GlobalSettingsDelegate::Watching::startedByOwner);
    // Called under the monitor's guard, which the delegate's destructor waits on, unlike a change
    // message still on its way to an instance a host deletes on its own thread.
    globalSettings->onEvaluated = [this] { applyUsageConsent(); };
    // Only the process's first instance runs the analytics set-up, which sets this too: every
    // other instance starts from the stored answer here, not from counting until the next change.
    analyticsContext->countingDisabled.exchange (! globalSettings->isUsageConsentCurrent());

    analyticsContext->startTimeMs = juce::Time::currentTimeMillis();
    analyticsContext->dispatcherTimer->startTimer (10000);

    // The analytics set-up ends before the scan starts. Its device-id probes run child processes,
    // and JUCE 7.0.5's ChildProcess closes its pipe's descriptor twice: the second close can hit a
    // file the scan thread has just opened, and that voicebank drops out of the catalogue. The
    // probes run once per process, so the later instances' scans never meet them.
    // The task runs through the gate: the destructor, on whichever thread, waits for it to end
    // and no later one reaches this instance.
    juce::MessageManager::callAsync ([this, gate = startupTasks.key(), onlyInstance]
    {
        gate.run ([&]
        {
            applyUsageConsent();

            if (onlyInstance)
                initialiseAnalytics();

            loadingService->startScanVoiceBank();
        });
    });

    for (const auto& [parameterId, engineId] : midiControlledParameters)
        parameters->addParameterListener (parameterId->toString(), this);

    editorState.addListener (this);

    // Last: from here on the settings file's changes reach the editor state on the message thread.
    globalSettings->startWatching();
}

Zel::VoiceBank::LoadingTool& AudioPluginAudioProcessor::getLoadingTool()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (loadingTool == nullptr)
        loadingTool = std::make_unique<Zel::VoiceBank::LoadingTool> (*loadingService);
    return *loadingTool;
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor()
{
    // A host may delete the instance on a thread of its own without the message lock (one that
    // releases the component before the edit controller). The teardown then takes the lock, as
    // JUCE's wrapper does where it releases a processor: JUCE stops no timer, async update or
    // listener call of its own (the parameter states' timers among them) that is running on the
    // message thread meanwhile.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! juce::MessageManager::existsAndIsLockedByCurrentThread())
        teardownLock = std::make_unique<juce::MessageManagerLock>();

    // First: a start-up task or a settings evaluation running on the message thread ends before
    // anything goes, and none starts after.
    startupTasks.close();
    globalSettings->stopWatching();

    editorState.removeListener (this);
    for (const auto& [parameterId, engineId] : midiControlledParameters)
        parameters->removeParameterListener (parameterId->toString(), this);

    // The loading service is shared by every instance and calls its clients from its scan thread:
    // leave it first, so no call reaches this instance once the token is gone.
    loadingService->getClients().removeFirstMatchingValue (loadingClient.get());

    // Footer updates still in the queue now find the token gone and do nothing.
    lifetimeToken.reset();

    const auto defaultLyric = editorState.getProperty (Editor::SequenceDefaultLyric).toString();
    analyticsContext->endTimeMs = juce::Time::currentTimeMillis();
    analyticsContext->dispatcherTimer->stopTimer();

    globalSettings.reset();

    // Developer windows go while everything they show still exists.
    sequenceStoragePreviewerWindow.reset();
    debugTools.reset();
    debugInterface.reset();
    loadingTool.reset();
    loadingService.reset();

    vst3ClientExtensions.reset();
    loadingClient.reset();
    transportEmulator.reset();

    // juce::Analytics and the process's session belong to the message thread, where other
    // instances' start-up tasks set them: a host deleting this one on its own thread has the
    // reports made there, with the context they read.
    auto report = [context = analyticsContext, defaultLyric, last = sharedInstanceToken.release()]
    {
        Analytics::AnalyticsSession::reportInstanceDeleted (*context, defaultLyric);
        context->flushVoicingTime();
        if (last)
            Analytics::AnalyticsSession::reportEnd (*context);
    };
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsLockedByCurrentThread())
        report();
    else
        juce::MessageManager::callAsync (std::move (report));

    // The remaining members go in reverse declaration order, the engine last.
}

//==============================================================================
void AudioPluginAudioProcessor::readDeveloperOptions()
{
    // Null only while the provider is being created, from inside its own construction.
    auto* provider = Zel::lrva::DeveloperOptionsProvider::getInstance();
    const auto folder = getSettingsFolder();
    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        (void) folder.createDirectory();

    if (provider != nullptr)
        provider->loadFromFile (folder.getChildFile ("developer.json"));
}

void AudioPluginAudioProcessor::readEditorStateFile()
{
    const auto file = getEditorSettingsFile();
    // An editor closed a moment ago may not have its bytes in place yet.
    if (juce::MemoryBlock waiting; SettingsFileWriter::findWaiting (file, waiting))
    {
        restoreEditorState (waiting.getData(), waiting.getSize(), true);
        return;
    }
    if (! file.exists())
    {
        saveEditorStateFile();
        return;
    }

    // A folder is never written over: it is left as it is.
    if (file.isDirectory())
        return;

    // The editor saves this file again later: what cannot be read goes aside first, whole.
    juce::MemoryBlock content;
    if (! Zel::Utility::readRegularFile (file, content, maximumStartupFileBytes))
    {
        // Written afresh as on a first start, but never over what could not be moved.
        if (Zel::Utility::setAsideUnreadable (file, "The editor settings cannot be read (unreadable, too long or not a regular file); "
                                                    "the editor starts from its defaults.") != juce::File())
            saveEditorStateFile();
        return;
    }

    restoreEditorState (content.getData(), content.getSize(), true);
}

void AudioPluginAudioProcessor::handOverDefaultSingerStyle()
{
    using Zel::VoiceBank::LoadingService;

    juce::ValueTree selection (LoadingService::stateType);
    selection.setProperty (LoadingService::vdefGuid, juce::String(), nullptr);
    selection.setProperty (LoadingService::singerStyleGuid, juce::String(), nullptr);

    const auto defaults = Zel::VoiceBank::getVoiceBankRootFolder ("Tessaly", "LiravaBeta")
                              .getChildFile ("definition")
                              .getChildFile ("default.txt");

    // Read only, never written: anything but a regular file is skipped.
    juce::MemoryBlock content;
    if (Zel::Utility::isSomethingElseThanARegularFile (defaults))
        Zel::Utility::logSkippedOnce (defaults, "The default voice");
    else if (Zel::Utility::readRegularFile (defaults, content, maximumStartupFileBytes))
    {
        const auto lines = juce::StringArray::fromLines (content.toString());
        if (lines.size() >= 2)
        {
            selection.setProperty (LoadingService::vdefGuid, lines[0], nullptr);
            selection.setProperty (LoadingService::singerStyleGuid, lines[1], nullptr);
        }
    }

    if (const auto xml = selection.createXml())
    {
        const auto text = xml->toString();
        loadingService->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }
}

void AudioPluginAudioProcessor::initialiseAnalytics()
{
    // Nothing leaves the machine until the service settings name a destination (docs/settings-files.md).
    auto* options = DeveloperOptionsProvider::getInstance();
    Analytics::AnalyticsSetup::run ({ *analyticsContext,
                                      globalSettings != nullptr && globalSettings->isUsageConsentCurrent(),
                                      SystemFacts::fromSystem (SystemFacts::identityGroup),
                                      ServiceSettings::read().analyticsClientIdSalt,
                                      options->getOption (DeveloperOptionsProvider::analyticsGaSendDebugFlag),
                                      options->getOption (DeveloperOptionsProvider::analyticsGaCustomDeviceName),
                                      {} });
}

//==============================================================================
const juce::String AudioPluginAudioProcessor::getName() const { return "Lirava Beta"; }
double AudioPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool AudioPluginAudioProcessor::acceptsMidi() const { return true; }
bool AudioPluginAudioProcessor::producesMidi() const { return false; }
bool AudioPluginAudioProcessor::isMidiEffect() const { return false; }
bool AudioPluginAudioProcessor::hasEditor() const { return true; }

int AudioPluginAudioProcessor::getNumPrograms() { return 1; }
int AudioPluginAudioProcessor::getCurrentProgram() { return 0; }
void AudioPluginAudioProcessor::setCurrentProgram (int) {}
// JUCE's VST3 client lists the one program; a host shows a program without a name as a blank preset.
const juce::String AudioPluginAudioProcessor::getProgramName (int index) { return index == 0 ? defaultProgramName : juce::String(); }
void AudioPluginAudioProcessor::changeProgramName (int, const juce::String&) {}

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                    : layouts.outputBuses.getReference (0);
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

//==============================================================================
void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Every preparation stores the host's current notes again.
    if (auto* svs = vst3ClientExtensions->getSVSPlugin())
    {
        svs->pullNoteList (false);
        noteListForwarder->forwardNoteList();
    }

    // A rate below 1 Hz has no resampler design (gcd with 0): keep the configuration already in place.
    if (! (sampleRate >= 1.0) || ! std::isfinite (sampleRate))
        return;

    const int maximumBlock = juce::jmax (1, samplesPerBlock);
    const int workLength = Zel::SynthRTEngine::workLengthFor (maximumBlock);

    {
        const std::lock_guard<std::recursive_timed_mutex> guard (synthEngine->getLock());
        synthEngine->prepareAudio (sampleRate, maximumBlock);
    }

    // The latency of the voice already held, at this rate, reported here on the host's thread: a host
    // reads it once activation is over, without waiting for a restart from the plug-in's message thread.
    synthEngine->updateLatencyFromAudioResource();

    guideTone->setCurrentPlaybackSampleRate (sampleRate);
    juce::BigInteger notes;
    notes.setRange (0, 126, true);
    guideTone->setUp (notes, { 0.01f, 0.01f, 1.0f, 0.01f });

    guideToneGain->prepare ({ sampleRate, (juce::uint32) maximumBlock, 2 });
    guideToneGain->setRampDurationSeconds (0.01);
    guideToneBuffer.setSize (juce::jmax (2, getTotalNumOutputChannels()), juce::jmax (maximumBlock, workLength), false, true, true);

    // A host's full MIDI buffer with the clean-up events added, and the guide tone's note-offs on top.
    blockMidi.ensureSize ((size_t) preparedMidiBufferBytes);
    pieceMidi.ensureSize ((size_t) preparedMidiBufferBytes);
    guideMidi.ensureSize ((size_t) (preparedMidiBufferBytes + maximumWithheldNotes * midiBufferBytesFor (3)));
    // The guide tone is held back by the latency the host compensates: a few blocks of a host's
    // busiest MIDI fit, and more is let out early rather than dropped.
    guideDelay.prepare (guideDelayCapacity);
    delayedGuideMidi.ensureSize ((size_t) Zel::lrva::GuideToneMidiDelay::outputBytesFor (guideDelayCapacity));
    midiCommandQueue->scratch.ensureSize ((size_t) preparedMidiBufferBytes);
    preparedBlockSize = maximumBlock;

    midiCCController->prepareToPlay (sampleRate, samplesPerBlock);
    audioPrepared = true;
}

void AudioPluginAudioProcessor::releaseResources()
{
    if (audioPrepared)
        guideToneGain->reset();
    midiCCController->releaseResources();
}

void AudioPluginAudioProcessor::publishOutputLevels (float envelope, float peak) noexcept
{
    juce::uint32 low = 0, high = 0;
    std::memcpy (&low, &envelope, sizeof (float));
    std::memcpy (&high, &peak, sizeof (float));
    const auto packed = (std::uint64_t) low | ((std::uint64_t) high << 32);

    // A meter at rest is woken by nothing.
    if (outputLevels.exchange (packed) != packed)
        EditorWake::notify();
}

std::pair<float, float> AudioPluginAudioProcessor::getOutputLevels() const noexcept
{
    const auto packed = outputLevels.load();
    const auto low = (juce::uint32) (packed & 0xffffffffu), high = (juce::uint32) (packed >> 32);
    float envelope = 0.0f, peak = 0.0f;
    std::memcpy (&envelope, &low, sizeof (float));
    std::memcpy (&peak, &high, sizeof (float));
    return { envelope, peak };
}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Consent bit; the host bit belongs to host detection.
    setDocumentsAccepted (globalSettings != nullptr && globalSettings->areDocumentsAccepted());

    juce::ScopedNoDenormals noDenormals;

    // Once prepared, the block's MIDI is worked on in storage of our own, sized for a host's full
    // buffer plus the clean-up events, so adding them never grows a buffer here.
    auto& events = audioPrepared ? blockMidi : midi;
    if (audioPrepared)
        copyMidi (midi, blockMidi, hostMidiBufferBytes);

    midiCommandQueue->applyIfFree (midiCommandQueue->startOfBlockCommands, events);

    // A block longer than prepared runs in prepared-size pieces, each with its own events and time.
    const int n = buffer.getNumSamples();
    if (preparedBlockSize <= 0 || n <= preparedBlockSize)
    {
        processBlockPiece (buffer, events, 0);
    }
    else
    {
        for (int start = 0; start < n; start += preparedBlockSize)
        {
            const int length = juce::jmin (preparedBlockSize, n - start);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            copyMidiRange (events, start, length, pieceMidi, preparedMidiBufferBytes);
            processBlockPiece (piece, pieceMidi, start);
        }
    }

    midiCommandQueue->applyIfFree (midiCommandQueue->endOfBlockCommands, events);
    events.clear();
    midi.clear();
}

void AudioPluginAudioProcessor::processBlockPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int startSample)
{
    auto& engine = *synthEngine;
    auto& frontend = *engineFrontend;

    const int n = buffer.getNumSamples();
    const int outputs = buffer.getNumChannels();
    for (int ch = getTotalNumInputChannels(); ch < outputs; ++ch)
        buffer.clear (ch, 0, n);

    // Position: JUCE's defaults unless the host gives one.
    juce::AudioPlayHead::PositionInfo position;
    if (auto* head = getPlayHead())
        if (const auto given = head->getPosition())
            position = *given;
    if (startSample > 0)
        advancePosition (position, startSample, getSampleRate());

    transportEmulator->applyToPosition (position);

    frontend.renderResourceSwapAllowed.store (! position.getIsRecording());

    // Controllers 1, 7 and 11 take over their parameters.
    midiCCController->processBlock (buffer, midi);
    for (const auto& [channel, controller] : midiCCController->getChangedControllers())
    {
        if (controller != 1 && controller != 7 && controller != 11)
            continue;
        if (auto* state = controlledStates[controller])
        {
            state->receive (midiCCController->getValue (channel, controller));
            EditorWake::notify();
        }
    }
    midiCCController->clearChangedControllers();

    engine.audioThreadId.store (juce::Thread::getCurrentThreadId());
    if (engine.adoptNewRenderResource())
        engine.updateLatencyFromAudioResource();

    engine.audioPath.selectSingerStyle();

    engine.positionSeconds = position.getTimeInSeconds().orFallback (0.0);
    engine.isPlaying = position.getIsPlaying();
    engine.isRecording = position.getIsRecording();

    for (const auto event : midi)
        if (event.numBytes >= 3 && (event.data[0] & 0xf0) == 0xe0)
            engine.pitchBendValue.store ((event.data[2] & 0x7f) * 128 + (event.data[1] & 0x7f));

    engine.blockSize = n;

    // The voice: supplier, resampler, effect chain, crossfade, output gain, gate and channel copy.
    if (outputs > 0)
        engine.audioPath.processBlock (buffer.getWritePointer (0), outputs > 1 ? buffer.getWritePointer (1) : nullptr, n);
    for (int ch = 2; ch < outputs; ++ch)
        buffer.clear (ch, 0, n);

    // Guide tone, without the notes the voice already sings under the play head.
    Zel::lrva::WithheldNotes withheld;
    int numWithheld = 0;
    if (engine.isPlaying && engine.hasAudioResource() && ! engine.audioResourceIsPlaceholder())
    {
        int numNotes = 0;
        if (const auto* notes = engine.getAudioResourceNotes (numNotes))
        {
            const double t0 = engine.positionSeconds;
            const double t1 = t0 + (double) ((float) n / engine.hostSampleRate);
            numWithheld = Zel::lrva::collectWithheldNotes (notes, numNotes, t0, t1, withheld);
        }
    }
    Zel::lrva::buildGuideMidi (midi, withheld.data(), numWithheld, guideMidi);
    // Its own delay: the voice comes out latencySamples late, and so must its guide tone.
    guideDelay.process (guideMidi, n, engine.latencySamples, delayedGuideMidi);

    if (n > 0 && outputs > 0)
    {
        guideToneBuffer.setSize (outputs, n, false, false, true);
        guideToneBuffer.clear();
        guideTone->renderNextBlock (guideToneBuffer, delayedGuideMidi, 0, n);

        const bool guideOn = guideToneParameter != nullptr && guideToneParameter->load() >= 0.5f;
        guideToneGain->setGainLinear (guideOn ? 0.12589254f : 0.0f);
        juce::dsp::AudioBlock<float> guideBlock (guideToneBuffer);
        guideToneGain->process (juce::dsp::ProcessContextReplacing<float> (guideBlock));

        for (int ch = 0; ch < juce::jmin (outputs, guideToneBuffer.getNumChannels()); ++ch)
            buffer.addFrom (ch, 0, guideToneBuffer, ch, 0, n);
    }

    if (outputs > 0)
    {
        const auto* result = buffer.getReadPointer (0);
        for (int i = 0; i < n; ++i)
            engine.outputMeter.process (result[i]);
    }

    // Voicing time for the usage counters, per voice and singing style (no allocation, no lock).
    if ((engine.isPlaying || engine.isRecording) && engine.frameSupplier.getEnvelopeLevel() >= 0.01f)
    {
        const auto& resource = engine.getAudioThreadResource();
        const auto* model = resource != nullptr ? resource->modelData.get() : nullptr;
        analyticsContext->countSoundingBlock (model != nullptr ? model->voicebankIdentifier : noVoice,
                                              engine.audioResourceIsPlaceholder() ? -1 : engine.currentStyleId.load(),
                                              n, getSampleRate());
    }

    // The hand-over sets the engine's flag itself when it adopted or let go of something.
    engine.audioThreadId.store (nullptr);

    publishOutputLevels (engine.outputMeter.level, engine.outputMeter.peakOutput);

    {
        const juce::SpinLock::ScopedTryLockType copyLock (positionInfoLock);
        if (copyLock.isLocked())
            lastPositionInfo = position;
    }

    if (editorShowsPosition.load (std::memory_order_relaxed))
        EditorWake::notify();

    midi.clear();
}

//==============================================================================
void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = parameters->copyState();
    if (tree.isValid() && tree.getType() == ParamTree::publicStateType)
        cleanParameterStateForSave (*parameterVersionTable, tree);

    juce::MemoryBlock parameterBlock;
    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, parameterBlock);

    juce::MemoryBlock editorBlock;
    writeEditorState (editorBlock);

    juce::MemoryBlock selectionBlock;
    if (const auto xml = loadingService->getStateTreeCopy().createXml())
    {
        juce::MemoryOutputStream out (selectionBlock, false);
        xml->writeTo (out);
    }

    const auto text = HostState::createText (parameterBlock, editorBlock, selectionBlock);
    destData.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    juce::var parsed;
    if (! HostState::parse (data, sizeInBytes, parsed))
        return;

    // Held to the end of the restore, so the note clean-up lands in the first block after it.
    const juce::ScopedLock commandLock (midiCommandQueue->lock);
    midiCommandQueue->queueNoteCleanUp();

    juce::MemoryBlock block;

    const auto selectionText = HostState::getMemberText (parsed, HostState::voicebankStateMember);
    if (selectionText.isNotEmpty() && HostState::decodeBlock (selectionText, block))
        loadingService->setStateInformation (block.getData(), (int) block.getSize());

    const auto parameterText = HostState::getMemberText (parsed, HostState::parametersMember);
    if (parameterText.isNotEmpty() && HostState::decodeBlock (parameterText, block))
    {
        const auto xml = Zel::Utility::ParserInputGuard::xmlFromBinary (block.getData(), block.getSize(), "The host state's parameters");
        if (xml != nullptr && xml->getTagName().equalsIgnoreCase (ParamTree::publicStateType.toString()))
        {
            const auto current = parameters->copyState();
            auto restored = juce::ValueTree::fromXml (*xml);
            sanitiseRestoredParameterTree (*parameterVersionTable, restored);
            if (restored.getType() == ParamTree::publicStateType)
                restoreParameterState (*parameterVersionTable, restored, current);
            else
                completeAdoptedParameterTree (*parameterVersionTable, restored, current);
            parameters->replaceState (restored);
        }
    }

    const auto editorText = HostState::getMemberText (parsed, HostState::editorStateMember);
    if (editorText.isNotEmpty() && HostState::decodeBlock (editorText, block))
        restoreEditorState (block.getData(), block.getSize(), false);
}

//==============================================================================
void AudioPluginAudioProcessor::writeEditorState (juce::MemoryBlock& dest) const
{
    writeEditorStateBlock (editorState, dest);
}

void AudioPluginAudioProcessor::restoreEditorState (const void* data, size_t size, bool fromSettingsFile)
{
    restoreEditorStateBlock (editorState, data, size, fromSettingsFile);
}

void AudioPluginAudioProcessor::saveEditorStateFile()
{
    // Through the writer, so a write asked for earlier cannot land over this one.
    saveEditorStateFileLater();
    SettingsFileWriter::waitUntilWritten();
}

void AudioPluginAudioProcessor::saveEditorStateFileLater()
{
    juce::MemoryBlock block;
    writeEditorState (block);
    SettingsFileWriter::replaceLater (getEditorSettingsFile(), std::move (block));
}

void AudioPluginAudioProcessor::updateFooterFromEngine (bool generating, bool ready)
{
    juce::String message;
    int progressType = 0;
    bool showProgress = false;

    if (generating)  { message = "Generating...";  progressType = 1; showProgress = true; }
    else if (ready)  { message = "Ready to sing!"; progressType = 2; showProgress = true; }

    editorState.setProperty (Editor::FooterMessage, message, nullptr);
    editorState.setProperty (Editor::FooterProgressType, progressType, nullptr);
    editorState.setProperty (Editor::IsShowFooterProgress, showProgress, nullptr);
}

void AudioPluginAudioProcessor::engineVoiceChanged (const juce::String& voicebankIdentifier)
{
    analyticsContext->setVoice (voicebankIdentifier);
}

//==============================================================================
void AudioPluginAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Moving the parameter takes it back from the MIDI controller.
    for (const auto& [parameterId, engineId] : midiControlledParameters)
        if (parameterID == parameterId->toString())
            if (auto* state = midiControlMap->find (engineId->toString()))
            {
                state->active.store (false);
                EditorWake::notify();
            }
}

void AudioPluginAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != editorState || property != Editor::SequenceDefaultLyric)
        return;

    sequenceStorage->setDefaultLyric (tree.getProperty (property).toString());
    sequenceStorage->reapplyDefaultLyric();
}

void AudioPluginAudioProcessor::valueChanged (juce::Value& value)
{
    if (! value.refersToSameSourceAs (selectedVoicebankGuid) && ! value.refersToSameSourceAs (selectedSingerStyleGuid))
        return;

    const auto voicebank = selectedVoicebankGuid.toString();
    const auto style = selectedSingerStyleGuid.toString();
    if (voicebank == loadedVoicebankGuid.get() && style == loadedSingerStyleGuid.get())
        return;

    const auto wasSelecting = isSelectingSingerStyle;
    isSelectingSingerStyle = true;
    const auto restore = juce::ScopeGuard { [this, wasSelecting] { isSelectingSingerStyle = wasSelecting; } };

    if (auto service = loadingService)
        service->selectSingerStyle (voicebank, style);
}

void AudioPluginAudioProcessor::applyUsageConsent()
{
    if (globalSettings == nullptr)
        return;

    // The stored acceptance counts only while it answers the usage document's current version.
    const auto accepted = globalSettings->isUsageConsentCurrent();
    juce::Analytics::getInstance()->setSuspended (! accepted);
    analyticsContext->countingDisabled.exchange (! accepted);
}

//==============================================================================
//==============================================================================
int32_t AudioPluginAudioProcessor::queryIEditController (const Steinberg::TUID queriedIid, void** obj)
{
    return vst3ClientExtensions->queryIEditController (queriedIid, obj);
}

int32_t AudioPluginAudioProcessor::queryIAudioProcessor (const Steinberg::TUID queriedIid, void** obj)
{
    return vst3ClientExtensions->queryIAudioProcessor (queriedIid, obj);
}

void AudioPluginAudioProcessor::setIHostApplication (Steinberg::FUnknown* host)
{
    vst3ClientExtensions->setIHostApplication (host);
}

//==============================================================================
juce::PopupMenu AudioPluginAudioProcessor::createDeveloperMenu()
{
    return Zel::DebugTool::createDeveloperMenu (*this);
}

std::shared_ptr<Zel::DebugTool::ISequenceStorageView> AudioPluginAudioProcessor::getSequenceStorageView() const
{
    return sequenceStorage;
}

void AudioPluginAudioProcessor::requestReleaseRenderResource() { synthEngine->requestReleaseRenderResource(); }

void AudioPluginAudioProcessor::startVoiceBankScan() { loadingService->startScanVoiceBank(); }

void AudioPluginAudioProcessor::loadTestSequence (bool blankPhonemes) { sequenceStorage->createTestSequence (blankPhonemes); }

void AudioPluginAudioProcessor::setSequenceStoragePreviewerWindow (std::shared_ptr<Zel::DebugTool::SequenceStoragePreviewerWindow> window)
{
    sequenceStoragePreviewerWindow = std::move (window);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
