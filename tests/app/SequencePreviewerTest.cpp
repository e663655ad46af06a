// The sequence-storage previewer: its cells, its texts, and how it follows the storage from
// whichever thread the storage is written.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "AppTestSupport.h"
#include "devtools/SequenceStoragePreviewer.h"
#include "plugin/DeveloperTestSequence.h"

using Zel::DebugTool::SequenceStoragePreviewer;
using Zel::lrva::SequenceStorage;
using Model = SequenceStoragePreviewer::SequenceTableModel;

namespace
{
// Builds a note whose unset fields are all zero, so it is neither a rest nor a melisma. Takes at
// most eight phonemes, the number of slots a note has.
TvkNote note (std::initializer_list<const char*> phonemes = {})
{
    TvkNote n;
    std::memset (&n, 0, sizeof (n));
    n.beginTime = 0.5;
    n.endTime = 1.25;
    n.pitch = -900.0f;
    n.measurePosition = 0.25f;
    n.timeSignatureNumerator = 4;
    n.timeSignatureDenominator = 4;
    n.phonemeCount = (int32_t) phonemes.size();
    int i = 0;
    // strncpy pads a short symbol with zeros up to the slot's eight bytes, but writes no
    // terminator after one that has eight characters.
    for (auto* p : phonemes)
        std::strncpy (n.phonemes[i++], p, 8);
    return n;
}

// Wraps notes as a stored sequence; the path is derived from the name, so a test can tell
// sequences apart by file name alone.
SequenceStorage::Sequence part (const juce::String& name, std::vector<TvkNote> notes, int track = 3)
{
    SequenceStorage::Sequence s;
    s.kind = SequenceStorage::Sequence::kindNotes;
    s.filePath = "/songs/" + name;
    s.fileName = name;
    s.trackNumber = track;
    s.notes = std::move (notes);
    return s;
}

/** The most opaque pixel of one cell painted alone. */
juce::uint8 paintedAlpha (Model& model, int row, int column)
{
    // Starts fully transparent, so any alpha found afterwards was put there by paintCell.
    juce::Image image (juce::Image::ARGB, 120, 20, true);
    {
        // The inner scope ends the Graphics before the pixels are read, so that all drawing has
        // reached the image.
        juce::Graphics g (image);
        model.paintCell (g, row, column, 120, 20, false);
    }
    juce::uint8 most = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            most = std::max (most, image.getPixelAt (x, y).getAlpha());
    return most;
}
} // namespace

TEST (SequencePreviewerCells, EachColumnFromTheNote)
{
    auto plain = note ({ "k", "a" });
    auto rest = note();
    rest.isRest = 1;
    rest.isMelisma = 1;
    // The nearest float lies just above 12.345, which is why two decimals give 12.35.
    rest.pitch = 12.345f;
    rest.timeSignatureNumerator = -3;

    struct Case { const TvkNote* n; int row, column; const char* text; };
    // Rows count from 0 but are shown from 1, so row 41 reads "42". Columns 0 and 10 lie on either
    // side of the valid ids 1 to 9 and give empty text.
    const Case cases[] = {
        { &plain, 0, 1, "1" },              { &plain, 41, 1, "42" },
        { &plain, 0, 2, "0.5000 sec" },     { &plain, 0, 3, "1.2500 sec" },
        { &plain, 0, 4, "-900.00 cent" },   { &rest, 0, 4, "12.35 cent" },
        { &plain, 0, 5, "0.2500" },         { &plain, 0, 6, "4/4" },
        { &rest, 0, 6, "-3/4" },            { &plain, 0, 7, "-" },
        { &rest, 0, 7, "REST" },            { &plain, 0, 8, "-" },
        { &rest, 0, 8, "MEL" },             { &plain, 0, 9, "k a" },
        { &rest, 0, 9, "" },                { &plain, 0, 0, "" },
        { &plain, 0, 10, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Model::getCellText (*c.n, c.row, c.column), juce::String (c.text)) << "column " << c.column;
}

TEST (SequencePreviewerCells, PhonemesAreReadWithinTheirSlots)
{
    struct Case { const char* name; TvkNote n; const char* text; };
    std::vector<Case> cases;

    // An eight-character symbol fills its slot with no terminator; the next slot follows directly.
    auto full = note();
    // memcpy places exactly eight characters, leaving no room for a terminator; the three bytes
    // for "ij" include theirs.
    std::memcpy (full.phonemes[0], "abcdefgh", 8);
    std::memcpy (full.phonemes[1], "ij", 3);
    full.phonemeCount = 2;
    cases.push_back ({ "full slot", full, "abcdefgh ij" });

    auto all = note();
    for (int i = 0; i < 8; ++i)
        std::memcpy (all.phonemes[i], "12345678", 8);
    // A non-zero value after the last slot would show up as extra characters if the reader ran
    // past the slot's end.
    all.phonemeCount = 8;
    // The last slot runs up to the phoneme values: nothing beyond it may be read.
    all.phonemeValues[0] = 0x41414141;
    cases.push_back ({ "every slot full", all, "12345678 12345678 12345678 12345678 12345678 12345678 12345678 12345678" });

    auto many = note ({ "a", "b", "c", "d", "e", "f", "g", "h" });
    // The count is set by hand because the helper would write past the slots if it were given 40
    // symbols.
    many.phonemeCount = 40;
    cases.push_back ({ "a count above 8 shows the first 8", many, "a b c d e f g h" });

    // The empty middle slot still counts as a phoneme, so the separators on both of its sides
    // remain.
    auto gap = note ({ "a", "", "c" });
    cases.push_back ({ "an empty slot leaves two spaces", gap, "a  c" });

    auto negative = note ({ "a" });
    negative.phonemeCount = -5;
    cases.push_back ({ "a negative count shows none", negative, "" });

    auto utf8 = note ({ "\xc9\x91\xcb\x90" });
    cases.push_back ({ "UTF-8 symbols", utf8, "\xc9\x91\xcb\x90" });

    // Both sides are decoded as UTF-8: the plain juce::String constructor is meant for ASCII and
    // would not suit the last case.
    for (const auto& c : cases)
        EXPECT_EQ (Model::joinPhonemes (c.n), juce::String::fromUTF8 (c.text)) << c.name;
}

TEST (SequencePreviewerCells, RestNotesAreDrawnAtHalfAlphaButTheirRestCell)
{
    // Declared before the model, which is built on it, and so destroyed after it.
    juce::Component owner;
    Model model (owner);
    auto rest = note ({ "sil" });
    rest.isRest = 1;
    model.notes = { note ({ "a" }), rest };

    EXPECT_EQ (model.getNumRows(), 2);
    EXPECT_EQ (paintedAlpha (model, 0, 2), 0xff);
    EXPECT_EQ (paintedAlpha (model, 0, 9), 0xff);
    // Half of 0xff rounds to 0x80. The strongest pixel is compared because the edges of glyphs are
    // fainter than the text's own alpha.
    EXPECT_EQ (paintedAlpha (model, 1, 2), 0x80);
    EXPECT_EQ (paintedAlpha (model, 1, 9), 0x80);
    EXPECT_EQ (paintedAlpha (model, 1, 7), 0xff) << "\"REST\" at full alpha";
    EXPECT_EQ (paintedAlpha (model, 0, 11), 0) << "no text, nothing drawn";
    // With two notes the valid rows are 0 and 1, so 2 and -1 test both ends; paintCell has to
    // check the row before it reads a note.
    EXPECT_EQ (paintedAlpha (model, 2, 1), 0) << "no such row";
    EXPECT_EQ (paintedAlpha (model, -1, 1), 0);
}

TEST (SequencePreviewer, ShowsTheStorageAndLaysOutItsTwoParts)
{
    auto storage = std::make_shared<SequenceStorage>();
    SequenceStoragePreviewer previewer (storage);

    // The storage's start state.
    EXPECT_EQ (previewer.getFilePath(), "");
    EXPECT_EQ (previewer.getFileName(), "");
    EXPECT_EQ (previewer.getTrackNumber(), "0");
    EXPECT_EQ (previewer.getTimestamp(), juce::Time (0).toISO8601 (true));
    EXPECT_EQ (previewer.getTable().getModel()->getNumRows(), 0);

    auto& panel = previewer.getPropertyPanel();
    // Four properties (path, name, track and timestamp) of 25 pixels each; this 100 is the full
    // panel height in the layouts below.
    EXPECT_EQ (panel.getTotalContentHeight(), 4 * 25);
    auto& header = previewer.getTable().getHeader();
    ASSERT_EQ (header.getNumColumns (true), 9);
    const std::pair<const char*, int> columns[] = { { "Index", 60 }, { "Begin Time", 100 }, { "End Time", 100 },
                                                     { "Pitch", 100 }, { "Measure Pos", 100 }, { "Time Sig", 80 },
                                                     { "Rest", 60 }, { "Melisma", 80 }, { "Phonemes", 200 } };
    for (int i = 0; i < 9; ++i)
    {
        // Column ids start at 1 because JUCE's table header does not allow 0, so the id is one
        // more than the position.
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), i + 1);
        EXPECT_EQ (header.getColumnName (i + 1), juce::String (columns[i].first));
        EXPECT_EQ (header.getColumnWidth (i + 1), columns[i].second);
    }

    struct Layout { int height; juce::Rectangle<int> panel, table; };
    // The numbers fit a top strip of 108 pixels, or the whole height if that is less, with the
    // table below it and each part inset by 4. At height 800 the panel gets 108 - 8 = 100 and the
    // table 692 - 8 = 684, starting at 108 + 4 = 112. At height 60 the panel shrinks to 52 and the
    // table has no height left; at height 4 both are empty, never negative.
    const Layout layouts[] = { { 800, { 4, 4, 792, 100 }, { 4, 112, 792, 684 } },
                               { 108, { 4, 4, 792, 100 }, { 4, 112, 792, 0 } },
                               { 60, { 4, 4, 792, 52 }, { 4, 64, 792, 0 } },
                               { 4, { 4, 4, 792, 0 }, { 4, 8, 792, 0 } } };
    for (const auto& l : layouts)
    {
        previewer.setSize (800, l.height);
        EXPECT_EQ (previewer.getPropertyPanel().getBounds(), l.panel) << l.height;
        EXPECT_EQ (previewer.getTable().getBounds(), l.table) << l.height;
    }
}

// Each store is followed by a run of the message loop before the previewer is checked, since the
// update arrives as a posted message.
TEST (SequencePreviewer, FollowsStoresFromAnyThreadOnlyThroughTheMessageThread)
{
    auto storage = std::make_shared<SequenceStorage>();
    storage->setSequence (part ("first.vsq", { note ({ "a" }) }));
    SequenceStoragePreviewer previewer (storage);
    EXPECT_EQ (previewer.getFileName(), "first.vsq");
    EXPECT_EQ (previewer.getTrackNumber(), "3");
    // The timestamp is compared with the storage's own, as it differs from run to run.
    EXPECT_EQ (previewer.getTimestamp(), juce::Time (storage->getTimestampMs()).toISO8601 (true));

    // Stored on the message thread: the storage sends its message with its lock held.
    storage->setSequence (part ("second.vsq", { note(), note(), note() }, -7));
    LiravaTest::runPostedTasks();
    EXPECT_EQ (previewer.getFileName(), "second.vsq");
    EXPECT_EQ (previewer.getTrackNumber(), "-7");
    EXPECT_EQ (previewer.getTableModel().notes.size(), 3u);

    // Stored from a host's thread: nothing of the previewer changes there.
    std::thread host ([&] { storage->setSequence (part ("third.vsq", { note ({ "x" }) })); });
    // Joining first makes the next check certain: the store has finished, yet the message loop has
    // not run, so the old name must still show.
    host.join();
    EXPECT_EQ (previewer.getFileName(), "second.vsq");
    LiravaTest::runPostedTasks();
    EXPECT_EQ (previewer.getFileName(), "third.vsq");
    EXPECT_EQ (previewer.getTable().getModel()->getNumRows(), 1);

    // The working copy is shown: notes without phonemes carry the default lyric.
    storage->createTestSequence (true);
    LiravaTest::runPostedTasks();
    EXPECT_EQ (previewer.getFilePath(), Zel::lrva::developerTestSequenceName);
    EXPECT_EQ (previewer.getFileName(), Zel::lrva::developerTestSequenceName);
    // An assertion that stops the test, because front() on an empty list would be undefined.
    ASSERT_FALSE (previewer.getTableModel().notes.empty());
    EXPECT_EQ (Model::joinPhonemes (previewer.getTableModel().notes.front()), "aa");

    // The storage gone: the copies stay as they were.
    storage.reset();
    // Called directly, as no further store will prompt a refresh. It has to cope with the missing
    // storage and leave the last shown values alone.
    previewer.refreshFromStorage();
    EXPECT_EQ (previewer.getFileName(), Zel::lrva::developerTestSequenceName);
}
