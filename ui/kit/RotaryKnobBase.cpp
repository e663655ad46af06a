/*
 * Builds a knob from a slider, a caption and an editable readout, and keeps the readout in step
 * with the slider. A slider change rewrites the readout through updateValueLabel; a typed entry
 * goes the other way through commitEntry, which sets the slider and then rewrites the readout. The
 * knob listens to the mouse on both children and runs a separate hover animator for each, both on
 * one shared updater. Changing the type or adding a second slider rebuilds the slider's animator,
 * which must leave the updater before it is replaced.
 */
#include "ui/kit/RotaryKnobBase.h"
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

RotaryKnobBase::KnobSliderAnimatorContext::KnobSliderAnimatorContext (juce::Slider& owner, double durationMs)
    : AnimatorContextBase (durationMs, getStandardEasing(), false), slider (owner)
{
}

RotaryKnobBase::KnobSliderAnimatorContext::KnobSliderAnimatorContext (juce::Slider& user, juce::Slider& midiCC,
                                                                      double durationMs)
    : AnimatorContextBase (durationMs, getStandardEasing(), false), slider (user), second (&midiCC)
{
}

// Leaves the factor in the properties of both sliders, so the two carry the same hover state; the
// repaint is left to factorChanged.
void RotaryKnobBase::KnobSliderAnimatorContext::storeFactor (float factor)
{
    const juce::Identifier property (LookProperty::animationFactor);
    slider.getProperties().set (property, (double) factor);

    if (second != nullptr)
        second->getProperties().set (property, (double) factor);
}

void RotaryKnobBase::KnobSliderAnimatorContext::factorChanged()
{
    slider.repaint();

    if (second != nullptr)
        second->repaint();
}

//==============================================================================
RotaryKnobBase::RotaryKnobBase (const juce::String& name, ReadoutRow readoutRow)
    : juce::Component (name), row (readoutRow)
{
    // There is no parent yet, so this is the default look; the bound colours are read again in
    // parentHierarchyChanged.
    const auto& look = getLookAndFeel();

    slider = std::make_unique<KnobSlider>();
    Zel::lrva::setKnobType (*slider, Medium);
    slider->onValueChange = KnobReadout::whileAlive (*this, &RotaryKnobBase::updateValueLabel);
    addAndMakeVisible (*slider);

    nameLabel = std::make_unique<juce::Label>();
    KnobReadout::setUpCaption (*nameLabel, look);
    addAndMakeVisible (*nameLabel);

    valueLabel = std::make_unique<juce::Label>();
    KnobReadout::setUpReadout (*valueLabel, look);
    valueLabel->onTextChange = KnobReadout::whileAlive (*this, &RotaryKnobBase::commitEntry);
    valueLabel->onEditorShow = KnobReadout::whileAlive (*this, &RotaryKnobBase::showEntryField);
    valueLabel->onEditorHide = [safeKnob = juce::Component::SafePointer<RotaryKnobBase> (this)]
    {
        if (auto* knob = safeKnob.getComponent())
            knob->entryFieldHidden();
    };
    addAndMakeVisible (*valueLabel);

    // The false means that only events on the slider and the readout themselves are heard, not
    // those on components nested inside them, such as an open entry field.
    slider->addMouseListener (this, false);
    valueLabel->addMouseListener (this, false);

    applyKnobType();
    restartSliderAnimator();
    updateValueLabel();

    valueLabelAnimator = std::make_unique<ValueLabelAnimatorContext> (*this, valueLabelFadeMs);
}

RotaryKnobBase::~RotaryKnobBase()
{
    // Both children still exist here, since members are destroyed after this body; from now on no
    // mouse event of theirs reaches a knob that is being torn down.
    slider->removeMouseListener (this);
    valueLabel->removeMouseListener (this);
}

// The second slider takes the knob's type, and the animator is rebuilt so that a single hover run
// drives both drawings.
void RotaryKnobBase::setSecondDrawing (juce::Slider& second)
{
    secondDrawing = &second;
    applyKnobType();
    restartSliderAnimator();
}

void RotaryKnobBase::setKnobType (KnobType type)
{
    knobType = type;
    applyKnobType();
    restartSliderAnimator();
    repaint();
}

void RotaryKnobBase::applyKnobType()
{
    Zel::lrva::setKnobType (*slider, (KnobType) knobType);

    if (secondDrawing != nullptr)
        Zel::lrva::setKnobType (*secondDrawing, (KnobType) knobType);
}

void RotaryKnobBase::setSuffix (const juce::String& newSuffix)
{
    suffix = newSuffix;
    updateValueLabel();
}

void RotaryKnobBase::restartSliderAnimator()
{
    // The assignment below destroys the old context, so its animator has to leave the updater
    // first. In the constructor there is none yet.
    if (knobSliderAnimator != nullptr)
        updater.removeAnimator (knobSliderAnimator->animator);

    const auto durationMs = KnobReadout::getSliderHoverDurationMs (knobType);
    knobSliderAnimator = secondDrawing != nullptr
                             ? std::make_unique<KnobSliderAnimatorContext> (*slider, *secondDrawing, durationMs)
                             : std::make_unique<KnobSliderAnimatorContext> (*slider, durationMs);

    // A knob not yet showing, as during construction, is left to parentHierarchyChanged; one
    // already on screen may get no such call, so it registers here.
    if (isShowing())
        updater.addAnimator (knobSliderAnimator->animator);
}

void RotaryKnobBase::updateValueLabel()
{
    auto text = slider->getTextFromValue (getShownValue());

    // The suffix is joined without a space: "50" with the suffix "%" reads "50%".
    if (suffix.isNotEmpty())
        text += suffix;

    // Label::setText closes an open entry field even when the text stays the same.
    if (row.rewritesSameText || text != valueLabel->getText())
        valueLabel->setText (text, juce::dontSendNotification);
}

void RotaryKnobBase::showEntryField()
{
    if (auto* editor = valueLabel->getCurrentTextEditor())
    {
        KnobReadout::setUpEntryField (*editor);

        // Without an entry value the field keeps the text it opened with. Otherwise it gets the
        // bare number without the suffix, and the false keeps this from being reported as an edit.
        if (const auto value = getEntryValue())
            editor->setText (KnobReadout::formatForEntry (*value, slider->getInterval()), false);

        editor->selectAll();
    }

    entryFieldShown();
}

// Text that parseEntry gives no value for leaves the slider alone, and beforeEntryApplied is not
// called.
void RotaryKnobBase::commitEntry()
{
    if (const auto value = KnobReadout::parseEntry (valueLabel->getText(), slider->getMinimum(), slider->getMaximum()))
    {
        beforeEntryApplied();
        slider->setValueAsGesture (*value);
    }

    // Needed even after a successful entry: the label still holds the text as typed, and an entry
    // equal to the current value need not cause a value change that would rewrite it.
    updateValueLabel();
}

//==============================================================================
void RotaryKnobBase::mouseEnter (const juce::MouseEvent& e)
{
    // The readout and the sliders fade independently; an event on the knob's own area matches
    // neither branch and starts nothing.
    if (e.eventComponent == valueLabel.get())
        KnobReadout::startHoverRun (updater, *valueLabelAnimator, true);
    else if (knobSliderAnimator->drives (e.eventComponent))
        KnobReadout::startHoverRun (updater, *knobSliderAnimator, true);
}

void RotaryKnobBase::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == valueLabel.get())
        KnobReadout::startHoverRun (updater, *valueLabelAnimator, false);
    else if (knobSliderAnimator->drives (e.eventComponent))
        KnobReadout::startHoverRun (updater, *knobSliderAnimator, false);
}

void RotaryKnobBase::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The knob hears its sliders' and readout's wheel events as their listener; those have been
    // handled already (or passed up by the readout itself), so only the knob's own go up again.
    if (e.eventComponent == this)
        juce::Component::mouseWheelMove (e, wheel);
}

void RotaryKnobBase::lookAndFeelChanged()
{
    // Reaches the slider, caption and readout too, as applyLookColours walks down through the
    // children.
    applyLookColours (*this);
}

void RotaryKnobBase::parentHierarchyChanged()
{
    applyLookColours (*this); // the look is known once there is a parent
    registerWhileShowing (*this, updater, knobSliderAnimator->animator);
    registerWhileShowing (*this, updater, valueLabelAnimator->animator);
}

void RotaryKnobBase::paint (juce::Graphics& g)
{
    // What JUCE has seen, not isMouseOver: on X11 that asks the server where the pointer is, and
    // the round trip, made from a paint, leaves the input events that came meanwhile in Xlib's
    // queue until something more arrives on the connection (a click on the readout waits there).
    if (! valueLabel->isMouseOverOrDragging (false))
        return;

    const auto r = valueLabel->getBounds();
    g.setColour (KnobReadout::getHighlightColour (valueLabelFactor.load()));
    // Drawn one pixel inside the row on each side, so a readout 80 wide with no widening gets a
    // highlight 78 wide. Very small bounds give an empty rectangle, not a negative one.
    g.fillRoundedRectangle ((float) (row.highlightLeft + 1), (float) (r.getY() + 1),
                            (float) juce::jmax (r.getWidth() + row.highlightWiden - 2, 0),
                            (float) juce::jmax (r.getHeight() - 2, 0), highlightCornerSize);
}

void RotaryKnobBase::resized()
{
    const auto width = getWidth();
    const auto [size, plainGap] = knobType == Large    ? std::pair { largeSliderSize, largeReadoutGap }
                                : knobType == Medium   ? std::pair { mediumSliderSize, mediumReadoutGap }
                                                       : std::pair { smallSliderSize, smallReadoutGap };
    const auto gap = plainGap + row.gapExtra;
    // A Medium knob 100 wide puts its slider at x 50 - 33 = 17. In a knob narrower than the slider
    // x turns negative, and the slider overhangs both sides instead of shrinking.
    const juce::Rectangle<int> sliderArea (width / 2 - size / 2, sliderTop, size, size);

    slider->setBounds (sliderArea);
    nameLabel->setBounds (0, 0, width, captionHeight);
    // The gap is added to the slider's size from the knob's top edge, not from the slider's
    // bottom: Medium with no extra gap or raise gives y 23 + 66 = 89, while the slider ends at 90.
    valueLabel->setBounds (row.left, gap + size - row.raise, juce::jmax (width - row.narrowing, 0), readoutHeight);
    layOutExtras (sliderArea, size, gap);
    repaint(); // the readout highlight is drawn at the readout's new bounds
}

// Adds nothing by default. resized calls it once the three children are placed, and the gap it
// passes already includes the row's extra.
void RotaryKnobBase::layOutExtras (juce::Rectangle<int>, int, int)
{
}

} // namespace Zel::lrva
