#include "ui/kit/LevelMeter.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace Zel::lrva
{

namespace
{
using Rect = juce::Rectangle<int>;

// Layout rectangles, in the meter's coordinates.
const juce::Rectangle<int> titleArea { 0, 0, 58, 16 };
const juce::Rectangle<int> valueArea { 0, 524, 58, 16 };
const juce::Rectangle<int> panelArea { 23, 24, 12, 492 };
const juce::Rectangle<int> trackArea { 27, 32, 4, 476 };

constexpr float panelCornerSize = 6.0f;
constexpr float trackCornerSize = 2.0f;

// The scale: -72 dB at the bottom of the track, +6 dB at its top; the mark sits at +1 dB.
constexpr float floorDb = -72.0f;
constexpr float spanDb = 78.0f;
constexpr float markFraction = 73.0f / 78.0f;
constexpr float silenceDb = -100.0f;

/** The level-position rule: where a marker of size s for the fraction q sits in the track. */
int getMarkerTop (float q, int markerSize)
{
    const auto th = trackArea.getHeight();
    const auto top = (int) ((1.0f - q) * (float) th);
    const auto rest = juce::jmax (0, th - top);
    const auto bottom = (int) (q * (float) th - 2.0f);
    const auto band = juce::jmax (0, rest - bottom);
    return trackArea.getY() + top + (band - markerSize) / 2;
}

float getFraction (float levelDb)
{
    return juce::jlimit (0.0f, 1.0f, (levelDb - floorDb) / spanDb);
}
} // namespace

LevelMeter::LevelMeter (AudioPluginAudioProcessor& p) : juce::Component ("LevelMeter"), processor (p)
{
    const auto makeLabel = [this] (const juce::String& text, const char* category, int colourId)
    {
        auto label = std::make_unique<juce::Label> (juce::String(), juce::String());
        label->setText (text, juce::dontSendNotification);
        label->getProperties().set (juce::Identifier (LookProperty::category), juce::String (category));
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false);
        bindLookColour (*label, juce::Label::textColourId, colourId);
        addAndMakeVisible (*label);
        return label;
    };

    currentDrawing = getDrawing (firstLevel, secondLevel);
    titleLabel = makeLabel ("Level", "Title", LiravaLook::levelMeterTitleColourId);
    valueLabel = makeLabel ("dB", "Value", LiravaLook::valueTextColourId);
    makePollOnceInAParent();
}

LevelMeter::~LevelMeter()
{
    poll.reset();
}

float LevelMeter::toDecibels (float linear) noexcept
{
    return linear > 0.0f ? juce::jmax (20.0f * std::log10 (linear), silenceDb) : silenceDb;
}

juce::String LevelMeter::getReadoutText (float secondLevelDb)
{
    if (secondLevelDb <= floorDb)
        return juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e dB"));

    return (secondLevelDb >= 0.0f ? "+" : "") + juce::String (secondLevelDb, 1) + " dB";
}

LevelMeter::Drawing LevelMeter::getDrawing (float firstLevelDb, float secondLevelDb)
{
    const auto tx = trackArea.getX(), ty = trackArea.getY(), tw = trackArea.getWidth(), th = trackArea.getHeight();
    Drawing drawing;

    drawing.barColourId = secondLevelDb > 0.0f ? LiravaLook::levelMeterOverColourId : LiravaLook::levelMeterBarColourId;

    if (firstLevelDb > floorDb)
    {
        const auto empty = (int) ((1.0f - getFraction (firstLevelDb)) * (float) th);
        drawing.bar = juce::Rectangle<int> (tx, ty + empty, tw, juce::jmax (0, th - empty));
    }

    drawing.mark = { tx, getMarkerTop (markFraction, tw / 2), tw, tw / 2 };

    if (secondLevelDb > floorDb)
        drawing.dot = juce::Rectangle<int> (tx, getMarkerTop (getFraction (secondLevelDb), tw), tw, tw);

    drawing.readout = getReadoutText (secondLevelDb);
    return drawing;
}

juce::RectangleList<int> LevelMeter::getChangedArea (const Drawing& before, const Drawing& after)
{
    juce::RectangleList<int> area;
    const auto barTop = [] (const Drawing& d) { return d.bar.has_value() ? d.bar->getY() : trackArea.getBottom(); };
    const auto wasBar = before.bar.value_or (Rect()), isBar = after.bar.value_or (Rect());

    if (before.barColourId != after.barColourId && (before.bar.has_value() || after.bar.has_value()))
    {
        area.add (wasBar.getUnion (isBar));
    }
    else if (barTop (before) != barTop (after))
    {
        // Between the two tops, with the rounded end of either.
        const auto top = juce::jmin (barTop (before), barTop (after));
        const auto bottom = juce::jmin (trackArea.getBottom(), juce::jmax (barTop (before), barTop (after)) + (int) trackCornerSize + 1);
        area.add (Rect (trackArea.getX(), top, trackArea.getWidth(), bottom - top));
    }

    if (before.dot != after.dot)
    {
        if (before.dot.has_value()) area.add (*before.dot);
        if (after.dot.has_value())  area.add (*after.dot);
    }

    return area;
}

void LevelMeter::resized()
{
    titleLabel->setBounds (titleArea);
    valueLabel->setBounds (valueArea);
}

void LevelMeter::paint (juce::Graphics& g)
{
    // The look's colours, never ones set on the meter.
    paintDrawing (g, getLookAndFeel(), currentDrawing);
    valueLabel->setText (currentDrawing.readout, juce::dontSendNotification);
}

void LevelMeter::paintDrawing (juce::Graphics& g, const juce::LookAndFeel& look, const Drawing& drawing)
{
    g.setColour (look.findColour (LiravaLook::levelMeterBackgroundColourId));
    g.fillRoundedRectangle (panelArea.toFloat(), panelCornerSize);

    // Filled twice: with a translucent colour the inside is denser than the rounded corners.
    g.setColour (look.findColour (LiravaLook::levelMeterTrackColourId));
    g.fillRoundedRectangle (trackArea.toFloat(), trackCornerSize);
    g.fillRect (trackArea);

    if (drawing.bar.has_value())
    {
        g.setColour (look.findColour (drawing.barColourId));
        g.fillRoundedRectangle (drawing.bar->toFloat(), trackCornerSize);
    }

    g.setColour (look.findColour (LiravaLook::levelMeterMarkColourId));
    g.fillRect (drawing.mark);

    if (drawing.dot.has_value())
    {
        g.setColour (look.findColour (LiravaLook::levelMeterPeakColourId));
        g.fillEllipse (drawing.dot->toFloat());
    }
}

void LevelMeter::lookAndFeelChanged()
{
    applyLookColours (*this);
}

void LevelMeter::parentHierarchyChanged()
{
    applyLookColours (*this); // the look is known once there is a parent
    makePollOnceInAParent();
}

bool LevelMeter::isTicking() const noexcept
{
    return poll != nullptr && poll->isPolling();
}

void LevelMeter::makePollOnceInAParent()
{
    // Made once the meter has a parent: the poll follows its window and parents from then on.
    if (poll == nullptr && getParentComponent() != nullptr)
        poll = std::make_unique<PollWhileShowing> (*this, [this] { timerCallback(); });
}

void LevelMeter::timerCallback()
{
    if (! isTicking())
        return;

    const auto [first, second] = processor.getOutputLevels();
    const auto firstDb = toDecibels (first), secondDb = toDecibels (second);

    // Unchanged levels draw the same picture: an idle meter does not repaint.
    if (firstDb == firstLevel && secondDb == secondLevel)
        return;

    firstLevel = firstDb;
    secondLevel = secondDb;
    auto next = getDrawing (firstLevel, secondLevel);
    const auto changed = getChangedArea (currentDrawing, next);
    currentDrawing = std::move (next);

    // The read-out now rather than in the coming paint (which finds it unchanged), so both
    // repaint in one pass; of the rest only what moved.
    valueLabel->setText (currentDrawing.readout, juce::dontSendNotification);

    for (const auto& r : changed)
        repaint (r);
}

} // namespace Zel::lrva
