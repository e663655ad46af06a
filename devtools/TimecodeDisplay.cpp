#include "devtools/TimecodeDisplay.h"

#include "ui/kit/LiravaLook.h"

#include <cmath>
#include <cstdlib>

namespace Zel::Utility
{
namespace
{
// Beyond this a double no longer holds whole numbers and an integer cast would overflow.
constexpr double largestExactWhole = 9007199254740992.0; // 2^53

double clampToWholeRange (double value) noexcept
{
    if (! std::isfinite (value))
        return std::isnan (value) ? 0.0 : std::copysign (largestExactWhole, value);
    return juce::jlimit (-largestExactWhole, largestExactWhole, value);
}
} // namespace

TimecodeDisplay::TimecodeDisplay()
    : label ({}, {})
{
    label.setJustificationType (juce::Justification::centredLeft);
    // Clear of the outline that paint() draws 2 pixels in; the app's look gives labels no border
    // unless asked.
    label.setBorderSize ({ 1, 8, 1, 8 });
    label.getProperties().set (juce::Identifier (Zel::lrva::LookProperty::useCustomBorderSize), true);
    addAndMakeVisible (label);

    // Only shows text: it sits above the modal layer, and a click on it must reach the layer (which
    // closes an open menu) or the header below, as a click beside it does.
    setInterceptsMouseClicks (false, false);
}

TimecodeDisplay::~TimecodeDisplay() = default;

void TimecodeDisplay::formatTransportText (const juce::AudioPlayHead::PositionInfo& position)
{
    label.setText (makeTransportText (position), juce::dontSendNotification);
}

juce::String TimecodeDisplay::makeTimecode (double seconds)
{
    // Nearest millisecond, ties to even.
    const auto ms = (juce::int64) std::nearbyint (clampToWholeRange (seconds * 1000.0));
    const auto absolute = std::llabs (ms);
    return juce::String::formatted ("%02lld:%02lld:%02lld.%03lld", (long long) (ms / 3600000),
                                    (long long) ((absolute / 60000) % 60), (long long) ((absolute / 1000) % 60),
                                    (long long) (absolute % 1000));
}

juce::String TimecodeDisplay::makeBarsBeatsTicks (double quarterNotes, int numerator, int denominator)
{
    const juce::int64 n = numerator, d = denominator;
    if (n == 0 || d == 0)
        return "1|1|000";

    // Whole quarter notes per bar, as integer division gives them (3 for 6/8 and for 7/8).
    const juce::int64 perBar = (n * 4) / d;
    if (perBar == 0)
        return "1|1|000"; // 1/8, 3/16: no bar length to divide by

    const double q = clampToWholeRange (quarterNotes);
    const double p = (double) perBar;
    const double beats = (std::fmod (q, p) / p) * (double) n;
    const auto bar = (juce::int64) q / perBar + 1;
    const auto beat = (juce::int64) beats + 1;
    const auto ticks = (juce::int64) (std::fmod (beats, 1.0) * 960.0 + 0.5);
    return juce::String::formatted ("%lld|%lld|%03lld", (long long) bar, (long long) beat, (long long) ticks);
}

juce::String TimecodeDisplay::makeTransportText (const juce::AudioPlayHead::PositionInfo& position)
{
    const auto signature = position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});

    juce::MemoryOutputStream out;
    out << juce::String (position.getBpm().orFallback (120.0), 2) << " bpm, "
        << signature.numerator << "/" << signature.denominator
        << "  -  " << makeTimecode (position.getTimeInSeconds().orFallback (0.0))
        << "  -  " << makeBarsBeatsTicks (position.getPpqPosition().orFallback (0.0), signature.numerator, signature.denominator);

    if (position.getIsRecording())
        out << "  (recording)";
    else if (position.getIsPlaying())
        out << "  (playing)";

    return out.toString();
}

void TimecodeDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const auto outline = juce::Rectangle<float> (area.getX() + 2.0f, area.getY() + 2.0f,
                                                 juce::jmax (0.0f, area.getWidth() - 4.0f),
                                                 juce::jmax (0.0f, area.getHeight() - 4.0f));
    g.setColour (juce::Colours::silver);
    g.drawRoundedRectangle (outline, 4.0f, 1.0f);
}

void TimecodeDisplay::resized()
{
    label.setBounds (getLocalBounds());
}

} // namespace Zel::Utility
