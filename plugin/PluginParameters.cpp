/*
 * Builds the plug-in's parameters: a public list, a private list and the older vibrato parameter.
 * Each call makes new objects and hands them to the caller, which moves them into a parameter
 * state or keeps them as a reference for version changes. The ranges and defaults set here
 * therefore also decide how restored values are clamped and filled in. The text functions only
 * shape what a parameter displays.
 */
#include "plugin/PluginParameters.h"
#include "engine/ParameterIds.h"
#include "plugin/SteppedBoolParameter.h"
#include <cmath>

namespace Zel::lrva::PluginParameter_v2
{
namespace
{
// JUCE orders Audio Unit parameters by this hint, so a parameter added in a later release needs a
// higher one to leave the existing order alone.
constexpr int versionHint = 1;

juce::ParameterID pid (const juce::Identifier& id) { return { id.toString(), versionHint }; }

// Cuts without rounding: "-12.0" with a limit of 3 gives "-12".
juce::String cut (const juce::String& text, int maximumLength)
{
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

// Item n reads "n", so a choice's index equals the number it shows: 13 items run from "0" to "12",
// and default index 2 shows "2".
juce::StringArray numberItems (int count)
{
    juce::StringArray items;
    for (int n = 0; n < count; ++n)
        items.add (juce::String (n));
    return items;
}

std::unique_ptr<juce::AudioParameterInt> percent (const juce::Identifier& id, const juce::String& name, int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt> (pid (id), name, 0, 100, defaultValue,
                                                      juce::AudioParameterIntAttributes().withLabel ("%"));
}
} // namespace

// 7 gives "+7", 0 gives "0" and -3 gives "-3". The length limit is ignored.
juce::String signedIntegerText (int value, int)
{
    return value > 0 ? "+" + juce::String (value) : juce::String (value);
}

juce::String numberText (int value, int)
{
    return juce::String ((float) value);
}

juce::String oneDecimalText (float value, int maximumLength)
{
    return cut (juce::String (value, 1), maximumLength);
}

juce::String roundedIntegerText (float value, int maximumLength)
{
    // Adding 0 turns a rounded -0 into 0, so -0.4 reads "0" and not "-0".
    const auto rounded = std::round (value) + 0.0f;
    return cut (juce::String (rounded, 0), maximumLength);
}

// Reads the number at the start and ignores what follows: "150 ct" gives 150, and text without a
// number gives 0.
float leadingNumber (const juce::String& text)
{
    return text.getFloatValue();
}

// Called once for the live state and twice for the version table, which matches parameters by id,
// so each call must produce the same ids, ranges and defaults.
ParameterList createPublicParameterList()
{
    ParameterList list;

    list.push_back (std::make_unique<juce::AudioParameterChoice> (pid (ParamID::SingingStyle), "Singing Style", numberItems (128), 0));
    list.push_back (percent (ParamID::Formant, "Formant", 50));
    list.push_back (percent (ParamID::Attack, "Attack", 50));
    list.push_back (percent (ParamID::Air, "Air", 50));
    list.push_back (std::make_unique<juce::AudioParameterInt> (pid (ParamID::Transpose), "Transpose", -12, 12, 0,
        juce::AudioParameterIntAttributes().withLabel ("semitones").withStringFromValueFunction (signedIntegerText)));
    list.push_back (std::make_unique<juce::AudioParameterInt> (pid (ParamID::FineTune), "Fine Tune", -100, 100, 0,
        juce::AudioParameterIntAttributes().withLabel ("cents").withStringFromValueFunction (signedIntegerText)));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (pid (ParamID::PitchbendRange), "Pitchbend Range", numberItems (13), 2));
    list.push_back (std::make_unique<juce::AudioParameterInt> (pid (ParamID::Power), "Power", 0, 100, 65,
        juce::AudioParameterIntAttributes().withLabel ("%").withStringFromValueFunction (numberText)));
    list.push_back (percent (ParamID::VibratoAuto, "Vibrato Auto", 50));
    list.push_back (percent (ParamID::VibratoManual, "Vibrato Manual", 0));
    list.push_back (percent (ParamID::Presence, "Presence", 10));
    list.push_back (std::make_unique<juce::AudioParameterFloat> (pid (ParamID::Output), "Output",
        juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (oneDecimalText)));
    list.push_back (std::make_unique<SteppedBoolParameter> (pid (ParamID::GuideTone), "Guide Tone", true));

    return list;
}

ParameterList createPrivateParameterList()
{
    ParameterList list;

    // An interval of 0 makes the value continuous while its text is rounded: 12.4 is held as it is
    // and shown as "12".
    list.push_back (std::make_unique<juce::AudioParameterFloat> (pid (ParamID::PitchShift), "Pitch Shift",
        juce::NormalisableRange<float> (-2400.0f, 2400.0f, 0.0f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (roundedIntegerText)
                                             .withValueFromStringFunction (leadingNumber)));
    list.push_back (percent (ParamID::Kero, "Kero", 0));
    list.push_back (percent (ParamID::Fuzzy, "Fuzzy", 15));
    // Values snap to steps of 5 counted from -250, so 12 becomes 10.
    list.push_back (std::make_unique<juce::AudioParameterFloat> (pid (ParamID::Timing), "Timing",
        juce::NormalisableRange<float> (-250.0f, 250.0f, 5.0f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("ms").withStringFromValueFunction (roundedIntegerText)));
    list.push_back (std::make_unique<SteppedBoolParameter> (pid (ParamID::KeepVoicing), "Keep Voicing", false));
    list.push_back (std::make_unique<juce::AudioParameterInt> (pid (ParamID::Voice), "Voice", 0, 255, 0));
    list.push_back (std::make_unique<juce::AudioParameterInt> (pid (ParamID::Style), "Style", 0, 255, 0));

    return list;
}

// Has the same range and default as VibratoAuto, so the version step can rename the child without
// converting its value.
std::unique_ptr<juce::RangedAudioParameter> createLegacyVibratoParameter()
{
    return percent (ParamID::Vibrato, "Vibrato", 50);
}

} // namespace Zel::lrva::PluginParameter_v2
