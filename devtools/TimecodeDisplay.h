#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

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

    /** What the line shows of a position, in the units it shows them: two positions alike here
        give the same text. */
    struct Fields
    {
        double bpm = 0.0;
        int numerator = 0, denominator = 0;
        juce::int64 milliseconds = 0, bar = 1, beat = 1, ticks = 0;
        bool playing = false, recording = false;

        bool operator== (const Fields&) const noexcept;
        bool operator!= (const Fields& other) const noexcept { return ! operator== (other); }
    };
    static Fields getFields (const juce::AudioPlayHead::PositionInfo& position);

private:
    /** A text's glyph positions in a font, as one line from x = 0; plain when every character is
        printable ASCII and is one glyph. */
    struct Line
    {
        juce::String text;
        juce::Font font;
        juce::Array<int> glyphs;
        juce::Array<float> x;
        bool plain = false;
    };
    /** The line of text in font, laid out now unless it is one of the last two; keep is a line
        that must not be replaced by this one. */
    const Line& layOut (const juce::String& text, const juce::Font& font, const Line* keep = nullptr) const;
    /** Fills glyphs with the text as the look's drawLabel arranges it in area. */
    void arrangeGlyphs (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area);

    // Holds the text and is drawn by paint(), but is not visible itself: its setText repaints the
    // whole label, and a running clock changes only its last digits on most frames.
    juce::Label label;

    // What the label shows, and the text of its tempo and signature, kept while those stay.
    std::optional<Fields> shownFields;
    juce::String tempoText;

    // The last two texts laid out: the shown one and the one before, which the next change
    // compares with.
    mutable Line lines[2];
    mutable int lastLaidOut = 0;

    // The outline's stroke, kept while its area and the pixel scale stay.
    juce::Path outlineStroke;
    juce::Rectangle<float> outlineArea;
    float outlineScale = 0.0f;

    // The label's line laid out as the look lays it out, kept until its text, area or font change.
    juce::GlyphArrangement glyphs;
    juce::String glyphsText;
    juce::Rectangle<int> glyphsArea;
    juce::Font glyphsFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimecodeDisplay)
};

} // namespace Zel::Utility
