#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace Zel::lrva::Analytics
{
/** (voice, singing-style id); (empty text, -1) while no voice is loaded. Ordered by text, then id. */
using VoicingKey = std::pair<juce::String, juce::int32>;

/**
    Sounding milliseconds per voice and singing style.

    The audio thread enters keys and adds to their counters without allocating, freeing or
    locking: the slots are made with the table, a new key takes the next free slot and becomes
    visible to readers only once it is written. Keys are never removed. The message thread walks
    the entered keys in key order and empties counters with an atomic exchange, so nothing added
    meanwhile is lost. When every slot is taken a new key is not entered (its time still counts
    in the context's totals).
*/
class VoicingTimeTable
{
public:
    static constexpr int capacity = 128;

    struct Entry
    {
        juce::String voice;
        juce::int32 style = -1;
        std::atomic<juce::int32> milliseconds { 0 };
        std::atomic<bool> published { false };
    };

    VoicingTimeTable();

    /**
        Audio thread: adds ms to the key's counter. A key not yet in the table is entered with 0,
        so the block that brings it counts in the totals only. False when the table is full.
        The voice text is shared, not copied: its characters are never allocated here.
    */
    bool add (const juce::String& voice, juce::int32 style, juce::int32 ms) noexcept;

    /** Message thread: the entered keys' entries in key order. */
    std::vector<Entry*> entriesInKeyOrder();

    /** The entry of a key, or null (message thread; for the owner and tests). */
    Entry* find (const juce::String& voice, juce::int32 style) noexcept;

    int size() const noexcept;

private:
    std::unique_ptr<std::array<Entry, capacity>> entries;
    std::atomic<int> claimed { 0 };
    std::atomic<Entry*> lastAdded { nullptr }; ///< blocks mostly count under the key of the block before

    JUCE_DECLARE_NON_COPYABLE (VoicingTimeTable)
};
} // namespace Zel::lrva::Analytics
