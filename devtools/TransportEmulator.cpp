#include "devtools/TransportEmulator.h"

#include "util/EditorWake.h"

namespace Zel::Utility
{

juce::PopupMenu TransportEmulator::createMenu()
{
    // Each toggle writes the negation of the tick it showed, so choosing it flips the switch. Each
    // choice changes what an open editor's timecode shows: it is told.
    const auto toggle = [] (std::atomic<bool>& flag)
    {
        return [&flag, shown = flag.load()]
        {
            flag.store (! shown);
            Zel::lrva::EditorWake::notify();
        };
    };
    const auto ratio = [this] (double value)
    {
        return [this, value]
        {
            playSpeedRatio.store (value);
            Zel::lrva::EditorWake::notify();
        };
    };

    const bool isActive = active.load();
    juce::PopupMenu menu;
    menu.addItem ("Active", true, isActive, toggle (active));
    menu.addSeparator();
    menu.addItem ("Playing", isActive, playing.load(), toggle (playing));
    menu.addItem ("Recording", isActive, recording.load(), toggle (recording));
    menu.addSeparator();
    menu.addItem ("Reset position to zero", isActive, false, [this]
    {
        resetPositionRequest.store (true);
        Zel::lrva::EditorWake::notify();
    });
    menu.addSeparator();
    menu.addItem ("Reset play speed ratio", isActive, false, ratio (1.0));
    menu.addItem ("2x play speed ratio", isActive, false, ratio (2.0));
    menu.addItem ("0.5x play speed ratio", isActive, false, ratio (0.5));
    return menu;
}

void TransportEmulator::applyToPosition (juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (! active.load())
        return;

    position.setIsPlaying (playing.load());
    position.setIsRecording (recording.load());

    const double hostSeconds = position.getTimeInSeconds().orFallback (0.0);

    // Taken once per request, even when the menu asks again while this block runs.
    if (resetPositionRequest.load() && resetPositionRequest.exchange (false))
        originSeconds = hostSeconds;

    position.setTimeInSeconds ((hostSeconds - originSeconds) * playSpeedRatio.load());
}

} // namespace Zel::Utility
