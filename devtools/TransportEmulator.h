#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Zel::Utility
{

/** Stands in for a host transport in the standalone app: while active, the audio block takes its
    playing and recording states from two switches and its time from the host's seconds since the
    last reset, scaled by the play speed ratio.

    The menu writes the switches on the message thread while the audio thread reads them, so each
    is an atomic on its own; originSeconds belongs to the audio thread alone.
*/
class TransportEmulator
{
public:
    TransportEmulator() = default;

    /** The "Transport Emulator" submenu as the switches stand now; built afresh at every opening. */
    juce::PopupMenu createMenu();

    /** Audio thread, once per block before anything reads the position: rewrites it in place while
        active. Takes no lock and allocates nothing. */
    void applyToPosition (juce::AudioPlayHead::PositionInfo& position) noexcept;

    std::atomic<bool> active { false };
    std::atomic<bool> resetPositionRequest { false };
    double originSeconds = 0.0;
    std::atomic<double> playSpeedRatio { 1.0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> recording { false };

    static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<double>::is_always_lock_free,
                   "the audio thread reads the switches without locking");

private:
    JUCE_DECLARE_NON_COPYABLE (TransportEmulator)
};

} // namespace Zel::Utility
