#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace Zel::lrva::PluginParameter_v2
{

using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

/** A fresh set of the thirteen host-visible parameters, at their defaults, in host order. */
ParameterList createPublicParameterList();

/** A fresh set of the seven parameters that stay inside the plug-in. */
ParameterList createPrivateParameterList();

/** The earlier "Vibrato" parameter, as states of parameter version 1 hold it. */
std::unique_ptr<juce::RangedAudioParameter> createLegacyVibratoParameter();

// Value-to-text functions of the parameters that do not use JUCE's default.
// maximumLength <= 0 means no limit.
juce::String signedIntegerText (int value, int maximumLength);
juce::String numberText (int value, int maximumLength);
juce::String oneDecimalText (float value, int maximumLength);
juce::String roundedIntegerText (float value, int maximumLength);
float leadingNumber (const juce::String& text);

} // namespace Zel::lrva::PluginParameter_v2
