/*
 * Constructs a processor off any fixture and checks its reported name.
 */
#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"

TEST (Processor, ConstructsAndNamesItself)
{
    AudioPluginAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Lirava Beta"));
}
