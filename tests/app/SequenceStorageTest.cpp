// The sequence storage, its default-lyric fill, the note-list forwarder and the
// developer test sequence.
#include <gtest/gtest.h>

#include "plugin/DeveloperTestSequence.h"
#include "plugin/SVSNoteListForwarder.h"
#include "plugin/SequenceStorage.h"
#include "tests/app/SVSTestSupport.h"

using namespace LiravaTests;
using Zel::lrva::SequenceStorage;
using Zel::lrva::SVSNoteListForwarder;

namespace
{

// Starts from an all-zero record, so a field that is not set here reads as 0 and a later write by
// the code under test shows. The loop has no limit of its own, so pass at most eight symbols.
TvkNote tvkNote (float pitch, std::initializer_list<const char*> phonemes = {})
{
    TvkNote n;
    std::memset (&n, 0, sizeof (n));
    n.pitch = pitch;
    n.phonemeCount = (int32_t) phonemes.size();
    int i = 0;

    for (auto* p : phonemes)
        std::strncpy (n.phonemes[i++], p, 8);

    return n;
}

// Reads the symbols back with both limits applied: a negative count gives an empty list, and
// strnlen stops after eight bytes because a full-length symbol has no terminator.
juce::StringArray phonemesOf (const TvkNote& n)
{
    juce::StringArray result;

    for (int i = 0; i < std::clamp (n.phonemeCount, 0, 8); ++i)
        result.add (juce::String::fromUTF8 (n.phonemes[i], (int) strnlen (n.phonemes[i], 8)));

    return result;
}

TEST (DefaultLyric, FillsPhonemesByLyricAndPitchClass)
{
    struct Case { const char* lyric; float pitch; const char* phonemes; };
    // The pitch is in cents from note 69, so -900 is note 60, whose class 60 % 12 = 0 gives "d
    // ow", and 200 is note 71, class 11, "t iy". In C++ -1 % 12 stays -1, and the last two rows
    // expect such classes to give "d ow", not the "t iy" or "l aa" that wrapping round would give.
    // Lyrics are matched with case, so "la" gets "aa" like "Something".
    const Case cases[] = {
        { "Ahh", 0.0f, "aa" },        { "La", 0.0f, "l aa" },
        { "la", 0.0f, "aa" },         { "Something", 0.0f, "aa" },
        { "Do Re Mi", -900.0f, "d ow" }, // C4
        { "Do Re Mi", -800.0f, "d ow" }, { "Do Re Mi", -700.0f, "r ey" }, { "Do Re Mi", -600.0f, "r ey" },
        { "Do Re Mi", -500.0f, "m iy" }, { "Do Re Mi", -400.0f, "f aa r" }, { "Do Re Mi", -300.0f, "f aa r" },
        { "Do Re Mi", -200.0f, "s ow" }, { "Do Re Mi", -100.0f, "s ow" }, { "Do Re Mi", 0.0f, "l aa" },
        { "Do Re Mi", 100.0f, "l aa" },  { "Do Re Mi", 200.0f, "t iy" },
        { "Do Re Mi", -50.0f, "l aa" },  // 68.5 rounds away from zero to 69
        { "Do Re Mi", -150.0f, "s ow" }, // 67.5 rounds to 68
        { "Do Re Mi", -7000.0f, "d ow" }, // n = -1: a negative class
        { "Do Re Mi", -7200.0f, "d ow" }, // n = -3
    };

    for (const auto& c : cases)
    {
        std::vector<TvkNote> notes { tvkNote (c.pitch) };
        SequenceStorage::fillDefaultLyricPhonemes (c.lyric, notes);
        EXPECT_EQ (phonemesOf (notes[0]).joinIntoString (" "), juce::String (c.phonemes)) << c.lyric << " " << c.pitch;

        // The helper leaves these values at 0, so -1 can only come from the fill.
        for (int i = 0; i < notes[0].phonemeCount; ++i)
            EXPECT_EQ (notes[0].phonemeValues[i], -1);
    }
}

TEST (DefaultLyric, LeavesNotesWithPhonemesOrNegativeCountsAlone)
{
    auto sung = tvkNote (0.0f, { "s", "ow" });
    // The value 5 would be lost if the fill rewrote the note, as it sets -1 for the phonemes it
    // writes.
    sung.phonemeValues[0] = 5;
    auto negative = tvkNote (0.0f);
    // Only a count of exactly 0 makes a blank note; testing for "not above 0" in the fill would
    // break this case.
    negative.phonemeCount = -3;
    auto rest = tvkNote (0.0f);
    rest.isRest = 1;

    std::vector<TvkNote> notes { sung, negative, rest };
    SequenceStorage::fillDefaultLyricPhonemes ("La", notes);

    EXPECT_EQ (std::memcmp (&notes[0], &sung, sizeof (TvkNote)), 0);
    EXPECT_EQ (notes[1].phonemeCount, -3);
    EXPECT_EQ (phonemesOf (notes[2]).joinIntoString (" "), "l aa"); // a rest is filled like any note
}

TEST (SequenceStorageStores, KeepsThePartAndFillsOnlyTheWorkingCopy)
{
    SequenceStorage storage;
    EXPECT_EQ (storage.getSequence().kind, 4);
    EXPECT_EQ (storage.getWorkingSequence().kind, 4);
    EXPECT_EQ (storage.getTimestampMs(), 0);
    EXPECT_EQ (storage.getDefaultLyric(), "Ahh");

    int messages = 0;
    // Counts the messages and notes the working copy's size at the moment of each one, which shows
    // that the copy is already in place when listeners are told.
    struct Listener : juce::ChangeListener
    {
        explicit Listener (SequenceStorage& s, int& n) : storage (s), count (n) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            ++count;
            seenNotes = storage.getWorkingSequence().notes.size(); // read inside the message, no lock
        }
        SequenceStorage& storage;
        int& count;
        size_t seenNotes = 0;
    } listener (storage, messages);
    storage.addChangeListener (&listener);

    SequenceStorage::Sequence part;
    part.kind = 2;
    part.filePath = part.fileName = "part";
    part.notes = { tvkNote (0.0f), tvkNote (0.0f, { "k", "a" }) };
    part.extraData = juce::MemoryBlock ("xyz", 3);
    const auto before = juce::Time::currentTimeMillis();
    storage.setSequence (part);

    EXPECT_EQ (messages, 1); // synchronous: delivered before setSequence returned
    EXPECT_EQ (listener.seenNotes, 2u);
    EXPECT_GE (storage.getTimestampMs(), before);
    EXPECT_EQ (storage.getSequence().notes[0].phonemeCount, 0);
    EXPECT_EQ (storage.getWorkingSequence().extraData, part.extraData); // copied along with the rest
    EXPECT_EQ (phonemesOf (storage.getWorkingSequence().notes[0]).joinIntoString (" "), "aa");
    EXPECT_EQ (phonemesOf (storage.getWorkingSequence().notes[1]).joinIntoString (" "), "k a");

    // Setting the lyric only stores it: the working copy waits for reapplyDefaultLyric or the next
    // part, and no message is sent.
    storage.setDefaultLyric ("La");
    EXPECT_EQ (phonemesOf (storage.getWorkingSequence().notes[0]).joinIntoString (" "), "aa"); // not yet
    EXPECT_EQ (messages, 1);

    const auto stamp = storage.getTimestampMs();
    // The stamp counts whole milliseconds, so without a pause the strict comparison below could
    // see two equal stamps.
    juce::Thread::sleep (2);
    storage.reapplyDefaultLyric();
    EXPECT_EQ (messages, 2);
    EXPECT_GT (storage.getTimestampMs(), stamp);
    // "l aa" can only come from a fill that starts again from the stored part, where the note is
    // still blank. In the old working copy the note already held "aa", and notes with phonemes are
    // left alone.
    EXPECT_EQ (phonemesOf (storage.getWorkingSequence().notes[0]).joinIntoString (" "), "l aa");
    EXPECT_EQ (storage.getSequence().notes[0].phonemeCount, 0);

    const auto snapshot = storage.snapshot();
    EXPECT_EQ (snapshot.workingSequence.notes.size(), 2u);
    // The listener is declared after the storage and so destroyed before it; it has to be taken
    // off the list first.
    storage.removeChangeListener (&listener);
}

//==============================================================================
TEST (NoteListForwarder, ConvertsHostRecordsFieldByField)
{
    auto host = hostNote (1.5, 2.25, 64);
    host.hostData0 = 99;
    host.note.measurePosition = 0.25f;
    host.note.timeSignatureNumerator = 6;
    host.note.timeSignatureDenominator = 8;
    host.note.isRest = 1;
    host.note.isMelisma = 1;
    // Two more than a note can hold, so the conversion must cut it to 8.
    host.note.phonemeCount = 10;

    for (int i = 0; i < 8; ++i)
    {
        std::memset (host.note.phonemes[i], 'a' + i, 8); // 8 characters, no terminator
        host.note.phonemeValues[i] = 100 + i;
    }

    const auto n = SVSNoteListForwarder::convertNote (host);
    EXPECT_EQ (n.beginTime, 1.5);
    EXPECT_EQ (n.endTime, 2.25);
    // Note 64 lies five semitones below 69, which is -500 cents.
    EXPECT_EQ (n.pitch, -500.0f);
    EXPECT_EQ (n.measurePosition, 0.25f);
    EXPECT_EQ (n.timeSignatureNumerator, 6);
    EXPECT_EQ (n.timeSignatureDenominator, 8);
    EXPECT_EQ (n.isRest, 1);
    EXPECT_EQ (n.isMelisma, 1);
    EXPECT_EQ (n.phonemeCount, 8);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (std::string (n.phonemes[i], 8), std::string (8, char ('a' + i)));
        EXPECT_EQ (n.phonemeValues[i], 100 + i);
    }

    auto shortSymbols = hostNote (0, 1, 69, { "sil" });
    // "sil" and its NUL take bytes 0 to 3, so the junk fills bytes 4 to 7. The conversion has to
    // stop at the NUL and pad, not copy all eight bytes.
    std::memset (shortSymbols.note.phonemes[0] + 4, 'X', 4); // junk after the terminator
    const auto s = SVSNoteListForwarder::convertNote (shortSymbols);
    EXPECT_EQ (std::memcmp (s.phonemes[0], "sil\0\0\0\0\0", 8), 0); // NULs up to 8 bytes

    // Counts of 0 and below pass through unchanged, unlike the 10 above, and no symbol is copied
    // for them.
    for (const auto count : { 0, -1, std::numeric_limits<int32_t>::min() })
    {
        auto none = hostNote (0, 1, 69, { "aa" });
        none.note.phonemeCount = count;
        const auto c = SVSNoteListForwarder::convertNote (none);
        EXPECT_EQ (c.phonemeCount, count);
        EXPECT_EQ (c.phonemes[0][0], 0); // no phonemes copied
    }
}

// The forwarder is built from the plugin and the storage, so both are declared before it. The host
// comes last and is destroyed first, which is why the tests detach it with setHostContext
// (nullptr) before they end.
struct ForwarderFixture : ::testing::Test
{
    Zel::SVSPluginImpl plugin;
    std::shared_ptr<SequenceStorage> storage = std::make_shared<SequenceStorage>();
    SVSNoteListForwarder forwarder { &plugin, storage };
    TestHostContext host;
};

TEST_F (ForwarderFixture, HostPartArrivesExactlyWithTheDefaultLyricInTheWorkingCopy)
{
    auto sung = hostNote (0.0, 0.5, 60, { "d", "ow" });
    sung.note.phonemeValues[1] = 7;
    auto blank = hostNote (0.5, 1.25, 62);
    blank.note.isMelisma = 1;
    host.setNotes ({ sung, blank });
    host.edit ([] (auto& s) { s.sequenceName = "Lead"; });

    plugin.setHostContext (host.context);
    plugin.activate();
    // The part is stored while the message loop runs, and the storage starts with kind 4, so kind
    // 2 is the sign that the host's part has arrived.
    ASSERT_TRUE (pumpUntil ([&] { return storage->getSequence().kind == 2; }));

    const auto& part = storage->getSequence();
    EXPECT_EQ (part.filePath, "SVS API - Lead");
    EXPECT_EQ (part.fileName, "SVS API - Lead");
    EXPECT_EQ (part.trackNumber, 0);
    EXPECT_EQ (part.extraData.getSize(), 0u);
    ASSERT_EQ (part.notes.size(), 2u);
    EXPECT_EQ (part.notes[0].beginTime, 0.0);
    EXPECT_EQ (part.notes[0].endTime, 0.5);
    EXPECT_EQ (part.notes[0].pitch, -900.0f);
    EXPECT_EQ (phonemesOf (part.notes[0]).joinIntoString (" "), "d ow");
    EXPECT_EQ (part.notes[0].phonemeValues[1], 7);
    EXPECT_EQ (part.notes[1].isMelisma, 1);
    EXPECT_EQ (part.notes[1].phonemeCount, 0);

    const auto& working = storage->getWorkingSequence();
    EXPECT_EQ (phonemesOf (working.notes[1]).joinIntoString (" "), "aa");
    EXPECT_EQ (working.notes[1].phonemeValues[0], -1);
    EXPECT_FALSE (plugin.areNotesChanged());

    // A changed host list is noticed on the next notification.
    const auto stamp = storage->getTimestampMs();
    auto moved = sung;
    moved.note.pitch = 300.0f;
    host.setNotes ({ moved });
    juce::Thread::sleep (2);
    plugin.onSequenceStorageChanged();
    ASSERT_TRUE (pumpUntil ([&] { return storage->getSequence().notes.size() == 1; }));
    EXPECT_EQ (storage->getSequence().notes[0].pitch, 300.0f);
    EXPECT_GT (storage->getTimestampMs(), stamp);

    // Detaching keeps the last part stored.
    plugin.setHostContext (nullptr);
    // An absence cannot be waited for, so the loop runs for a fixed time to let a wrong late store
    // show itself.
    pumpFor (20);
    EXPECT_EQ (storage->getSequence().notes.size(), 1u);
}

TEST_F (ForwarderFixture, EmptyHostListIsStillForwardedAndNothingIsForwardedWhenDisabled)
{
    host.edit ([] (auto& s) { s.sequenceName = ""; s.offersSequenceInfo = true; });
    plugin.setHostContext (host.context);
    // Called directly, the forwarder stores before it returns, so no pumping is needed.
    forwarder.forwardNoteList();
    EXPECT_EQ (storage->getSequence().kind, 2);
    EXPECT_EQ (storage->getSequence().filePath, "SVS API - ");
    EXPECT_TRUE (storage->getSequence().notes.empty());

    // Disabling stops the forwarding on notifications only; the direct call further down still
    // stores the pulled list.
    forwarder.setEnabled (false);
    host.setNotes ({ hostNote (0, 1, 60) });
    plugin.activate();
    plugin.onSequenceStorageChanged();
    pumpFor (30);
    EXPECT_TRUE (storage->getSequence().notes.empty());
    EXPECT_TRUE (plugin.areNotesChanged()); // pulled, but left for a preparation to store

    forwarder.forwardNoteList(); // what audio preparation does
    EXPECT_EQ (storage->getSequence().notes.size(), 1u);
    plugin.setHostContext (nullptr);
}

// The forwarder must notice that its plugin is gone and not use the pointer it was given; kind 4
// shows that the storage was left untouched.
TEST (NoteListForwarder, SurvivesThePluginObjectGoingFirst)
{
    auto storage = std::make_shared<SequenceStorage>();
    auto plugin = std::make_unique<Zel::SVSPluginImpl>();
    SVSNoteListForwarder forwarder (plugin.get(), storage);
    plugin.reset();
    forwarder.forwardNoteList(); // nothing to forward from, no crash
    EXPECT_EQ (storage->getSequence().kind, 4);
}

//==============================================================================
TEST (DeveloperTestSequence, IsAMinuteOfScalesWithAClosingSilence)
{
    const auto part = Zel::lrva::makeDeveloperTestSequence (false);
    EXPECT_EQ (part.kind, 2);
    EXPECT_EQ (part.filePath, "__TEST_DATA__");
    EXPECT_EQ (part.fileName, "__TEST_DATA__");
    // 120 notes of half a second make 60 seconds, and the closing silence is the last one.
    ASSERT_EQ (part.notes.size(), 121u);

    const float rising[] = { -900, -700, -500, -400, -200, 0, 200, 300 };
    const char* risingText[] = { "d o", "r e", "m i", "f a", "s o", "r a", "s i", "d o" };

    for (size_t i = 0; i < part.notes.size(); ++i)
    {
        const auto& n = part.notes[i];
        EXPECT_DOUBLE_EQ (n.beginTime, 0.5 * (double) i);
        EXPECT_DOUBLE_EQ (n.endTime, 0.5 * (double) i + 0.5);
        EXPECT_FLOAT_EQ (n.measurePosition, (float) (i % 4) * 0.25f);
        EXPECT_EQ (n.timeSignatureNumerator, 4);
        EXPECT_EQ (n.timeSignatureDenominator, 4);

        if (i < 120)
        {
            const auto inRun = i % 16;
            // Step 9 of the 16 gives 15 - 9 = 6, "s i". Steps 7 and 8 are both the top note, and
            // step 15 and the step 0 that follows it are both the bottom one.
            const auto index = inRun < 8 ? inRun : 15 - inRun; // falling runs mirror the rising one
            EXPECT_EQ (n.pitch, rising[index]) << i;
            EXPECT_EQ (phonemesOf (n).joinIntoString (" "), risingText[index]) << i;
            EXPECT_EQ (n.phonemeValues[0], 0);
        }
    }

    const auto& last = part.notes.back();
    EXPECT_EQ (last.beginTime, 60.0);
    EXPECT_EQ (last.pitch, -900.0f);
    EXPECT_EQ (phonemesOf (last).joinIntoString (" "), "sil");
}

TEST (DeveloperTestSequence, BlankFormIsFilledFromTheDefaultLyric)
{
    SequenceStorage storage;
    storage.createTestSequence (true);
    const auto& stored = storage.getSequence().notes;
    const auto& working = storage.getWorkingSequence().notes;
    ASSERT_EQ (working.size(), 121u);
    EXPECT_EQ (stored[0].phonemeCount, 0);

    for (size_t i = 0; i < 120; ++i)
    {
        EXPECT_EQ (phonemesOf (working[i]).joinIntoString (" "), "aa") << i;
        EXPECT_EQ (working[i].phonemeValues[0], -1);
    }

    // The closing note has its own "sil" even in the blank form, so the fill passes over it and
    // its value stays 0, not -1.
    EXPECT_EQ (phonemesOf (working[120]).joinIntoString (" "), "sil");
    EXPECT_EQ (working[120].phonemeValues[0], 0);

    storage.setDefaultLyric ("Do Re Mi");
    const auto stamp = storage.getTimestampMs();
    juce::Thread::sleep (2);
    storage.createTestSequence (true);
    EXPECT_GT (storage.getTimestampMs(), stamp);
    EXPECT_EQ (phonemesOf (storage.getWorkingSequence().notes[0]).joinIntoString (" "), "d ow");
    // Note 3 has pitch -400, which is note 65, class 5, "f aa r".
    EXPECT_EQ (phonemesOf (storage.getWorkingSequence().notes[3]).joinIntoString (" "), "f aa r");
}

} // namespace
