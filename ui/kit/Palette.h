/*
 * Holds plain integers rather than juce::Colour objects, so the values are usable in constant
 * expressions and need no construction at start-up.
 */
#pragma once
// The editor's named colours, as compile-time ARGB values (juce::Colour (Palette::accent)).
#include <juce_core/juce_core.h>

namespace Zel::lrva
{

struct Palette
{
    static constexpr juce::uint32 black       = 0xFF000000;
    // Where a name ends in a number, that is the opacity in percent, held in the top byte: 0xCC is
    // 204 of 255, or 80%. Values are rounded to a whole byte, so white70 is 178 of 255, about
    // 69.8%.
    static constexpr juce::uint32 black80     = 0xCC000000;
    static constexpr juce::uint32 black50     = 0x80000000;
    static constexpr juce::uint32 white       = 0xFFFFFFFF;
    static constexpr juce::uint32 white70     = 0xB2FFFFFF;
    static constexpr juce::uint32 white60     = 0x99FFFFFF;
    static constexpr juce::uint32 white50     = 0x80FFFFFF;
    static constexpr juce::uint32 white20     = 0x33FFFFFF;
    static constexpr juce::uint32 white10     = 0x1AFFFFFF;
    static constexpr juce::uint32 white5      = 0x0DFFFFFF;
    static constexpr juce::uint32 background  = 0xFF121314;
    static constexpr juce::uint32 grey        = 0xFF95979E;
    static constexpr juce::uint32 text        = 0xFFF0F4FF;
    static constexpr juce::uint32 accent      = 0xFFFFBE1A;
    static constexpr juce::uint32 error       = 0xFFD23F1B;
    static constexpr juce::uint32 success     = 0xFF2AE364;
    static constexpr juce::uint32 transparent = 0x00000000;
};

} // namespace Zel::lrva
