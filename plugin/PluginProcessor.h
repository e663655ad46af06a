#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <memory>
#include <string>
#include <atomic>
#include <utility>

#include "engine/IEngineFrontendHost.h"
#include "engine/MidiControlMap.h"
#include "plugin/AvailabilityBits.h"
#include "plugin/GuideToneMidiDelay.h"
#include "plugin/InstanceCounter.h"
#include "plugin/PluginProcessorDebugInterface.h"
#include "plugin/PluginVST3ClientExtensions.h"
#include "plugin/SVSHostDetectionAdapter.h"
#include "plugin/SVSNoteListForwarder.h"
#include "plugin/SequenceStorage.h"
#include "plugin/SharedText.h"
#include "util/TaskGate.h"

namespace Zel
{
class SynthRTEngine;
class PrivateProcessor;
class GuideToneSynthesizer;
namespace lrva
{
class EngineFrontend;
class MIDICCParameterController;
class VoicebankLoadingClientImpl;
struct MidiBufferCommandQueue;
struct ParameterVersionTable;
class GlobalSettingsDelegate;
namespace Analytics { class AnalyticsEventContext; }
}
namespace VoiceBank { class LoadingService; class LoadingTool; }
namespace DebugTool
{
class DebugTools;
class SequenceStoragePreviewerWindow;
}
namespace Utility { class TransportEmulator; }
} // namespace Zel

/** The audio processor the host creates, one per plug-in instance: the owner of every per-instance object. */
class AudioPluginAudioProcessor : public juce::AudioProcessor,
                                  public juce::AudioProcessorValueTreeState::Listener,
                                  public juce::ValueTree::Listener,
                                  public juce::Value::Listener,
                                  public juce::VST3ClientExtensions,
                                  public Zel::lrva::IEngineFrontendHost,
                                  public Zel::DebugTool::IProcessorDebugActions
{
public:
    AudioPluginAudioProcessor();
    ~AudioPluginAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    /** The name of the one program (hosts list it as a preset). */
    static constexpr const char* defaultProgramName = "Default";
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueChanged (juce::Value& value) override;

    //==============================================================================
    /** Fills dest with the editor-state block (scale ratio and default lyric). */
    void writeEditorState (juce::MemoryBlock& dest) const;
    /** Takes the scale ratio (fromSettingsFile) or the default lyric (host state) from a block. */
    void restoreEditorState (const void* data, size_t size, bool fromSettingsFile);
    /** Replaces "editor.dat" with the current editor-state block; a failed write keeps the old file. */
    void saveEditorStateFile();
    /** The same on the settings writer's thread: returns at once, and the write outlives this processor. */
    void saveEditorStateFileLater();

    /** Message thread: shows the render state in the footer properties. */
    void updateFooterFromEngine (bool generating, bool ready) override;

    /** The analytics set-up task of the first instance of the process. */
    void initialiseAnalytics();

    //==============================================================================
    /** The availability gate; the host detection and the audio block each set their own bit. */
    Zel::lrva::AvailabilityBits& getAvailabilityBits() noexcept { return availabilityBits; }
    const Zel::lrva::AvailabilityBits& getAvailabilityBits() const noexcept { return availabilityBits; }
    void setHostSupported (bool supported) noexcept { availabilityBits.assign (Zel::lrva::AvailabilityBits::hostSupported, supported); }
    void setDocumentsAccepted (bool accepted) noexcept { availabilityBits.assign (Zel::lrva::AvailabilityBits::documentsAccepted, accepted); }

    juce::AudioProcessorValueTreeState& getParameters() noexcept override { return *parameters; }
    juce::AudioProcessorValueTreeState& getPrivateParameters() noexcept override { return *privateParameters; }
    const Zel::lrva::ParameterVersionTable& getParameterVersionTable() const noexcept { return *parameterVersionTable; }
    juce::ValueTree& getEditorState() noexcept { return editorState; }
    const juce::ValueTree& getEditorState() const noexcept { return editorState; }
    std::shared_ptr<Zel::lrva::SequenceStorage> getSequenceStorage() const noexcept { return sequenceStorage; }
    Zel::lrva::SVSNoteListForwarder* getNoteListForwarder() const noexcept { return noteListForwarder.get(); }

    /** The VST3 client extensions; ownership stays with the processor. */
    Zel::lrva::PluginVST3ClientExtensions* getVST3ClientExtensions() const noexcept { return vst3ClientExtensions.get(); }

    // JUCE 7's AudioProcessor has no getter for client extensions: the wrapper finds them on the processor itself.
    int32_t queryIEditController (const Steinberg::TUID queriedIid, void** obj) override;
    int32_t queryIAudioProcessor (const Steinberg::TUID queriedIid, void** obj) override;
    void setIHostApplication (Steinberg::FUnknown* host) override;
    juce::ValueTree& getProfilerState() noexcept { return profilerState; }
    Zel::lrva::MidiBufferCommandQueue& getMidiCommandQueue() noexcept override { return *midiCommandQueue; }
    Zel::lrva::MidiControlMap& getMidiControlMap() noexcept override { return *midiControlMap; }
    Zel::SynthRTEngine& getEngine() noexcept override { return *synthEngine; }
    Zel::lrva::EngineFrontend& getEngineFrontend() noexcept { return *engineFrontend; }
    std::shared_ptr<Zel::VoiceBank::LoadingService> getLoadingService() const override { return loadingService; }
    Zel::lrva::GlobalSettingsDelegate* getGlobalSettings() noexcept { return globalSettings.get(); }
    Zel::lrva::Analytics::AnalyticsEventContext& getAnalyticsContext() noexcept { return *analyticsContext; }
    Zel::Utility::TransportEmulator& getTransportEmulator() noexcept { return *transportEmulator; }
    std::shared_ptr<Zel::DebugTool::DebugTools> getDebugTools() const override { return debugTools; }
    std::shared_ptr<Zel::DebugTool::PluginProcessorDebugInterface> getDebugInterface() const { return debugInterface; }

    /** The "Debug" menu of the standalone window's menu bar, built afresh at each opening. */
    juce::PopupMenu createDeveloperMenu();
    /** The loading service's editor and its loading window. */
    /** Made on first use, on the message thread: a host may construct the processor on a thread of
        its own while JUCE's plug-in message thread runs, and the tool's components reach the desktop
        (JUCE's X11 display) as they are made. */
    Zel::VoiceBank::LoadingTool& getLoadingTool() override;
    std::shared_ptr<Zel::DebugTool::SequenceStoragePreviewerWindow> getSequenceStoragePreviewerWindow() const { return sequenceStoragePreviewerWindow; }
    /** Stores the previewer window the developer menu opened; the one before it is destroyed. */
    void setSequenceStoragePreviewerWindow (std::shared_ptr<Zel::DebugTool::SequenceStoragePreviewerWindow> window) override;

    // The developer menu's actions.
    std::shared_ptr<Zel::DebugTool::ISequenceStorageView> getSequenceStorageView() const override;
    void requestReleaseRenderResource() override;
    void startVoiceBankScan() override;
    void loadTestSequence (bool blankPhonemes) override;
    /** Watches this instance's lifetime from any thread: expired once the instance starts going. */
    std::weak_ptr<const int> getLifetimeToken() const noexcept override { return lifetimeWatch; }
    Zel::GuideToneSynthesizer& getGuideTone() noexcept { return *guideTone; }
    Zel::lrva::MIDICCParameterController& getMidiCCController() noexcept { return *midiCCController; }

    /** The meter's (envelope, held peak) of the last block, stored together so they never mix blocks. */
    std::pair<float, float> getOutputLevels() const noexcept;
    /** Stores both levels as one 64-bit value (one atomic store; the audio block calls it at its end). */
    void publishOutputLevels (float envelope, float peak) noexcept;

    juce::Value& getSelectedVoicebankGuid() noexcept override { return selectedVoicebankGuid; }
    juce::Value& getSelectedSingerStyleGuid() noexcept override { return selectedSingerStyleGuid; }
    Zel::lrva::SharedText& getLoadedVoicebankGuid() noexcept { return loadedVoicebankGuid; }
    Zel::lrva::SharedText& getLoadedSingerStyleGuid() noexcept { return loadedSingerStyleGuid; }
    bool isSelectingSingerStyleNow() const noexcept { return isSelectingSingerStyle; }

    // What the engine frontend asks of the instance beyond the getters above.
    bool allowsSynthesis() const noexcept override { return availabilityBits.allowsSynthesis(); }
    int getReportedLatencySamples() const noexcept override { return getLatencySamples(); }
    void reportLatencySamples (int samples) override { setLatencySamples (samples); }
    void suspendAudioProcessing (bool shouldSuspend) override { suspendProcessing (shouldSuspend); }
    void engineVoiceChanged (const juce::String& voicebankIdentifier) override;

    /** The process-wide count of live instances; joining and leaving it tells the first and last. */
    static Zel::lrva::InstanceCounter& getSharedInstances();
    long getSharedInstanceCount() const noexcept { return getSharedInstances().getCount(); }

private:
    /** One piece of a host block, at most the prepared size, startSample samples into the block. */
    void processBlockPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int startSample);

    void readDeveloperOptions();
    void readEditorStateFile();
    void handOverDefaultSingerStyle();
    /** Message thread: analytics follows the stored usage consent. */
    void applyUsageConsent();

    /** Held from the start of the destructor until the last member has gone, when the instance is
        deleted off the message thread without the message lock: declared first, so it goes last. */
    std::unique_ptr<juce::MessageManagerLock> teardownLock;

    // Declaration order is teardown order reversed: the engine goes last but for its frontend,
    // which a build job still ending during the engine's teardown may report to.
    // First, so it outlives the engine and its frontend: a build job ending during their teardown
    // still copies the watch. The watch is never written after construction, so other threads
    // may copy it while the destructor drops the token.
    std::shared_ptr<const int> lifetimeToken;
    const std::weak_ptr<const int> lifetimeWatch;
    /** The start-up task's way in; closed first in the destructor. */
    Zel::lrva::TaskGate startupTasks;
    std::unique_ptr<Zel::lrva::EngineFrontend> engineFrontend;
    std::unique_ptr<Zel::SynthRTEngine> synthEngine;
    std::unique_ptr<Zel::lrva::MidiControlMap> midiControlMap;
    std::shared_ptr<Zel::VoiceBank::LoadingService> loadingService;
    std::unique_ptr<Zel::VoiceBank::LoadingTool> loadingTool;
    std::unique_ptr<Zel::lrva::VoicebankLoadingClientImpl> loadingClient;
    std::shared_ptr<Zel::lrva::SequenceStorage> sequenceStorage;
    std::unique_ptr<Zel::lrva::SVSNoteListForwarder> noteListForwarder;
    std::unique_ptr<Zel::lrva::SVSHostDetectionAdapter> hostDetectionAdapter;
    juce::Value selectedVoicebankGuid;
    juce::Value selectedSingerStyleGuid;
    Zel::lrva::SharedText loadedVoicebankGuid;
    Zel::lrva::SharedText loadedSingerStyleGuid;
    bool isSelectingSingerStyle = false;
    Zel::lrva::AvailabilityBits availabilityBits;
    std::unique_ptr<Zel::GuideToneSynthesizer> guideTone;
    std::unique_ptr<juce::dsp::Gain<float>> guideToneGain;
    juce::AudioBuffer<float> guideToneBuffer;
    /** The block's MIDI as the guide tone hears it; storage reserved so the audio thread need not allocate. */
    juce::MidiBuffer guideMidi;
    /** The guide tone's MIDI held back by the voice's latency, and what of it is due in the block. */
    Zel::lrva::GuideToneMidiDelay guideDelay;
    juce::MidiBuffer delayedGuideMidi;
    /** The host's MIDI for the block and for one piece of it, in storage sized when audio is prepared:
        the clean-up commands add to these, never to the host's buffer. */
    juce::MidiBuffer blockMidi, pieceMidi;
    /** The block size audio was prepared for; longer host blocks run in pieces of it. */
    int preparedBlockSize = 0;
    std::unique_ptr<Zel::lrva::MidiBufferCommandQueue> midiCommandQueue;
    std::unique_ptr<Zel::Utility::TransportEmulator> transportEmulator;
public:
    /** The position of the last block that could publish it, for the editor's timecode display.
        The audio block only try-locks; a reader holds the lock just while it copies. */
    juce::SpinLock positionInfoLock;
    juce::AudioPlayHead::PositionInfo lastPositionInfo;
    /** Set by the editor while its timecode can be seen: each block then tells EditorWake. */
    std::atomic<bool> editorShowsPosition { false };
private:
    std::unique_ptr<juce::AudioProcessorValueTreeState> parameters;
    std::unique_ptr<Zel::PrivateProcessor> privateProcessor;
    std::unique_ptr<juce::AudioProcessorValueTreeState> privateParameters;
    std::unique_ptr<Zel::lrva::ParameterVersionTable> parameterVersionTable;
    std::unique_ptr<Zel::lrva::PluginVST3ClientExtensions> vst3ClientExtensions;
    std::unique_ptr<Zel::lrva::MIDICCParameterController> midiCCController;
    /** The states of controllers 1, 7 and 11, found once so the audio block never builds key texts. */
    Zel::lrva::MidiControlState* controlledStates[128] {};
    std::atomic<float>* guideToneParameter = nullptr;
    std::atomic<std::uint64_t> outputLevels { 0 };
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the level pair is shared with the audio thread");
    bool audioPrepared = false;
    juce::ValueTree editorState;
    // The process's default look while any instance lives; made and dropped on the message thread.
    // Defined with the editor (ui/editor/ProcessorUserInterface.cpp), as createEditor is.
    static std::shared_ptr<void> useDefaultLook();
    std::shared_ptr<void> defaultLook = useDefaultLook();
    std::unique_ptr<Zel::lrva::GlobalSettingsDelegate> globalSettings;
    /** Shared with the teardown's reports, which run on the message thread after the instance has gone. */
    std::shared_ptr<Zel::lrva::Analytics::AnalyticsEventContext> analyticsContext;
    Zel::lrva::InstanceCounter::Member sharedInstanceToken;
    std::shared_ptr<Zel::DebugTool::PluginProcessorDebugInterface> debugInterface;
    std::shared_ptr<Zel::DebugTool::DebugTools> debugTools;
    std::shared_ptr<Zel::DebugTool::SequenceStoragePreviewerWindow> sequenceStoragePreviewerWindow;
    juce::ValueTree profilerState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessor)
};
