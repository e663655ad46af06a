// The accordion button: its layout by size (with the 30/31-pixel edge of the description), the
// fold on a hand-driven clock (heights along the run, a reversal from the far end, an owner that
// follows its resizes), the arrow that follows the toggle at once, the hover highlight, goldens.
#include "ButtonTestSupport.h"

#include "ui/kit/ImageFlip.h"
#include "ui/kit/LiravaAccordionButton.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/WidgetAnimation.h"
#include "BinaryData.h"

namespace
{
using namespace Zel::lrva;
using LiravaTest::ButtonOnScreen;
using R = juce::Rectangle<int>;
constexpr double accordionButtonStart = 30000.0;

/** The height the fold has reached at a point of its run (ease-out), as the Part states it. */
int heightAt (float progress, bool opening)
{
    const auto eased = getEaseOutEasing() (progress);
    const auto f = opening ? eased : 1.0f - eased;
    return (int) (144.0f * f + 30.0f);
}

juce::String dataUsePolicyText()
{
    const auto json = juce::JSON::parse (juce::String::fromUTF8 (BinaryData::UsageDataSharing_json,
                                                                 BinaryData::UsageDataSharing_jsonSize));
    return json["permission"]["explanation"].toString();
}

TEST (AccordionButton, LayoutBySize)
{
    struct Case { int width, height; R title, arrow, description; };
    const Case cases[] = {
        { 200, 30,  { 8, 8, 170, 22 },  { 178, 8, 14, 14 }, { 8, 28, 0, 0 } },    // closed: the label hidden
        { 200, 29,  { 8, 8, 170, 21 },  { 178, 8, 14, 14 }, { 8, 28, 0, 0 } },
        { 200, 31,  { 8, 8, 170, 23 },  { 178, 8, 14, 14 }, { 8, 26, 184, 5 } },  // one pixel open: 5 tall
        { 200, 174, { 8, 8, 170, 166 }, { 178, 8, 14, 14 }, { 8, 26, 184, 148 } },
        { 560, 102, { 8, 8, 530, 94 },  { 538, 8, 14, 14 }, { 8, 26, 544, 76 } },
        { 22, 30,   { 8, 8, 0, 22 },    { 0, 8, 14, 14 },   { 8, 28, 0, 0 } },
        { 15, 30,   { 8, 8, 0, 22 },    { 0, 8, 7, 14 },    { 8, 28, 0, 0 } },    // narrower than the strip
        { 6, 4,     { 8, 8, 0, 0 },     { 0, 8, 0, 14 },    { 8, 28, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (LiravaAccordionButton::getTitleArea (c.width, c.height), c.title);
        EXPECT_EQ (LiravaAccordionButton::getArrowArea (c.width), c.arrow);
        EXPECT_EQ (LiravaAccordionButton::getDescriptionArea (c.width, c.height), c.description);

        LiravaAccordionButton button;
        button.setSize (c.width, c.height);
        EXPECT_EQ (button.getDescriptionLabel().getBounds(), c.description) << "resized places the label";
    }
}

TEST (AccordionButton, HowItIsBuilt)
{
    LiravaAccordionButton button;
    EXPECT_EQ (button.getName(), "LiravaSwitchButton") << "the switch's name: the accordion has none of its own";
    EXPECT_EQ (button.getBounds(), R (0, 0, 200, 30));
    EXPECT_EQ (button.getCollapsedHeight(), 30);
    EXPECT_EQ (button.getExpandedHeight(), 174);
    EXPECT_EQ (button.getHoverFactor(), 0.0f);
    EXPECT_EQ (button.getOpenFactor(), 0.0f);

    auto& label = button.getDescriptionLabel();
    EXPECT_EQ (label.getParentComponent(), &button);
    EXPECT_TRUE (label.isVisible());
    EXPECT_TRUE (label.getName().isEmpty());
    EXPECT_TRUE (label.getText().isEmpty());
    EXPECT_EQ (label.getProperties()[LookProperty::category].toString(), "Text");
    EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::topLeft));
    EXPECT_FALSE (label.isEditableOnSingleClick() || label.isEditableOnDoubleClick());
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xB2FFFFFFu));

    // Kept at its place: the constructor's size does not move a positioned button.
    button.setTopLeftPosition (40, 50);
    button.setToggleState (true, juce::sendNotification);
    button.getAnimatorUpdater().update (accordionButtonStart);
    button.getAnimatorUpdater().update (accordionButtonStart + 100.0);
    EXPECT_EQ (button.getBounds(), R (40, 50, 200, 174));
}

TEST (AccordionButton, FoldsOverOneHundredMillisecondsWithEaseOut)
{
    LiravaAccordionButton button;
    button.setBounds (12, 34, 240, 30);
    auto& updater = button.getAnimatorUpdater();
    auto& label = button.getDescriptionLabel();

    // Opening: the arrow changes at once, the height only from the next update on.
    button.setToggleState (true, juce::sendNotification);
    EXPECT_EQ (button.getHeight(), 30);
    EXPECT_TRUE (updater.getNumEntries() == 1) << "registered for this run";

    for (const auto step : { 0, 10, 25, 50, 75, 99, 100 })
    {
        SCOPED_TRACE ("opening, " + juce::String (step) + " ms");
        updater.update (accordionButtonStart + step);
        const auto expected = heightAt ((float) step / 100.0f, true);
        EXPECT_EQ (button.getBounds(), R (12, 34, 240, expected)) << "only the height moves";
        EXPECT_EQ (label.getBounds(), LiravaAccordionButton::getDescriptionArea (240, expected));
    }
    EXPECT_EQ (button.getHeight(), 174);
    EXPECT_EQ (button.getOpenFactor(), 1.0f);
    EXPECT_EQ (updater.getNumEntries(), 0u) << "the run unregistered itself";

    // Later updates change nothing.
    updater.update (accordionButtonStart + 500.0);
    EXPECT_EQ (button.getHeight(), 174);

    // Closing runs back down to exactly the collapsed height, and the label hides again.
    button.setToggleState (false, juce::sendNotification);
    for (const auto step : { 0, 25, 50, 90, 100 })
    {
        SCOPED_TRACE ("closing, " + juce::String (step) + " ms");
        updater.update (accordionButtonStart + 1000.0 + step);
        EXPECT_EQ (button.getHeight(), heightAt ((float) step / 100.0f, false));
    }
    EXPECT_EQ (button.getHeight(), 30);
    EXPECT_EQ (label.getBounds(), R (8, 28, 0, 0));
    EXPECT_EQ (updater.getNumEntries(), 0u);
}

TEST (AccordionButton, AReversalMidRunStartsFromTheFarEnd)
{
    LiravaAccordionButton button;
    auto& updater = button.getAnimatorUpdater();

    button.setToggleState (true, juce::sendNotification);
    updater.update (accordionButtonStart);
    updater.update (accordionButtonStart + 40.0);
    const auto midway = button.getHeight();
    ASSERT_GT (midway, 30);
    ASSERT_LT (midway, 174);

    // Closed at 40 ms: the next update jumps to the far end (fully open) and runs down from there.
    button.setToggleState (false, juce::sendNotification);
    EXPECT_EQ (button.getHeight(), midway) << "nothing moves before the next update";
    updater.update (accordionButtonStart + 50.0);
    EXPECT_EQ (button.getHeight(), 174);
    updater.update (accordionButtonStart + 100.0);
    EXPECT_EQ (button.getHeight(), heightAt (0.5f, false));

    // And opened again before that run ends: from fully closed, up to fully open.
    button.setToggleState (true, juce::sendNotification);
    updater.update (accordionButtonStart + 110.0);
    EXPECT_EQ (button.getHeight(), 30);
    updater.update (accordionButtonStart + 210.0);
    EXPECT_EQ (button.getHeight(), 174);
    EXPECT_EQ (updater.getNumEntries(), 0u);

    // Setting the state it already has starts nothing.
    button.setToggleState (true, juce::sendNotification);
    EXPECT_EQ (updater.getNumEntries(), 0u);
}

/** An owner as the legal-consent window lays one out: the accordion at its own height, the next
    row below it, re-laid out whenever the accordion resizes itself. */
struct AccordionOwner : juce::Component, juce::ComponentListener
{
    AccordionOwner()
    {
        addAndMakeVisible (accordion);
        addAndMakeVisible (nextRow);
        accordion.addComponentListener (this);
        setSize (300, 260);
    }

    ~AccordionOwner() override { accordion.removeComponentListener (this); }

    void resized() override
    {
        accordion.setBounds (10, 20, getWidth() - 20, accordion.getHeight());
        nextRow.setBounds (10, accordion.getBottom() + 6, getWidth() - 20, 24);
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
        {
            ++relayouts;
            resized();
        }
    }

    LiravaAccordionButton accordion;
    juce::Component nextRow;
    int relayouts = 0;
};

TEST (AccordionButton, AnOwnerListeningToItsResizesFollowsTheFold)
{
    AccordionOwner owner;
    auto& updater = owner.accordion.getAnimatorUpdater();
    ASSERT_EQ (owner.nextRow.getY(), 56);
    owner.relayouts = 0; // the owner's own first layout widened it

    owner.accordion.setToggleState (true, juce::sendNotification);
    int previousHeight = owner.accordion.getHeight();
    int growths = 0;
    for (int ms = 0; ms <= 100; ms += 16)
    {
        updater.update (accordionButtonStart + ms);
        EXPECT_EQ (owner.nextRow.getY(), owner.accordion.getBottom() + 6) << ms << " ms";
        growths += owner.accordion.getHeight() != previousHeight ? 1 : 0;
        previousHeight = owner.accordion.getHeight();
    }
    updater.update (accordionButtonStart + 100.0);
    EXPECT_EQ (owner.nextRow.getY(), 20 + 174 + 6);
    EXPECT_EQ (owner.relayouts, growths + (previousHeight != 174 ? 1 : 0)) << "one re-layout per change of height";
    EXPECT_EQ (owner.accordion.getWidth(), 280) << "the owner's width is kept";

    owner.accordion.setToggleState (false, juce::sendNotification);
    updater.update (accordionButtonStart + 200.0);
    updater.update (accordionButtonStart + 300.0);
    EXPECT_EQ (owner.nextRow.getY(), 56);
}

//==============================================================================
/** Pixels of one part of a render. */
juce::Image crop (const juce::Image& image, R area) { return image.getClippedImage (area).createCopy(); }

TEST (AccordionButton, TheArrowFlipsWithTheToggleAtOnce)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaAccordionButton button;
    button.setButtonText ("Data Use Policy");

    // At twice the size the 28-pixel arrow is drawn pixel for pixel into its 14-point box.
    const auto arrowPixels = LiravaAccordionButton::getArrowArea (200) * 2;
    const auto closed = crop (LiravaTest::renderOnEditor (button, look), arrowPixels);

    button.setToggleState (true, juce::sendNotification); // no update: the fold has not moved
    EXPECT_EQ (button.getHeight(), 30);
    const auto open = crop (LiravaTest::renderOnEditor (button, look), arrowPixels);

    EXPECT_FALSE (LiravaTest::sameImage (open, closed));
    EXPECT_TRUE (LiravaTest::compareImages (open, flipImageVertically (closed), {}).passes ({}))
        << "the open arrow is the closed one turned top to bottom";
}

TEST (AccordionButton, GoldensClosedOpenAndOnTheWay)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaAccordionButton button;
    button.setButtonText ("Data Use Policy");
    button.getDescriptionLabel().setText (dataUsePolicyText(), juce::dontSendNotification);
    button.setSize (520, 30);
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);

    EXPECT_TRUE (LiravaTest::matchesGolden (button, "accordion_closed", 2.0f, {}, background));

    button.setToggleState (true, juce::sendNotification);
    button.getAnimatorUpdater().update (accordionButtonStart);
    button.getAnimatorUpdater().update (accordionButtonStart + 30.0);
    EXPECT_TRUE (LiravaTest::matchesGolden (button, "accordion_opening", 2.0f, {}, background));

    button.getAnimatorUpdater().update (accordionButtonStart + 100.0);
    EXPECT_TRUE (LiravaTest::matchesGolden (button, "accordion_open", 2.0f, {}, background));

    // The title is one line, shortened rather than wrapped; a long one keeps clear of the arrow.
    button.setToggleState (false, juce::sendNotification);
    button.getAnimatorUpdater().update (accordionButtonStart + 200.0);
    button.getAnimatorUpdater().update (accordionButtonStart + 300.0);
    button.setSize (160, 30);
    button.setButtonText ("Agreement to Personal Data Collection");
    EXPECT_TRUE (LiravaTest::matchesGolden (button, "accordion_long_title", 2.0f, {}, background));
}

TEST (AccordionButton, GoldensHovered)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedSnapshotLook look;
    LiravaAccordionButton button;
    button.setButtonText ("Data Use Policy");
    button.getDescriptionLabel().setText ("Anonymous usage data, never shared.", juce::dontSendNotification);
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    ButtonOnScreen screen (button, look);
    auto& updater = button.getAnimatorUpdater();

    ASSERT_TRUE (screen.enter ({ 100, 15 }));
    updater.update (accordionButtonStart);
    updater.update (accordionButtonStart + 100.0);
    EXPECT_EQ (button.getHoverFactor(), 1.0f);
    EXPECT_TRUE (LiravaTest::matchesGolden (button, "accordion_closed_hovered", 2.0f, {}, background));

    // Clicked open under the pointer; the highlight covers the whole grown button.
    ASSERT_TRUE (ButtonOnScreen::click());
    ASSERT_TRUE (button.getToggleState());
    updater.update (accordionButtonStart + 200.0);
    updater.update (accordionButtonStart + 300.0);
    ASSERT_EQ (button.getHeight(), 174);
    ASSERT_TRUE (button.isMouseOver());
    EXPECT_TRUE (LiravaTest::matchesGolden (button, "accordion_open_hovered", 2.0f, {}, background));
}

} // namespace
