#include "plugin/PluginProcessor.h"

AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // [host extension] --------------------------------------------------------------
    vst3ClientExtensions = Zel::lrva::PluginVST3ClientExtensions::create();
    sequenceStorage = std::make_shared<Zel::lrva::SequenceStorage>();
    noteListForwarder = std::make_unique<Zel::lrva::SVSNoteListForwarder> (vst3ClientExtensions->getSVSPlugin(), sequenceStorage);
    hostDetectionAdapter = std::make_unique<Zel::lrva::SVSHostDetectionAdapter> (
        *this, vst3ClientExtensions->getSVSPlugin(), editorState, availabilityBits);

    // Host gate: not available until the host is identified; always available standalone.
    Zel::lrva::SVSHostDetectionAdapter::applyDecision (wrapperType == wrapperType_Standalone, editorState, availabilityBits);
    // [host extension] end ----------------------------------------------------------
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor() = default;

void AudioPluginAudioProcessor::prepareToPlay (double, int)
{
    // [host extension] every preparation stores the host's current notes again
    if (auto* svs = vst3ClientExtensions->getSVSPlugin())
    {
        svs->pullNoteList (false);
        noteListForwarder->forwardNoteList();
    }
}
void AudioPluginAudioProcessor::releaseResources() {}

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                    : layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool AudioPluginAudioProcessor::hasEditor() const { return true; }

const juce::String AudioPluginAudioProcessor::getName() const { return "Lirava Beta"; }
bool AudioPluginAudioProcessor::acceptsMidi() const { return true; }
bool AudioPluginAudioProcessor::producesMidi() const { return false; }
bool AudioPluginAudioProcessor::isMidiEffect() const { return false; }
double AudioPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int AudioPluginAudioProcessor::getNumPrograms() { return 1; }
int AudioPluginAudioProcessor::getCurrentProgram() { return 0; }
void AudioPluginAudioProcessor::setCurrentProgram (int) {}
const juce::String AudioPluginAudioProcessor::getProgramName (int) { return {}; }
void AudioPluginAudioProcessor::changeProgramName (int, const juce::String&) {}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void AudioPluginAudioProcessor::setStateInformation (const void*, int) {}

// [host extension] --------------------------------------------------------------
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
// [host extension] end ----------------------------------------------------------

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
