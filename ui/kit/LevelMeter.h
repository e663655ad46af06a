#pragma once
// The editor's vertical output meter: a bar for the first of the processor's two output levels,
// a dot, a warning colour and a read-out for the second, from -72 dB to +6 dB.
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

#include "ui/kit/PollWhileShowing.h"
#include <optional>

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

/** While visible in a window, reads the level pair the audio thread publishes (one 64-bit atomic
    load, so both come from one block; the audio thread never waits on it) when the audio thread
    tells of new levels (PollWhileShowing), turns it into decibels and repaints when it changed.
    No peak hold, decay or smoothing of its own. A closed editor, a hidden meter and a meter at
    rest cost nothing. */
class LevelMeter : public juce::Component
{
public:
    /** What paint draws for a pair of levels in dB, in the meter's coordinates. */
    struct Drawing
    {
        std::optional<juce::Rectangle<int>> bar; ///< none at or below -72 dB
        int barColourId = 0;                     ///< the warning colour while the second level is above 0 dB
        juce::Rectangle<int> mark;               ///< the +1 dB mark, always
        std::optional<juce::Rectangle<int>> dot; ///< none at or below -72 dB
        juce::String readout;                    ///< "-∞ dB", "-71.9 dB", "+0.0 dB"
    };

    explicit LevelMeter (AudioPluginAudioProcessor& processor);
    ~LevelMeter() override;

    /** x > 0 gives max (20 log10 x, -100); anything else (zero, negative, NaN) -100. */
    static float toDecibels (float linear) noexcept;
    static Drawing getDrawing (float firstLevelDb, float secondLevelDb);

    /** Paints the panel, track, bar, mark and dot of a drawing in the look's colours. */
    static void paintDrawing (juce::Graphics& g, const juce::LookAndFeel& look, const Drawing& drawing);

    /** What must be painted again when the drawing goes from before to after: the stretch of the
        bar between its two tops (all of it when its colour changes) and both dots. */
    static juce::RectangleList<int> getChangedArea (const Drawing& before, const Drawing& after);
    static juce::String getReadoutText (float secondLevelDb);

    float getFirstLevel() const noexcept { return firstLevel; }
    float getSecondLevel() const noexcept { return secondLevel; }
    bool isTicking() const noexcept;

    void resized() override;
    void paint (juce::Graphics&) override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    void timerCallback();
    void makePollOnceInAParent();

    AudioPluginAudioProcessor& processor;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> valueLabel;
    float firstLevel = -100.0f;
    float secondLevel = -100.0f;
    Drawing currentDrawing; ///< of the two levels, made when they change
    std::unique_ptr<PollWhileShowing> poll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace Zel::lrva
