#pragma once
#include <juce_core/juce_core.h>

#include <vector>

/**
    Checks bytes before juce::ValueTree::readFromData sees them.

    JUCE 7's reader trusts every count it meets: a child count reserves that many slots at once (up to
    16 GB), a property or array count loops that many times whatever is left, a negative count of
    INT_MIN is negated, and names and strings become text unchecked (JUCE's character pointers step
    over the terminator of a cut-off multi-byte sequence). Its property storage is a list searched on
    every insertion, so many properties cost quadratic time.

    The check walks the bytes exactly as the reader would, early returns included (a child with a
    negative property count ends at once and its parent reads on; an empty child type ends the
    parent's children), and refuses any count larger than the bytes left, any read past the end, any
    size field the reader cannot decode, text that is not valid UTF-8, a property named twice in one
    tree, nesting deeper than `maxDepth` (children and arrays), and more trees or properties than
    the limits. What
    juce::ValueTree::writeToStream writes within the limits always passes.
*/
namespace Zel::Utility::ValueTreeStreamGuard
{
struct Limits
{
    int maxDepth = 64;           ///< children and arrays
    int maxTrees = 1024;         ///< trees read in all, the root included
    int maxProperties = 4096;    ///< property entries read in all trees together
    int maxTreeProperties = 256; ///< property entries read in one tree
    size_t maxBytes = 8 * 1024 * 1024;
};

/** One tree as the walk read it, in the reader's order (parents before their children). */
struct TreeRecord
{
    size_t start = 0, end = 0; ///< where its type begins and where the reader leaves it
    int depth = 0;
    juce::String type;
    int propertyEntries = 0; ///< entries with a name, duplicates included
    int children = 0;        ///< the trees it keeps
};

struct Walk
{
    juce::Result result = juce::Result::ok();
    size_t end = 0;     ///< where the reader leaves the root (0 for no bytes)
    int trees = 0;      ///< valid trees read
    int properties = 0; ///< property entries with a name
};

/** The walk over the bytes; with `records`, every tree read is appended to it. */
Walk walk (const void* data, size_t size, const juce::String& what, Limits limits = {}, std::vector<TreeRecord>* records = nullptr);

/** Ok, or fails with a sentence naming `what` and the reason. */
juce::Result check (const void* data, size_t size, const juce::String& what, int maxDepth = 64);
juce::Result check (const void* data, size_t size, const juce::String& what, Limits limits);
} // namespace Zel::Utility::ValueTreeStreamGuard
