#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Zel::lrva
{
/** juce::AudioParameterBool with one difference: a normalised value that a host sends between off and
    on is stored as the nearer of the two. JUCE's own keeps it as sent, so its getValue reports what no
    saved state can give back (the state holds off or on). Texts, parsing, steps and default are
    JUCE's. */
class SteppedBoolParameter final : public juce::RangedAudioParameter
{
public:
    SteppedBoolParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, bool defaultValue)
        : juce::RangedAudioParameter (parameterId, parameterName),
          value (defaultValue ? 1.0f : 0.0f),
          valueDefault (value.load())
    {
    }

    bool get() const noexcept { return value.load() >= 0.5f; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override { value.store (newValue >= 0.5f ? 1.0f : 0.0f); }
    float getDefaultValue() const override { return valueDefault; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

    juce::String getText (float normalised, int) const override { return normalised >= 0.5f ? TRANS ("On") : TRANS ("Off"); }

    float getValueForText (const juce::String& text) const override
    {
        const auto lower = text.toLowerCase();
        for (const auto* on : { "on", "yes", "true" })
            if (lower == TRANS (on))
                return 1.0f;
        for (const auto* off : { "off", "no", "false" })
            if (lower == TRANS (off))
                return 0.0f;
        return text.getIntValue() != 0 ? 1.0f : 0.0f;
    }

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    const float valueDefault;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SteppedBoolParameter)
};
} // namespace Zel::lrva
