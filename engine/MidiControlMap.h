#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <map>

namespace Zel::lrva
{

/** What MIDI controller 1, 7 or 11 last did to one engine parameter. */
struct MidiControlState
{
    MidiControlState() = default;
    explicit MidiControlState (const juce::String& t) : text (t) {}

    juce::String text;
    /** Written by the audio block, read by the engine and the editor. */
    std::atomic<int> value { 0 };
    /** While set, the engine reads the controller value instead of the parameter. */
    std::atomic<bool> active { false };
    /** The editor has a new value to show. */
    std::atomic<bool> changed { false };
};

/** Engine parameter identifier -> controller state; the entries never change after start-up. */
using MidiControlMap = std::map<juce::String, MidiControlState>;

/** 1 -> "SynthRTEngine::VibratoManual", 7 -> "SynthRTEngine::OutGain", 11 -> "SynthRTEngine::Power", else "null". */
juce::String getMidiControlledParameterId (int controllerNumber);

/** The map the processor starts with: the three controlled parameters and the "dummy" fallback. */
std::unique_ptr<MidiControlMap> createMidiControlMap();

} // namespace Zel::lrva
