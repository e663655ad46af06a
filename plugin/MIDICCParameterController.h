#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <map>
#include <utility>

namespace Zel::lrva
{

/** Records the last value of every MIDI control change per (channel, controller) and lists the pairs
    changed in each block. Channel 1..16 is a MIDI channel; channel 0 holds the latest value of a
    controller from any channel. A small processor of its own that the host never sees. */
class MIDICCParameterController : public juce::AudioProcessor
{
public:
    using ChannelController = std::pair<int, int>;

    MIDICCParameterController();
    ~MIDICCParameterController() override;

    const juce::String getName() const override { return "MIDI CC Parameter Controller"; }
    /** Creates every (channel 0..16, controller 0..127) value and sets it to 0. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** Empties the value map: control changes are ignored until the next preparation. */
    void releaseResources() override;
    /** Reads the block's control changes; audio and MIDI stay as they are. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "none"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    /** The stored value of a pair, or -1 when it has no entry. */
    int getValue (int channel, int controller) const noexcept;
    size_t getNumValues() const noexcept { return values.size(); }

    /** The pairs changed in the current block, each once, in order of their first change. */
    const juce::Array<ChannelController>& getChangedControllers() const noexcept { return changedControllers; }
    /** Empties the changed list; its storage is kept so the audio thread never frees. */
    void clearChangedControllers() noexcept { changedControllers.clearQuick(); }

private:
    static int keyOf (int channel, int controller) noexcept { return channel * 128 + controller; }

    std::map<int, std::atomic<int>> values;
    juce::Array<ChannelController> changedControllers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDICCParameterController)
};

} // namespace Zel::lrva
