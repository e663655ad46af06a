#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

namespace Zel::lrva
{

/** Keeps a combo box and a parameter in step the way juce::ComboBoxParameterAttachment does, except
    for a change made off the message thread (host automation arriving inside the audio block): that
    only stores the value, and the message thread applies it in update(). JUCE's attachment would ask
    MessageManager::isThisTheMessageThread (a mutex in JUCE 7) and post a message from the audio
    thread (a lock, an allocation and a write to the event pipe). */
class RealtimeComboBoxAttachment : private juce::AudioProcessorParameter::Listener,
                                   private juce::ComboBox::Listener
{
public:
    RealtimeComboBoxAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& box);
    ~RealtimeComboBoxAttachment() override;

    /** Message thread: the box shows the parameter's current value. */
    void sendInitialUpdate();

    /** Message thread: applies a value that arrived on another thread since the last call; true when one had. */
    bool update();

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void comboBoxChanged (juce::ComboBox*) override;
    void show (float normalisedValue);

    juce::RangedAudioParameter& parameter;
    juce::ComboBox& box;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pending { false };
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (RealtimeComboBoxAttachment)
};

} // namespace Zel::lrva
