/*
 * Draws a clickable title line and animates the button's own height to uncover a description
 * label. A click flips the toggle state; buttonStateChanged sees the change and starts a run of
 * the open animation, which updates openFactor. Each change of that factor reaches
 * followOpenFactor, which turns it into a height, and the resize that follows places the label in
 * resized(). Hover runs the same way through hoverFactor but touches just the painting.
 * lastMouseOver and lastToggleState hold the states already acted on.
 */
#include "ui/kit/LiravaAccordionButton.h"
#include "ui/kit/ButtonDrawing.h"
#include "ui/kit/ButtonKeys.h"
#include "ui/kit/ImageFlip.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/Palette.h"
#include "BinaryData.h"

namespace Zel::lrva
{

namespace
{
constexpr int collapsed = 30;
constexpr int expanded = 174;
constexpr int initialWidth = 200;
constexpr double animationMs = 100.0;

constexpr int inset = 8;              // title and arrow from the top and the sides
constexpr int arrowStripWidth = 22;   // the arrow's strip at the right end
constexpr int arrowHeight = 14;
constexpr int descriptionInset = 8;   // label from the left and the right
constexpr int descriptionOverlap = 4; // label starts this far above the collapsed height
const juce::Rectangle<int> hiddenDescription { 8, 28, 0, 0 };

constexpr float titlePointHeight = 12.0f;
constexpr float cornerSize = 8.0f;
constexpr juce::uint32 descriptionColour = Palette::white70;
constexpr juce::uint32 titleColour = Palette::text;
constexpr juce::uint32 outlineColour = Palette::white20;
} // namespace

LiravaAccordionButton::HoverAnimatorContext::HoverAnimatorContext (LiravaAccordionButton& widget, double durationMs)
    : FactorAnimatorContext (widget, widget.hoverFactor, durationMs, getEaseOutEasing(), false)
{
}

LiravaAccordionButton::OpenAnimatorContext::OpenAnimatorContext (LiravaAccordionButton& widget, double durationMs)
    : FactorAnimatorContext (widget, widget.openFactor, durationMs, getEaseOutEasing(), true),
      button (widget)
{
}

void LiravaAccordionButton::OpenAnimatorContext::factorChanged()
{
    // The new height is set first, so that repaint() covers the button at its new size.
    button.followOpenFactor();
    button.repaint();
}

//==============================================================================
LiravaAccordionButton::LiravaAccordionButton()
    : juce::Button ("LiravaSwitchButton")
{
    setButtonText ({}); // the title starts empty, not as the base's copy of the name
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    descriptionLabel = std::make_unique<juce::Label> (juce::String(), juce::String());
    descriptionLabel->getProperties().set (LookProperty::category, "Text");
    descriptionLabel->setJustificationType (juce::Justification::topLeft);
    descriptionLabel->setEditable (false);
    descriptionLabel->setColour (juce::Label::textColourId, juce::Colour (descriptionColour));
    addAndMakeVisible (*descriptionLabel);

    collapsedHeight = collapsed;
    expandedHeight = expanded;

    closedArrowImage = juce::ImageCache::getFromMemory (BinaryData::image_icon_arrow_button_down_normal_png,
                                                        BinaryData::image_icon_arrow_button_down_normal_pngSize);
    openArrowImage = flipImageVertically (closedArrowImage);

    hoverContext = std::make_unique<HoverAnimatorContext> (*this, animationMs);
    openContext = std::make_unique<OpenAnimatorContext> (*this, animationMs);

    // Must come after the label is made: the size change calls resized(), which dereferences
    // descriptionLabel.
    setSize (initialWidth, collapsedHeight);
}

LiravaAccordionButton::~LiravaAccordionButton() = default;

juce::Rectangle<int> LiravaAccordionButton::getTitleArea (int width, int height)
{
    // A 200 x 30 button gives 170 x 22 at (8, 8); jmax keeps a very small button from getting a
    // negative size.
    return { inset, inset, juce::jmax (0, width - inset - arrowStripWidth), juce::jmax (0, height - inset) };
}

juce::Rectangle<int> LiravaAccordionButton::getArrowArea (int width)
{
    // At width 200 the strip is 22 wide and the box 14 x 14 at x 178. Below 22 the strip shrinks
    // to the whole width, so x does not go negative.
    const auto strip = juce::jmin (width, arrowStripWidth);
    return { width - strip, inset, juce::jmax (0, strip - inset), arrowHeight };
}

juce::Rectangle<int> LiravaAccordionButton::getDescriptionArea (int width, int height)
{
    if (height <= collapsed)
        return hiddenDescription;

    // The label's bottom edge stays on the button's at each open height: at 200 x 174 it is 184 x
    // 148 at (8, 26), and 26 + 148 = 174.
    return { descriptionInset, collapsed - descriptionOverlap, width - 2 * descriptionInset, height - collapsed + descriptionOverlap };
}

void LiravaAccordionButton::parentHierarchyChanged()
{
    // Both animations register for one run at a time, whether showing or not.
}

void LiravaAccordionButton::resized()
{
    descriptionLabel->setBounds (getDescriptionArea (getWidth(), getHeight()));
}

bool LiravaAccordionButton::keyPressed (const juce::KeyPress& key)
{
    // The base class gets the key just when clickOnSpaceKey returns false, so one key press is not
    // handled twice.
    return clickOnSpaceKey (*this, key) || juce::Button::keyPressed (key);
}

void LiravaAccordionButton::setExpandedHeight (int height)
{
    // The clamp keeps the height difference in followOpenFactor from going negative, so opening
    // cannot shrink the button below its collapsed height.
    expandedHeight = juce::jmax (height, collapsedHeight);
    followOpenFactor();
}

void LiravaAccordionButton::followOpenFactor()
{
    const auto f = openFactor.load();
    // Interpolates between the two heights and drops the fraction: with 30 and 174, a factor of
    // 0.5 gives 144 * 0.5 + 30 = 102.
    const auto height = (int) ((float) (expandedHeight - collapsedHeight) * f + (float) collapsedHeight);
    setBounds (getX(), getY(), getWidth(), height);
}

void LiravaAccordionButton::buttonStateChanged()
{
    // JUCE also calls this for presses and releases, so each state is compared with the last one
    // seen. Pressing the button while hovering leaves mouseOver true and starts no second hover
    // run.
    const auto mouseOver = isMouseOver();
    const auto toggled = getToggleState();

    if (mouseOver != lastMouseOver.load())
        startOneRun (*this, updater, *hoverContext, mouseOver);

    if (toggled != lastToggleState.load())
        startOneRun (*this, updater, *openContext, toggled);

    lastMouseOver.store (mouseOver);
    lastToggleState.store (toggled);
}

void LiravaAccordionButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setFont (getFixedHeightLabelFont (getLookAndFeel(), titlePointHeight));
    g.setColour (juce::Colour (titleColour));
    g.drawFittedText (getButtonText(), getTitleArea (w, h), juce::Justification::topLeft, 1);

    // The image follows the toggle state, not openFactor, so the arrow flips at once while the
    // height is still moving.
    if (const auto& arrow = getToggleState() ? openArrowImage : closedArrowImage; arrow.isValid())
        g.drawImage (arrow, getArrowArea (w).toFloat(), juce::RectanglePlacement::centred);

    // Once the pointer has left, the highlight is gone at the next paint, whatever value
    // hoverFactor still has.
    if (isMouseOver())
        fillHoverHighlight (g, w, h, cornerSize, hoverFactor.load());

    g.setColour (juce::Colour (outlineColour));
    // The half-pixel offset puts the 1 pixel stroke fully inside the bounds: at 200 x 30 its
    // centre line runs from 0.5 to 199.5 and from 0.5 to 29.5.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), cornerSize, 1.0f);
}

} // namespace Zel::lrva
