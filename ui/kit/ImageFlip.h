#pragma once
#include <juce_graphics/juce_graphics.h>

namespace Zel::lrva
{

/** The image turned top to bottom: the down arrows of the kit give their up and open variants.
    RGB sources come back as ARGB (the flip keeps alpha-drawn icons drawable); an invalid image
    gives an invalid image. */
juce::Image flipImageVertically (const juce::Image& source);

} // namespace Zel::lrva
