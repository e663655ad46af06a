// The singer section on a real processor: its controls, the names and picture it finds for each
// selection, the fade that only a change of singer brings, how pictures are scaled into the
// frame, pictures that are missing, damaged, not files or too big, answers that arrive after
// the section has moved on or gone, the drop-downs' flags, and a style change through the
// loading service with the demo voicebank.
#include "EditorTestSupport.h"
#include "IdentityTestSupport.h"
#include "SnapshotSupport.h"

#include "plugin/EditorState.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include <sys/stat.h>

#include <optional>

namespace
{
using namespace Zel::lrva;
using namespace LiravaTest;
using R = juce::Rectangle<int>;

const juce::Colour red (0xffff0000), green (0xff00ff00), blue (0xff0000ff);

/** An opaque grey of about that level. */
bool isGrey (juce::Colour c, int level)
{
    return c.getAlpha() == 255 && std::abs (c.getRed() - level) <= 2 && c.getRed() == c.getGreen() && c.getGreen() == c.getBlue();
}

class SingerSectionTest : public IdentityFixture
{
protected:
    std::unique_ptr<IdentitySingerSection> makeSection()
    {
        auto section = std::make_unique<IdentitySingerSection> (*processor, processor->getEditorState());
        section->setSize (216, 328);
        return section;
    }

    /** The section's picture colour at the centre of its image, or transparent when it has none. */
    static juce::Colour pictureColour (IdentitySingerSection& section)
    {
        const auto& image = section.getCurrentImage();
        return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) : juce::Colour();
    }

    /** Lets a fade under way run to its end. */
    void finishFade (IdentitySingerSection& section)
    {
        now += 1000.0;
        section.getAnimatorUpdater().update (now);
        section.getAnimatorUpdater().update (now + 250.0);
    }

    double now = 10000.0;
    /** The tests' clock; a test that lets the display drive the fade drops it. */
    std::optional<juce::VBlankAnimatorUpdater::ScopedManualClock> clock { std::in_place };
    ScopedSnapshotLook look;
};

TEST_F (SingerSectionTest, OpensEmptyWithItsControlsWhereTheyBelong)
{
    makeProcessor();
    auto section = makeSection();
    section->setSize (500, 90); // the children keep their places whatever the section's size

    struct Case
    {
        juce::Component* component;
        R bounds;
    };
    const Case places[] = {
        { &section->getSingerLabel(), { 12, 262, 41, 16 } },
        { &section->getSingerDropDown(), { 57, 256, 147, 28 } },
        { &section->getSingingStyleLabel(), { 10, 306, 82, 16 } },
        { &section->getSingingStyleDropDown(), { 96, 300, 111, 28 } },
    };
    ASSERT_EQ (section->getNumChildComponents(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (section->getChildComponent (i), places[i].component) << "made and added in the Part's order";
        EXPECT_EQ (places[i].component->getBounds(), places[i].bounds);
        EXPECT_TRUE (places[i].component->isVisible());
    }

    struct LabelCase
    {
        juce::Label* label;
        const char* text;
    };
    for (const auto& c : { LabelCase { &section->getSingerLabel(), "Singer" }, LabelCase { &section->getSingingStyleLabel(), "Singing Style" } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (c.label->getText(), c.text);
        EXPECT_EQ (c.label->getJustificationType(), juce::Justification (juce::Justification::left));
        EXPECT_EQ ((double) c.label->getProperties()[LookProperty::fixedFontPointHeight], 14.0);
        EXPECT_EQ (c.label->findColour (juce::Label::textColourId), juce::Colour (0x80ffffffu));
    }

    for (auto* dropDown : { &section->getSingerDropDown(), &section->getSingingStyleDropDown() })
    {
        EXPECT_EQ (dropDown->getName(), "LiravaDropDownButton");
        EXPECT_EQ (dropDown->getButtonText(), "") << "nothing selected yet";
        EXPECT_EQ (dropDown->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    }

    EXPECT_FALSE (section->getCurrentImage().isValid());
    EXPECT_EQ (section->getCurrentImagePath(), "");
    EXPECT_EQ (section->getImageFadeProgress(), 1.0);
    EXPECT_FALSE (section->isLoadingPicture());
    EXPECT_EQ (section->getAnimatorUpdater().getNumEntries(), 0u);

    // The look's outlines are transparent: the 50 % black panel is all there is, its corners round.
    section->setSize (216, 328);
    const auto image = renderComponent (*section, 1.0f, juce::Colours::white);
    EXPECT_TRUE (isGrey (image.getPixelAt (100, 100), 127)) << "50 % black over white, frame included";
    EXPECT_TRUE (isGrey (image.getPixelAt (1, 1), 255)) << "outside the rounded corner";
    EXPECT_TRUE (isGrey (image.getPixelAt (100, 295), 255)) << "the style row lies below the panel";
}

TEST_F (SingerSectionTest, ShowsTheNamesAndPictureOfTheSelection)
{
    writeAltoAndBass(); // no picture of "Bright": the scan gives it the singer's
    makeProcessor();
    auto section = makeSection();

    struct Case
    {
        const char* what;
        const char* voicebank;
        const char* style;
        const char* singerText;
        const char* styleText;
        const char* picture; ///< below "image"; empty for none
        juce::Colour colour;
    };
    const Case cases[] = {
        { "a singer alone", "vb-alto", "", "Alto", "", "vb-alto/singer.png", blue },
        { "its style with a picture", "vb-alto", "vb-alto-Soft", "Alto", "Soft", "vb-alto/Soft.png", green },
        { "its style without one", "vb-alto", "vb-alto-Bright", "Alto", "Bright", "vb-alto/singer.png", blue },
        { "another singer and its style", "vb-bass", "vb-bass-Deep", "Bass", "Deep", "vb-bass/singer.png", red },
        { "a style of another singer", "vb-alto", "vb-bass-Deep", "Alto", "", "vb-alto/singer.png", blue },
        { "a singer not in the catalogue", "vb-tenor", "vb-alto-Soft", "", "", "", {} },
        { "nothing", "", "", "", "", "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        select (c.voicebank, c.style);
        ASSERT_TRUE (waitForPicture (*section));
        EXPECT_EQ (section->getSingerDropDown().getButtonText(), c.singerText);
        EXPECT_EQ (section->getSingingStyleDropDown().getButtonText(), c.styleText);
        const auto expectedPath = juce::String (c.picture).isEmpty() ? juce::String() : imageFile (c.picture).getFullPathName();
        EXPECT_EQ (section->getCurrentImagePath(), expectedPath);
        EXPECT_EQ (pictureColour (*section), c.colour);
    }
}

TEST_F (SingerSectionTest, ANewSingerFadesInAndAStyleAloneShowsAtOnce)
{
    writeAltoAndBass();
    makeProcessor();
    select ("vb-alto", "");
    auto section = makeSection();
    ASSERT_TRUE (waitForPicture (*section));
    EXPECT_EQ (pictureColour (*section), blue) << "the picture at opening";
    EXPECT_EQ (section->getImageFadeProgress(), 1.0) << "shown without a fade";
    auto& updater = section->getAnimatorUpdater();
    EXPECT_EQ (updater.getNumEntries(), 0u);

    // A menu choice writes the singer and then its style: the fade of the new singer still runs.
    select ("vb-bass", "vb-bass-Deep");
    ASSERT_TRUE (waitForPicture (*section));
    EXPECT_EQ (pictureColour (*section), red);
    EXPECT_EQ (section->getImageFadeProgress(), 0.0) << "transparent until the run starts";
    ASSERT_EQ (updater.getNumEntries(), 1u);

    const auto easing = getStandardEasing();
    constexpr double t0 = 50000.0;
    struct Step
    {
        double ms;
        double progress;
    };
    for (const auto& step : { Step { 0.0, 0.0 }, Step { 62.5, (double) easing (0.25f) }, Step { 125.0, (double) easing (0.5f) },
                              Step { 200.0, (double) easing (0.8f) }, Step { 250.0, 1.0 } })
    {
        SCOPED_TRACE (step.ms);
        updater.update (t0 + step.ms);
        EXPECT_NEAR (section->getImageFadeProgress(), step.progress, 1e-6);
    }
    EXPECT_EQ (updater.getNumEntries(), 0u) << "the animator leaves the updater when the fade ends";

    // Another style of the same singer: its picture at once, fully opaque, with no run.
    select ("vb-alto", "");
    ASSERT_TRUE (waitForPicture (*section));
    updater.update (t0 + 1000.0);
    updater.update (t0 + 1250.0);
    select ("vb-alto", "vb-alto-Soft");
    ASSERT_TRUE (waitForPicture (*section));
    EXPECT_EQ (pictureColour (*section), green);
    EXPECT_EQ (section->getImageFadeProgress(), 1.0);
    EXPECT_EQ (updater.getNumEntries(), 0u);

    // A picture the section showed a moment ago is still held decoded: no wait for it.
    select ("vb-alto", "vb-alto-Bright");
    EXPECT_FALSE (section->isLoadingPicture());
    EXPECT_EQ (pictureColour (*section), blue);

    // A change that leads to the same file keeps the picture it has: no reload.
    const auto before = section->getCurrentImage();
    select ("vb-alto", "");
    EXPECT_FALSE (section->isLoadingPicture());
    EXPECT_EQ (section->getCurrentImage(), before) << "the same decoded image";
    EXPECT_EQ (section->getImageFadeProgress(), 1.0);

    // A style change in the middle of a singer's fade shows the style's picture at once.
    select ("vb-bass", "");
    ASSERT_TRUE (waitForPicture (*section));
    select ("vb-alto", "vb-alto-Soft");
    ASSERT_TRUE (waitForPicture (*section));
    updater.update (t0 + 2000.0);
    updater.update (t0 + 2100.0);
    ASSERT_LT (section->getImageFadeProgress(), 1.0) << "a change of singer fades";
    processor->getSelectedSingerStyleGuid() = "vb-alto-Bright";
    runPostedTasks();
    ASSERT_TRUE (waitForPicture (*section));
    EXPECT_EQ (pictureColour (*section), blue);
    EXPECT_EQ (section->getImageFadeProgress(), 1.0);
    EXPECT_EQ (updater.getNumEntries(), 0u);
    updater.update (t0 + 2200.0);
    EXPECT_EQ (section->getImageFadeProgress(), 1.0) << "the stopped fade does not come back";
}

TEST_F (SingerSectionTest, OnScreenTheDisplayDrivesTheFadeAndAHiddenSectionWaits)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    writeAltoAndBass();
    makeProcessor();
    select ("vb-alto", "");
    auto section = makeSection();
    ASSERT_TRUE (waitForPicture (*section));
    clock.reset();

    juce::Component window;
    window.setSize (216, 328);
    window.addAndMakeVisible (*section);
    ScopedOnScreen screen (window);

    select ("vb-bass", "");
    ASSERT_TRUE (waitForPicture (*section));
    // The eased value can round to 1 a frame before the run ends, so wait for the run's end too.
    EXPECT_TRUE (runPostedTasksUntil ([&] { return section->getImageFadeProgress() == 1.0
                                                   && section->getAnimatorUpdater().getNumEntries() == 0u; }, 3000))
        << "the display ran the fade to its end";

    // Hidden, the section costs nothing: the fade waits until it shows again.
    section->setVisible (false);
    select ("vb-alto", "");
    ASSERT_TRUE (waitForPicture (*section));
    ScopedOnScreen::settle (400);
    EXPECT_EQ (section->getImageFadeProgress(), 0.0);
    section->setVisible (true);
    EXPECT_TRUE (runPostedTasksUntil ([&] { return section->getImageFadeProgress() == 1.0; }, 3000));
    window.removeChildComponent (section.get());
}

TEST_F (SingerSectionTest, PicturesAreScaledByOneFactorAndCentredInTheFrame)
{
    struct Case
    {
        int width, height;
        R drawn;
    };
    const Case cases[] = {
        { 400, 400, { 8, 28, 200, 200 } },  // reduced: min (200 / 400, 240 / 400) = 0.5
        { 100, 60, { 8, 68, 200, 120 } },   // enlarged: min (2, 4) = 2
        { 50, 120, { 58, 8, 100, 240 } },   // tall: the height decides
    };

    const auto writer = folder();
    for (const auto& c : cases)
    {
        const auto guid = "vb-" + juce::String (c.width) + "x" + juce::String (c.height);
        writer.writeVoiceBank (singer (guid, guid, {}));
        writeFile (imageFile (guid + "/singer.png"), pngOf (c.width, c.height, red));
    }
    makeProcessor();
    auto section = makeSection();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        select ("vb-" + juce::String (c.width) + "x" + juce::String (c.height), "");
        ASSERT_TRUE (waitForPicture (*section));
        finishFade (*section);
        const auto image = renderComponent (*section, 1.0f, juce::Colours::black);
        EXPECT_EQ (paintedBox (image, isReddish), c.drawn);
    }
}

TEST_F (SingerSectionTest, AnUnusablePictureLeavesTheFrameEmpty)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
    };
    const auto png = pngOf (64, 64, red);
    const auto withPngHeader = [&png] (juce::MemoryBlock rest)
    {
        juce::MemoryBlock bytes (png.getData(), 33); // signature and header chunk
        bytes.append (rest.getData(), rest.getSize());
        return bytes;
    };
    const Case cases[] = {
        { "missing", [] (const juce::File&) {} },
        { "cut off", [&png] (const juce::File& f) { writeFile (f, juce::MemoryBlock (png.getData(), png.getSize() / 2)); } },
        { "damaged", [&] (const juce::File& f) { writeFile (f, withPngHeader (juce::MemoryBlock (400, true))); } },
        { "a damaged JPEG", [] (const juce::File& f)
          {
              const juce::uint8 bytes[] = { 0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x30, 0x00, 0x50, 0x03,
                                            0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xda, 0x00 };
              writeFile (f, juce::MemoryBlock (bytes, sizeof (bytes)));
          } },
        { "not a picture", [] (const juce::File& f) { f.getParentDirectory().createDirectory(); f.replaceWithText ("<html>"); } },
        { "a directory", [] (const juce::File& f) { f.createDirectory(); } },
        { "a named pipe", [] (const juce::File& f)
          {
              f.getParentDirectory().createDirectory();
              ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
          } },
        { "larger than pictures may be", [&] (const juce::File& f) { writeFile (f, withPngHeader (juce::MemoryBlock (9 * 1024 * 1024, true))); } },
        { "wider than pictures may be", [&png] (const juce::File& f)
          {
              juce::MemoryBlock bytes (png.getData(), png.getSize());
              auto* header = static_cast<juce::uint8*> (bytes.getData()) + 16; // IHDR width, big-endian
              header[0] = 0; header[1] = 1; header[2] = 0; header[3] = 0;  // 65536 pixels
              writeFile (f, bytes);
          } },
    };

    const auto writer = folder();
    writer.writeVoiceBank (singer ("Good", "vb-good", {}));
    writeFile (imageFile ("vb-good/singer.png"), pngOf (64, 64, blue));
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto guid = "vb-bad-" + juce::String (i);
        writer.writeVoiceBank (singer ("Bad " + juce::String (i), guid, {}));
        cases[i].make (imageFile (guid + "/singer.png"));
    }
    makeProcessor();
    auto section = makeSection();

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        select ("vb-good", "");
        ASSERT_TRUE (waitForPicture (*section));
        ASSERT_TRUE (section->getCurrentImage().isValid());

        const auto guid = "vb-bad-" + juce::String (i);
        select (guid, "");
        ASSERT_TRUE (waitForPicture (*section)) << "the picture's read never ends";
        EXPECT_EQ (section->getSingerDropDown().getButtonText(), "Bad " + juce::String (i)) << "the names still show";
        EXPECT_FALSE (section->getCurrentImage().isValid());
        EXPECT_EQ (section->getCurrentImagePath(), imageFile (guid + "/singer.png").getFullPathName());

        finishFade (*section);
        const auto image = renderComponent (*section, 1.0f, juce::Colours::white);
        EXPECT_TRUE (isGrey (image.getPixelAt (108, 128), 127)) << "only the panel in the frame";
    }
}

TEST_F (SingerSectionTest, OnlyTheLatestPictureArrivesAndNoneAfterTheSectionHasGone)
{
    // A picture of the largest accepted size takes a while to decode; a small one is quick. (No
    // styles: the loading tool's tiles would decode style pictures themselves at the scan.)
    const auto writer = folder();
    writer.writeVoiceBank (singer ("Green", "vb-green", {}));
    writer.writeVoiceBank (singer ("Big", "vb-big", {}));
    writer.writeVoiceBank (singer ("Small", "vb-small", {}));
    writeFile (imageFile ("vb-green/singer.png"), pngOf (40, 40, green));
    writeFile (imageFile ("vb-big/singer.png"), pngOf (4096, 4096, blue));
    writeFile (imageFile ("vb-small/singer.png"), pngOf (20, 20, red));
    makeProcessor();
    select ("vb-green", "");

    {
        auto section = makeSection();
        ASSERT_TRUE (waitForPicture (*section));
        select ("vb-big", "");
        EXPECT_TRUE (section->isLoadingPicture()) << "read on the loader's thread";
        select ("vb-small", "");
        // Behind the big one's decode on the one loader thread: several seconds under TSan.
        ASSERT_TRUE (waitForPicture (*section, 30000));
        EXPECT_EQ (pictureColour (*section), red);
        ScopedOnScreen::settle (1000); // long enough for the big one to have been decoded
        EXPECT_EQ (pictureColour (*section), red) << "the superseded picture never replaces the latest";
        EXPECT_EQ (section->getCurrentImagePath(), imageFile ("vb-small/singer.png").getFullPathName());
    }

    // A section that goes while its picture is read: the answer finds nobody (no crash, no leak).
    juce::ImageCache::releaseUnusedImages();
    select ("vb-green", "");
    auto section = makeSection();
    ASSERT_TRUE (waitForPicture (*section));
    select ("vb-big", "");
    EXPECT_TRUE (section->isLoadingPicture());
    section.reset();
    ScopedOnScreen::settle (1000);
}

TEST_F (SingerSectionTest, DropDownsRaiseTheirMenuFlags)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    makeProcessor();
    auto& state = processor->getEditorState();
    PropertyChangeRecorder counter (state);

    {
        auto section = makeSection();
        section->setTopLeftPosition (0, 0);
        juce::Component window;
        window.setSize (240, 340);
        window.addAndMakeVisible (*section);
        ScopedOnScreen screen (window);

        struct Case
        {
            LiravaDropDownButton* dropDown;
            const juce::Identifier& flag;
        };
        for (const auto& c : { Case { &section->getSingerDropDown(), Editor::IsShowSingerMenu },
                               Case { &section->getSingingStyleDropDown(), Editor::IsShowSingingStyleMenu } })
        {
            SCOPED_TRACE (c.flag.toString());
            ASSERT_FALSE ((bool) state[c.flag]);
            counter.changes.clear();
            clickAt (*c.dropDown, c.dropDown->getLocalBounds().getCentre());
            EXPECT_TRUE ((bool) state[c.flag]);
            EXPECT_EQ (counter.changes, juce::StringArray (c.flag.toString()));

            clickAt (*c.dropDown, c.dropDown->getLocalBounds().getCentre());
            EXPECT_EQ (counter.changes.size(), 1) << "a second click while the flag is set changes nothing";
        }
        window.removeChildComponent (section.get());

        // The click handlers outlive the section harmlessly.
        state.setProperty (Editor::IsShowSingerMenu, false, nullptr);
        const auto click = section->getSingerDropDown().onClick;
        section.reset();
        click();
        EXPECT_FALSE ((bool) state[Editor::IsShowSingerMenu]);
    }
}

TEST_F (SingerSectionTest, AStyleChosenThroughTheLoadingServiceShowsWithTheDemoVoicebank)
{
    DemoVoiceBank::write (folders.voicebanks);
    processor = std::make_unique<AudioPluginAudioProcessor>();
    auto section = makeSection();
    EXPECT_EQ (section->getSingerDropDown().getButtonText(), "") << "before the scan";

    // The default style loads once the scan is done; the section hears it through the selection.
    ASSERT_TRUE (runPostedTasksUntil ([&] { return section->getSingingStyleDropDown().getButtonText() == "Singing"; }, 20000));
    ASSERT_TRUE (waitForPicture (*section));
    EXPECT_EQ (section->getSingerDropDown().getButtonText(), "Lirava Demo");
    const auto picture = folders.voicebanks.getChildFile ("image/lirava_demo/image.png");
    EXPECT_EQ (section->getCurrentImagePath(), picture.getFullPathName()) << "the style has none: the voicebank's";
    EXPECT_EQ (section->getCurrentImage().getBounds(), R (0, 0, 64, 64));
    const auto image = section->getCurrentImage();
    finishFade (*section); // the first singer of a session fades in too

    processor->getLoadingService()->selectSingerStyle (DemoVoiceBank::guid, DemoVoiceBank::straightStyleGuid);
    ASSERT_TRUE (runPostedTasksUntil ([&] { return section->getSingingStyleDropDown().getButtonText() == "Straight"; }, 20000));
    EXPECT_EQ (processor->getSelectedSingerStyleGuid().toString(), DemoVoiceBank::straightStyleGuid);
    EXPECT_EQ (section->getSingerDropDown().getButtonText(), "Lirava Demo");
    EXPECT_FALSE (section->isLoadingPicture());
    EXPECT_EQ (section->getCurrentImage(), image) << "the same picture, not read again";
    EXPECT_EQ (section->getImageFadeProgress(), 1.0);
}

} // namespace
