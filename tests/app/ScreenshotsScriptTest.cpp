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

    // The status spinner turns while the app runs, so the screenshot catches it at some angle. Its
    // box is checked by the ink drawn in it, the same at any angle (and nothing when it is missing),
    // and takes the golden's pixels for the comparison of everything else.
    auto actual = image.convertedToFormat (juce::Image::ARGB);
    const auto golden = juce::ImageFileFormat::loadFrom (LiravaTest::getGoldensFolder().getChildFile ("standalone_default_screen.png"));
    ASSERT_TRUE (golden.isValid());
    const juce::Rectangle<int> spinnerBox { 17, 684, 20, 20 };
    const auto ink = [&spinnerBox] (const juce::Image& shot)
    {
        double sum = 0.0;
        for (int y = spinnerBox.getY(); y < spinnerBox.getBottom(); ++y)
            for (int x = spinnerBox.getX(); x < spinnerBox.getRight(); ++x)
                sum += shot.getPixelAt (x, y).getBrightness();
        return sum;
    };
    EXPECT_NEAR (ink (actual), ink (golden), 0.05 * ink (golden)) << "the status spinner is not drawn as in the golden";

    actual.clear (spinnerBox);
    juce::Graphics (actual).drawImage (golden.getClippedImage (spinnerBox), spinnerBox.toFloat());
    EXPECT_TRUE (LiravaTest::matchesGolden (actual, "standalone_default_screen"));
}
