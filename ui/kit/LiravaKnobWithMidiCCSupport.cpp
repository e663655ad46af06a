#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/LookColours.h"
#include "ui/kit/LiravaLook.h"

namespace Zel::lrva
{

namespace
{
// Layout, in the order of resized(): slider size S and readout gap G by type (one more than the
// plain knob's gaps), the readout row and the indicator beside it.
constexpr int largeSliderSize = 150, largeReadoutGap = 28;
constexpr int mediumSliderSize = 66, mediumReadoutGap = 24;
constexpr int smallSliderSize = 50, smallReadoutGap = 24;
constexpr int sliderTop = 24;
constexpr int captionHeight = 16;
constexpr int readoutLeft = -2, readoutRaise = 1, readoutHeight = 18;
constexpr int indicatorSize = 10, indicatorFromCentre = 18, indicatorDrop = 3;
constexpr float highlightCornerSize = 2.0f;

constexpr double midiCCMaximum = 127.0, midiCCInterval = 0.1;
constexpr double valueLabelFadeMs = 100.0;

/** The controller's slider. A wheel notch on it is the user's: the knob takes over at the
    controller's position and the user slider (a listener) turns one notch from there. If the
    controller's slider turned as well, the take-over would land a notch away from the controller. */
struct ControllerSlider : juce::Slider
{
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
};
} // namespace

LiravaKnobWithMidiCCSupport::KnobSliderAnimatorContext::KnobSliderAnimatorContext (juce::Slider& user, juce::Slider& midiCC,
                                                                                   double durationMs)
    : AnimatorContextBase (durationMs, getStandardEasing(), false), userSlider (user), midiCCSlider (midiCC)
{
}

void LiravaKnobWithMidiCCSupport::KnobSliderAnimatorContext::storeFactor (float factor)
{
    const juce::Identifier property (LookProperty::animationFactor);
    userSlider.getProperties().set (property, (double) factor);
    midiCCSlider.getProperties().set (property, (double) factor);
}

void LiravaKnobWithMidiCCSupport::KnobSliderAnimatorContext::factorChanged()
{
    userSlider.repaint();
    midiCCSlider.repaint();
}

//==============================================================================
LiravaKnobWithMidiCCSupport::LiravaKnobWithMidiCCSupport (int offset)
    : juce::Component ("LiravaKnobWithMidiCCSupport"), valueRowOffset (offset)
{
    const auto& look = getLookAndFeel();
    using Knob = LiravaKnobWithMidiCCSupport;

    slider = std::make_unique<KnobSlider>();
    slider->onValueChange = KnobReadout::whileAlive (*this, &Knob::updateValueLabel);
    addAndMakeVisible (*slider);

    midiCCSlider = std::make_unique<ControllerSlider>();
    setUpKnobSliderStyle (*midiCCSlider);
    midiCCSlider->setRange (0.0, midiCCMaximum, midiCCInterval);
    midiCCSlider->onValueChange = KnobReadout::whileAlive (*this, &Knob::updateValueLabel);
    addAndMakeVisible (*midiCCSlider);

    applyKnobType();

    nameLabel = std::make_unique<juce::Label>();
    KnobReadout::setUpCaption (*nameLabel, look);
    addAndMakeVisible (*nameLabel);

    indicator = std::make_unique<LiravaIndicator>();
    addAndMakeVisible (*indicator);

    valueLabel = std::make_unique<juce::Label>();
    KnobReadout::setUpReadout (*valueLabel, look);
    valueLabel->onTextChange = KnobReadout::whileAlive (*this, &Knob::commitEntry);
    valueLabel->onEditorShow = KnobReadout::whileAlive (*this, &Knob::showEntryField);
    valueLabel->onEditorHide = KnobReadout::whileAlive (*this, &Knob::hideEntryField);
    addAndMakeVisible (*valueLabel);

    // An event on the MIDI-CC slider must reach the knob (which takes over) before the user slider
    // (which starts its drag from the taken-over value). JUCE calls a component's mouse listeners
    // last-added first, so the user slider is added before the knob.
    slider->addMouseListener (this, false);
    valueLabel->addMouseListener (this, false);
    midiCCSlider->addMouseListener (slider.get(), false);
    midiCCSlider->addMouseListener (this, false);

    applyKnobType();
    restartSliderAnimator();
    updateValueLabel();
    setMidiCCMode (0);

    valueLabelAnimator = std::make_unique<ValueLabelAnimatorContext> (*this, valueLabelFadeMs);
}

LiravaKnobWithMidiCCSupport::~LiravaKnobWithMidiCCSupport()
{
    slider->removeMouseListener (this);
    valueLabel->removeMouseListener (this);
    midiCCSlider->removeMouseListener (this);
    midiCCSlider->removeMouseListener (slider.get());
}

void LiravaKnobWithMidiCCSupport::setKnobType (KnobType type)
{
    knobType = type;
    applyKnobType();
    restartSliderAnimator();
    repaint();
}

void LiravaKnobWithMidiCCSupport::applyKnobType()
{
    Zel::lrva::setKnobType (*slider, (KnobType) knobType);
    Zel::lrva::setKnobType (*midiCCSlider, (KnobType) knobType);
}

void LiravaKnobWithMidiCCSupport::setSuffix (const juce::String& newSuffix)
{
    suffix = newSuffix;
    updateValueLabel();
}

void LiravaKnobWithMidiCCSupport::restartSliderAnimator()
{
    if (knobSliderAnimator != nullptr)
        updater.removeAnimator (knobSliderAnimator->animator);

    knobSliderAnimator = std::make_unique<KnobSliderAnimatorContext> (*slider, *midiCCSlider,
                                                                      KnobReadout::getSliderHoverDurationMs (knobType));

    if (isShowing())
        updater.addAnimator (knobSliderAnimator->animator);
}

void LiravaKnobWithMidiCCSupport::setMidiCCMode (int mode)
{
    // Component::setAlpha tells the component only when the alpha changes.
    if (mode == 1)
    {
        slider->setAlpha (0.0f);
        midiCCSlider->setAlpha (1.0f);
        slider->toBehind (midiCCSlider.get());
    }
    else
    {
        slider->setAlpha (1.0f);
        midiCCSlider->setAlpha (0.0f);
        midiCCSlider->toBehind (slider.get());
    }

    midiCCMode = mode;
    updateValueLabel();
}

double LiravaKnobWithMidiCCSupport::getMappedValue() const
{
    // The sliders' own ranges: the user slider's carries the attachment's skew and conversions.
    const auto proportion = midiCCSlider->valueToProportionOfLength (midiCCSlider->getValue());
    return slider->proportionOfLengthToValue (proportion);
}

void LiravaKnobWithMidiCCSupport::updateValueLabel()
{
    auto text = slider->getTextFromValue (midiCCMode == 1 ? getMappedValue() : slider->getValue());

    if (suffix.isNotEmpty())
        text += suffix;

    if (text != valueLabel->getText())
        valueLabel->setText (text, juce::dontSendNotification);
}

void LiravaKnobWithMidiCCSupport::takeOverFromMidiCC()
{
    slider->setValueForNextGesture (getMappedValue());
    setMidiCCMode (0);
}

//==============================================================================
void LiravaKnobWithMidiCCSupport::showEntryField()
{
    if (auto* editor = valueLabel->getCurrentTextEditor())
    {
        KnobReadout::setUpEntryField (*editor);
        const auto interval = slider->getInterval();

        if (midiCCMode == 1)
        {
            // The number the readout stands for, not the raw controller value.
            const auto shown = slider->getValueFromText (slider->getTextFromValue (getMappedValue()));
            editor->setText (KnobReadout::formatForEntry (shown, interval), false);
        }
        else if (midiCCMode == 0)
        {
            editor->setText (KnobReadout::formatForEntry (slider->getValue(), interval), false);
        }

        editor->selectAll();
    }

    indicator->setVisible (false);
}

void LiravaKnobWithMidiCCSupport::hideEntryField()
{
    indicator->setVisible (true);
}

void LiravaKnobWithMidiCCSupport::commitEntry()
{
    const auto value = KnobReadout::parseEntry (valueLabel->getText(), slider->getMinimum(), slider->getMaximum());

    if (! value.has_value())
    {
        updateValueLabel();
        return;
    }

    setMidiCCMode (0);
    slider->setValueAsGesture (*value);
    updateValueLabel();
}

//==============================================================================
AnimatorContextBase* LiravaKnobWithMidiCCSupport::getHoverContextFor (const juce::MouseEvent& e)
{
    if (e.eventComponent == valueLabel.get())
        return valueLabelAnimator.get();

    if (e.eventComponent == slider.get() || e.eventComponent == midiCCSlider.get())
        return knobSliderAnimator.get();

    return nullptr;
}

void LiravaKnobWithMidiCCSupport::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* context = getHoverContextFor (e))
        KnobReadout::startHoverRun (updater, *context, true);
}

void LiravaKnobWithMidiCCSupport::mouseExit (const juce::MouseEvent& e)
{
    if (auto* context = getHoverContextFor (e))
        KnobReadout::startHoverRun (updater, *context, false);
}

void LiravaKnobWithMidiCCSupport::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == midiCCSlider.get())
        takeOverFromMidiCC();
}

void LiravaKnobWithMidiCCSupport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.eventComponent == midiCCSlider.get())
        takeOverFromMidiCC();
    else if (e.eventComponent == this)
        juce::Component::mouseWheelMove (e, wheel); // the sliders' and the readout's were handled
}

void LiravaKnobWithMidiCCSupport::lookAndFeelChanged()
{
    applyLookColours (*this);
}

void LiravaKnobWithMidiCCSupport::parentHierarchyChanged()
{
    applyLookColours (*this); // the look is known once there is a parent
    registerWhileShowing (*this, updater, knobSliderAnimator->animator);
    registerWhileShowing (*this, updater, valueLabelAnimator->animator);
}

void LiravaKnobWithMidiCCSupport::paint (juce::Graphics& g)
{
    const auto factor = valueLabelFactor.load();
    const auto d = valueRowOffset;

    if (valueLabel->isMouseOver (false))
    {
        const auto r = valueLabel->getBounds();
        g.setColour (KnobReadout::getHighlightColour (factor));
        g.fillRoundedRectangle ((float) (1 - 2 * d), (float) (r.getY() + 1),
                                (float) juce::jmax (r.getWidth() + 4 * d - 2, 0), (float) juce::jmax (r.getHeight() - 2, 0),
                                highlightCornerSize);
    }

    // The lamp fades out while the highlight fades in.
    indicator->setAlpha (juce::jlimit (0.0f, 1.0f, (float) juce::roundToInt ((1.0f - factor) * 255.0f) / 255.0f));
}

void LiravaKnobWithMidiCCSupport::resized()
{
    const auto width = getWidth();
    const auto d = valueRowOffset;
    const auto [size, gap] = knobType == Large    ? std::pair { largeSliderSize, largeReadoutGap }
                           : knobType == Medium   ? std::pair { mediumSliderSize, mediumReadoutGap }
                                                  : std::pair { smallSliderSize, smallReadoutGap };
    const juce::Rectangle<int> sliderArea (width / 2 - size / 2, sliderTop, size, size);

    slider->setBounds (sliderArea);
    nameLabel->setBounds (0, 0, width, captionHeight);
    valueLabel->setBounds (readoutLeft, gap + size - readoutRaise, juce::jmax (width - d, 0), readoutHeight);
    midiCCSlider->setBounds (sliderArea);
    indicator->setBounds (d + juce::jmin (width - indicatorSize, width / 2 + indicatorFromCentre), gap + size + indicatorDrop,
                          indicatorSize, indicatorSize);
    repaint();
}

} // namespace Zel::lrva
