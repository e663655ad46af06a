#include "ui/editor/ParameterBinding.h"

#include "ui/kit/ComponentVisibility.h"

namespace Zel::lrva
{

/** Hears the control's and its parents' visibility and the control's window. */
class ParameterBinding::ShowWatcher : private juce::ComponentMovementWatcher
{
public:
    ShowWatcher (ParameterBinding& b, juce::Component& watched) : juce::ComponentMovementWatcher (&watched), binding (b) {}

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { binding.frames.reset(); binding.updatePolling(); }
    void componentVisibilityChanged() override { binding.updatePolling(); }

    ParameterBinding& binding;
};

ParameterBinding::ParameterBinding (juce::RangedAudioParameter& p, juce::Component& c,
                                    std::function<void (float)> showValue)
    : parameter (p), control (c), show (std::move (showValue))
{
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    parameter.addListener (this);
    watcher = std::make_unique<ShowWatcher> (*this, control);
    updatePolling();
}

ParameterBinding::~ParameterBinding()
{
    watcher.reset();
    frames.reset();
    parameter.removeListener (this);
    endOpenGestures();
}

bool ParameterBinding::isPolling() const noexcept
{
    // A window taken off the desktop tells its children nothing, but its frames stop with it.
    return frames != nullptr && isVisibleInWindow (control);
}

void ParameterBinding::updatePolling()
{
    if (! isVisibleInWindow (control))
    {
        frames.reset();
        return;
    }

    // Made only once the control has a window, and again for each new one: an attachment finds no
    // window put on the desktop under it later.
    if (frames == nullptr)
        frames = std::make_unique<juce::VBlankAttachment> (&control, [this] { onFrame(); });
    applyPendingValue();
}

void ParameterBinding::onFrame()
{
    // Most frames find nothing stored: one load, no walk up the parents.
    if (pending.load (std::memory_order_acquire) && isVisibleInWindow (control))
        applyPendingValue();
}

void ParameterBinding::sendInitialUpdate()
{
    pending.store (false);
    show (parameter.convertFrom0to1 (parameter.getValue()));
}

void ParameterBinding::applyPendingValue()
{
    if (pending.exchange (false))
        show (parameter.convertFrom0to1 (pendingValue.load()));
}

void ParameterBinding::parameterValueChanged (int, float newValue)
{
    // JUCE holds the parameter's listener lock while this runs, and the audio thread takes that
    // lock for the host's automation: store and return, whichever thread this is. The control
    // picks the value up on its window's next frame.
    pendingValue.store (newValue);
    pending.store (true, std::memory_order_release);
}

void ParameterBinding::beginGesture()
{
    ++openGestures;
    parameter.beginChangeGesture();
}

void ParameterBinding::setValueAsPartOfGesture (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);
    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void ParameterBinding::endGesture()
{
    if (openGestures == 0)
        return;
    --openGestures;
    parameter.endChangeGesture();
}

void ParameterBinding::setValueAsCompleteGesture (float value)
{
    if (parameter.getValue() == parameter.convertTo0to1 (value))
        return;
    beginGesture();
    setValueAsPartOfGesture (value);
    endGesture();
}

void ParameterBinding::endOpenGestures()
{
    while (openGestures > 0)
        endGesture();
}

} // namespace Zel::lrva
