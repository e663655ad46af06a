/*
 * Scans the built bundle for its single plug-in description and creates an instance from it. The
 * count is asserted first, because the later steps read found[0].
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

TEST (Vst3Bundle, LoadsThroughJuceHosting)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, LIRAVA_VST3_BUNDLE);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, juce::String ("Lirava Beta"));
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), juce::String ("Lirava Beta"));
}
