// The standalone app as a new user meets it (scripts/consent-clickthrough.sh, on a screen and a
// sound server of its own, clicked with the real pointer): the consent window on a fresh settings
// folder, silence until it is passed, the boxes and Start clicked, the window gone and the demo
// voice heard; not shown again on the next start, shown again once the stored acceptance is older
// than the embedded document.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ClickThroughSupport.h"
#include "SettingsTestSupport.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/GlobalSettingsFile.h"
#include "settings/LegalDocument.h"

#include <cmath>

using namespace Zel::lrva;

namespace
{
class StandaloneConsentClickThrough : public ::testing::Test
{
protected:
    /** Runs one session of the script; false (with its output) when it fails. */
    ::testing::AssertionResult runSession (const char* session)
    {
        return Zel::lrva::testing::runClickThroughScript ("consent-clickthrough.sh",
                                               { "LIRAVA_CLICKTHROUGH_SETTINGS=" + settings().getFullPathName(),
                                                 "LIRAVA_CLICKTHROUGH_OUT=" + out().getFullPathName(),
                                                 "LIRAVA_DEMO_VOICEBANK=" + scratch.get().getChildFile ("voicebanks").getFullPathName() },
                                               { session }, 180000);
    }

    juce::File settings() const { return scratch.get().getChildFile ("settings"); }
    juce::File out() const { return scratch.get().getChildFile ("out"); }

    juce::Image screenshot (const char* name) const
    {
        const auto image = juce::ImageFileFormat::loadFrom (out().getChildFile (juce::String (name) + ".png"));
        EXPECT_TRUE (image.isValid()) << name;
        return image;
    }

    /** A point of the editor's area in the window's picture (its frame and bars above and left). */
    static juce::Colour atEditor (const juce::Image& window, int x, int y) { return window.getPixelAt (4 + x, 54 + y); }

    /** The accent of a ticked box and an enabled Start button, hovered or not. */
    static bool isAccent (juce::Colour c) { return c.getRed() > 0xD0 && c.getGreen() > 0x98 && c.getGreen() < 0xD0 && c.getBlue() < 0x40; }
    /** The half-transparent accent of a disabled Start button over the dark panel. */
    static bool isDimAccent (juce::Colour c)
    {
        return c.getRed() > 0x60 && c.getRed() < 0xA0 && c.getGreen() > 0x40 && c.getGreen() < 0x78 && c.getBlue() < 0x30;
    }

    /** Points of the consent window's Start button (left of its text) and of the licence box (below its tick), in the editor. */
    static constexpr int startX = 340, startY = 566, eulaBoxX = 165, eulaBoxY = 202;

    /** Root-mean-square level of a raw 16-bit stereo recording, and of its loudest and quietest quarter second. */
    struct Levels { double overall = 0.0, loudest = 0.0, quietest = 1.0; int windows = 0; };

    Levels levelsOf (const char* name) const
    {
        const auto samples = Zel::lrva::testing::readRecording (out().getChildFile (juce::String (name) + ".raw"));
        const size_t window = Zel::lrva::testing::recordingRate / 4;

        Levels levels;
        for (size_t start = 0; start + window <= samples.size(); start += window)
        {
            const auto rms = Zel::lrva::testing::rmsOf (samples, start, window);
            levels.loudest = std::max (levels.loudest, rms);
            levels.quietest = std::min (levels.quietest, rms);
            ++levels.windows;
        }
        levels.overall = Zel::lrva::testing::rmsOf (samples, 0, samples.size());
        return levels;
    }

    Zel::lrva::testing::ScratchFolder scratch;
};
} // namespace

TEST_F (StandaloneConsentClickThrough, ANewUserPassesTheConsentWindowAndHearsTheVoice)
{
    ASSERT_TRUE (runSession ("first-start"));

    // A fresh settings folder: the consent window, nothing ticked, Start disabled.
    const auto shown = screenshot ("consent-shown");
    ASSERT_EQ (shown.getWidth(), 788);
    EXPECT_TRUE (isDimAccent (atEditor (shown, startX, startY))) << atEditor (shown, startX, startY).toDisplayString (true);
    EXPECT_FALSE (isAccent (atEditor (shown, eulaBoxX, eulaBoxY)));

    // Until it is passed the voice is silent, the test sequence playing all the same.
    const auto before = levelsOf ("before-consent");
    EXPECT_GE (before.windows, 12);
    EXPECT_LT (before.loudest, 1.0e-4) << "the voice sounded before the documents were accepted";

    // The clicks ticked the two required boxes and enabled Start.
    const auto ticked = screenshot ("boxes-ticked");
    EXPECT_TRUE (isAccent (atEditor (ticked, eulaBoxX, eulaBoxY))) << atEditor (ticked, eulaBoxX, eulaBoxY).toDisplayString (true);
    EXPECT_TRUE (isAccent (atEditor (ticked, eulaBoxX, eulaBoxY + 240)));
    EXPECT_FALSE (isAccent (atEditor (ticked, eulaBoxX, eulaBoxY + 146))) << "usage sharing stays unticked";
    EXPECT_TRUE (isAccent (atEditor (ticked, startX, startY)));

    // Start closed the window, and stored the answers.
    const auto started = screenshot ("after-start");
    EXPECT_FALSE (isAccent (atEditor (started, startX, startY)) || isDimAccent (atEditor (started, startX, startY)));
    juce::StringPairArray values;
    ASSERT_EQ (GlobalSettingsFile::read (settings().getChildFile ("global.dat"), values), GlobalSettingsFile::ReadResult::intact);
    EXPECT_EQ (values["hasAcceptedToEULA"], "1");
    EXPECT_EQ (values["hasAcceptedToPrivacyPolicy"], "1");
    EXPECT_EQ (values["hasAcceptedToUsageAnalytics"], "0");

    // The demo voice sings the test sequence: sound through most of the recording.
    const auto after = levelsOf ("after-consent");
    EXPECT_GE (after.windows, 20);
    EXPECT_GT (after.overall, 0.005) << "no voice after the documents were accepted";
    EXPECT_GT (after.loudest, 0.02);

    // The next start shows no consent window.
    ASSERT_TRUE (runSession ("reopen"));
    const auto reopened = screenshot ("reopened");
    EXPECT_FALSE (isAccent (atEditor (reopened, startX, startY)) || isDimAccent (atEditor (reopened, startX, startY)));

    // A licence agreement newer than the one accepted (the stored date a day before the embedded
    // document's): the window comes back.
    const auto olderThanDocument = readLegalDocument (LegalDocumentKind::termsOfUse).effectiveDate - juce::RelativeTime::days (1);
    ASSERT_TRUE (GlobalSettingsFile::update (settings().getChildFile ("global.dat"), [&] (juce::StringPairArray& v)
                                             { v.set (GlobalSettingsKeys::effectiveDateOfAcceptedEULA, GlobalSettingsDelegate::toDateText (olderThanDocument)); }));
    ASSERT_TRUE (runSession ("reopen"));
    const auto again = screenshot ("reopened");
    EXPECT_TRUE (isDimAccent (atEditor (again, startX, startY))) << atEditor (again, startX, startY).toDisplayString (true);
}
