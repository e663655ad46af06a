#include "devtools/TimecodeDisplay.h"

#include "ui/kit/LiravaLook.h"

#include <cmath>
#include <cstdlib>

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
} // namespace

TimecodeDisplay::TimecodeDisplay()
    : label ({}, {})
{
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
    const auto text = makeTransportText (position);
    const auto oldText = label.getText();

    if (text == oldText)
        return;

    label.setText (text, juce::dontSendNotification);
    repaint (getChangedArea (oldText, text));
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
    const auto printable = [] (const juce::String& text)
    {
        return text.containsOnly (" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~");
    };
    if (! printable (oldText) || ! printable (newText))
        return getLocalBounds();

    // Each line laid out once; every width below is a glyph edge of these.
    const int oldLength = oldText.length(), newLength = newText.length();
    juce::Array<int> oldGlyphs, newGlyphs;
    juce::Array<float> oldX, newX;
    font.getGlyphPositions (oldText, oldGlyphs, oldX);
    font.getGlyphPositions (newText, newGlyphs, newX);
    if (oldGlyphs.size() != oldLength || newGlyphs.size() != newLength || oldX.size() != oldLength + 1 || newX.size() != newLength + 1
        || oldX.getLast() > textArea.getWidth() || newX.getLast() > textArea.getWidth())
        return getLocalBounds();

    int prefix = 0;
    while (prefix < oldLength && prefix < newLength && oldText[prefix] == newText[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < oldLength - prefix && suffix < newLength - prefix
           && oldText[oldLength - 1 - suffix] == newText[newLength - 1 - suffix])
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
    // Nearest millisecond, ties to even.
    const auto ms = (juce::int64) std::nearbyint (clampToWholeRange (seconds * 1000.0));
    const auto absolute = std::llabs (ms);
    return juce::String::formatted ("%02lld:%02lld:%02lld.%03lld", (long long) (ms / 3600000),
                                    (long long) ((absolute / 60000) % 60), (long long) ((absolute / 1000) % 60),
                                    (long long) (absolute % 1000));
}

juce::String TimecodeDisplay::makeBarsBeatsTicks (double quarterNotes, int numerator, int denominator)
{
    const juce::int64 n = numerator, d = denominator;
    if (n == 0 || d == 0)
        return "1|1|000";

    // Whole quarter notes per bar, as integer division gives them (3 for 6/8 and for 7/8).
    const juce::int64 perBar = (n * 4) / d;
    if (perBar == 0)
        return "1|1|000"; // 1/8, 3/16: no bar length to divide by

    const double q = clampToWholeRange (quarterNotes);
    const double p = (double) perBar;
    const double beats = (std::fmod (q, p) / p) * (double) n;
    const auto bar = (juce::int64) q / perBar + 1;
    const auto beat = (juce::int64) beats + 1;
    const auto ticks = (juce::int64) (std::fmod (beats, 1.0) * 960.0 + 0.5);
    return juce::String::formatted ("%lld|%lld|%03lld", (long long) bar, (long long) beat, (long long) ticks);
}

juce::String TimecodeDisplay::makeTransportText (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto signature = position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});

    juce::MemoryOutputStream out;
    out << juce::String (position.getBpm().orFallback (120.0), 2) << " bpm, "
        << signature.numerator << "/" << signature.denominator
        << "  -  " << makeTimecode (position.getTimeInSeconds().orFallback (0.0))
        << "  -  " << makeBarsBeatsTicks (position.getPpqPosition().orFallback (0.0), signature.numerator, signature.denominator);

    if (position.getIsRecording())
        out << "  (recording)";
    else if (position.getIsPlaying())
        out << "  (playing)";

    return out.toString();
}

void TimecodeDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const auto outline = juce::Rectangle<float> (area.getX() + 2.0f, area.getY() + 2.0f,
                                                 juce::jmax (0.0f, area.getWidth() - 4.0f),
                                                 juce::jmax (0.0f, area.getHeight() - 4.0f));
    g.setColour (juce::Colours::silver);
    g.drawRoundedRectangle (outline, 4.0f, 1.0f);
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
            glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                                  label.getJustificationType(), juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                                  label.getMinimumHorizontalScale());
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

void TimecodeDisplay::resized()
{
    label.setBounds (getLocalBounds());
}

} // namespace Zel::Utility
