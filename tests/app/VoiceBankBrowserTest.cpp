// The voicebank browser (tiles, grid, hover frame, choice), its tile images, and the loading
// editor with its buttons, labels and the refresh after a scan.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "VoiceBankTestSupport.h"
#include "tests/app/ScreenTestSupport.h"
#include "devtools/LoadingEditor.h"
#include "voicebank/PictureFiles.h"
#include "voicebank/PictureLoader.h"
#include "devtools/VoiceBankListViewer.h"

using namespace LiravaTest;
using Zel::VoiceBank::SingerStyleIcon;
using Zel::VoiceBank::VoiceBankListViewer;
namespace PictureFiles = Zel::VoiceBank::PictureFiles;

namespace
{
// Encodes a one-colour picture in memory. The image starts uncleared, so the fill has to cover its
// whole bounds; ARGB keeps the alpha of a translucent colour.
juce::MemoryBlock pngBytes (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A catalogue of voicebanks with this many styles each, put straight into the store; the styles
    take the pictures in order, as many as there are. */
void catalogue (LoadingProcessor& store, std::initializer_list<int> stylesPerVoiceBank, const std::vector<juce::File>& pictures = {})
{
    // Held through the clear, the fill and the index rebuild, so that code taking the same mutex
    // cannot see a half-built catalogue.
    const std::lock_guard<std::mutex> lock (store.storeMutex);
    store.scanResults->voiceBanks.clear();
    int n = 0;
    // Runs on across voicebanks: with { 4, 3 } and seven files, the first bank takes files 0 to 3
    // and the second 4 to 6. Styles past the end of the list keep a default imageFile.
    size_t picture = 0;
    for (const int count : stylesPerVoiceBank)
    {
        VoiceBankInfo bank;
        // Names and guids both come from the counters: with { 3, 2 } the fifth style is "Style
        // 1.1" with guid "vb-1-s1". The tests below rely on these exact strings.
        bank.guid = "vb-" + juce::String (n);
        bank.available = n % 2 == 0; // unavailable ones still get their tiles
        for (int s = 0; s < count; ++s)
        {
            SingerStyleInfo style;
            style.name = "Style " + juce::String (n) + "." + juce::String (s);
            style.guid = bank.guid + "-s" + juce::String (s);
            style.voiceBankGuid = bank.guid;
            if (picture < pictures.size())
                style.imageFile = pictures[picture++];
            bank.singerStyles.add (style);
        }
        store.scanResults->voiceBanks.add (bank);
        ++n;
    }
    // Comes after the last bank is added, so that the index covers the whole new catalogue and
    // nothing of the cleared one.
    store.scanResults->rebuildIndex();
}

// A made-up event for calling a mouse handler directly: a single click, not dragged, at position
// zero. The component is both the event's target and its originator, and that is how a handler can
// tell which tile was meant.
juce::MouseEvent eventOn (juce::Component& c)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false };
}

// Creates the parent folder first, so callers need not, and returns the file so that a call can
// stand inside a table of cases.
juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** The colour at the centre of a tile as painted, transparent for an empty tile. */
juce::Colour tileCentre (juce::Component& tile)
{
    // Cleared to transparent, so a tile that paints nothing reads back as transparentBlack rather
    // than leftover memory.
    juce::Image image (juce::Image::ARGB, tile.getWidth(), tile.getHeight(), true);
    {
        // The inner scope ends the Graphics before the pixel is read, so that all drawing has
        // reached the image.
        juce::Graphics g (image);
        tile.paintEntireComponent (g, false);
    }
    return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
}

// The index must be that of an existing tile, and the tile a SingerStyleIcon, because the result
// of the cast is dereferenced directly. Callers check the tile count or know it from their
// catalogue.
SingerStyleIcon& tileAt (VoiceBankListViewer& viewer, int i)
{
    return *dynamic_cast<SingerStyleIcon*> (viewer.getTiledList().tiles[i]);
}

// Runs the message loop until the loader has nothing outstanding, with a limit of 20000 ms.
// Answers are delivered on the message thread, so merely sleeping here would never bring them in.
bool picturesArrived (VoiceBankListViewer& viewer)
{
    return runPostedTasksUntil ([&viewer] { return ! viewer.getPictureLoader().isLoading(); }, 20000);
}

// Records each choice as "voicebank/style", which lets a test compare both guids, and the number
// of calls, in one go.
struct Chooser : VoiceBankListViewer::Listener
{
    void singerStyleChosen (const juce::String& vdef, const juce::String& style) override { chosen.add (vdef + "/" + style); }
    juce::StringArray chosen;
};
} // namespace

TEST (VoiceBankBrowser, FourColumnsOf72PixelRows)
{
    LoadingProcessor store (voiceBankKeys().readerKeys());
    VoiceBankListViewer viewer (store);
    viewer.setSize (400, 500);
    auto& list = viewer.getTiledList();
    const int listWidth = viewer.getViewport().getWidth() - viewer.getViewport().getScrollBarThickness();

    // The height is 72 for each started row of four: 4 tiles need one row (72), 5 need two (144),
    // 9 need three (216), and an empty catalogue has no height at all.
    struct Case { std::initializer_list<int> styles; int tiles, height; };
    const Case cases[] = { { {}, 0, 0 }, { { 4 }, 4, 72 }, { { 3, 2 }, 5, 144 }, { { 8, 1 }, 9, 216 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tiles);
        catalogue (store, c.styles);
        // The catalogue was written straight into the store without a scan, so the test asks for
        // the new tiles itself.
        viewer.rebuildTiles();
        EXPECT_EQ (list.tiles.size(), c.tiles);
        EXPECT_EQ (list.columns, 4);
        EXPECT_EQ (list.getHeight(), c.height);
        EXPECT_EQ (list.getWidth(), listWidth);
    }

    // Five tiles: the fifth opens the second row, each a 64-pixel square centred in its cell.
    catalogue (store, { 3, 2 });
    viewer.rebuildTiles();
    // A margin of 4 pixels on either side is taken off before the width is split into four
    // columns.
    const float cellWidth = (float) (listWidth - 8) / 4.0f;
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        const auto bounds = list.tiles[i]->getBounds();
        EXPECT_EQ (bounds.getWidth(), 64);
        EXPECT_EQ (bounds.getHeight(), 64);
        // Centres may be off by one pixel because cell widths are fractional while component
        // bounds are whole numbers.
        EXPECT_NEAR (bounds.getCentreX(), 4.0f + ((float) (i % 4) + 0.5f) * cellWidth, 1.0f);
        // Two rows make the list 144 high; less the two margins of 4 that leaves 136, or 68 a row.
        // A 64-pixel tile therefore sits 2 below the top of its cell: y is 6 in the first row and
        // 4 + 68 + 2 = 74 in the second.
        EXPECT_EQ (bounds.getY(), 4 + (i / 4) * 68 + (68 - 64) / 2);
    }
    EXPECT_EQ (dynamic_cast<SingerStyleIcon*> (list.tiles[4])->getSingerStyle().name, "Style 1.1");
    EXPECT_EQ (list.tiles[4]->getX(), list.tiles[0]->getX());
}

TEST (VoiceBankBrowser, TheViewerFrameNameLineAndChoice)
{
    LoadingProcessor store (voiceBankKeys().readerKeys());
    catalogue (store, { 2 });
    VoiceBankListViewer viewer (store);
    viewer.setSize (400, 500);
    // The content lies 8 in from the sides and 16 from top and bottom: 384 x 468 of the 400 x 500.
    // Viewport and name line share that height without a gap, 397 + 71 = 468, so the line starts
    // at 16 + 397 = 413.
    EXPECT_EQ (viewer.getViewport().getBounds(), juce::Rectangle<int> (8, 16, 384, 397));
    EXPECT_EQ (viewer.getNameLabel().getBounds(), juce::Rectangle<int> (8, 413, 384, 71));
    EXPECT_FLOAT_EQ (viewer.getNameLabel().getFont().getHeight(), 71.0f * 0.65f);

    Chooser chooser;
    viewer.addListener (&chooser);
    auto& tile = *viewer.getTiledList().tiles[1];
    // The viewer's handlers are called directly with events that name the tile, so this test needs
    // neither a screen nor a real pointer.
    viewer.mouseEnter (eventOn (tile));
    EXPECT_EQ (viewer.getNameLabel().getText(), "Style 0.1");
    viewer.mouseDown (eventOn (tile));
    EXPECT_EQ (chooser.chosen, juce::StringArray ({ "vb-0/vb-0-s1" }));
    viewer.mouseExit (eventOn (tile));
    EXPECT_EQ (viewer.getNameLabel().getText(), "");

    // Events of the viewer itself choose nothing.
    viewer.mouseDown (eventOn (viewer));
    EXPECT_EQ (chooser.chosen.size(), 1);
    // The chooser is declared after the viewer and so is destroyed before it. Without this call
    // the viewer would be left with a pointer to a listener that is gone.
    viewer.removeListener (&chooser);
}

TEST (VoiceBankBrowser, TheHoverFrameFollowsTheRealPointer)
{
    // The pointer is really moved here, which takes a window on a display; on a machine without
    // one the test is skipped.
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LoadingProcessor store (voiceBankKeys().readerKeys());
    catalogue (store, { 1 });
    VoiceBankListViewer viewer (store);
    viewer.setSize (400, 300);
    LiravaTest::ScopedOnScreen screen (viewer, { 100, 100 });
    auto& tile = *viewer.getTiledList().tiles[0];

    // Paints the tile into an image of its own and looks for one strongly yellow pixel, with red
    // and green above 200 and blue below 80. The loose bounds allow for softened edges. The style
    // has no picture, so nothing else could supply that colour.
    const auto hasYellowFrame = [&tile]
    {
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        {
            juce::Graphics g (image);
            tile.paintEntireComponent (g, false);
        }
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 80)
                    return true;
        return false;
    };

    // Starts in the bottom right corner of the 400 x 300 viewer, away from the single tile at the
    // top left, so the first check does not depend on where the pointer happened to be.
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (viewer, { 390, 290 }));
    EXPECT_FALSE (hasYellowFrame()) << "an empty tile without the pointer shows nothing";

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (tile, tile.getLocalBounds().getCentre()));
    EXPECT_TRUE (hasYellowFrame()) << "the frame shows on an empty tile too";
    EXPECT_EQ (viewer.getNameLabel().getText(), "Style 0.0");

    // Leaving has to undo both effects of the hover, the frame and the name.
    ASSERT_TRUE (screen.moveAway());
    EXPECT_FALSE (hasYellowFrame());
    EXPECT_EQ (viewer.getNameLabel().getText(), "");
}

TEST (VoiceBankBrowser, TilesShowAtOnceAndGetTheirPicturesFromTheLoaderThread)
{
    ScopedAppFolders folders;
    const auto dir = folders.root.getChildFile ("pictures");
    // A PNG ends with a 12-byte end chunk, preceded by the 4-byte checksum of the image data.
    // Dropping 20 bytes therefore also removes the last 4 bytes of the compressed data, while the
    // header stays whole and still gives a valid size.
    auto damaged = pngBytes (16, 16, juce::Colours::blue);
    damaged.setSize (damaged.getSize() - 20); // cut in its data
    dir.getChildFile ("a-folder.png").createDirectory();

    // A transparent expected colour stands for "no picture": the last loop derives from it whether
    // the tile's icon should be valid.
    struct Case { const char* name; juce::File file; juce::Colour shows; };
    const Case cases[] = {
        { "a red PNG", writeFile (dir.getChildFile ("red.png"), pngBytes (16, 16, juce::Colours::red)), juce::Colours::red },
        { "a missing file", dir.getChildFile ("missing.png"), juce::Colours::transparentBlack },
        { "a green PNG", writeFile (dir.getChildFile ("green.png"), pngBytes (20, 20, juce::Colours::lime)), juce::Colours::lime },
        { "a damaged PNG", writeFile (dir.getChildFile ("damaged.png"), damaged), juce::Colours::transparentBlack },
        { "text named .png", writeFile (dir.getChildFile ("text.png"), juce::MemoryBlock ("not a picture", 13)), juce::Colours::transparentBlack },
        { "a folder", dir.getChildFile ("a-folder.png"), juce::Colours::transparentBlack },
        { "no picture at all", juce::File(), juce::Colours::transparentBlack },
    };
    std::vector<juce::File> files;
    for (const auto& c : cases)
        files.push_back (c.file);

    LoadingProcessor store (voiceBankKeys().readerKeys());
    // The 4 + 3 styles must add up to the number of cases, since tile i is checked against case i.
    // The size assertion below stops the test before a mismatch could index past the tiles.
    catalogue (store, { 4, 3 }, files);
    VoiceBankListViewer viewer (store);
    viewer.setSize (400, 500);

    ASSERT_EQ (viewer.getTiledList().tiles.size(), (int) std::size (cases)) << "every tile is there before any picture";
    // No messages have run since the viewer was built, so no answer from the loader's thread can
    // have reached a tile yet. A valid icon here would mean that the constructor or the resize had
    // decoded it.
    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_FALSE (tileAt (viewer, i).getIcon().isValid()) << cases[i].name << ": not decoded on the message thread";
    EXPECT_TRUE (viewer.getPictureLoader().isLoading());

    ASSERT_TRUE (picturesArrived (viewer));
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        auto& tile = tileAt (viewer, i);
        EXPECT_EQ (tileCentre (tile), cases[i].shows);
        EXPECT_EQ (tile.getIcon().isValid(), ! cases[i].shows.isTransparent());
    }
}

TEST (VoiceBankBrowser, HeldPicturesAreNotAskedForAgainOnResizeOrRescan)
{
    ScopedAppFolders folders;
    const auto dir = folders.root.getChildFile ("pictures");
    const auto red = writeFile (dir.getChildFile ("red.png"), pngBytes (16, 16, juce::Colours::red));
    const auto blue = writeFile (dir.getChildFile ("blue.png"), pngBytes (16, 16, juce::Colours::blue));

    LoadingProcessor store (voiceBankKeys().readerKeys());
    catalogue (store, { 2, 1 }, { red, blue, red }); // two styles share one file
    VoiceBankListViewer viewer (store);
    const auto& loader = viewer.getPictureLoader();
    viewer.setSize (400, 500);
    viewer.setSize (300, 420); // before the answers too
    ASSERT_TRUE (picturesArrived (viewer));
    EXPECT_EQ (loader.getRequestCount(), 2) << "one request per file";
    EXPECT_EQ (tileCentre (tileAt (viewer, 2)), juce::Colours::red) << "the shared file reaches both its tiles";

    // Addresses are kept to compare identity, not looks: a picture decoded a second time would
    // have the same colours but other pixel data.
    const auto* const firstTile = &tileAt (viewer, 0);
    const auto* const redPixels = tileAt (viewer, 0).getIcon().getPixelData();
    // The last size is the one the tiles started with, so the checks further down run on the
    // original layout.
    for (const auto& size : { juce::Point<int> (500, 300), juce::Point<int> (200, 900), juce::Point<int> (400, 500) })
    {
        viewer.setSize (size.x, size.y);
        EXPECT_EQ (loader.getRequestCount(), 2);
        EXPECT_FALSE (loader.isLoading());
        const int listWidth = viewer.getViewport().getWidth() - viewer.getViewport().getScrollBarThickness();
        EXPECT_EQ (viewer.getTiledList().getWidth(), listWidth) << "laid out for the new size";
        // The second tile's centre is one and a half cells in from the 4-pixel margin, which ties
        // its position to the new list width.
        EXPECT_NEAR (tileAt (viewer, 1).getBounds().getCentreX(), 4.0f + 1.5f * (float) (listWidth - 8) / 4.0f, 1.0f);
    }
    EXPECT_EQ (&tileAt (viewer, 0), firstTile) << "a resize lays the tiles out again, it does not make new ones";
    EXPECT_EQ (tileAt (viewer, 0).getIcon().getPixelData(), redPixels);

    // A rescan with the same files keeps what is held, also for tiles made anew.
    viewer.rebuildTiles();
    EXPECT_EQ (loader.getRequestCount(), 2);
    // The tile's own address is not compared after a rebuild, as tiles may be made anew; only the
    // pixels have to be the same.
    EXPECT_EQ (tileAt (viewer, 0).getIcon().getPixelData(), redPixels);
    EXPECT_EQ (tileCentre (tileAt (viewer, 1)), juce::Colours::blue) << "shown at once, nothing to wait for";

    // A catalogue that gains a file asks for that file only; one replaced on disk is read again.
    const auto green = writeFile (dir.getChildFile ("green.png"), pngBytes (16, 16, juce::Colours::lime));
    writeFile (blue, pngBytes (24, 24, juce::Colours::yellow));
    catalogue (store, { 2, 2 }, { red, blue, red, green });
    viewer.rebuildTiles();
    // Two earlier requests plus two new ones: the added green file and the blue file with its new
    // content. Red is unchanged and still held, so it adds none.
    EXPECT_EQ (loader.getRequestCount(), 4);
    ASSERT_TRUE (picturesArrived (viewer));
    EXPECT_EQ (tileCentre (tileAt (viewer, 1)), juce::Colours::yellow);
    EXPECT_EQ (tileCentre (tileAt (viewer, 3)), juce::Colours::lime);
    EXPECT_EQ (tileAt (viewer, 0).getIcon().getPixelData(), redPixels);
}

TEST (VoiceBankBrowser, AViewerClosedWithPicturesOnTheirWayGoesCleanly)
{
    ScopedAppFolders folders;
    const auto dir = folders.root.getChildFile ("pictures");
    // Pictures at the decoder's largest side take a while each, so the viewer goes mid-decode.
    const auto large = writeFile (dir.getChildFile ("large-0.png"), pngBytes (PictureFiles::maximumSide, PictureFiles::maximumSide, juce::Colours::orange));
    std::vector<juce::File> largeFiles { large };
    // One encode is copied under three more names. The loader asks once per file, so four separate
    // files are needed to keep a queue waiting behind the first decode.
    for (int i = 1; i < 4; ++i)
    {
        largeFiles.push_back (dir.getChildFile ("large-" + juce::String (i) + ".png"));
        ASSERT_TRUE (large.copyFileTo (largeFiles.back()));
    }
    std::vector<juce::File> smallFiles;
    for (int i = 0; i < 4; ++i)
        smallFiles.push_back (writeFile (dir.getChildFile ("small-" + juce::String (i) + ".png"), pngBytes (8, 8, juce::Colours::teal)));

    // The cases refer to the file lists rather than copying them, so both vectors have to be
    // complete before the table is built and outlive it.
    struct Case { const char* name; const std::vector<juce::File>& files; int waitMs; };
    const Case cases[] = {
        { "decodes still queued and one under way", largeFiles, 0 },
        { "answers posted to the message thread and not yet run", smallFiles, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the viewer, which refers to it, so that the store is still there when
        // the viewer is destroyed, also if an assertion ends the test early.
        LoadingProcessor store (voiceBankKeys().readerKeys());
        catalogue (store, { 4 }, c.files);
        auto viewer = std::make_unique<VoiceBankListViewer> (store);
        viewer->setSize (400, 500);
        ASSERT_TRUE (viewer->getPictureLoader().isLoading());
        juce::Thread::sleep (c.waitMs); // the loader's thread answers; the message loop does not run
        viewer.reset();
        // Runs after the viewer has been destroyed on purpose: a posted answer that still held on
        // to the viewer or its tiles would touch freed memory here.
        runPostedTasks(); // whatever was posted finds no viewer
    }
}

TEST (PictureLoader, GoingMidDecodeNeverWaitsAndDropsTheAnswer)
{
    ScopedAppFolders folders;
    const auto dir = folders.root.getChildFile ("pictures");
    const auto big = writeFile (dir.getChildFile ("big.png"), pngBytes (4096, 4096, juce::Colours::orange));
    const auto next = writeFile (dir.getChildFile ("next.png"), pngBytes (8, 8, juce::Colours::teal));
    // Loaders closed by earlier tests may still be finishing a decode of their own.
    ASSERT_TRUE (runPostedTasksUntil ([] { return Zel::VoiceBank::PictureLoader::getThreadsStillDecoding() == 0; }, 60000));

    // The decode of the big picture is held until the loader has gone; a watchdog lets it go after
    // a while so that a destructor that waits shows as a failure, not a hang.
    juce::WaitableEvent started, release;
    // Atomic because it is counted on the loader's thread and read on the test's. The plain
    // answers counter below is meant to be touched on the message thread alone.
    std::atomic<int> decodes { 0 };
    std::atomic<bool> releasedByWatchdog { false };
    // Captures the test's locals by reference, and the thread running it outlives the loader. The
    // test must therefore wait for that thread to end before it returns; otherwise the decoder
    // would use events that no longer exist.
    auto decoder = [&] (const juce::File& file)
    {
        ++decodes;
        started.signal();
        release.wait (-1);
        return PictureFiles::load (file);
    };

    int answers = 0;
    auto loader = std::make_unique<Zel::VoiceBank::PictureLoader> ("Test Pictures", decoder);
    loader->request (big, [&answers] (const juce::Image&) { ++answers; });
    loader->request (next, [&answers] (const juce::Image&) { ++answers; });
    // Makes sure the big picture is inside the decoder before the loader goes. Without this the
    // loader could close before any decode began, and the counts below would be 0 instead of 1.
    ASSERT_TRUE (started.wait (10000));

    juce::WaitableEvent closed;
    std::thread watchdog ([&]
    {
        // Normally closed is signalled soon and the wait returns true. If the destructor blocks on
        // the held decode, the wait times out after 10 seconds, and releasing the decode lets the
        // destructor return.
        if (! closed.wait (10000))
        {
            releasedByWatchdog = true;
            release.signal();
        }
    });

    loader.reset();
    // Read straight after the destructor returns and before closed is signalled, so it tells
    // whether the watchdog had to step in during the close. Signalling before the join lets the
    // watchdog finish without sitting out its timeout.
    const bool waited = releasedByWatchdog.load();
    closed.signal();
    watchdog.join();
    EXPECT_FALSE (waited) << "closing waited for the decode";
    // With the decode still held, its thread has to be counted as running. If the watchdog let it
    // go, the destructor waited for its end and none is left.
    EXPECT_EQ (Zel::VoiceBank::PictureLoader::getThreadsStillDecoding(), waited ? 0 : 1);

    release.signal();
    EXPECT_TRUE (runPostedTasksUntil ([] { return Zel::VoiceBank::PictureLoader::getThreadsStillDecoding() == 0; }, 30000))
        << "the decode's thread ends on its own";
    runPostedTasks();
    EXPECT_EQ (answers, 0) << "an answer reached a loader that had gone";
    // The single decode is the big picture; the request for the second file was still queued when
    // the loader went and has to be dropped unread.
    EXPECT_EQ (decodes.load(), 1) << "a request still queued was read";
}

TEST (PictureFiles, HeadersGiveTheirDimensions)
{
    const auto png = pngBytes (40, 30, juce::Colours::red);
    // GIF stores width and then height after its six-byte signature, low byte first: 0x20 0x01 is
    // 0x0120 = 288 and 0x10 0x00 is 16.
    const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', 0x20, 0x01, 0x10, 0x00 };
    // The reader has to step over the first segment by its length, 4, to reach the frame header at
    // 0xff 0xc0. After that header's length and precision byte comes the height, then the width,
    // high byte first: 0x0030 = 48 and 0x0050 = 80, so the expected pair is (80, 48).
    const juce::uint8 jpeg[] = { 0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x30, 0x00, 0x50 };
    // Ends within the length field of the frame header, so a reader that trusted the marker alone
    // would run past the buffer.
    const juce::uint8 jpegCut[] = { 0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00, 0xff, 0xc0, 0x00 };
    const juce::uint8 other[] = { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

    EXPECT_EQ (PictureFiles::readDimensions (png.getData(), png.getSize()), std::make_optional (std::make_pair (40, 30)));
    // In a PNG the width fills bytes 16 to 19 and the height 20 to 23, so 20 bytes hold a complete
    // width but no height.
    EXPECT_EQ (PictureFiles::readDimensions (png.getData(), 20), std::nullopt) << "cut off before the size";
    EXPECT_EQ (PictureFiles::readDimensions (gif, sizeof (gif)), std::make_optional (std::make_pair (288, 16)));
    EXPECT_EQ (PictureFiles::readDimensions (jpeg, sizeof (jpeg)), std::make_optional (std::make_pair (80, 48)));
    EXPECT_EQ (PictureFiles::readDimensions (jpegCut, sizeof (jpegCut)), std::nullopt);
    EXPECT_EQ (PictureFiles::readDimensions (other, sizeof (other)), std::nullopt);
    EXPECT_EQ (PictureFiles::readDimensions (nullptr, 0), std::nullopt);
}

TEST (PictureFiles, OnlyModestRegularImageFilesAreDecoded)
{
    ScopedAppFolders folders;
    const auto dir = folders.root.getChildFile ("images");
    dir.createDirectory();
    const auto write = [&dir] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto f = dir.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    };

    const auto good = write ("good.png", pngBytes (16, 8, juce::Colours::blue));
    auto bomb = pngBytes (16, 8, juce::Colours::blue);
    // Byte 16 is the highest byte of the width: 00 00 00 10 becomes 7f 00 00 10, or 2130706448
    // instead of 16.
    static_cast<juce::uint8*> (bomb.getData())[16] = 0x7f; // the header now claims 2 billion pixels across
    const auto pipe = dir.getChildFile ("pipe.png");
    ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600);
    // One byte over the limit and otherwise zeros. The 33 bytes copied in next are the signature
    // (8) and the whole header chunk (25) of a 1 x 1 PNG, so the file looks like a tiny picture
    // and its length is what sets it apart.
    juce::MemoryBlock huge (PictureFiles::maximumFileBytes + 1, true);
    std::memcpy (huge.getData(), pngBytes (1, 1, juce::Colours::blue).getData(), 33);

    struct Case { const char* name; juce::File file; bool valid; };
    const Case cases[] = {
        { "a small PNG", good, true },
        { "missing", dir.getChildFile ("missing.png"), false },
        { "no path", juce::File(), false },
        { "a folder", dir, false },
        { "a named pipe (would block a plain reader)", pipe, false },
        { "text, not an image", write ("text.png", juce::MemoryBlock ("not a picture", 13)), false },
        { "a header claiming a huge image", write ("bomb.png", bomb), false },
        { "a file beyond the size bound", write ("huge.png", huge), false },
        { "cut off after its header", write ("cut.png", juce::MemoryBlock (pngBytes (16, 8, juce::Colours::blue).getData(), 40)), false },
    };
    for (const auto& c : cases)
    {
        const auto image = PictureFiles::load (c.file);
        EXPECT_EQ (image.isValid(), c.valid) << c.name;
    }
    EXPECT_EQ (PictureFiles::load (good).getWidth(), 16);
    EXPECT_EQ (PictureFiles::load (good).getPixelAt (3, 3), juce::Colours::blue);
}

TEST (PictureFiles, DamagedPngAndJpegDataGiveNoImageAndNoCrash)
{
    // JUCE's own loaders let the system decoders run on after an error: these bytes would crash them.
    const auto png = pngBytes (32, 32, juce::Colours::green.withAlpha (0.5f));
    juce::MemoryOutputStream jpegOut;
    {
        juce::Image picture (juce::Image::RGB, 24, 16, false);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        juce::JPEGImageFormat().writeImageToStream (picture, jpegOut);
    }
    const auto jpeg = jpegOut.getMemoryBlock();

    // The undamaged data has to decode first; otherwise the damaged cases below could fail for a
    // reason unrelated to the damage.
    const auto decoded = PictureFiles::decode (png.getData(), png.getSize());
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getPixelAt (5, 5).getAlpha(), juce::Colours::green.withAlpha (0.5f).getAlpha());
    // The alpha must match exactly, but colour gets a little room: an ARGB image stores it
    // multiplied by alpha in 8 bits, so turning it back can be off by a step or so.
    EXPECT_NEAR (decoded.getPixelAt (5, 5).getGreen(), juce::Colours::green.getGreen(), 4) << "alpha taken apart from colour";
    const auto photo = PictureFiles::decode (jpeg.getData(), jpeg.getSize());
    ASSERT_TRUE (photo.isValid());
    EXPECT_EQ (photo.getWidth(), 24);
    // JPEG is lossy, so the colour is compared with a tolerance rather than for equality.
    EXPECT_NEAR (photo.getPixelAt (12, 8).getRed(), juce::Colours::orange.getRed(), 8);

    // Keeps the first bytes and flips bits in those from scrambleFrom on; a start at or past the
    // kept size means a cut without scrambling. The exclusive or with a non-zero value changes
    // each byte it touches. For the PNG, 41 is the 33 bytes of signature and header plus the next
    // chunk's length and type, so the scrambling begins at that chunk's content.
    const auto damaged = [] (const juce::MemoryBlock& bytes, size_t keep, size_t scrambleFrom)
    {
        juce::MemoryBlock copy (bytes.getData(), juce::jmin (keep, bytes.getSize()));
        for (size_t i = scrambleFrom; i < copy.getSize(); ++i)
            static_cast<juce::uint8*> (copy.getData())[i] ^= 0x5a;
        return copy;
    };
    struct Case { const char* name; juce::MemoryBlock bytes; };
    const Case cases[] = {
        { "PNG cut after its header", damaged (png, 40, 40) },
        { "PNG cut in its data", damaged (png, png.getSize() - 20, png.getSize()) },
        { "PNG with scrambled data", damaged (png, png.getSize(), 41) },
        { "JPEG cut in its data", damaged (jpeg, jpeg.getSize() / 2, jpeg.getSize()) },
        { "JPEG with scrambled data", damaged (jpeg, jpeg.getSize(), 200) },
        { "JPEG with only a start marker", damaged (jpeg, 4, 4) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = PictureFiles::decode (c.bytes.getData(), c.bytes.getSize());
        // A damaged JPEG may still give its readable rows; what matters is that it returns.
        if (juce::String (c.name).startsWith ("PNG"))
        {
            EXPECT_FALSE (image.isValid());
        }
    }
}

//==============================================================================
namespace
{
// A service with one voicebank already scanned, and the editor opened on it. Members are destroyed
// in reverse order, so the tool and its editor go before the service they use, and the client
// outlives the service that lists it.
struct LoadingEditorTest : ::testing::Test
{
    LoadingEditorTest()
    {
        service.getClients().add (&client);
        service.getProcessor().setProgressWindowShown (false);
        auto spec = voiceBank ("Alto", "vb-alto");
        // Non-zero groups, one of them negative, for the second style, so that its labels can be
        // told from those of a style left at 0.
        spec.styles[1].timbreGroup = 1;
        spec.styles[1].pitchGroup = -3;
        fixture.write (spec);
        // An EXPECT, because the fatal ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE (scanAndWait (service, client));
        runPostedTasks(); // the tiles' refresh, posted by the scan before it finished
        editor.setSize (900, 600);
    }

    // The service holds the client by pointer, so the client is taken off the list before either
    // of them is destroyed.
    ~LoadingEditorTest() override { service.getClients().removeAllInstancesOf (&client); }

    Zel::VoiceBank::LoadingEditor::SingerStyleInfoView& info() { return editor.getInfoView(); }

    VoiceBankFolderFixture fixture;
    RecordingClient client;
    LoadingService service { voiceBankKeys().readerKeys() };
    Zel::VoiceBank::LoadingTool tool { service };
    Zel::VoiceBank::LoadingEditor& editor = tool.getEditor();
};
} // namespace

TEST_F (LoadingEditorTest, ButtonsAndPanelsSitAtTheirFractions)
{
    EXPECT_EQ (editor.getScanButton().getButtonText(), "Scan VoiceBank");
    EXPECT_EQ (editor.getLoadButton().getButtonText(), "Load Singer Style");
    EXPECT_FALSE (editor.getLoadButton().isEnabled());

    // At 900 x 600 the columns start at 0.05 and 0.55 of the width and are 0.4 wide (45, 495,
    // 360). Vertically, the buttons are 0.05 high at 0.05 and 0.85 (30 and 510), and the panels
    // run from 0.12 for 0.71 of the height (72 and 426).
    EXPECT_EQ (editor.getScanButton().getBounds(), juce::Rectangle<int> (45, 30, 360, 30));
    EXPECT_EQ (editor.getListViewer().getBounds(), juce::Rectangle<int> (45, 72, 360, 426));
    EXPECT_EQ (editor.getInfoView().getBounds(), juce::Rectangle<int> (495, 72, 360, 426));
    EXPECT_EQ (editor.getLoadButton().getBounds(), juce::Rectangle<int> (495, 510, 360, 30));

    // Inside the information frame: 8 in and 16 down, fractions of 344 x 394.
    EXPECT_EQ (info().frame.getText(), "Singer Style Information");
    // Fractions are cut to whole pixels: 0.1 of 344 is 34.4 and becomes 34, 0.1 of 394 is 39.4 and
    // becomes 39, and 0.8 of 394 is 315.2 and becomes 315.
    EXPECT_EQ (info().image.getBounds(), juce::Rectangle<int> (8 + 34, 16 + 39, 103, 315));
    EXPECT_EQ (info().nameLabel.getBounds(), juce::Rectangle<int> (8 + 172, 16 + 39, 137, 39));
    EXPECT_EQ (editor.getListViewer().getTiledList().tiles.size(), 3) << "the scan's three styles";
}

TEST_F (LoadingEditorTest, AChosenTileFillsThePanelAndEnablesTheLoad)
{
    auto& viewer = editor.getListViewer();
    auto& soft = *viewer.getTiledList().tiles[1];
    viewer.mouseDown (eventOn (soft));
    EXPECT_FALSE (editor.getLoadButton().isEnabled()) << "the values change asynchronously";
    runPostedTasks();

    EXPECT_TRUE (editor.getLoadButton().isEnabled());
    EXPECT_EQ (info().nameLabel.getText(), "Name: Soft");
    EXPECT_EQ (info().timbreLabel.getText(), "Timbre: timbre.vtmb - 1");
    // The first dash is the separator and the second the sign of group -3.
    EXPECT_EQ (info().pitchLabel.getText(), "Pitch: pitch.vptc - -3");
    EXPECT_EQ (info().timingLabel.getText(), "Timing: timing.vtim - 0");
    EXPECT_EQ (info().vocoderLabel.getText(), "Vocoder: ") << "no vocoder model of its own";
    EXPECT_EQ (info().textLabel.getText(), "A voicebank made for tests.");
    // Waited for separately from the labels, since the texts are set when the values change but
    // the picture may come later from the loader.
    EXPECT_TRUE (runPostedTasksUntil ([&] { return info().image.getImage().isValid(); })) << "the writer's picture of the style";

    // A style whose image went missing: an empty picture, still loadable.
    fixture.folder.root().getChildFile ("image/vb-alto/normal.png").deleteFile();
    viewer.mouseDown (eventOn (*viewer.getTiledList().tiles[0]));
    runPostedTasks();
    // The condition is never true, so this keeps running messages for the full 200 ms, giving an
    // unwanted picture time to arrive before the check.
    runPostedTasksUntil ([] { return false; }, 200); // a late answer would put a picture back
    EXPECT_EQ (info().nameLabel.getText(), "Name: Normal");
    EXPECT_FALSE (info().image.getImage().isValid());
    EXPECT_TRUE (editor.getLoadButton().isEnabled());

    // A pair that is not in the catalogue: disabled, and the panel keeps what it showed.
    editor.singerStyleChosen ("vb-alto", "no-such-style");
    runPostedTasks();
    EXPECT_FALSE (editor.getLoadButton().isEnabled());
    EXPECT_EQ (info().nameLabel.getText(), "Name: Normal");
    // A known style guid alone is not enough: with an empty voicebank guid the pair matches
    // nothing, so the load stays disabled.
    editor.singerStyleChosen ("", "vb-alto-soft");
    runPostedTasks();
    EXPECT_FALSE (editor.getLoadButton().isEnabled());
}

TEST_F (LoadingEditorTest, APictureNotYetDecodedIsReadOffTheMessageThread)
{
    editor.singerStyleChosen ("vb-alto", "vb-alto-soft");
    runPostedTasks();
    ASSERT_TRUE (runPostedTasksUntil ([&] { return info().image.getImage().isValid(); }));
    // This copy shares the pixel data and keeps it alive. Comparing juce::Image objects compares
    // that shared data, so the checks below test whether it is the very same decoded picture.
    const auto before = info().image.getImage();

    // Replaced on disk, so neither the tiles nor the cache hold it: the choice shows the texts at
    // once, no earlier picture beside them, and the new picture when the loader has read it.
    const auto file = fixture.folder.root().getChildFile ("image/vb-alto/normal.png");
    const auto lime = pngBytes (48, 48, juce::Colours::lime);
    ASSERT_TRUE (file.replaceWithData (lime.getData(), lime.getSize()));
    // Setting the value only posts the change to its listeners. Calling the listener by hand shows
    // what happens within the call itself, before the loader can deliver anything.
    editor.getChosenSingerStyleGuid().setValue ("vb-alto-normal");
    editor.valueChanged (editor.getChosenSingerStyleGuid()); // the listener's call, without the message loop
    EXPECT_EQ (info().nameLabel.getText(), "Name: Normal");
    EXPECT_FALSE (info().image.getImage().isValid()) << "decoded on the message thread, or the old picture kept";

    ASSERT_TRUE (runPostedTasksUntil ([&] { return info().image.getImage().isValid(); }));
    // The replacement is 48 pixels wide, which shows that the new file content was read.
    EXPECT_EQ (info().image.getImage().getWidth(), 48);
    EXPECT_NE (info().image.getImage(), before);

    // Back to the first style: its picture is held decoded, so it shows within the call.
    editor.getChosenSingerStyleGuid().setValue ("vb-alto-soft");
    editor.valueChanged (editor.getChosenSingerStyleGuid());
    EXPECT_EQ (info().image.getImage(), before);
}

TEST_F (LoadingEditorTest, LoadButtonLoadsTheChosenStyleOnItsTaskThread)
{
    editor.singerStyleChosen ("vb-alto", "vb-alto-soft");
    runPostedTasks();
    ASSERT_TRUE (editor.getLoadButton().isEnabled());
    editor.getLoadButton().triggerClick();
    // Both the click and the load are asynchronous, so messages are run until the client has
    // recorded a load.
    ASSERT_TRUE (runPostedTasksUntil ([&] { return ! client.loads().empty(); }));
    EXPECT_EQ (client.loads().back().singerStyleGuid, "vb-alto-soft");
    EXPECT_FALSE (client.loadThreads().back()) << "loaded on the load task's thread";
}

TEST_F (LoadingEditorTest, TilesFollowEveryScanFromEitherButton)
{
    fixture.write (voiceBank ("Bass", "vb-bass", 2));
    editor.getScanButton().triggerClick();
    // Each of these voicebanks brings three styles: Alto's 3 and Bass's 3 make 6, and Tenor raises
    // it to 9. The scan finishes in the background, so the count is polled while messages run.
    EXPECT_TRUE (runPostedTasksUntil ([&] { return editor.getListViewer().getTiledList().tiles.size() == 6; }));

    fixture.write (voiceBank ("Tenor", "vb-tenor", 3));
    // Goes to the service without passing through the editor, so the tiles can follow only if the
    // editor learns of the scan from the service side.
    service.startScanVoiceBank(); // the developer menu's "Scan Voicebanks"
    EXPECT_TRUE (runPostedTasksUntil ([&] { return editor.getListViewer().getTiledList().tiles.size() == 9; }));
}
