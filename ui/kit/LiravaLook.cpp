/*
 * Supplies JUCE with the colours, fonts and custom drawing of the editor's controls. Construction
 * builds the base scheme and then lays two colour tables over it; the drawing methods later look
 * colours up through the component being drawn, so a colour set on that component wins over the
 * table. Fonts mostly come from three small helpers, with sizes fixed or scaled from the control's
 * height. Labels are steered by properties read afresh on every request, so a widget can change
 * them without telling the look.
 */
#include "ui/kit/LiravaLook.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/KnobDrawing.h"
#include "ui/kit/LiravaCaretComponent.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TypefaceProvider.h"

namespace Zel::lrva
{

namespace
{
// The entries are positional, in the order of JUCE's ColourScheme roles, so swapping two lines
// silently swaps their uses.
juce::LookAndFeel_V4::ColourScheme makeScheme()
{
    return { juce::Colour (0xFF17191B),   // windowBackground
             juce::Colour (0xCC000000),   // widgetBackground
             juce::Colour (0xCC000000),   // menuBackground
             juce::Colour (0x66FFFFFF),   // outline
             juce::Colour (0xCCFFFFFF),   // defaultText
             juce::Colour (0xCC000000),   // defaultFill
             juce::Colour (0xFFFFBE1A),   // highlightedText
             juce::Colour (0x1AFFFFFF),   // highlightedFill
             juce::Colour (0xFFFFFFFF) }; // menuText
}

// Holds a colour as a plain ARGB number with alpha in the top byte: 0x66FFFFFF is white at
// 102/255, or 40 percent. The constructor turns it into a juce::Colour.
struct ColourDefault
{
    int id;
    juce::uint32 argb;
};

// Every id in ColourIds has a row here. A new id needs one as well, because JUCE's findColour
// asserts in debug builds and returns black for an id that nobody has set.
constexpr ColourDefault ownColours[] = {
    { LiravaLook::editorBackgroundColourId,        Palette::background },
    { LiravaLook::spare01ColourId,                 0x66FFFFFF },
    { LiravaLook::spare02ColourId,                 Palette::black80 },
    { LiravaLook::settingsPanelColourId,           Palette::white10 },
    { LiravaLook::spare04ColourId,                 Palette::black80 },
    { LiravaLook::spare05ColourId,                 0x66FFFFFF },
    { LiravaLook::labelTextColourId,               Palette::white },
    { LiravaLook::valueTextColourId,               Palette::text },
    { LiravaLook::descriptionTextColourId,         Palette::white50 },
    { LiravaLook::scrollbarThumbColourId,          Palette::white50 },
    { LiravaLook::knobThumbColourId,               Palette::transparent },
    { LiravaLook::knobValueArcColourId,            Palette::text },
    { LiravaLook::knobTrackColourId,               Palette::white10 },
    { LiravaLook::knobNameTextColourId,            Palette::white50 },
    { LiravaLook::knobValueTextColourId,           Palette::text },
    { LiravaLook::sectionBackgroundColourId,       Palette::white5 },
    { LiravaLook::sectionOutlineColourId,          Palette::transparent },
    { LiravaLook::sectionTitleColourId,            Palette::white },
    { LiravaLook::footerBackgroundColourId,        Palette::black50 },
    { LiravaLook::footerMessageColourId,           Palette::white50 },
    { LiravaLook::modalWindowBackgroundColourId,   Palette::black80 },
    { LiravaLook::modalWindowOutlineColourId,      Palette::white50 },
    { LiravaLook::levelMeterBackgroundColourId,    Palette::black50 },
    { LiravaLook::levelMeterTrackColourId,         Palette::white10 },
    { LiravaLook::levelMeterBarColourId,           Palette::text },
    { LiravaLook::levelMeterOverColourId,          Palette::error },
    { LiravaLook::levelMeterMarkColourId,          Palette::white50 },
    { LiravaLook::levelMeterPeakColourId,          Palette::text },
    { LiravaLook::levelMeterTitleColourId,         Palette::white50 },
    { LiravaLook::identitySeparatorColourId,       Palette::white10 },
    { LiravaLook::captionTextColourId,             Palette::white50 },
    { LiravaLook::knobBodyColourId,                Palette::black50 },
    { LiravaLook::spare20ColourId,                 Palette::grey },
    { LiravaLook::knobPointerColourId,             Palette::background },
    { LiravaLook::spare22ColourId,                 Palette::accent },
    { LiravaLook::arrowButtonColourId,             Palette::white10 },
    { LiravaLook::spare24ColourId,                 Palette::black50 },
    { LiravaLook::singerSectionBackgroundColourId, Palette::black50 },
    { LiravaLook::menuButtonOnTextColourId,        Palette::accent },
    { LiravaLook::statusSpinnerColourId,           Palette::accent },
    { LiravaLook::statusCheckColourId,             Palette::success },
    { LiravaLook::linkTextColourId,                Palette::accent },
    { LiravaLook::agreementTextColourId,           Palette::white70 },
    { LiravaLook::menuButtonTextColourId,          Palette::white60 },
};

// These replace the values that the base look derives from the scheme for the same ids.
const ColourDefault frameworkColours[] = {
    { juce::HyperlinkButton::textColourId,           0xB2FFFFFF },
    { juce::CaretComponent::caretColourId,           0x80FFFFFF },
    { juce::Slider::backgroundColourId,              0x1AFFFFFF },
    { juce::Slider::thumbColourId,                   0x99FFFFFF },
    { juce::Slider::trackColourId,                   0xFFFFBE1A },
    { juce::Slider::rotarySliderFillColourId,        0xFFFFBE1A },
    { juce::Slider::rotarySliderOutlineColourId,     0x66FFFFFF },
};

juce::Font medium (float pointHeight)   { return makeFont (robotoMedium, pointHeight); }
juce::Font regular (float pointHeight)  { return makeFont (robotoRegular, pointHeight); }
juce::Font semiBold (float pointHeight) { return makeFont (robotoSemiBold, pointHeight); }

/** Medium at 0.6 of a control's height, at most the given size. */
juce::Font mediumForHeight (float height, float largest)
{
    // A 20-pixel control gets 12 points; with a largest size of 14, a 30-pixel one works out at 18
    // and is held to 14.
    return medium (juce::jmin (0.6f * height, largest));
}

// Made once: an Identifier made from text looks the text up in JUCE's string pool, and labels ask
// for their fonts and borders on every paint.
const juce::Identifier& fixedHeightProperty()  { static const juce::Identifier id (LookProperty::fixedFontPointHeight); return id; }
// As function-local statics, these are built on first use and not during static initialisation,
// when JUCE's own globals might not be ready.
const juce::Identifier& categoryProperty()     { static const juce::Identifier id (LookProperty::category); return id; }
const juce::Identifier& ownBorderProperty()    { static const juce::Identifier id (LookProperty::useCustomBorderSize); return id; }

// Looks at the direct parent only, which is where AlertWindow puts its editors. An editor without
// a parent gives false.
bool isInAlertWindow (const juce::TextEditor& editor)
{
    return dynamic_cast<const juce::AlertWindow*> (editor.getParentComponent()) != nullptr;
}
} // namespace

LiravaLook::LiravaLook()
    : juce::LookAndFeel_V4 (makeScheme())
{
    // Faces cached under an earlier default look would keep answering for the default font.
    juce::Typeface::clearTypefaceCache();

    // Runs after the base constructor has filled in its scheme colours, since the last setColour
    // for an id wins.
    for (const auto& colour : ownColours)
        setColour (colour.id, juce::Colour (colour.argb));

    for (const auto& colour : frameworkColours)
        setColour (colour.id, juce::Colour (colour.argb));
}

LiravaLook::~LiravaLook() = default;

// Matches only JUCE's placeholder name for the default sans-serif font. The requested style is not
// consulted, so a bold default font gets the same face. Without a provider, or if it returns no
// face, the base look decides.
juce::Typeface::Ptr LiravaLook::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        if (auto* provider = TypefaceProvider::getInstance())
            if (auto typeface = provider->getTypeface (robotoMedium))
                return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void LiravaLook::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width, int height,
                                bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                bool isMouseOver, bool isMouseDown)
{
    // Only the thumb: a capsule that is 2 pixels thinner while idle and centred in the same track.
    if (! isMouseOver && ! isMouseDown)
    {
        // On a vertical bar 6 pixels wide, the idle thumb is 4 wide, starts 1 pixel in and has a
        // radius of 2; under the mouse it is 6 wide with a radius of 3. Only the thickness
        // matters: the thumb's length comes from thumbSize, so shrinking the other dimension has
        // no effect.
        width -= 2;
        height -= 2;

        if (isScrollbarVertical)
            x += 1;
        else
            y += 1;
    }

    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                           : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, height);
    const auto corner = isScrollbarVertical ? (float) width * 0.5f : (float) height * 0.5f;

    g.setColour (scrollBar.findColour (scrollbarThumbColourId));
    g.fillRoundedRectangle (thumb.toFloat(), corner);
}

// LiravaListBox subtracts this from its row width when its rows overflow, so a change here also
// changes the width of those rows.
int LiravaLook::getDefaultScrollbarWidth()                                  { return 6; }
juce::Font LiravaLook::getTextButtonFont (juce::TextButton&, int buttonHeight) { return mediumForHeight ((float) buttonHeight, 14.0f); }
juce::Font LiravaLook::getAlertWindowTitleFont()                            { return medium (16.0f); }
juce::Font LiravaLook::getAlertWindowMessageFont()                          { return medium (14.0f); }
juce::Font LiravaLook::getAlertWindowFont()                                 { return medium (16.0f); }

// Draws one of two styles. In an alert window the field is a flat rectangle with a one-pixel
// underline, drawn here because drawTextEditorOutline returns early for such editors. Elsewhere it
// is a rounded fill whose border comes from that method.
void LiravaLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    if (isInAlertWindow (textEditor))
    {
        g.setColour (textEditor.findColour (juce::TextEditor::backgroundColourId));
        g.fillRect (0, 0, width, height);
        g.setColour (textEditor.findColour (juce::TextEditor::outlineColourId));
        g.fillRect (0, height - 1, width, 1);
        return;
    }

    g.setColour (textEditor.findColour (juce::TextEditor::backgroundColourId));
    // The fill stays one pixel inside the bounds, under the outline's ring. The jmax keeps the
    // size from going negative in an editor less than 2 pixels wide or high.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0), 2.0f);
}

void LiravaLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    if (isInAlertWindow (textEditor) || ! textEditor.isEnabled())
        return;

    // The true also counts focus held by a child of the editor. A read-only editor keeps the
    // ordinary outline colour even when focused.
    const auto focused = textEditor.hasKeyboardFocus (true) && ! textEditor.isReadOnly();
    g.setColour (textEditor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                                : juce::TextEditor::outlineColourId));
    // The half-pixel inset centres the one-pixel stroke on the outermost pixels: at width 100 the
    // line runs from 0.5 to 99.5 and covers 0 to 100, so nothing is clipped.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0), 2.0f, 1.0f);
}

juce::CaretComponent* LiravaLook::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The caller takes ownership of the returned caret.
    return new LiravaCaretComponent (keyFocusOwner);
}

juce::Font LiravaLook::getPopupMenuFont()                                              { return medium (14.0f); }
juce::Font LiravaLook::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&) { return medium (14.0f); }
juce::Font LiravaLook::getComboBoxFont (juce::ComboBox& box)                            { return mediumForHeight ((float) box.getHeight(), 14.0f); }

// Tries three sources in turn: an explicit point height, then a category, then the label's own
// height. The first that applies decides, so a fixed height overrides a category.
juce::Font LiravaLook::getLabelFont (juce::Label& label)
{
    const auto& properties = label.getProperties();

    // The pointer is null only when the property is absent, so any stored number is used as it is.
    if (const auto* fixedHeight = properties.getVarPointer (fixedHeightProperty()))
        return medium ((float) (double) *fixedHeight);

    // A missing property matches none of the names below and falls through to the height rule. The
    // comparison is case-sensitive.
    const auto category = properties[categoryProperty()].toString();

    if (category == "Text")   return regular (12.0f);
    if (category == "Label")  return regular (14.0f);
    if (category == "Title")  return medium (14.0f);
    if (category == "Value")  return medium (14.0f);
    if (category == "Notice") return semiBold (20.0f);

    // A 20-pixel label gets 12 points, and from 27 pixels up the size stays at 16.
    return mediumForHeight ((float) label.getHeight(), 16.0f);
}

juce::BorderSize<int> LiravaLook::getLabelBorderSize (juce::Label& label)
{
    // An absent property converts to false, so a label that sets a border size without this flag
    // still gets none.
    if ((bool) label.getProperties()[ownBorderProperty()])
        return label.getBorderSize();

    return juce::BorderSize<int> (0);
}

void LiravaLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Nothing is drawn here: position, angles and slider go on unchanged to drawKnob, together
    // with this look for its use.
    drawKnob (g, *this, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);
}

juce::Font LiravaLook::getSliderPopupFont (juce::Slider&) { return medium (14.0f); }

// Strokes a rounded frame as one open path that starts just right of the title, runs clockwise and
// ends just left of it. The gap lets the title sit in the top edge without a background behind it.
void LiravaLook::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                            const juce::Justification& position, juce::GroupComponent& group)
{
    // A height, not a point height: the classic group outline's 15-pixel font.
    auto* provider = TypefaceProvider::getInstance();
    // If the provider or the face is missing, JUCE's default font stands in at the same height, so
    // the layout below still works.
    auto typeface = provider != nullptr ? provider->getTypeface (robotoMedium) : juce::Typeface::Ptr();
    const auto font = (typeface != nullptr ? juce::Font (typeface) : juce::Font()).withHeight (15.0f);

    const auto x = 3.0f;
    // The top edge runs 3 pixels above the text baseline, through the title. For an ascent of 12
    // that is y = 9.
    const auto y = font.getAscent() - 3.0f;
    const auto w = juce::jmax (0.0f, (float) width - 6.0f);
    const auto h = juce::jmax (0.0f, (float) height - y - 3.0f);
    // The radius is 16 but at most half of either side, so opposite corners never overlap: a frame
    // 200 by 20 gets 10. A frame with no width or height gets 0.
    const auto cs = juce::jmin (16.0f, w * 0.5f, h * 0.5f);
    const auto cs2 = 2.0f * cs;

    // The 8 extra pixels leave 4 on each side of the title. For a group 206 wide and tall enough
    // for full corners, w is 200 and the title may take at most 200 - 32 - 8 = 160. The inner jmax
    // keeps the upper limit from falling below the lower one in a narrow group.
    const auto textWidth = text.isEmpty() ? 0.0f
                                          : juce::jlimit (0.0f, juce::jmax (0.0f, w - cs2 - 8.0f),
                                                          std::ceil (font.getStringWidthFloat (text)) + 8.0f);
    // Measured from the frame's left edge, not the component's. With w 200, cs 16 and a textWidth
    // of 58, the title starts at 20 when left-aligned, 71 when centred and 122 when right-aligned,
    // where it ends 4 pixels before the corner.
    float textX = cs + 4.0f;

    if (position.testFlags (juce::Justification::horizontallyCentred))
        textX = cs + (w - cs2 - textWidth) * 0.5f;
    else if (position.testFlags (juce::Justification::right))
        textX = w - cs - textWidth - 4.0f;

    using Pi = juce::MathConstants<float>;
    juce::Path p;
    // JUCE measures arc angles clockwise from the top, so 0 to half pi is the top right corner.
    // Each arc continues the current sub-path. With a zero radius the arcs are left out, and the
    // straight lines already meet at the corners.
    const auto corner = [&p, cs2, cs] (float left, float top, float from, float to)
    {
        if (cs > 0.0f)
            p.addArc (left, top, cs2, cs2, from, to);
    };

    p.startNewSubPath (x + textX + textWidth, y);
    p.lineTo (x + w - cs, y);
    corner (x + w - cs2, y, 0.0f, Pi::halfPi);
    p.lineTo (x + w, y + h - cs);
    corner (x + w - cs2, y + h - cs2, Pi::halfPi, Pi::pi);
    p.lineTo (x + cs, y + h);
    corner (x, y + h - cs2, Pi::pi, Pi::pi * 1.5f);
    p.lineTo (x, y + cs);
    corner (x, y, Pi::pi * 1.5f, Pi::twoPi);
    // The path is left open here, because closing it would draw a line through the title. With no
    // text the gap has zero width and the top edge looks unbroken.
    p.lineTo (x + textX, y);

    // A disabled group draws both its frame and its title at half opacity.
    const auto alpha = group.isEnabled() ? 1.0f : 0.5f;

    g.setColour (group.findColour (juce::GroupComponent::outlineColourId).withMultipliedAlpha (alpha));
    g.strokePath (p, juce::PathStrokeType (2.0f));

    g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);
    // The box is as high as the font and starts at the component's top edge. The last argument
    // shortens a title wider than its gap with an ellipsis.
    g.drawText (text, juce::roundToInt (x + textX), 0, juce::roundToInt (textWidth), 15, juce::Justification::centred, true);
}

juce::Font LiravaLook::getTabButtonFont (juce::TabBarButton&, float height) { return mediumForHeight (height, 14.0f); }
// Uses the height of the whole panel, so any panel at least 24 pixels high reaches the limit of
// 14.
juce::Font LiravaLook::getSidePanelTitleFont (juce::SidePanel& panel)       { return mediumForHeight ((float) panel.getHeight(), 14.0f); }

} // namespace Zel::lrva
