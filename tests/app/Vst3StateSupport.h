#pragma once
// What the tests of the built .vst3 do to an instance hosted through JUCE's VST3 hosting: find a
// parameter by name, and wrap or unwrap the component state the way the host carries it.
#include <juce_audio_processors/juce_audio_processors.h>

namespace Vst3State
{
/** The parameter of that name, or nullptr. */
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** A host state block, as JUCE's VST3 hosting reads it, that carries componentState. */
inline juce::MemoryBlock hostStateCarrying (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

/** The component state inside the instance's host state block (empty when there is none). */
inline juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock carrier;
    instance.getStateInformation (carrier);
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (carrier.getData(), (int) carrier.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}
} // namespace Vst3State
