#include "ui/kit/LiravaStatusMessage.h"

#include "BinaryData.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"
#include "ui/kit/WidgetAnimation.h"

#include <cmath>

namespace Zel::lrva
{

namespace
{
constexpr double turnDurationMs = 2000.0;
constexpr float arcRadius = 6.0f;
constexpr float arcLength = 5.585054f; // 320 degrees
constexpr float arcThickness = 2.0f;
constexpr int iconGap = 4;
constexpr int labelHeight = 16;
constexpr float messagePointHeight = 14.0f;
} // namespace

/** The spinner: one endless linear run, a turn per 2000 ms of progress. */
struct LiravaStatusMessage::AnimatorContext
{
    explicit AnimatorContext (LiravaStatusMessage& o)
        : owner (o),
          animator (juce::ValueAnimatorBuilder{}
                        .withDurationMs (turnDurationMs)
                        .withEasing (juce::Easings::createLinear())
                        .runningInfinitely()
                        .withValueChangedCallback ([this] (float progress)
                                                   {
                                                       // Progress keeps growing past 1; its fraction is the turn.
                                                       owner.spinnerAngle = juce::MathConstants<float>::twoPi
                                                                            * (progress - std::trunc (progress));
                                                       // Only a drawn spinner moves: a message or a check mark
                                                       // is not repainted every frame.
                                                       if (owner.iconShown && owner.iconKind == inProgress)
                                                           owner.repaint (getIconBox());
                                                   })
                        .build())
    {
    }

    LiravaStatusMessage& owner;
    juce::Animator animator;

    JUCE_DECLARE_NON_COPYABLE (AnimatorContext)
};

LiravaStatusMessage::LiravaStatusMessage()
{
    checkImage = juce::ImageCache::getFromMemory (BinaryData::image_icon_check_circle_png, BinaryData::image_icon_check_circle_pngSize);

    label = std::make_unique<juce::Label> (juce::String(), juce::String());
    label->setJustificationType (juce::Justification::left);
    bindLookColour (*label, juce::Label::textColourId, LiravaLook::footerMessageColourId);
    label->getProperties().set (LookProperty::fixedFontPointHeight, messagePointHeight);
    addAndMakeVisible (*label);

    animatorContext = std::make_unique<AnimatorContext> (*this);
    animatorContext->animator.start();
}

LiravaStatusMessage::~LiravaStatusMessage() = default;

const juce::Animator& LiravaStatusMessage::getAnimator() const noexcept
{
    return animatorContext->animator;
}

void LiravaStatusMessage::setMessage (const juce::String& message)
{
    label->setText (message, juce::dontSendNotification);
    repaint();
}

juce::String LiravaStatusMessage::getMessage() const
{
    return label->getText();
}

void LiravaStatusMessage::setProgressType (int type)
{
    iconKind = type;
    updateSpinnerRun();
    repaint();
}

void LiravaStatusMessage::setProgressVisible (bool shouldBeVisible)
{
    iconShown = shouldBeVisible;
    updateSpinnerRun();
    resized();
    repaint();
}

void LiravaStatusMessage::updateSpinnerRun()
{
    // The endless run takes a frame of the window every vertical blank: only a drawn spinner has it.
    if (iconShown && iconKind == inProgress)
        registerWhileShowing (*this, updater, animatorContext->animator);
    else
        updater.removeAnimator (animatorContext->animator);
}

juce::Path LiravaStatusMessage::makeSpinnerPath (float startAngle)
{
    const auto box = getIconBox();
    juce::Path arc;
    arc.addCentredArc ((float) (box.getX() + box.getWidth() / 2), (float) (box.getY() + box.getHeight() / 2),
                       arcRadius, arcRadius, 0.0f, startAngle, startAngle + arcLength, true);
    return arc;
}

void LiravaStatusMessage::lookAndFeelChanged()
{
    applyLookColours (*this);
}

void LiravaStatusMessage::parentHierarchyChanged()
{
    applyLookColours (*this); // the look is known once there is a parent
    updateSpinnerRun();
}

void LiravaStatusMessage::paint (juce::Graphics& g)
{
    if (! iconShown)
        return;

    if (iconKind == inProgress)
    {
        g.setColour (findColour (LiravaLook::statusSpinnerColourId));
        g.strokePath (makeSpinnerPath (spinnerAngle),
                      juce::PathStrokeType (arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (iconKind == done && checkImage.isValid())
    {
        // The image's alpha, filled with the colour: the icon takes the colour, not its own pixels.
        g.setColour (findColour (LiravaLook::statusCheckColourId));
        g.drawImage (checkImage, getIconBox().toFloat(), juce::RectanglePlacement::centred, true);
    }
}

void LiravaStatusMessage::resized()
{
    const auto box = getIconBox();
    const auto indent = iconShown ? box.getRight() + iconGap : 0;

    // The label keeps the full width; only its start moves.
    label->setBounds (indent, 0, getWidth(), labelHeight);
}

} // namespace Zel::lrva
