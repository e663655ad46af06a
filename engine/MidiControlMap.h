#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <deque>

namespace Zel::lrva
{

/** What MIDI controller 1, 7 or 11 last did to one engine parameter. Each field is read and
    written whole, without a lock: the audio block writes all three, the parameter listener clears
    `active`, and the editor reads them and takes `changed`. */
struct MidiControlState
{
    MidiControlState() = default;
    explicit MidiControlState (const juce::String& t) : text (t) {}

    juce::String text;
    /** The last controller value, 0 to 127. */
    std::atomic<int> value { 0 };
    /** While set, the engine reads the controller value instead of the parameter. */
    std::atomic<bool> active { false };
    /** A value arrived since the editor last took the flag. */
    std::atomic<bool> changed { false };

    /** Audio thread: a controller value arrived. The value goes first, so whoever sees the flags
        set also sees it (or a later one). */
    void receive (int newValue) noexcept
    {
        value.store (newValue, std::memory_order_release);
        active.store (true, std::memory_order_release);
        changed.store (true, std::memory_order_release);
    }

    /** Reads and clears `changed` in one step: a value that arrives between a read and a separate
        clear would otherwise go unnoticed. */
    bool takeChanged() noexcept { return changed.exchange (false, std::memory_order_acq_rel); }
};

/**
    Engine parameter identifier -> controller state. The entries are made once, by the
    constructor, and never added or removed: the audio thread and the engine keep pointers to
    them, so nothing here can insert, allocate or move an entry after start-up. Looking up an id
    that has no entry gives null (find) or the "dummy" entry (atOrDummy); it never creates one.
*/
class MidiControlMap
{
public:
    struct Entry
    {
        Entry (const juce::String& entryId, const juce::String& text) : id (entryId), state (text) {}

        const juce::String id;
        MidiControlState state;
    };

    /** One entry per id, each with its id as text, then "dummy" with an empty text. */
    explicit MidiControlMap (const juce::StringArray& controlledIds);

    size_t size() const noexcept { return entries.size(); }

    MidiControlState* find (const juce::String& id) noexcept;
    const MidiControlState* find (const juce::String& id) const noexcept;
    bool contains (const juce::String& id) const noexcept { return find (id) != nullptr; }

    /** The entry of id; throws std::out_of_range when there is none. */
    MidiControlState& at (const juce::String& id);
    const MidiControlState& at (const juce::String& id) const;

    /** The entry of id, else the "dummy" entry; throws std::out_of_range when neither exists. */
    MidiControlState& atOrDummy (const juce::String& id);

    auto begin() noexcept { return entries.begin(); }
    auto end() noexcept { return entries.end(); }
    auto begin() const noexcept { return entries.cbegin(); }
    auto end() const noexcept { return entries.cend(); }

private:
    std::deque<Entry> entries; // a deque: entries built in place never move

    JUCE_DECLARE_NON_COPYABLE (MidiControlMap)
};

/** 1 -> "SynthRTEngine::VibratoManual", 7 -> "SynthRTEngine::OutGain", 11 -> "SynthRTEngine::Power",
    else "null"; the texts live as long as the program, so a poll builds no string. */
const juce::String& getMidiControlledParameterId (int controllerNumber);

/** The map the processor starts with: the three controlled parameters and the "dummy" fallback. */
std::unique_ptr<MidiControlMap> createMidiControlMap();

} // namespace Zel::lrva
