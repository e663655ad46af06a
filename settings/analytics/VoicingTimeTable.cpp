#include "settings/analytics/VoicingTimeTable.h"

#include <algorithm>

namespace Zel::lrva::Analytics
{
VoicingTimeTable::VoicingTimeTable()
    : entries (std::make_unique<std::array<Entry, capacity>>())
{
}

VoicingTimeTable::Entry* VoicingTimeTable::find (const juce::String& voice, juce::int32 style) noexcept
{
    const int used = std::min (claimed.load (std::memory_order_acquire), capacity);

    for (int i = 0; i < used; ++i)
    {
        auto& entry = (*entries)[(size_t) i];

        if (entry.published.load (std::memory_order_acquire) && entry.style == style && entry.voice == voice)
            return &entry;
    }

    return nullptr;
}

bool VoicingTimeTable::add (const juce::String& voice, juce::int32 style, juce::int32 ms) noexcept
{
    if (auto* entry = find (voice, style))
    {
        entry->milliseconds.fetch_add (ms);
        return true;
    }

    const int index = claimed.fetch_add (1);
    if (index >= capacity)
    {
        claimed.store (capacity);
        return false;
    }

    // The slot's text is empty until now; taking a share of another text only counts a reference.
    auto& entry = (*entries)[(size_t) index];
    entry.voice = voice;
    entry.style = style;
    entry.milliseconds.store (0);
    entry.published.store (true, std::memory_order_release);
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
