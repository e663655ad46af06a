#pragma once
#include <juce_core/juce_core.h>

/**
    Checks bytes before juce::ValueTree::readFromData sees them.

    JUCE 7's reader trusts every count it meets: a child count reserves that many slots at once (up to
    16 GB), a property or array count loops that many times whatever is left, a negative count of
    INT_MIN is negated, and names and strings become text unchecked (JUCE's character pointers step
    over the terminator of a cut-off multi-byte sequence). The check walks the bytes
    exactly as the reader would and refuses any count larger than the bytes left, any read past the end,
    any size field the reader cannot decode, text that is not valid UTF-8 and nesting deeper than
    `maxDepth` (children and arrays). What juce::ValueTree::writeToStream writes always passes.
*/
namespace Zel::Utility::ValueTreeStreamGuard
{
/** Ok, or fails with a sentence naming `what` and the reason. */
juce::Result check (const void* data, size_t size, const juce::String& what, int maxDepth = 64);
} // namespace Zel::Utility::ValueTreeStreamGuard
