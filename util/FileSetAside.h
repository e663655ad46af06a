#pragma once
#include <juce_core/juce_core.h>

namespace Zel::Utility
{
/** Moves a file the program cannot read out of the way, byte for byte, before anything new is
    written in its place: `<name>.unreadable`, or `<name>(2).unreadable`, `<name>(3).unreadable`…
    where those are taken. Never replaces an existing file, even one made meanwhile by another
    process. Says in the log what was moved where, and why.

    Returns the new place, or an invalid File when the file could not be moved: then nothing may
    be written over it. */
juce::File setAsideUnreadable (const juce::File& file, const juce::String& why);

/** The name setAsideUnreadable gives `file` when `number` is 1, 2, 3… (for tests and documents). */
juce::File setAsideName (const juce::File& file, int number);
} // namespace Zel::Utility
