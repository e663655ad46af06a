/*
 * Meets the juce::AudioProcessor interface with empty bodies and neutral return values, because a
 * parameter tree state has to be attached to some processor. No override keeps what it is given or
 * changes any state.
 */
#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

namespace Zel
{

/** A processor that does no audio work: it only gives the private parameters a home the host never sees. */
class PrivateProcessor : public juce::AudioProcessor
{
public:
    PrivateProcessor();
    ~PrivateProcessor() override = default;

    const juce::String getName() const override { return "Private"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // The buffer is left as it came, neither processed nor cleared.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Writes nothing to the block, and the setter below ignores its data, so parameters attached
    // here are not saved or restored through these calls.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrivateProcessor)
};

} // namespace Zel
