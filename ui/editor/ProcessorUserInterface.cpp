// What the processor does for its user interface lives with the interface, so that the plug-in
// layer below includes nothing of ui/.
#include "plugin/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"
#include "ui/kit/SharedDefaultLook.h"

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor() { return new AudioPluginAudioProcessorEditor (*this); }

std::shared_ptr<void> AudioPluginAudioProcessor::useDefaultLook()
{
    return std::make_shared<Zel::lrva::SharedDefaultLook::Use>();
}
