// The editor's look-and-feel: its scheme and colour tables, the fonts it gives every framework
// control and label, and the drawing of scroll bars, text editors, the caret and group outlines.
#include "SnapshotSupport.h"

#include <functional>

#include "ui/editor/NotAvailableScreen.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LiravaSpinbox.h"
#include "ui/kit/LiravaStatusMessage.h"
#include "ui/kit/LiravaCaretComponent.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/TypefaceProvider.h"

namespace
{
using Zel::lrva::LiravaLook;
using namespace Zel::lrva;

// A colour id with the ARGB value expected for it. Plain integers are used so that a changed
// enumerator or default shows up against the numbers written here.
struct ColourCase
{
    int id;
    juce::uint32 argb;
};

// The look's own colours and their defaults.
const ColourCase ownColours[] = {
    { 0x10000000, 0xFF121314 }, { 0x10000001, 0x66FFFFFF }, { 0x10000002, 0xCC000000 }, { 0x10000003, 0x1AFFFFFF },
    { 0x10000004, 0xCC000000 }, { 0x10000005, 0x66FFFFFF }, { 0x10000006, 0xFFFFFFFF }, { 0x10000007, 0xFFF0F4FF },
    { 0x10000008, 0x80FFFFFF }, { 0x10000009, 0x80FFFFFF }, { 0x1000000A, 0x00000000 }, { 0x1000000B, 0xFFF0F4FF },
    { 0x1000000C, 0x1AFFFFFF }, { 0x1000000D, 0x80FFFFFF }, { 0x1000000E, 0xFFF0F4FF }, { 0x1000000F, 0x0DFFFFFF },
    { 0x10000010, 0x00000000 }, { 0x10000011, 0xFFFFFFFF }, { 0x10000012, 0x80000000 }, { 0x10000013, 0x80FFFFFF },
    { 0x10000014, 0xCC000000 }, { 0x10000015, 0x80FFFFFF }, { 0x10000016, 0x80000000 }, { 0x10000017, 0x1AFFFFFF },
    { 0x10000018, 0xFFF0F4FF }, { 0x10000019, 0xFFD23F1B }, { 0x1000001A, 0x80FFFFFF }, { 0x1000001B, 0xFFF0F4FF },
    { 0x1000001C, 0x80FFFFFF }, { 0x1000001D, 0x1AFFFFFF }, { 0x1000001E, 0x80FFFFFF }, { 0x1000001F, 0x80000000 },
    { 0x10000020, 0xFF95979E }, { 0x10000021, 0xFF121314 }, { 0x10000022, 0xFFFFBE1A }, { 0x10000023, 0x1AFFFFFF },
    { 0x10000024, 0x80000000 }, { 0x10000025, 0x80000000 }, { 0x10000026, 0xFFFFBE1A }, { 0x10000027, 0xFFFFBE1A },
    { 0x10000028, 0xFF2AE364 }, { 0x10000029, 0xFFFFBE1A }, { 0x1000002A, 0xB2FFFFFF }, { 0x1000002B, 0x99FFFFFF },
};

TEST (LiravaLook, OwnColoursHaveTheirDefaults)
{
    LiravaLook look;
    // Has no colours of its own, so a lookup on it passes on to its look. That is how the widgets
    // ask for these colours.
    juce::Component plain;
    plain.setLookAndFeel (&look);

    // Stops the test if an entry was added or dropped, since the loop below ties each id to its
    // place in the table.
    ASSERT_EQ (std::size (ownColours), 44u);
    for (size_t i = 0; i < std::size (ownColours); ++i)
    {
        const auto& c = ownColours[i];
        SCOPED_TRACE (juce::String::toHexString (c.id));
        // The id is the base plus the index, so entry 31 must be 0x1000001F. A gap, a duplicate or
        // two swapped rows fails here, before the colour is looked at.
        EXPECT_EQ (c.id, 0x10000000 + (int) i) << "44 consecutive ids";
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb);
        EXPECT_EQ (plain.findColour (c.id).getARGB(), c.argb) << "a component without its own falls back to the look";
    }

    // A few by name, so the enumerators and the table agree.
    EXPECT_EQ (LiravaLook::editorBackgroundColourId, 0x10000000);
    // Samples from the start, the middle and the end of the enumeration. An enumerator inserted in
    // between would shift those after it, and the last, 0x2B or 43, would no longer match the 44th
    // row.
    EXPECT_EQ (LiravaLook::knobBodyColourId, 0x1000001F);
    EXPECT_EQ (LiravaLook::knobPointerColourId, 0x10000021);
    EXPECT_EQ (LiravaLook::menuButtonTextColourId, 0x1000002B);

    // Beyond the table: not set, so the framework's fallback.
    EXPECT_FALSE (look.isColourSpecified (0x1000002C));
    // One past the last id. The framework gives black for a colour nobody has set, so a widget
    // using such an id would draw in black without any other sign.
    EXPECT_EQ (plain.findColour (0x1000002C), juce::Colours::black);
    plain.setLookAndFeel (nullptr);
}

TEST (LiravaLook, FrameworkColoursAndTheBaseScheme)
{
    LiravaLook look;
    // Colours of JUCE's own controls that the look sets by hand. They have the framework's ids and
    // so stand apart from the look's own table above.
    const ColourCase framework[] = {
        { juce::HyperlinkButton::textColourId, 0xB2FFFFFF },
        { juce::CaretComponent::caretColourId, 0x80FFFFFF },
        { juce::Slider::backgroundColourId, 0x1AFFFFFF },
        { juce::Slider::thumbColourId, 0x99FFFFFF },
        { juce::Slider::trackColourId, 0xFFFFBE1A },
        { juce::Slider::rotarySliderFillColourId, 0xFFFFBE1A },
        { juce::Slider::rotarySliderOutlineColourId, 0x66FFFFFF },
    };
    for (const auto& c : framework)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << juce::String::toHexString (c.id);

    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    // The nine colours of the base scheme, from which LookAndFeel_V4 derives the colours of its
    // controls. Changing one here changes each control whose colour is not set separately.
    const std::pair<UI, juce::uint32> scheme[] = {
        { UI::windowBackground, 0xFF17191B }, { UI::widgetBackground, 0xCC000000 }, { UI::menuBackground, 0xCC000000 },
        { UI::outline, 0x66FFFFFF }, { UI::defaultText, 0xCCFFFFFF }, { UI::defaultFill, 0xCC000000 },
        { UI::highlightedText, 0xFFFFBE1A }, { UI::highlightedFill, 0x1AFFFFFF }, { UI::menuText, 0xFFFFFFFF },
    };
    for (const auto& [colour, argb] : scheme)
        EXPECT_EQ (look.getCurrentColourScheme().getUIColour (colour).getARGB(), argb) << (int) colour;

    // Framework colours the look leaves alone come from the scheme, as LookAndFeel_V4 derives them.
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xFF17191Bu);
}

//==============================================================================
struct FontExpectation
{
    FontKind kind;
    float points;
};

// Compares the typeface by pointer with the one the provider hands out for the kind, so a system
// font that happens to have the same name does not pass. The height is compared in points, not in
// JUCE's own font height.
void expectFont (const juce::Font& font, FontExpectation expected)
{
    EXPECT_EQ (font.getTypefacePtr(), TypefaceProvider::getInstance()->getTypeface (expected.kind))
        << "wanted kind " << (int) expected.kind << ", got " << font.getTypefaceName() << " " << font.getTypefaceStyle();
    EXPECT_NEAR (getPointHeight (font), expected.points, 1.0e-3f);
}

TEST (LiravaLook, LabelFontsByPropertyAndCategory)
{
    LiravaLook look;

    // The function fills in the label's properties, and the height is set beforehand, as both can
    // decide the font.
    struct Case
    {
        const char* what;
        std::function<void (juce::NamedValueSet&)> set;
        int labelHeight;
        FontExpectation font;
    };
    // A fixed height comes first, whatever the category, and has a floor of 0.1. Then the category
    // decides. With neither, the size is 0.6 of the label's height up to 16 points: 10 gives 6,
    // and 40 would give 24 but stops at 16. Lower-case "title" gets the 12 points that a label 20
    // high without any category gets.
    const Case cases[] = {
        { "fixed 14", [] (auto& p) { p.set ("FixedFontPointHeight", 14.0); }, 20, { robotoMedium, 14.0f } },
        { "fixed 0: the lower limit", [] (auto& p) { p.set ("FixedFontPointHeight", 0); }, 20, { robotoMedium, 0.1f } },
        { "fixed wins over the category", [] (auto& p) { p.set ("FixedFontPointHeight", 12); p.set ("Category", "Notice"); }, 20, { robotoMedium, 12.0f } },
        { "fixed as text", [] (auto& p) { p.set ("FixedFontPointHeight", "18"); }, 20, { robotoMedium, 18.0f } },
        { "Text", [] (auto& p) { p.set ("Category", "Text"); }, 40, { robotoRegular, 12.0f } },
        { "Label", [] (auto& p) { p.set ("Category", "Label"); }, 40, { robotoRegular, 14.0f } },
        { "Title", [] (auto& p) { p.set ("Category", "Title"); }, 40, { robotoMedium, 14.0f } },
        { "Value", [] (auto& p) { p.set ("Category", "Value"); }, 40, { robotoMedium, 14.0f } },
        { "Notice", [] (auto& p) { p.set ("Category", "Notice"); }, 40, { robotoSemiBold, 20.0f } },
        { "title, lower case", [] (auto& p) { p.set ("Category", "title"); }, 20, { robotoMedium, 12.0f } },
        { "no property, short", [] (auto&) {}, 10, { robotoMedium, 6.0f } },
        { "no property, tall", [] (auto&) {}, 40, { robotoMedium, 16.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new label for each row, so no property is left over from the row before.
        juce::Label label;
        label.setSize (100, c.labelHeight);
        c.set (label.getProperties());
        expectFont (look.getLabelFont (label), c.font);
    }

    // One label asked again after each change gets the font of what it is now.
    juce::Label label;
    struct Step { const char* what; std::function<void()> change; FontExpectation font; };
    // The steps build on each other. The label keeps the height of 20 from the second step, and
    // the category "Text" stays set while a fixed height overrides it, so removing that height
    // brings back Regular at 12 points. A font remembered from an earlier call would fail at the
    // next step.
    const Step steps[] = {
        { "10 high", [&] { label.setSize (100, 10); }, { robotoMedium, 6.0f } },
        { "20 high", [&] { label.setSize (100, 20); }, { robotoMedium, 12.0f } },
        { "a category", [&] { label.getProperties().set ("Category", "Notice"); }, { robotoSemiBold, 20.0f } },
        { "another category", [&] { label.getProperties().set ("Category", "Text"); }, { robotoRegular, 12.0f } },
        { "a fixed height", [&] { label.getProperties().set ("FixedFontPointHeight", 9.0); }, { robotoMedium, 9.0f } },
        { "another fixed height", [&] { label.getProperties().set ("FixedFontPointHeight", 11.0); }, { robotoMedium, 11.0f } },
        { "no fixed height", [&] { label.getProperties().remove ("FixedFontPointHeight"); }, { robotoRegular, 12.0f } },
    };
    // The table holds functions and not results, so each change is made here, right before the
    // font is asked for.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        expectFont (look.getLabelFont (label), step.font);
    }
}

TEST (LiravaLook, ControlFontsAreRobotoMediumAtTheirSizes)
{
    LiravaLook look;
    juce::TextButton button;
    juce::ComboBox box;
    // Two boxes on either side of the limit: 0.6 x 20 is 12, while 0.6 x 60 would be 36 and is
    // held at 14.
    box.setSize (100, 20);
    juce::ComboBox tallBox;
    tallBox.setSize (100, 60);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    // The tab button refers to its bar, so the bar is made first and outlives it.
    juce::TabBarButton tab ("tab", bar);
    juce::SidePanel panel ("panel", 200, true);
    panel.setSize (200, 20);
    juce::MenuBarComponent menuBar;
    juce::Slider slider;

    struct Case
    {
        const char* what;
        juce::Font font;
        float points;
    };
    // The fonts are asked for while this table is built, so each control must have its size by
    // now. Where a height counts, the size is 0.6 of it up to 14 points: a tab 10 high gives 6,
    // one 30 high would give 18 and gets 14. The alert and popup menu fonts take no height at all.
    const Case cases[] = {
        { "text button 20 high", look.getTextButtonFont (button, 20), 12.0f },
        { "text button 40 high", look.getTextButtonFont (button, 40), 14.0f },
        { "alert title", look.getAlertWindowTitleFont(), 16.0f },
        { "alert message", look.getAlertWindowMessageFont(), 14.0f },
        { "alert", look.getAlertWindowFont(), 16.0f },
        { "popup menu", look.getPopupMenuFont(), 14.0f },
        { "menu bar, any height", look.getMenuBarFont (menuBar, 3, "File"), 14.0f },
        { "combo box 20 high", look.getComboBoxFont (box), 12.0f },
        { "combo box 60 high", look.getComboBoxFont (tallBox), 14.0f },
        { "slider popup", look.getSliderPopupFont (slider), 14.0f },
        { "tab 10 high", look.getTabButtonFont (tab, 10.0f), 6.0f },
        { "tab 30 high", look.getTabButtonFont (tab, 30.0f), 14.0f },
        { "side panel 20 high", look.getSidePanelTitleFont (panel), 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectFont (c.font, { robotoMedium, c.points });
    }

    // The menu bar had no size in the table above. At 80 high the font must still be 14 points,
    // which shows that neither the bar's height nor the item's index and text count.
    menuBar.setSize (300, 80);
    expectFont (look.getMenuBarFont (menuBar, 0, {}), { robotoMedium, 14.0f });

    // The default sans-serif (what JUCE's own controls ask for) is the embedded Roboto Medium.
    EXPECT_EQ (look.getTypefaceForFont (juce::Font()), TypefaceProvider::getInstance()->getTypeface (robotoMedium));
    EXPECT_EQ (look.getDefaultScrollbarWidth(), 6);
}

TEST (LiravaLook, LabelsHaveNoBorderUnlessTheyKeepTheirOwn)
{
    LiravaLook look;
    // Four different sides, so a border that is returned with its sides swapped does not compare
    // equal.
    const juce::BorderSize<int> own (3, 5, 7, 9);

    // A void property stands for one that is not set at all, which differs from one that is set to
    // false.
    struct Case { const char* what; juce::var property; bool keepsOwn; };
    // The property is read as a truth value, so the integer 1 keeps the label's own border just as
    // true does.
    for (const auto& c : { Case { "absent", juce::var(), false },
                           Case { "false", false, false },
                           Case { "true", true, true },
                           Case { "1", 1, true } })
    {
        SCOPED_TRACE (c.what);
        juce::Label label;
        label.setBorderSize (own);
        if (! c.property.isVoid())
            label.getProperties().set ("UseCustomBorderSize", c.property);
        // The label does have a border of its own in each row. Without the property the look
        // overrides it with 0, so setting a border size alone has no effect under this look.
        EXPECT_EQ (look.getLabelBorderSize (label), c.keepsOwn ? own : juce::BorderSize<int> (0));
    }
}

//==============================================================================
/** The columns (or rows) in which anything was drawn. */
juce::Range<int> paintedSpan (const juce::Image& image, bool columns)
{
    // -1 means that nothing has been found yet, and it is what tells a blank image from one that
    // is painted from position 0.
    int first = -1, last = -1;
    const auto n = columns ? image.getWidth() : image.getHeight();
    for (int i = 0; i < n; ++i)
    {
        bool any = false;
        // Goes down one column, or along one row, and stops at the first pixel that is not fully
        // transparent. The faintest anti-aliased edge counts as painted.
        for (int j = 0; j < (columns ? image.getHeight() : image.getWidth()) && ! any; ++j)
            any = (columns ? image.getPixelAt (i, j) : image.getPixelAt (j, i)).getAlpha() > 0;
        if (any)
        {
            if (first < 0) first = i;
            last = i;
        }
    }
    // The range is half open: columns 11 to 14 give 11 .. 15, with length 4. Gaps in between are
    // not noticed, and a blank image gives an empty range.
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

TEST (LiravaLook, ScrollBarThumbThickensUnderTheMouseAndStaysCentred)
{
    LiravaLook look;
    juce::ScrollBar bar (true);
    bar.setLookAndFeel (&look);
    bar.setColour (LiravaLook::scrollbarThumbColourId, juce::Colours::white); // the bar's own colour wins

    // Draws a bar 6 thick and 40 long with a thumb that starts at 8 and is 20 long, on a fresh
    // transparent image each time. The horizontal case is the same bar with x and y exchanged, so
    // one set of numbers serves both.
    const auto draw = [&] (bool vertical, bool over, bool down)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        if (vertical)
            look.drawScrollbar (g, bar, 10, 0, 6, 40, true, 8, 20, over, down);
        else
            look.drawScrollbar (g, bar, 0, 10, 40, 6, false, 8, 20, over, down);
        return image;
    };

    for (const auto vertical : { true, false })
    {
        SCOPED_TRACE (vertical ? "vertical" : "horizontal");
        const auto idle = draw (vertical, false, false);
        const auto hovered = draw (vertical, true, false);
        const auto pressed = draw (vertical, false, true);

        // For a vertical bar the thickness lies across the columns, for a horizontal one across
        // the rows, so the direction can be passed on as it is. The opposite flag gives the
        // length.
        const auto idleAcross = paintedSpan (idle, vertical);
        const auto hoveredAcross = paintedSpan (hovered, vertical);
        // The bar takes up 10 .. 16. At rest the thumb is 4 thick with a pixel free on each side,
        // and under the mouse it fills the 6. Both are centred on 13.
        EXPECT_EQ (idleAcross, juce::Range<int> (11, 15));
        EXPECT_EQ (hoveredAcross, juce::Range<int> (10, 16)) << "2 pixels thicker and not offset";
        EXPECT_EQ (paintedSpan (pressed, vertical), hoveredAcross);

        // The length is never changed, and only the thumb is drawn: nothing outside it.
        EXPECT_EQ (paintedSpan (idle, ! vertical), juce::Range<int> (8, 28));
        EXPECT_EQ (paintedSpan (hovered, ! vertical), juce::Range<int> (8, 28));

        // The middle of the thumb, 13 across and 18 along, away from the rounded ends, where the
        // colour is pure and can be compared exactly.
        const auto middle = vertical ? hovered.getPixelAt (13, 18) : hovered.getPixelAt (18, 13);
        EXPECT_EQ (middle, juce::Colours::white);
    }
    bar.setLookAndFeel (nullptr);
}

TEST (LiravaLook, TextEditorOutlineAndBackground)
{
    LiravaLook look;
    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    editor.setSize (60, 20);
    // Three different colours, so a pixel tells which of them was used. The editor does not have
    // the focus in this test, so blue should not turn up in the outline.
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::red);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::blue);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::green);

    // Draws on a new image with the editor's state at the time of the call, so the checks below
    // just change the editor and call it again.
    const auto outline = [&]
    {
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        juce::Graphics g (image);
        look.drawTextEditorOutline (g, 60, 20, editor);
        return image;
    };

    // Unfocused: the plain outline along every edge, rounded at the corners.
    auto image = outline();
    EXPECT_EQ (image.getPixelAt (0, 10).getRed(), 0xFF);
    // The line may be anti-aliased over two pixels, so the test asks for clear visibility and not
    // for an exact alpha.
    EXPECT_GT (image.getPixelAt (0, 10).getAlpha(), 100);
    EXPECT_GT (image.getPixelAt (30, 19).getAlpha(), 100);
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), image.getPixelAt (0, 10).getAlpha()) << "rounded corner";

    editor.setEnabled (false);
    EXPECT_FALSE (paintedSpan (outline(), true).getLength() > 0) << "a disabled editor has no outline";
    editor.setEnabled (true);

    // A component counts as disabled when one of its parents is, though its own flag is still on.
    // The look has to ask for the combined state to pass this.
    juce::Component parent;
    parent.addAndMakeVisible (editor);
    parent.setEnabled (false);
    EXPECT_FALSE (paintedSpan (outline(), true).getLength() > 0) << "nor one inside a disabled parent";
    parent.removeChildComponent (&editor);

    // Background: a rounded fill inset by 1.
    juce::Image background (juce::Image::ARGB, 60, 20, true);
    {
        // The block ends the Graphics object before the pixels are read.
        juce::Graphics g (background);
        look.fillTextEditorBackground (g, 60, 20, editor);
    }
    // The outermost column is left free, and the fill covers columns 1 to 58 of the 60, which is
    // the range 1 .. 59.
    EXPECT_EQ (background.getPixelAt (0, 10).getAlpha(), 0);
    EXPECT_EQ (background.getPixelAt (30, 10), juce::Colours::green);
    EXPECT_EQ (paintedSpan (background, true), juce::Range<int> (1, 59));

    // Inside an alert window: a plain fill and a line along the bottom, and no outline.
    juce::AlertWindow alert ("title", "message", juce::MessageBoxIconType::NoIcon);
    // The look recognises the alert window by the editor's parent, so the same editor with the
    // same colours is now drawn differently.
    alert.addAndMakeVisible (editor);
    juce::Image inAlert (juce::Image::ARGB, 60, 20, true);
    {
        juce::Graphics g (inAlert);
        look.fillTextEditorBackground (g, 60, 20, editor);
    }
    // The corner pixel is filled completely, so the background is neither rounded nor inset here.
    // The line along the bottom uses the outline colour and is drawn as part of the background,
    // which is why the outline itself can stay empty.
    EXPECT_EQ (inAlert.getPixelAt (0, 0), juce::Colours::green);
    EXPECT_EQ (inAlert.getPixelAt (30, 19), juce::Colours::red);
    EXPECT_FALSE (paintedSpan (outline(), true).getLength() > 0);
    alert.removeChildComponent (&editor);
    editor.setLookAndFeel (nullptr);
}

TEST (LiravaLook, TheCaretLeavesTwoPixelsAtTopAndBottom)
{
    LiravaLook look;
    juce::Component owner;
    owner.setLookAndFeel (&look);
    // The look returns a bare pointer that belongs to the caller, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<juce::CaretComponent> caret (look.createCaretComponent (&owner));
    ASSERT_NE (dynamic_cast<Zel::lrva::LiravaCaretComponent*> (caret.get()), nullptr);

    // The caret needs a parent to find its colour: it has no look of its own, and the lookup goes
    // up to the owner's.
    owner.addChildComponent (*caret);
    caret->setBounds (0, 0, 3, 20);
    const auto image = LiravaTest::renderComponent (*caret);

    // Of 20 rows, 2 stay free at each end, which leaves 16, or 2 .. 18. The width of 3 is used in
    // full.
    EXPECT_EQ (paintedSpan (image, false), juce::Range<int> (2, 18));
    EXPECT_EQ (paintedSpan (image, true), juce::Range<int> (0, 3)) << "the full width";
    // The caret colour, found through the parent (a premultiplied pixel reads back within rounding).
    const auto pixel = image.getPixelAt (1, 10);
    EXPECT_EQ (pixel.getAlpha(), 0x80);
    // The colour is white at half alpha. The image stores it multiplied by the alpha, and dividing
    // it back out can lose a little, so a few steps below 255 are allowed.
    EXPECT_GE (juce::jmin (pixel.getRed(), pixel.getGreen(), pixel.getBlue()), 0xFC);
    owner.removeChildComponent (caret.get());
    owner.setLookAndFeel (nullptr);
}

TEST (LiravaLook, GroupOutlinesMatchTheirGoldens)
{
    LiravaTest::ScopedSnapshotLook look;

    juce::Component scene;
    scene.setSize (240, 150);
    scene.setLookAndFeel (&look.get());
    juce::GroupComponent large ("large", "Expression");
    // Each group covers a case of its own: a normal title, a title too long for 110 pixels in a
    // group just 20 high, a title placed on the right, and a disabled group with no title at all.
    juce::GroupComponent small ("small", "A title far too long for its group");
    juce::GroupComponent right ("right", "Right");
    juce::GroupComponent disabled ("disabled", {});
    large.setBounds (0, 0, 240, 90);
    small.setBounds (0, 96, 110, 20);
    right.setBounds (120, 96, 120, 54);
    right.setTextLabelPosition (juce::Justification::right);
    disabled.setBounds (0, 122, 110, 28);
    disabled.setEnabled (false);
    for (auto* group : { &large, &small, &right, &disabled })
    {
        // Set on the groups themselves, so the image tests the drawing and does not change when
        // the look's defaults for these colours do.
        group->setColour (juce::GroupComponent::outlineColourId, juce::Colour (0x80FFFFFF));
        group->setColour (juce::GroupComponent::textColourId, juce::Colours::white);
        scene.addAndMakeVisible (group);
    }

    EXPECT_TRUE (LiravaTest::matchesGolden (scene, "look_group_outlines", 2.0f, {}, look.get().findColour (LiravaLook::editorBackgroundColourId)));
    scene.setLookAndFeel (nullptr);
}

} // namespace

namespace
{
// Searches depth first: a child is tested before its own children, and those before the next
// sibling. It returns null if there is no label anywhere below the root, and the root itself is
// not considered.
juce::Label* firstLabelIn (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
        if (auto* inside = firstLabelIn (*child))
            return inside;
    }
    return nullptr;
}
} // namespace

TEST (LookColours, WidgetsMadeBeforeTheyHaveAParentTakeTheColoursOfTheLookTheyAreShownWith)
{
    // The default look and the editor's own each give the bound colours a colour of their own.
    struct Case
    {
        const char* name;
        // The widget is made by a function and not in the table, because it must come into being
        // after the looks have their test colours and while it has no parent yet.
        std::function<std::unique_ptr<juce::Component>()> make;
        std::function<juce::Component& (juce::Component&)> find;
        // The first id is the one asked of the label or other target, the second the one that the
        // look defines. The widget has to connect the two, and that connection is what is tested.
        int colourId, lookColourId;
    };
    // For widgets without an accessor for their label. It uses the search result unchecked, so it
    // suits just those that contain one.
    const auto label = [] (juce::Component& c) -> juce::Component& { return *firstLabelIn (c); };
    const Case cases[] = {
        { "knob caption", [] { return std::make_unique<LiravaKnob>(); },
          [] (juce::Component& c) -> juce::Component& { return static_cast<LiravaKnob&> (c).getNameLabel(); },
          juce::Label::textColourId, LiravaLook::knobNameTextColourId },
        { "knob readout", [] { return std::make_unique<LiravaKnob>(); },
          [] (juce::Component& c) -> juce::Component& { return static_cast<LiravaKnob&> (c).getValueLabel(); },
          juce::Label::textWhenEditingColourId, LiravaLook::valueTextColourId },
        { "spin box caption", [] { return std::make_unique<LiravaSpinbox>(); }, label, juce::Label::textColourId, LiravaLook::captionTextColourId },
        { "status message", [] { return std::make_unique<LiravaStatusMessage>(); }, label, juce::Label::textColourId, LiravaLook::footerMessageColourId },
        { "not-available title", [] { return std::make_unique<NotAvailableScreen>(); },
          [] (juce::Component& c) -> juce::Component& { return static_cast<NotAvailableScreen&> (c).getTitleLabel(); },
          juce::Label::textColourId, LiravaLook::labelTextColourId },
    };

    // A component without a parent takes its colours from the default look, which this object
    // provides until the end of the test.
    LiravaTest::ScopedSnapshotLook defaultLook;
    LiravaLook editorLook, laterLook;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The three looks give the same id three different colours, so the colour found tells
        // which look it came from. They are set before the widget is made, as it may copy the
        // colour in its constructor.
        defaultLook.get().setColour (c.lookColourId, juce::Colours::red);
        editorLook.setColour (c.lookColourId, juce::Colours::lime);
        laterLook.setColour (c.lookColourId, juce::Colours::blue);

        juce::Component editor;
        editor.setLookAndFeel (&editorLook);
        auto widget = c.make();
        auto& target = c.find (*widget);
        ASSERT_EQ (target.findColour (c.colourId), juce::Colours::red) << "made under the default look";

        // Nothing but the parent changes here. The widget must notice that it now falls under
        // another look and take its colours again.
        editor.addAndMakeVisible (*widget);
        EXPECT_EQ (target.findColour (c.colourId), juce::Colours::lime) << "kept the colour of the look it was made under";

        // This time the parent stays and its look is exchanged, which reaches the children as a
        // separate notification. A widget that reacts to a new parent alone would still be lime.
        editor.setLookAndFeel (&laterLook);
        EXPECT_EQ (target.findColour (c.colourId), juce::Colours::blue) << "a changed look is not followed";

        editor.removeChildComponent (widget.get());
        editor.setLookAndFeel (nullptr);
    }
}
