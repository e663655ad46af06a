/*
 * Declares one stereo input and one stereo output, both disabled by default, so no channels start
 * active.
 */
#include "plugin/PrivateProcessor.h"

namespace Zel
{

PrivateProcessor::PrivateProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), false))
{
}

} // namespace Zel
