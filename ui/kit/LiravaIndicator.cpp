/*
 * Flashes a dot on a disc for one short animation run. triggerBlinking starts the run, the
 * updater's ticks bring new values to storeFactor, and factorChanged asks for a repaint, in which
 * paint takes the dot's colour from isLit().
 */
#include "ui/kit/LiravaIndicator.h"

namespace Zel::lrva
{

namespace
{
constexpr double blinkMs = 50.0;
const juce::Rectangle<float> discArea { 1.0f, 1.0f, 8.0f, 8.0f };
const juce::Rectangle<float> dotArea { 3.0f, 3.0f, 4.0f, 4.0f };
constexpr juce::uint32 discColour = 0x80000000;
constexpr juce::uint32 litColour = 0xFFFFBE1A;
constexpr juce::uint32 darkColour = 0x00000000;
} // namespace

LiravaIndicator::AnimatorContext::AnimatorContext (LiravaIndicator& o, double durationMs)
    : AnimatorContextBase (durationMs, juce::Easings::createLinear(), true), owner (o)
{
}

void LiravaIndicator::AnimatorContext::storeFactor (float value) { owner.factor.exchange (value); }
void LiravaIndicator::AnimatorContext::factorChanged()           { owner.repaint(); }

LiravaIndicator::LiravaIndicator() : juce::Component ("LiravaIndicator")
{
    animator = std::make_unique<AnimatorContext> (*this, blinkMs);
}

LiravaIndicator::~LiravaIndicator() = default;

void LiravaIndicator::triggerBlinking()
{
    // The animator is registered before the run is started, since the updater is what moves it.
    registerForOneRun (*this, updater, animator->animator);
    animator->latch = blinkForward;
    animator->startRun (blinkForward);
}

bool LiravaIndicator::isLit() const noexcept
{
    // Both tests are needed: a new lamp has factor 0 but is not running, so it stays dark.
    return animator->running && factor.load() < 1.0f;
}

void LiravaIndicator::paint (juce::Graphics& g)
{
    // The dark colour has zero alpha, so filling the dot with it leaves the disc unchanged.
    const auto dot = juce::Colour (isLit() ? litColour : darkColour);
    g.setColour (juce::Colour (discColour));
    g.fillEllipse (discArea);
    g.setColour (dot);
    g.fillEllipse (dotArea);
}

} // namespace Zel::lrva
