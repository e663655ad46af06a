#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/KnobSlider.h"

namespace Zel::lrva
{

namespace
{
// Layout, in the order of resized(), where it differs from the plain knob's: the readout gap of
// each size is one more, the readout row, and the indicator beside it.
constexpr int readoutGapExtra = 1;
constexpr int readoutLeft = -2, readoutRaise = 1;
constexpr int indicatorSize = 10, indicatorFromCentre = 18, indicatorDrop = 3;

constexpr double midiCCMaximum = 127.0, midiCCInterval = 0.1;

// Children back to front: the user slider, the MIDI-CC slider, the caption, the indicator, the readout.
constexpr int midiCCSliderChildIndex = 1;
constexpr int indicatorChildIndex = 3;

/** The readout row: narrowed by the offset d, and a highlight reaching 2d further left and d
    further right than the readout's own width from there. */
RotaryKnobBase::ReadoutRow readoutRowFor (int d)
{
    RotaryKnobBase::ReadoutRow row;
    row.gapExtra = readoutGapExtra;
    row.left = readoutLeft;
    row.raise = readoutRaise;
    row.narrowing = d;
    row.highlightLeft = -2 * d;
    row.highlightWiden = 4 * d;
    row.rewritesSameText = false;
    return row;
}

/** The controller's slider. A wheel notch on it is the user's: the knob takes over at the
    controller's position and the user slider (a listener) turns one notch from there. If the
    controller's slider turned as well, the take-over would land a notch away from the controller. */
struct ControllerSlider : juce::Slider
{
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
};
} // namespace

LiravaKnobWithMidiCCSupport::LiravaKnobWithMidiCCSupport (int offset)
    : RotaryKnobBase ("LiravaKnobWithMidiCCSupport", readoutRowFor (offset)), valueRowOffset (offset)
{
    midiCCSlider = std::make_unique<ControllerSlider>();
    setUpKnobSliderStyle (*midiCCSlider);
    midiCCSlider->setRange (0.0, midiCCMaximum, midiCCInterval);
    midiCCSlider->onValueChange = KnobReadout::whileAlive<RotaryKnobBase> (*this, &RotaryKnobBase::updateValueLabel);
    addAndMakeVisible (*midiCCSlider, midiCCSliderChildIndex);

    indicator = std::make_unique<LiravaIndicator>();
    addAndMakeVisible (*indicator, indicatorChildIndex);

    // An event on the MIDI-CC slider must reach the knob (which takes over) before the user slider
    // (which starts its drag from the taken-over value). JUCE calls a component's mouse listeners
    // last-added first, so the user slider is added before the knob.
    midiCCSlider->addMouseListener (&getSlider(), false);
    midiCCSlider->addMouseListener (this, false);

    setSecondDrawing (*midiCCSlider);
    applyMidiCCMode (0);
}

LiravaKnobWithMidiCCSupport::~LiravaKnobWithMidiCCSupport()
{
    midiCCSlider->removeMouseListener (this);
    midiCCSlider->removeMouseListener (&getSlider());
}

void LiravaKnobWithMidiCCSupport::setMidiCCMode (int mode)
{
    // The owner's poll sets the mode on every frame. The readout follows the sliders' values by
    // itself, so only a change of mode changes what it shows.
    if (mode != midiCCMode)
        applyMidiCCMode (mode);
}

void LiravaKnobWithMidiCCSupport::applyMidiCCMode (int mode)
{
    // Component::setAlpha tells the component only when the alpha changes.
    if (mode == 1)
    {
        getSlider().setAlpha (0.0f);
        midiCCSlider->setAlpha (1.0f);
        getSlider().toBehind (midiCCSlider.get());
    }
    else
    {
        getSlider().setAlpha (1.0f);
        midiCCSlider->setAlpha (0.0f);
        midiCCSlider->toBehind (&getSlider());
    }

    midiCCMode = mode;
    updateValueLabel();
}

double LiravaKnobWithMidiCCSupport::getMappedValue() const
{
    // The sliders' own ranges: the user slider's carries the attachment's skew and conversions.
    const auto proportion = midiCCSlider->valueToProportionOfLength (midiCCSlider->getValue());
    return getSlider().proportionOfLengthToValue (proportion);
}

double LiravaKnobWithMidiCCSupport::getShownValue() const
{
    return midiCCMode == 1 ? getMappedValue() : getSlider().getValue();
}

void LiravaKnobWithMidiCCSupport::takeOverFromMidiCC()
{
    getSlider().setValueForNextGesture (getMappedValue());
    setMidiCCMode (0);
}

//==============================================================================
std::optional<double> LiravaKnobWithMidiCCSupport::getEntryValue() const
{
    // In mode 1, the number the readout stands for, not the raw controller value.
    if (midiCCMode == 1)
        return getSlider().getValueFromText (getSlider().getTextFromValue (getMappedValue()));

    if (midiCCMode == 0)
        return getSlider().getValue();

    return std::nullopt;
}

void LiravaKnobWithMidiCCSupport::entryFieldShown()
{
    indicator->setVisible (false);
}

void LiravaKnobWithMidiCCSupport::entryFieldHidden()
{
    indicator->setVisible (true);
}

void LiravaKnobWithMidiCCSupport::beforeEntryApplied()
{
    setMidiCCMode (0); // the user takes over
}

//==============================================================================
void LiravaKnobWithMidiCCSupport::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == midiCCSlider.get())
        takeOverFromMidiCC();
}

void LiravaKnobWithMidiCCSupport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.eventComponent == midiCCSlider.get())
        takeOverFromMidiCC();
    else
        RotaryKnobBase::mouseWheelMove (e, wheel);
}

void LiravaKnobWithMidiCCSupport::paint (juce::Graphics& g)
{
    RotaryKnobBase::paint (g);

    // The lamp fades out while the highlight fades in.
    const auto factor = getValueLabelFactor();
    indicator->setAlpha (juce::jlimit (0.0f, 1.0f, (float) juce::roundToInt ((1.0f - factor) * 255.0f) / 255.0f));
}

void LiravaKnobWithMidiCCSupport::layOutExtras (juce::Rectangle<int> sliderArea, int sliderSize, int readoutGap)
{
    const auto width = getWidth();
    const auto d = valueRowOffset;

    midiCCSlider->setBounds (sliderArea);
    indicator->setBounds (d + juce::jmin (width - indicatorSize, width / 2 + indicatorFromCentre),
                          readoutGap + sliderSize + indicatorDrop, indicatorSize, indicatorSize);
}

} // namespace Zel::lrva
