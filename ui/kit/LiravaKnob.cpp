#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LookColours.h"
#include "ui/kit/LiravaLook.h"

namespace Zel::lrva
{

namespace
{
// Layout, in the order of resized(): slider size S and readout gap G by type.
constexpr int largeSliderSize = 150, largeReadoutGap = 27;
constexpr int mediumSliderSize = 66, mediumReadoutGap = 23;
constexpr int smallSliderSize = 50, smallReadoutGap = 23;
constexpr int sliderTop = 24;
constexpr int captionHeight = 16;
constexpr int readoutHeight = 18;
constexpr float highlightCornerSize = 2.0f;
constexpr double valueLabelFadeMs = 100.0;
} // namespace

LiravaKnob::KnobSliderAnimatorContext::KnobSliderAnimatorContext (juce::Slider& owner, double durationMs)
    : AnimatorContextBase (durationMs, getStandardEasing(), false), slider (owner)
{
}

void LiravaKnob::KnobSliderAnimatorContext::storeFactor (float factor)
{
    slider.getProperties().set (juce::Identifier (LookProperty::animationFactor), (double) factor);
}

void LiravaKnob::KnobSliderAnimatorContext::factorChanged()
{
    slider.repaint();
}

//==============================================================================
LiravaKnob::LiravaKnob() : juce::Component ("LiravaKnob")
{
    const auto& look = getLookAndFeel();

    slider = std::make_unique<KnobSlider>();
    Zel::lrva::setKnobType (*slider, Medium);
    slider->onValueChange = KnobReadout::whileAlive (*this, &LiravaKnob::updateValueLabel);
    addAndMakeVisible (*slider);

    nameLabel = std::make_unique<juce::Label>();
    KnobReadout::setUpCaption (*nameLabel, look);
    addAndMakeVisible (*nameLabel);

    valueLabel = std::make_unique<juce::Label>();
    KnobReadout::setUpReadout (*valueLabel, look);
    valueLabel->onTextChange = KnobReadout::whileAlive (*this, &LiravaKnob::commitEntry);
    valueLabel->onEditorShow = KnobReadout::whileAlive (*this, &LiravaKnob::showEntryField);
    addAndMakeVisible (*valueLabel);

    slider->addMouseListener (this, false);
    valueLabel->addMouseListener (this, false);

    Zel::lrva::setKnobType (*slider, (KnobType) knobType);
    restartSliderAnimator();
    updateValueLabel();

    valueLabelAnimator = std::make_unique<ValueLabelAnimatorContext> (*this, valueLabelFadeMs);
}

LiravaKnob::~LiravaKnob()
{
    slider->removeMouseListener (this);
    valueLabel->removeMouseListener (this);
}

void LiravaKnob::setKnobType (KnobType type)
{
    knobType = type;
    Zel::lrva::setKnobType (*slider, type);
    restartSliderAnimator();
    repaint();
}

void LiravaKnob::setSuffix (const juce::String& newSuffix)
{
    suffix = newSuffix;
    updateValueLabel();
}

void LiravaKnob::restartSliderAnimator()
{
    if (knobSliderAnimator != nullptr)
        updater.removeAnimator (knobSliderAnimator->animator);

    knobSliderAnimator = std::make_unique<KnobSliderAnimatorContext> (*slider, KnobReadout::getSliderHoverDurationMs (knobType));

    if (isShowing())
        updater.addAnimator (knobSliderAnimator->animator);
}

void LiravaKnob::updateValueLabel()
{
    auto text = slider->getTextFromValue (slider->getValue());

    if (suffix.isNotEmpty())
        text += suffix;

    valueLabel->setText (text, juce::dontSendNotification);
}

void LiravaKnob::showEntryField()
{
    if (auto* editor = valueLabel->getCurrentTextEditor())
    {
        KnobReadout::setUpEntryField (*editor);
        editor->setText (KnobReadout::formatForEntry (slider->getValue(), slider->getInterval()), false);
        editor->selectAll();
    }
}

void LiravaKnob::commitEntry()
{
    if (const auto value = KnobReadout::parseEntry (valueLabel->getText(), slider->getMinimum(), slider->getMaximum()))
        slider->setValueAsGesture (*value);

    updateValueLabel();
}

//==============================================================================
void LiravaKnob::mouseEnter (const juce::MouseEvent& e)
{
    if (e.eventComponent == valueLabel.get())
        KnobReadout::startHoverRun (updater, *valueLabelAnimator, true);
    else if (e.eventComponent == slider.get())
        KnobReadout::startHoverRun (updater, *knobSliderAnimator, true);
}

void LiravaKnob::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == valueLabel.get())
        KnobReadout::startHoverRun (updater, *valueLabelAnimator, false);
    else if (e.eventComponent == slider.get())
        KnobReadout::startHoverRun (updater, *knobSliderAnimator, false);
}

void LiravaKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The knob hears its slider's and readout's wheel events as their listener; those have been
    // handled already (or passed up by the readout itself), so only the knob's own go up again.
    if (e.eventComponent == this)
        juce::Component::mouseWheelMove (e, wheel);
}

void LiravaKnob::lookAndFeelChanged()
{
    applyLookColours (*this);
}

void LiravaKnob::parentHierarchyChanged()
{
    applyLookColours (*this); // the look is known once there is a parent
    registerWhileShowing (*this, updater, knobSliderAnimator->animator);
    registerWhileShowing (*this, updater, valueLabelAnimator->animator);
}

void LiravaKnob::paint (juce::Graphics& g)
{
    if (! valueLabel->isMouseOver (false))
        return;

    const auto r = valueLabel->getBounds();
    g.setColour (KnobReadout::getHighlightColour (valueLabelFactor.load()));
    g.fillRoundedRectangle ((float) (r.getX() + 1), (float) (r.getY() + 1),
                            (float) juce::jmax (r.getWidth() - 2, 0), (float) juce::jmax (r.getHeight() - 2, 0),
                            highlightCornerSize);
}

void LiravaKnob::resized()
{
    const auto width = getWidth();
    const auto [size, gap] = knobType == Large    ? std::pair { largeSliderSize, largeReadoutGap }
                           : knobType == Medium   ? std::pair { mediumSliderSize, mediumReadoutGap }
                                                  : std::pair { smallSliderSize, smallReadoutGap };

    slider->setBounds (width / 2 - size / 2, sliderTop, size, size);
    nameLabel->setBounds (0, 0, width, captionHeight);
    valueLabel->setBounds (0, gap + size, juce::jmax (width, 0), readoutHeight);
    repaint();
}

} // namespace Zel::lrva
