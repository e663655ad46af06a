// scripts/screenshots.sh as a person runs it: the standalone app on a virtual screen of its own
// with the demo voicebank, its default screen compared with the golden of the whole window.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "SettingsTestSupport.h"
#include "SnapshotSupport.h"

TEST (ScreenshotsScript, TheDefaultScreenOfTheStandaloneAppMatchesItsGolden)
{
    Zel::lrva::testing::ScratchFolder scratch;
    const auto shots = scratch.get().getChildFile ("screenshots");

    juce::ChildProcess script;
    const juce::StringArray command { "env",
                                      "LIRAVA_BUILD_DIR=" LIRAVA_BUILD_DIR,
                                      "LIRAVA_STANDALONE_APP=" LIRAVA_STANDALONE_APP,
                                      "LIRAVA_SCREENSHOT_DIR=" + shots.getFullPathName(),
                                      "LIRAVA_DEMO_VOICEBANK=" + scratch.get().getChildFile ("voicebanks").getFullPathName(),
                                      "bash", LIRAVA_SOURCE_DIR "/scripts/screenshots.sh", "--no-build", "default" };
    ASSERT_TRUE (script.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = script.readAllProcessOutput();
    ASSERT_TRUE (script.waitForProcessToFinish (120000)) << output;
    ASSERT_EQ (script.getExitCode(), 0u) << output;

    const auto file = shots.getChildFile ("default.png");
    ASSERT_TRUE (file.existsAsFile()) << output;
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());

    // The window as JUCE draws it, its title and menu bars included: 780 x 664 plus the frame.
    EXPECT_EQ (image.getWidth(), 788);
    EXPECT_EQ (image.getHeight(), 722);
    EXPECT_TRUE (LiravaTest::matchesGolden (image.convertedToFormat (juce::Image::ARGB), "standalone_default_screen"));
}
