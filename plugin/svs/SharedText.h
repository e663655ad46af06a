#pragma once
#include <juce_core/juce_core.h>

#include <mutex>

namespace Zel
{

/** A text that one thread replaces while others read it: a reader always gets a
    complete copy of the old or the new value. Never used on the audio thread. */
class SharedText
{
public:
    SharedText() = default;
    explicit SharedText (juce::String initial) : text (std::move (initial)) {}

    juce::String get() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return text;
    }

    void set (juce::String newText)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::swap (text, newText);
    }

private:
    mutable std::mutex mutex;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (SharedText)
};

} // namespace Zel
