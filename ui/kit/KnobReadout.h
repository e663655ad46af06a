#pragma once
// What the two knobs share around their slider: the caption and the readout labels, the entry
// field that the readout opens, the parsing of what was typed, the readout highlight and the
// hover runs.
#include "ui/kit/WidgetAnimation.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <optional>

namespace Zel::lrva::KnobReadout
{

/** Caption: centred, the look's knob-name colour, 14 points. */
void setUpCaption (juce::Label& caption, const juce::LookAndFeel& look);

/** Readout: centred, editable on a single click (not a double click), typed text kept when the
    focus goes, the look's knob-value colours, 14 points. */
void setUpReadout (juce::Label& readout, const juce::LookAndFeel& look);

/** The entry field as the readout opens it: centred, no pop-up menu, at most 6 characters of
    "1234567890+-.", no border. */
void setUpEntryField (juce::TextEditor& editor);

/** A value as the entry field shows it: one decimal place when the interval is below 1, else the
    framework's default number text (a whole number without a point). */
juce::String formatForEntry (double value, double interval);

/** What was typed as a value limited to [minimum, max (maximum, minimum)]; nothing for an empty
    text. Parsing stops at the first character that cannot continue the number ("5.5.5" is 5.5). */
std::optional<double> parseEntry (const juce::String& text, double minimum, double maximum);

/** Black at 128 x factor (rounded, at most 255): the highlight behind a hovered readout. */
juce::Colour getHighlightColour (float factor);

/** The knob drawing's hover run: 200 ms for Large (and any type outside 0..2), 100 ms else. */
double getSliderHoverDurationMs (int knobType);

/** A callback for the knob's slider and readout: calls the owner's method while the owner exists. */
template <typename Owner>
std::function<void()> whileAlive (Owner& owner, void (Owner::*method)())
{
    return [safeOwner = juce::Component::SafePointer<Owner> (&owner), method]
    {
        if (auto* o = safeOwner.getComponent())
            (o->*method)();
    };
}

/** Registers the context's animator (no completion callback) and runs it in or out. */
void startHoverRun (juce::AnimatorUpdater& updater, AnimatorContextBase& context, bool entering);

/** The fade of the readout highlight: the standard easing, into the owner's factor (atomic
    exchanges); each change repaints the owner. */
struct HighlightAnimatorContext : AnimatorContextBase
{
    HighlightAnimatorContext (juce::Component& o, std::atomic<float>& f, double durationMs)
        : AnimatorContextBase (durationMs, getStandardEasing(), false), owner (o), factor (f) {}

    void storeFactor (float value) override { factor.exchange (value); }
    void factorChanged() override { owner.repaint(); }

    juce::Component& owner;
    std::atomic<float>& factor;
};

} // namespace Zel::lrva::KnobReadout
