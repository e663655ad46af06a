#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

#include "core/models/TvkNote.h"

namespace Zel::lrva
{

/** One vocal part: what the plug-in stores and what the engine pre-computes from. */
struct Sequence
{
    static constexpr int32_t kindNotes = 2; ///< the notes are carried in notes
    static constexpr int32_t kindNone = 4;  ///< no part

    Sequence() = default;
    Sequence (const Sequence& other) { *this = other; }
    Sequence (Sequence&&) noexcept = default;
    Sequence& operator= (const Sequence& other);
    Sequence& operator= (Sequence&&) noexcept = default;

    int32_t kind = kindNone;
    juce::String filePath;
    juce::String fileName;
    int32_t trackNumber = 0;
    juce::MemoryBlock extraData;
    std::vector<TvkNote> notes;
};

} // namespace Zel::lrva
