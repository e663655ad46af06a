#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::Utility
{

/** One line showing the last published position: tempo, signature, time, bars|beats|ticks and
    whether the transport plays or records. The editor's frame tick feeds it, where it has a size. */
class TimecodeDisplay : public juce::Component
{
public:
    TimecodeDisplay();
    ~TimecodeDisplay() override;

    /** Sets the label to the position's text, without a change notification, and repaints only
        the part of the line that changed (getChangedArea). */
    void formatTransportText (const juce::AudioPlayHead::PositionInfo& position);

    /** The part of the display that differs between the line showing oldText and the line showing
        newText: the glyphs between their common start and common end, the full line's height
        (all of the rest, where the texts do not fit on one line). Empty when they are alike. */
    juce::Rectangle<int> getChangedArea (const juce::String& oldText, const juce::String& newText) const;

    /** "120.00 bpm, 4/4  -  00:00:00.000  -  1|1|000", then "  (recording)" or "  (playing)". */
    static juce::String makeTransportText (const juce::AudioPlayHead::PositionInfo& position);

    /** The bars|beats|ticks piece; a signature with no whole quarter note per bar gives "1|1|000". */
    static juce::String makeBarsBeatsTicks (double quarterNotes, int numerator, int denominator);

    /** The time piece, "hh:mm:ss.mmm"; the sign shows only in the hours field. */
    static juce::String makeTimecode (double seconds);

    juce::String getText() const { return label.getText(); }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    // Holds the text and is drawn by paint(), but is not visible itself: its setText repaints the
    // whole label, and a running clock changes only its last digits on most frames.
    juce::Label label;

    // The label's line laid out as the look lays it out, kept until its text, area or font change.
    juce::GlyphArrangement glyphs;
    juce::String glyphsText;
    juce::Rectangle<int> glyphsArea;
    juce::Font glyphsFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimecodeDisplay)
};

} // namespace Zel::Utility
