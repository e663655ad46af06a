/*
 * Holds a table of 17 * 128 atomic values that preparation fills, each block updates and release
 * empties. The block code stores a change under its own channel and under channel 0; it looks
 * entries up and never inserts, so the map keeps its shape between preparation and release.
 */
#include "plugin/MIDICCParameterController.h"

namespace Zel::lrva
{

MIDICCParameterController::MIDICCParameterController()
    : juce::AudioProcessor (BusesProperties())
{
}

MIDICCParameterController::~MIDICCParameterController() = default;

void MIDICCParameterController::prepareToPlay (double, int)
{
    for (int channel = 0; channel <= 16; ++channel)
        for (int controller = 0; controller < 128; ++controller)
            values[keyOf (channel, controller)].store (0);

    // Room for every pair, so growing the list never allocates in a block.
    changedControllers.ensureStorageAllocated (17 * 128);
}

void MIDICCParameterController::releaseResources()
{
    values.clear();
}

void MIDICCParameterController::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // Cleared before the empty check, so a released controller does not go on showing the last
    // block's pairs.
    changedControllers.clearQuick();
    if (values.empty())
        return;

    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const int status = event.data[0];
        if (status < 0xb0 || status > 0xbf)
            continue;

        // Status 0xb0 is channel 1, which leaves 0 free for the any-channel entry. 0xb2 with
        // controller 7 gives key 3 * 128 + 7 = 391.
        const int channel = (status & 0x0f) + 1;
        const int controller = event.data[1] & 0x7f;
        const auto found = values.find (keyOf (channel, controller));
        if (found == values.end())
            continue;

        const int value = event.data[2] & 0x7f;
        found->second.store (value);
        if (const auto any = values.find (keyOf (0, controller)); any != values.end())
            any->second.store (value);

        changedControllers.addIfNotAlreadyThere ({ channel, controller });
    }
}

int MIDICCParameterController::getValue (int channel, int controller) const noexcept
{
    const auto found = values.find (keyOf (channel, controller));
    return found != values.end() ? found->second.load() : -1;
}

} // namespace Zel::lrva
