#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>

namespace Zel::lrva
{

/** A choice parameter's selected index, kept in step with the parameter the way a combo box
    attachment keeps a box, but with no widget of its own: a processor made on a host's thread
    holds one (the singing style) without reaching the desktop or the default look, and the
    editor's boxes each hold one, told to their box. A change of the parameter, on whichever
    thread (host automation inside the audio block, the host's own controls on the message thread),
    only stores the value, and the message thread applies it in update(), from the engine's timer
    or a box's frames: JUCE holds the parameter's listener lock while its listeners run, and the
    audio thread may be waiting for it. Asking MessageManager::isThisTheMessageThread (a mutex in
    JUCE 7) or posting a message from the audio thread would lock and allocate there. */
class RealtimeChoiceBinding : private juce::AudioProcessorParameter::Listener,
                              private juce::AsyncUpdater
{
public:
    /** Message thread, or a constructor no other thread reaches yet; the index starts at the
        parameter's current value, and selectionChanged hears that first move as every later one. */
    RealtimeChoiceBinding (juce::RangedAudioParameter& parameter, int numChoices, std::function<void (int)> selectionChanged);
    ~RealtimeChoiceBinding() override;

    /** Message thread: applies a value that arrived on another thread since the last call; true
        when one had. A call with nothing stored costs one atomic load. */
    bool update();

    /** Message thread: a choice of the user's. An index outside the choices is ignored, an
        unchanged one does nothing; otherwise the parameter follows, then the change is told, at
        once or (as a menu's choice) from a later message, the index itself moving at once. */
    void select (int index, juce::NotificationType notification = juce::sendNotificationSync);

    /** Message thread: the selected index; -1 before the first. */
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getNumChoices() const noexcept { return numChoices; }
    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;
    void show (float normalisedValue);
    void moveTo (int index);
    void tellChoice();

    juce::RangedAudioParameter& parameter;
    const int numChoices;
    const std::function<void (int)> selectionChanged;
    int selectedIndex = -1;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE (RealtimeChoiceBinding)
};

} // namespace Zel::lrva
