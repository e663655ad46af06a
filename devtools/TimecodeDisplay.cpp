#include "devtools/TimecodeDisplay.h"

#include "ui/kit/LiravaLook.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Zel::Utility
{
namespace
{
// Beyond this a double no longer holds whole numbers and an integer cast would overflow.
constexpr double largestExactWhole = 9007199254740992.0; // 2^53

double clampToWholeRange (double value) noexcept
{
    if (! std::isfinite (value))
        return std::isnan (value) ? 0.0 : std::copysign (largestExactWhole, value);
    return juce::jlimit (-largestExactWhole, largestExactWhole, value);
}

/** Alike to the bit: a NaN tempo is one value too, and -0 is not 0 (its text differs). */
bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

/** Writes value as printf's "%0*lld" does: the sign, then the digits with zeros before them to
    width characters in all. */
char* writeNumber (char* out, juce::int64 value, int width)
{
    char digits[24];
    int count = 0;
    auto magnitude = value < 0 ? 0 - (juce::uint64) value : (juce::uint64) value;
    do
    {
        digits[count++] = (char) ('0' + (int) (magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);

    if (value < 0)
    {
        *out++ = '-';
        --width;
    }
    for (int i = count; i < width; ++i)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

juce::int64 nearestMillisecond (double seconds)
{
    // Ties to even.
    return (juce::int64) std::nearbyint (clampToWholeRange (seconds * 1000.0));
}

/** "hh:mm:ss.mmm"; the sign only in the hours field. */
char* writeTimecode (char* out, juce::int64 ms)
{
    const auto absolute = ms < 0 ? -ms : ms;
    out = writeNumber (out, ms / 3600000, 2);
    *out++ = ':';
    out = writeNumber (out, (absolute / 60000) % 60, 2);
    *out++ = ':';
    out = writeNumber (out, (absolute / 1000) % 60, 2);
    *out++ = '.';
    return writeNumber (out, absolute % 1000, 3);
}

struct BarsBeatsTicks
{
    juce::int64 bar = 1, beat = 1, ticks = 0;
};

BarsBeatsTicks getBarsBeatsTicks (double quarterNotes, int numerator, int denominator)
{
    const juce::int64 n = numerator, d = denominator;
    if (n == 0 || d == 0)
        return {};

    // Whole quarter notes per bar, as integer division gives them (3 for 6/8 and for 7/8).
    const juce::int64 perBar = (n * 4) / d;
    if (perBar == 0)
        return {}; // 1/8, 3/16: no bar length to divide by

    const double q = clampToWholeRange (quarterNotes);
    const double p = (double) perBar;
    const double beats = (std::fmod (q, p) / p) * (double) n;
    return { (juce::int64) q / perBar + 1, (juce::int64) beats + 1, (juce::int64) (std::fmod (beats, 1.0) * 960.0 + 0.5) };
}

char* writeBarsBeatsTicks (char* out, const BarsBeatsTicks& position)
{
    out = writeNumber (out, position.bar, 0);
    *out++ = '|';
    out = writeNumber (out, position.beat, 0);
    *out++ = '|';
    return writeNumber (out, position.ticks, 3);
}

juce::String makeTempoText (const TimecodeDisplay::Fields& fields)
{
    return juce::String (fields.bpm, 2) + " bpm, " + juce::String (fields.numerator) + "/" + juce::String (fields.denominator);
}

/** The line after the tempo and signature: "  -  " time "  -  " bars|beats|ticks, then the state. */
juce::String makeClockText (const TimecodeDisplay::Fields& fields)
{
    // Each number at most 20 characters.
    char text[128];
    auto* out = text;
    const auto write = [&out] (const char* piece)
    {
        while (*piece != 0)
            *out++ = *piece++;
    };
    write ("  -  ");
    out = writeTimecode (out, fields.milliseconds);
    write ("  -  ");
    out = writeBarsBeatsTicks (out, { fields.bar, fields.beat, fields.ticks });
    if (fields.recording)
        write ("  (recording)");
    else if (fields.playing)
        write ("  (playing)");
    return juce::String (juce::CharPointer_ASCII (text), (size_t) (out - text));
}

/** A text value that tells its listeners at once. A label's own value tells them by a posted
    message, one per frame for a running clock, though its only listener (the label) has nothing
    left to do by then. */
struct SynchronousText : juce::Value::ValueSource
{
    juce::var getValue() const override { return value; }
    void setValue (const juce::var& newValue) override
    {
        if (! newValue.equalsWithSameType (value))
        {
            value = newValue;
            sendChangeMessage (true);
        }
    }

    juce::var value;
};

/** What getChangedArea can place glyph by glyph: printable ASCII. */
bool isPrintable (const juce::String& text)
{
    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
        if (*c < ' ' || *c > '~' || *c == '\\')
            return false;
    return true;
}
} // namespace

bool TimecodeDisplay::Fields::operator== (const Fields& other) const noexcept
{
    // Integers first: a running clock differs in its milliseconds.
    return milliseconds == other.milliseconds && ticks == other.ticks && beat == other.beat && bar == other.bar
           && playing == other.playing && recording == other.recording && numerator == other.numerator
           && denominator == other.denominator && sameBits (bpm, other.bpm);
}

TimecodeDisplay::Fields TimecodeDisplay::getFields (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto signature = position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
    const auto bbt = getBarsBeatsTicks (position.getPpqPosition().orFallback (0.0), signature.numerator, signature.denominator);

    Fields fields;
    fields.bpm = position.getBpm().orFallback (120.0);
    fields.numerator = signature.numerator;
    fields.denominator = signature.denominator;
    fields.milliseconds = nearestMillisecond (position.getTimeInSeconds().orFallback (0.0));
    fields.bar = bbt.bar;
    fields.beat = bbt.beat;
    fields.ticks = bbt.ticks;
    fields.playing = position.getIsPlaying();
    fields.recording = position.getIsRecording();
    return fields;
}

TimecodeDisplay::TimecodeDisplay()
    : label ({}, {})
{
    label.getTextValue().referTo (juce::Value (new SynchronousText()));
    label.setJustificationType (juce::Justification::centredLeft);
    // Clear of the outline that paint() draws 2 pixels in; the app's look gives labels no border
    // unless asked.
    label.setBorderSize ({ 1, 8, 1, 8 });
    label.getProperties().set (juce::Identifier (Zel::lrva::LookProperty::useCustomBorderSize), true);
    addChildComponent (label);

    // Only shows text: it sits above the modal layer, and a click on it must reach the layer (which
    // closes an open menu) or the header below, as a click beside it does.
    setInterceptsMouseClicks (false, false);
}

TimecodeDisplay::~TimecodeDisplay() = default;

void TimecodeDisplay::formatTransportText (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto fields = getFields (position);
    if (shownFields == fields)
        return;

    if (! shownFields || ! sameBits (shownFields->bpm, fields.bpm) || shownFields->numerator != fields.numerator
        || shownFields->denominator != fields.denominator)
        tempoText = makeTempoText (fields);
    shownFields = fields;

    const auto text = tempoText + makeClockText (fields);
    const auto oldText = label.getText();
    if (text == oldText)
        return;

    label.setText (text, juce::dontSendNotification);
    repaint (getChangedArea (oldText, text));
}

const TimecodeDisplay::Line& TimecodeDisplay::layOut (const juce::String& text, const juce::Font& font, const Line* keep) const
{
    for (const auto& line : lines)
        if (line.text == text && line.font == font && &line != keep)
            return line;

    // The slot not kept, else the older one.
    const int slot = &lines[1 - lastLaidOut] == keep ? lastLaidOut : 1 - lastLaidOut;
    lastLaidOut = slot;
    auto& line = lines[slot];
    line.text = text;
    line.font = font;
    line.glyphs.clearQuick();
    line.x.clearQuick();
    font.getGlyphPositions (text, line.glyphs, line.x);
    const auto length = (int) text.getNumBytesAsUTF8();
    line.plain = isPrintable (text) && line.glyphs.size() == length && line.x.size() == length + 1;
    return line;
}

juce::Rectangle<int> TimecodeDisplay::getChangedArea (const juce::String& oldText, const juce::String& newText) const
{
    if (oldText == newText)
        return {};

    // As the look draws a label: one line in the area inside its border, from the left edge.
    auto& editable = const_cast<juce::Label&> (label);
    const auto font = label.getLookAndFeel().getLabelFont (editable);
    const auto textArea = label.getLookAndFeel().getLabelBorderSize (editable).subtractedFrom (label.getLocalBounds()).toFloat();

    // What may not be drawn as one plain line (squeezed, wrapped, cut short, not left to right,
    // not one glyph per character) gets the whole display.
    if (! isPrintable (oldText) || ! isPrintable (newText))
        return getLocalBounds();

    // Each line laid out once, the old one usually on the frame before; every width below is a
    // glyph edge of these.
    const auto& oldLine = layOut (oldText, font);
    const auto& newLine = layOut (newText, font, &oldLine);
    const auto& oldX = oldLine.x;
    const auto& newX = newLine.x;
    if (! oldLine.plain || ! newLine.plain || oldX.getLast() > textArea.getWidth() || newX.getLast() > textArea.getWidth())
        return getLocalBounds();

    // Printable ASCII: one byte a character.
    const int oldLength = (int) oldText.getNumBytesAsUTF8(), newLength = (int) newText.getNumBytesAsUTF8();
    const auto* oldChars = oldText.toRawUTF8();
    const auto* newChars = newText.toRawUTF8();
    int prefix = 0;
    while (prefix < oldLength && prefix < newLength && oldChars[prefix] == newChars[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < oldLength - prefix && suffix < newLength - prefix
           && oldChars[oldLength - 1 - suffix] == newChars[newLength - 1 - suffix])
        ++suffix;

    // Kerning may move the glyph before a change: start one character early.
    const auto from = juce::jmax (0, prefix - 1);
    const float left = oldX[from];
    const float oldEnd = oldX[oldLength - suffix];
    const float newEnd = newX[newLength - suffix];

    // A middle of another width moves everything after it.
    float right = juce::jmax (oldX.getLast(), newX.getLast());
    if (std::abs (oldEnd - newEnd) < 0.001f)
        right = oldX[oldLength - juce::jmax (0, suffix - 1)];

    // Glyphs reach a little past their advance (antialiasing, overhang). Upright, the line is
    // centred in the text area and keeps clear of the outline, whose antialiased edge a clip
    // would cut.
    const auto slack = juce::jmax (2.0f, font.getHeight() * 0.25f);
    const auto top = textArea.getCentreY() - font.getHeight() * 0.5f - 1.0f;
    return juce::Rectangle<float> (textArea.getX() + left - slack, top, right - left + 2.0f * slack, font.getHeight() + 2.0f)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

juce::String TimecodeDisplay::makeTimecode (double seconds)
{
    char text[64];
    const auto* end = writeTimecode (text, nearestMillisecond (seconds));
    return juce::String (juce::CharPointer_ASCII (text), (size_t) (end - text));
}

juce::String TimecodeDisplay::makeBarsBeatsTicks (double quarterNotes, int numerator, int denominator)
{
    char text[64];
    const auto* end = writeBarsBeatsTicks (text, getBarsBeatsTicks (quarterNotes, numerator, denominator));
    return juce::String (juce::CharPointer_ASCII (text), (size_t) (end - text));
}

juce::String TimecodeDisplay::makeTransportText (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto fields = getFields (position);
    return makeTempoText (fields) + makeClockText (fields);
}

void TimecodeDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const auto outline = juce::Rectangle<float> (area.getX() + 2.0f, area.getY() + 2.0f,
                                                 juce::jmax (0.0f, area.getWidth() - 4.0f),
                                                 juce::jmax (0.0f, area.getHeight() - 4.0f));
    // What drawRoundedRectangle strokes, kept: the running clock repaints on every frame, and
    // making the stroke cost more than filling it. The stroke's flattening follows the scale.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (outline != outlineArea || scale != outlineScale)
    {
        juce::Path path;
        path.addRoundedRectangle (outline, 4.0f);
        outlineStroke.clear();
        juce::PathStrokeType (1.0f).createStrokedPath (outlineStroke, path, {}, scale);
        outlineArea = outline;
        outlineScale = scale;
    }
    g.setColour (juce::Colours::silver);
    g.fillPath (outlineStroke);
}

void TimecodeDisplay::paintOverChildren (juce::Graphics& g)
{
    // What the look's drawLabel paints, where the label would paint as a shown child (it fills
    // the display, so at the same origin), but only the glyphs the repaint reaches: drawing the
    // whole line each frame cost more than everything else the idle editor draws.
    auto& look = label.getLookAndFeel();
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto font = look.getLabelFont (label);
    const auto area = look.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    const auto text = label.getText();
    if (text != glyphsText || area != glyphsArea || font != glyphsFont)
    {
        glyphs.clear();
        if (text.isNotEmpty() && ! area.isEmpty())
            arrangeGlyphs (font, text, area);
        glyphsText = text;
        glyphsArea = area;
        glyphsFont = font;
    }

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);
    if (g.clipRegionIntersects (area))
    {
        const auto clip = g.getClipBounds().toFloat();
        const auto slack = juce::jmax (2.0f, font.getHeight() * 0.25f);
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            if (const auto& glyph = glyphs.getGlyph (i); glyph.getBounds().expanded (slack).intersects (clip))
                glyph.draw (g);
    }

    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds());
}

void TimecodeDisplay::arrangeGlyphs (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area)
{
    const auto x = (float) area.getX(), y = (float) area.getY(), width = (float) area.getWidth(), height = (float) area.getHeight();
    const auto justification = label.getJustificationType();

    // What addFittedText does with one line that fits, from the positions getChangedArea laid out
    // for this text already; the rest goes to addFittedText itself.
    const auto& line = layOut (text, font);
    const auto count = line.glyphs.size();
    if (line.plain && count > 0 && text[0] != ' ' && text.getLastCharacter() != ' ')
    {
        const auto* chars = text.toRawUTF8();
        for (int i = 0; i < count; ++i)
            glyphs.addGlyph (juce::PositionedGlyph (font, (juce::juce_wchar) chars[i], line.glyphs[i], x + line.x[i], y,
                                                    line.x[i + 1] - line.x[i], chars[i] == ' '));

        const auto lineWidth = glyphs.getGlyph (count - 1).getRight() - glyphs.getGlyph (0).getLeft();
        const auto minimumScale = label.getMinimumHorizontalScale() == 0.0f ? juce::Font::getDefaultMinimumHorizontalScaleFactor()
                                                                             : label.getMinimumHorizontalScale();
        if (lineWidth > 0.0f && lineWidth <= width && lineWidth * minimumScale < width)
        {
            glyphs.justifyGlyphs (0, count, x, y, width, height, justification);
            return;
        }
        glyphs.clear();
    }

    glyphs.addFittedText (font, text, x, y, width, height, justification, juce::jmax (1, (int) (height / font.getHeight())),
                          label.getMinimumHorizontalScale());
}

void TimecodeDisplay::resized()
{
    label.setBounds (getLocalBounds());
}

} // namespace Zel::Utility
