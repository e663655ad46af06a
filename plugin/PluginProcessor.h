#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

// [host extension] singing-voice host extension, sequence storage, host detection
#include "plugin/PluginVST3ClientExtensions.h"
#include "plugin/SVSHostDetectionAdapter.h"
#include "plugin/SVSNoteListForwarder.h"
#include "plugin/SequenceStorage.h"

#include <atomic>
#include <memory>

/** The audio processor the host creates, one per plug-in instance. */
class AudioPluginAudioProcessor : public juce::AudioProcessor,
                                  public juce::VST3ClientExtensions // [host extension] JUCE 7 has no getter
{
public:
    AudioPluginAudioProcessor();
    ~AudioPluginAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // [host extension] --------------------------------------------------------------
    /** The VST3 client extensions; ownership stays with the processor. */
    Zel::lrva::PluginVST3ClientExtensions* getVST3ClientExtensions() const noexcept { return vst3ClientExtensions.get(); }

    int32_t queryIEditController (const Steinberg::TUID queriedIid, void** obj) override;
    int32_t queryIAudioProcessor (const Steinberg::TUID queriedIid, void** obj) override;
    void setIHostApplication (Steinberg::FUnknown* host) override;

    std::shared_ptr<Zel::lrva::SequenceStorage> getSequenceStorage() const noexcept { return sequenceStorage; }
    Zel::lrva::SVSNoteListForwarder* getNoteListForwarder() const noexcept { return noteListForwarder.get(); }
    juce::ValueTree getEditorState() const { return editorState; }
    uint32_t getAvailabilityBits() const noexcept { return availabilityBits.load(); }
    // [host extension] end ----------------------------------------------------------

private:
    // [host extension] --------------------------------------------------------------
    // Declared in this order so teardown runs adapter, forwarder, storage, extensions.
    std::atomic<uint32_t> availabilityBits { 0 };
    juce::ValueTree editorState { "lirava_editor" };
    std::unique_ptr<Zel::lrva::PluginVST3ClientExtensions> vst3ClientExtensions;
    std::shared_ptr<Zel::lrva::SequenceStorage> sequenceStorage;
    std::unique_ptr<Zel::lrva::SVSNoteListForwarder> noteListForwarder;
    std::unique_ptr<Zel::lrva::SVSHostDetectionAdapter> hostDetectionAdapter;
    // [host extension] end ----------------------------------------------------------

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessor)
};
