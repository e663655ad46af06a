#pragma once
#include <juce_core/juce_core.h>
#include <memory>

namespace Zel::lrva
{

/** A text that one thread replaces while others read it: a reader always gets the whole old or the whole new value. */
class SharedText
{
public:
    SharedText() = default;
    explicit SharedText (const juce::String& initial) { set (initial); }

    juce::String get() const
    {
        const auto current = std::atomic_load (&text);
        return current != nullptr ? *current : juce::String();
    }

    void set (const juce::String& newText)
    {
        std::atomic_store (&text, std::shared_ptr<const juce::String> (std::make_shared<juce::String> (newText)));
    }

private:
    std::shared_ptr<const juce::String> text;
};

} // namespace Zel::lrva
