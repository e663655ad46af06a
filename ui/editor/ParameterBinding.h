#pragma once
// The parameter side of every control the editor binds: real-time safe towards the audio thread,
// and every gesture it begins is ended at the host before it goes.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

#include "ui/kit/PollWhileShowing.h"

namespace Zel::lrva
{

/** Keeps a control in step with a parameter and hands the control's edits to the host.

    A change from any thread only stores the value: JUCE calls the listener under the parameter's
    listener lock, which the audio thread takes for the host's automation, so no lock, allocation,
    message or control update is made there (JUCE's own attachment asks isThisTheMessageThread, a
    mutex, posts a message, or updates its control under that lock); it tells EditorWake, and the
    message thread shows the latest stored value while the control is visible in its window, and
    at once when it becomes visible (a PollWhileShowing of the control). Nothing runs for it while
    the parameter stays.

    Gestures are counted: an end without a begin is not passed on, and the gestures still open
    when the binding goes (the editor closed mid-drag or mid-turn) are ended at the host then. */
class ParameterBinding : private juce::AudioProcessorParameter::Listener
{
public:
    /** show gets the parameter's value in its own range, on the message thread. */
    ParameterBinding (juce::RangedAudioParameter& parameter, juce::Component& control,
                      std::function<void (float)> show);
    ~ParameterBinding() override;

    /** Shows the parameter's current value now. Message thread. */
    void sendInitialUpdate();

    /** Shows a value stored by another thread since the last call, if any. Message thread. */
    void applyPendingValue();

    void beginGesture();
    /** Sets the value (in the parameter's range) if it differs, inside or outside a gesture. */
    void setValueAsPartOfGesture (float value);
    void endGesture();
    /** Begin, the value, end, when the value differs from the parameter's. */
    void setValueAsCompleteGesture (float value);

    /** Ends every gesture begun here and not yet ended. */
    void endOpenGestures();
    int getOpenGestures() const noexcept { return openGestures; }

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    /** Whether the window's frames look for stored values (its control shows). */
    bool isPolling() const noexcept { return poll.isPolling(); }

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    juce::RangedAudioParameter& parameter;
    std::function<void (float)> show;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pending { false };
    int openGestures = 0;
    // Last: it may show a value from its constructor, and goes before anything it reads.
    PollWhileShowing poll;

    JUCE_DECLARE_NON_COPYABLE (ParameterBinding)
};

} // namespace Zel::lrva
