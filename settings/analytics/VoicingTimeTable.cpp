/*
 * Keeps milliseconds per voice and style in a fixed block of slots that one thread fills while
 * another reads, with atomics in place of a lock. add() tries the slot of the previous call, then
 * find(), and claims a new slot only when both fail. Slots are taken from the front and not given
 * back, so pointers to them stay valid as long as the table, and each walk ends at claimed, cut to
 * capacity. A walk skips a claimed slot whose published flag is not yet set, because its text may
 * still be in the middle of being written.
 */
#include "settings/analytics/VoicingTimeTable.h"

#include <algorithm>

namespace Zel::lrva::Analytics
{
namespace
{
/** The audio block passes the loaded model's own text, which an entry shares: compare the shared characters first. */
bool isKey (const VoicingTimeTable::Entry& entry, const juce::String& voice, juce::int32 style) noexcept
{
    return entry.style == style && (entry.voice.getCharPointer() == voice.getCharPointer() || entry.voice == voice);
}
} // namespace

VoicingTimeTable::VoicingTimeTable()
    : entries (std::make_unique<std::array<Entry, capacity>>())
{
}

VoicingTimeTable::Entry* VoicingTimeTable::find (const juce::String& voice, juce::int32 style) noexcept
{
    // claimed can read 129 for a moment, between the failed fetch_add and the store that follows
    // it in add(); the cut keeps the walk inside the 128 slots.
    const int used = std::min (claimed.load (std::memory_order_acquire), capacity);

    for (int i = 0; i < used; ++i)
    {
        auto& entry = (*entries)[(size_t) i];

        if (entry.published.load (std::memory_order_acquire) && isKey (entry, voice, style))
            return &entry;
    }

    return nullptr;
}

bool VoicingTimeTable::add (const juce::String& voice, juce::int32 style, juce::int32 ms) noexcept
{
    auto* entry = lastAdded.load (std::memory_order_relaxed);

    if (entry == nullptr || ! isKey (*entry, voice, style))
        entry = find (voice, style);

    if (entry != nullptr)
    {
        entry->milliseconds.fetch_add (ms);
        lastAdded.store (entry, std::memory_order_relaxed);
        return true;
    }

    const int index = claimed.fetch_add (1);
    if (index >= capacity)
    {
        // Puts the counter back to 128. Without this each refused call would raise it by one more,
        // until it overflowed.
        claimed.store (capacity);
        return false;
    }

    // The slot's text is empty until now; taking a share of another text only counts a reference.
    auto& fresh = (*entries)[(size_t) index];
    fresh.voice = voice;
    fresh.style = style;
    fresh.milliseconds.store (0);
    // Must stay the last write to the slot: the release pairs with the acquire load in the walks,
    // so a reader that sees true also sees the text, the style and the zeroed counter.
    fresh.published.store (true, std::memory_order_release);
    lastAdded.store (&fresh, std::memory_order_relaxed);
    return true;
}

std::vector<VoicingTimeTable::Entry*> VoicingTimeTable::entriesInKeyOrder()
{
    std::vector<Entry*> result;
    const int used = std::min (claimed.load (std::memory_order_acquire), capacity);
    result.reserve ((size_t) used);

    for (int i = 0; i < used; ++i)
        if (auto& entry = (*entries)[(size_t) i]; entry.published.load (std::memory_order_acquire))
            result.push_back (&entry);

    std::sort (result.begin(), result.end(), [] (const Entry* a, const Entry* b)
    {
        return VoicingKey (a->voice, a->style) < VoicingKey (b->voice, b->style);
    });

    return result;
}

int VoicingTimeTable::size() const noexcept
{
    int count = 0;
    const int used = std::min (claimed.load (std::memory_order_acquire), capacity);

    for (int i = 0; i < used; ++i)
        if ((*entries)[(size_t) i].published.load (std::memory_order_acquire))
            ++count;

    return count;
}
} // namespace Zel::lrva::Analytics
