// The spin box and its number button: the layout table, the arrows at the ends of the choices,
// asynchronous steps, a parameter attachment driving it, the number's text box and hover, real
// clicks on screen, and goldens.
#include "KitWidgetTestSupport.h"

#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaSpinbox.h"
#include "ui/kit/Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using namespace Zel::lrva;
using LiravaTest::clockStart;

/** Fills the choice box with "0" .. "last" (ids 1 .. last + 1) and selects the given one, as the
    pitch section does; then runs onChange once. */
void fill (LiravaSpinbox& spin, int last, int selected)
{
    spin.getComboBox().clear (juce::dontSendNotification);
    // Ids start at 1 because a ComboBox uses id 0 for no selection. A last of -1 adds nothing.
    for (int i = 0; i <= last; ++i)
        spin.getComboBox().addItem (juce::String (i), i + 1);
    if (selected >= 0)
        spin.getComboBox().setSelectedItemIndex (selected, juce::dontSendNotification);
    // Called by hand because the silent changes above don't call it; this brings the number and
    // the arrows up to date before fill returns. It relies on the spin box having set onChange,
    // since calling an empty std::function throws.
    spin.getComboBox().onChange();
}

TEST (Spinbox, PartsAsBuilt)
{
    // Declared before the widget, so it is destroyed after it and the widget doesn't outlive the
    // look it draws with.
    LiravaTest::ScopedSnapshotLook look;
    LiravaSpinbox spin;

    EXPECT_EQ (spin.getLabel().getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (spin.getLabel().findColour (juce::Label::textColourId), juce::Colour (Palette::white50));
    EXPECT_EQ ((double) spin.getLabel().getProperties()[LookProperty::fixedFontPointHeight], 14.0);
    EXPECT_EQ (spin.getUpButton().getDirection(), LiravaArrowButton::Direction::up);
    EXPECT_EQ (spin.getDownButton().getDirection(), LiravaArrowButton::Direction::down);
    EXPECT_EQ (spin.getUpButton().getUsage(), LiravaArrowButton::Usage::spinBox);
    EXPECT_EQ (spin.getUpButton().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (spin.getDownButton().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (spin.getNumberButton().getName(), "LiravaNumberButton");
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "") << "not the name the base shows";
    EXPECT_EQ (spin.getNumberButton().onClick, nullptr);

    // The choice box holds the choices but is never shown.
    EXPECT_EQ (spin.getComboBox().getParentComponent(), nullptr);
    EXPECT_EQ (spin.getComboBox().getNumItems(), 0);
    EXPECT_EQ (spin.getNumChildComponents(), 4);
}

TEST (Spinbox, LayoutAsATable)
{
    // The bounds follow from half the width: the number starts 21 left of it and the arrows 7
    // right of it. Width 120 gives 60, so 39 and 67; width 80 gives 40, so 19 and 47. The arrows
    // meet at y 58, which is also the number's middle, 46 + 12.
    struct Case { int width; juce::Rectangle<int> number, up, down; };
    const Case cases[] = {
        { 120, { 39, 46, 24, 24 }, { 67, 44, 14, 14 }, { 67, 58, 14, 14 } },
        { 121, { 39, 46, 24, 24 }, { 67, 44, 14, 14 }, { 67, 58, 14, 14 } }, // half = w / 2 in integers
        { 80,  { 19, 46, 24, 24 }, { 47, 44, 14, 14 }, { 47, 58, 14, 14 } },
    };
    LiravaTest::ScopedSnapshotLook look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        LiravaSpinbox spin;
        // The offset of 5 checks that the children are placed relative to the spin box, not to its
        // parent.
        spin.setBounds (5, 5, c.width, 80);
        EXPECT_EQ (spin.getLabel().getBounds(), juce::Rectangle<int> (0, 0, c.width, 32));
        EXPECT_EQ (spin.getNumberButton().getBounds(), c.number);
        EXPECT_EQ (spin.getUpButton().getBounds(), c.up);
        EXPECT_EQ (spin.getDownButton().getBounds(), c.down);
    }
}

TEST (Spinbox, TheArrowsAreOffAtTheirEndsOfTheChoices)
{
    LiravaTest::ScopedSnapshotLook look;

    // The choices ascend, so up is off at the last index and down at index 0. An empty box has
    // index -1, which equals its count minus one, so up off and down on fit the same rule. A
    // single choice sits at both ends; no selection among 13 choices meets neither.
    struct Case { const char* what; int last, selected; const char* number; bool up, down; };
    const Case cases[] = {
        { "new, empty",           -2, -1, "",   false, true },
        { "empty choice box",     -1, -1, "",   false, true },
        { "the highest choice",   12, 12, "12", false, true },
        { "the lowest choice",    12, 0,  "0",  true,  false },
        { "in between",           12, 6,  "6",  true,  true },
        { "no selection",         12, -1, "",   true,  true },
        { "a single choice",      0,  0,  "0",  false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LiravaSpinbox spin;
        // A last of -2 stands for a spin box that fill never touched, to check its state straight
        // after construction; -1 runs onChange with no items.
        if (c.last > -2)
            fill (spin, c.last, c.selected);
        EXPECT_EQ (spin.getNumberButton().getButtonText(), c.number);
        EXPECT_EQ (spin.getUpButton().isEnabled(), c.up);
        EXPECT_EQ (spin.getDownButton().isEnabled(), c.down);
    }
}

TEST (Spinbox, StepsSelectTheNeighbourAndNotifyLater)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaSpinbox spin;
    fill (spin, 12, 6);

    spin.getUpButton().onClick();
    EXPECT_EQ (spin.getComboBox().getSelectedId(), 8) << "selected at once";
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "6") << "but the number follows the notification";
    LiravaTest::runPostedTasks();
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "7");

    // Both clicks come before any delivery. The selection moves at once, so the second starts from
    // 6 and not from 7, and the number goes to 5.
    spin.getDownButton().onClick();
    spin.getDownButton().onClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "5");

    // Up to the top end: the up arrow goes off.
    fill (spin, 12, 11);
    spin.getUpButton().onClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "12");
    EXPECT_FALSE (spin.getUpButton().isEnabled());

    // No selection: up selects the first choice, down clears it (the number empties).
    fill (spin, 12, -1);
    // From index -1 one step up is index 0, the first choice, which is also the lowest, so down
    // goes off.
    spin.getUpButton().onClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "0");
    EXPECT_FALSE (spin.getDownButton().isEnabled());
    fill (spin, 12, -1);
    spin.getComboBox().setSelectedId (0, juce::dontSendNotification);
    spin.getDownButton().onClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (spin.getComboBox().getSelectedItemIndex(), -1);
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "");

    // An empty choice box: a click on the down arrow selects nothing.
    LiravaSpinbox empty;
    int changes = 0;
    // The widget's own handler is copied and called from the wrapper, so counting the changes
    // doesn't take away its behaviour.
    const auto update = empty.getComboBox().onChange;
    empty.getComboBox().onChange = [&] { ++changes; update(); };
    empty.getDownButton().onClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (empty.getComboBox().getSelectedId(), 0);
}

TEST (Spinbox, AParameterAttachmentDrivesTheNumber)
{
    LiravaTest::ScopedSnapshotLook look;
    juce::StringArray choices;
    for (int i = 0; i <= 12; ++i)
        choices.add (juce::String (i));
    juce::AudioParameterChoice range (juce::ParameterID { "pitchBendRange", 1 }, "Pitch Bend Range", choices, 2);

    LiravaSpinbox spin;
    // The items must be there before the attachment is made, because it turns the parameter's
    // value into an item index using the number of items.
    spin.getComboBox().addItemList (choices, 1);
    juce::ComboBoxParameterAttachment attachment (range, spin.getComboBox());
    // Brings the number up to date directly, without relying on the attachment's first update to
    // call onChange.
    spin.getComboBox().onChange();
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "2");

    // The host moves the parameter; the attachment's change reaches the number.
    range.setValueNotifyingHost (range.convertTo0to1 (12.0f));
    // The assertion ends the test if the text doesn't arrive, as the step below has to start from
    // 12 to reach 11.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return spin.getNumberButton().getButtonText() == "12"; }, 2000));
    EXPECT_FALSE (spin.getUpButton().isEnabled());

    // A step reaches the parameter.
    spin.getDownButton().onClick();
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return range.getIndex() == 11; }, 2000));
    // No further wait is needed: a ComboBox tells its listeners, the attachment among them, and
    // then calls onChange in the same update.
    EXPECT_EQ (spin.getNumberButton().getButtonText(), "11");
    EXPECT_TRUE (spin.getUpButton().isEnabled());
}

TEST (NumberButton, TheTextSitsCentredInASixteenPixelBox)
{
    // The area is 16 by 16 with the rest split evenly: 26 by 30 leaves 10 and 14, so it starts at
    // 5, 7.
    struct Case { int w, h; juce::Rectangle<int> area; };
    for (const auto& c : { Case { 24, 24, { 4, 4, 16, 16 } }, Case { 26, 30, { 5, 7, 16, 16 } }, Case { 40, 20, { 12, 2, 16, 16 } } })
        EXPECT_EQ (LiravaNumberButton::getTextArea (c.w, c.h), c.area) << c.w << " x " << c.h;

    // A text too wide for the box stays inside it, in the value colour.
    LiravaTest::ScopedSnapshotLook look;
    LiravaNumberButton button;
    button.setButtonText ("88888");
    button.setSize (24, 24);
    const auto image = LiravaTest::renderComponent (button);
    const auto drawn = LiravaTest::opaqueBounds (image);
    EXPECT_GE (drawn.getX(), 4);
    EXPECT_LE (drawn.getRight(), 20);
    // The most opaque pixel lies inside a stroke, where edge smoothing hasn't thinned the colour.
    // A nearly full alpha confirms this before the colour is compared.
    const auto pixel = LiravaTest::mostOpaquePixel (image, drawn);
    EXPECT_NEAR (pixel.getAlpha(), 255, 2);
    EXPECT_NEAR (pixel.getBlue(), juce::Colour (Palette::text).getBlue(), 3);
    EXPECT_NEAR (pixel.getRed(), juce::Colour (Palette::text).getRed(), 3);
}

TEST (Spinbox, Goldens)
{
    struct Case { const char* golden; int selected; };
    for (const auto& c : { Case { "spinbox_middle", 6 }, Case { "spinbox_top_end", 12 }, Case { "spinbox_bottom_end", 0 } })
    {
        SCOPED_TRACE (c.golden);
        LiravaTest::ScopedSnapshotLook look;
        LiravaSpinbox spin;
        spin.getLabel().setText ("Bend Range", juce::dontSendNotification);
        fill (spin, 12, c.selected);
        spin.setBounds (0, 0, 120, 80);
        EXPECT_TRUE (LiravaTest::matchesGolden (spin, c.golden, 3.0f, {}, look.get().findColour (LiravaLook::editorBackgroundColourId)));
    }
}

//==============================================================================
TEST (Spinbox, OnScreenTheNumberHighlightsAndTheArrowsStep)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedSnapshotLook look;
    LiravaTest::WidgetWindow window;
    LiravaSpinbox spin;
    spin.getLabel().setText ("Bend Range", juce::dontSendNotification);
    // One below the top, so a single click on the up arrow reaches the end.
    fill (spin, 12, 11);
    spin.setBounds (20, 20, 120, 80);
    int opened = 0;
    spin.getNumberButton().onClick = [&opened] { ++opened; };
    window.show (spin);

    auto& number = spin.getNumberButton();
    EXPECT_TRUE (number.getUpdater().isRegistered (number.getAnimator()));
    // Samples x 1, left of the text area that begins at 4, so the digits can't affect the reading.
    // The button is rendered alone over transparency, which makes the alpha that of the highlight.
    const auto highlight = [&] { return LiravaTest::alphaAt (LiravaTest::renderComponent (number), 1, 12); };

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (number, { 12, 12 }));
    // The test drives the updater with its own times instead of waiting for frames. The first
    // update starts the fade, so nothing shows yet; 50 later it is half way, and 100 later it is
    // full, at 0x1A, which is 26.
    number.getUpdater().update (clockStart);
    EXPECT_EQ (highlight(), 0);
    number.getUpdater().update (clockStart + 50.0);
    EXPECT_NEAR (highlight(), juce::roundToInt (26.0f * getStandardEasing() (0.5f)), 1);
    number.getUpdater().update (clockStart + 100.0);
    EXPECT_EQ (highlight(), 0x1A);
    EXPECT_TRUE (LiravaTest::matchesGolden (spin, "spinbox_number_hovered", 3.0f, {}, look.get().findColour (LiravaLook::editorBackgroundColourId)));

    // The click checks run only where the press is reported as sent; elsewhere the hover checks
    // still count.
    if (LiravaTest::pressPointerButton (true))
    {
        ASSERT_TRUE (LiravaTest::waitForPointerButton (true));
        LiravaTest::pressPointerButton (false);
        ASSERT_TRUE (LiravaTest::waitForPointerButton (false));
        LiravaTest::ScopedOnScreen::settle (20);
        EXPECT_EQ (opened, 1) << "the owner's action, once";

        // A real click on the up arrow reaches the last choice; the arrow then goes off.
        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (spin.getUpButton(), { 7, 7 }));
        LiravaTest::pressPointerButton (true);
        ASSERT_TRUE (LiravaTest::waitForPointerButton (true));
        LiravaTest::pressPointerButton (false);
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return number.getButtonText() == "12"; }, 2000));
        EXPECT_FALSE (spin.getUpButton().isEnabled());

        // A disabled arrow answers no click.
        LiravaTest::pressPointerButton (true);
        ASSERT_TRUE (LiravaTest::waitForPointerButton (true));
        LiravaTest::pressPointerButton (false);
        ASSERT_TRUE (LiravaTest::waitForPointerButton (false));
        // There is no change to wait for here, so some time is given for an unwanted one to show
        // up.
        LiravaTest::ScopedOnScreen::settle (30);
        EXPECT_EQ (number.getButtonText(), "12");
    }

    ASSERT_TRUE (window.getScreen().moveAway());
    // Far past the 100 the fade in took, so a single update is expected to finish the fade out.
    number.getUpdater().update (clockStart + 300.0);
    EXPECT_EQ (highlight(), 0) << "the highlight goes as the pointer leaves";

    // Taking the widget off the window must unregister its animators; one left registered would
    // keep being updated for a widget no longer on screen. The spin box itself still exists, so
    // its updaters can be asked.
    window.window.removeChildComponent (&spin);
    EXPECT_FALSE (number.getUpdater().isRegistered (number.getAnimator()));
    EXPECT_FALSE (spin.getUpButton().getUpdater().isRegistered (spin.getUpButton().getAnimator()));
}

} // namespace
