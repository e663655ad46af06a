/*
 * Configures the labels and the entry field around a knob, converts between typed text and values,
 * and supplies the highlight colour and hover timing. The functions work on what the caller passes
 * in and keep no state of their own.
 */
#include "ui/kit/KnobReadout.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"

namespace Zel::lrva::KnobReadout
{

namespace
{
constexpr double labelPointHeight = 14.0;
constexpr int entryMaximumLength = 6;
const char* const entryCharacters = "1234567890+-.";
constexpr juce::uint32 outlineWhileEditing = 0x1AFFFFFF;
constexpr juce::uint32 backgroundWhileEditing = 0x80000000;

void setFixedPointHeight (juce::Label& label)
{
    label.getProperties().set (juce::Identifier (LookProperty::fixedFontPointHeight), labelPointHeight);
}
} // namespace

void setUpCaption (juce::Label& caption, const juce::LookAndFeel& look)
{
    caption.setJustificationType (juce::Justification::centred);
    juce::ignoreUnused (look);
    bindLookColour (caption, juce::Label::textColourId, LiravaLook::knobNameTextColourId);
    setFixedPointHeight (caption);
}

void setUpReadout (juce::Label& readout, const juce::LookAndFeel& look)
{
    readout.setJustificationType (juce::Justification::centred);
    readout.setEditable (true, false, false);
    juce::ignoreUnused (look);
    bindLookColour (readout, juce::Label::textColourId, LiravaLook::knobValueTextColourId);
    readout.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (outlineWhileEditing));
    readout.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (backgroundWhileEditing));
    bindLookColour (readout, juce::Label::textWhenEditingColourId, LiravaLook::valueTextColourId);
    setFixedPointHeight (readout);
}

void setUpEntryField (juce::TextEditor& editor)
{
    editor.setJustification (juce::Justification::centred);
    editor.setPopupMenuEnabled (false);
    editor.setInputRestrictions (entryMaximumLength, entryCharacters);
    editor.setBorder (juce::BorderSize<int> (0));
}

juce::String formatForEntry (double value, double interval)
{
    // Zero decimals selects juce::String's default formatting, not rounding: 2.5 with an interval
    // of 1 still reads "2.5".
    return juce::String (value, interval < 1.0 ? 1 : 0);
}

std::optional<double> parseEntry (const juce::String& text, double minimum, double maximum)
{
    if (text.isEmpty())
        return std::nullopt;

    // Text that holds no number, such as "-", reads as 0 and is then limited like any other entry.
    const auto value = text.getDoubleValue();
    // With a maximum below the minimum the range collapses to the minimum: limits 5 and 3 turn
    // both 4 and 7 into 5.
    const auto top = juce::jmax (maximum, minimum);

    if (value < minimum)
        return minimum;

    return value > top ? top : value;
}

juce::Colour getHighlightColour (float factor)
{
    // A factor of 0.5 gives alpha 64. Both ends are limited before the cast, since a value outside
    // 0..255 would wrap in a uint8.
    const auto alpha = juce::jmin (255, juce::roundToInt (128.0f * factor));
    return juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0, (juce::uint8) juce::jmax (0, alpha));
}

double getSliderHoverDurationMs (int knobType)
{
    // The unsigned cast turns a negative type into a huge number, so one comparison covers -1 as
    // well as 2 and above.
    return (unsigned int) knobType > 1u ? 200.0 : 100.0;
}

void startHoverRun (juce::AnimatorUpdater& updater, AnimatorContextBase& context, bool entering)
{
    // The animator is registered before the run starts, because an updater advances only the
    // animators it has been given.
    updater.addAnimator (context.animator);
    context.startRun (entering);
}

} // namespace Zel::lrva::KnobReadout
