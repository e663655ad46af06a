/*
 * These tests check the file class beneath the settings, from the bytes of its format to two
 * processes writing at once. JUCE's own PropertiesFile serves as the reference for the format, and
 * the static read function, called on the same path, shows what really reached the disk. The
 * behaviour they rely on is that each change is merged into the file's current contents and
 * written at once, so objects on the same path keep each other's keys. What cannot be read counts
 * as empty and is set aside under another name before a write replaces it.
 */
#include <gtest/gtest.h>

#include "settings/GlobalSettingsFile.h"
#include "tests/app/SettingsTestSupport.h"

#include <functional>

using namespace Zel::lrva;
using namespace Zel::lrva::testing;

namespace
{
// Besides realistic entries, the sample has two keys that differ in case alone and a value with
// multi-byte characters. The array must be case-sensitive, or "key" would overwrite "Key".
juce::StringPairArray sampleValues()
{
    juce::StringPairArray values (false);
    values.set ("hasAcceptedToEULA", "1");
    values.set ("effectiveDateOfAcceptedEULA", "2025-09-30T00:00:00.000+02:00");
    values.set ("analyticsUserId", "0f8fad5b-d9cb-469f-a165-70867728950e");
    values.set ("Key", "upper");
    values.set ("key", "lower: case matters");
    values.set ("unicode", juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x82\xe3\x81\x84 \xc3\xa9")));
    return values;
}

// Produces the reference bytes, using the same options as the class under test and setting the
// keys in the order of the array.
juce::MemoryBlock writtenByJuce (const juce::File& file, const juce::StringPairArray& values)
{
    {
        // The inner scope matters: PropertiesFile saves pending changes when it is destroyed, so
        // the bytes must not be loaded before it has gone.
        juce::PropertiesFile juceFile (file, GlobalSettingsFile::makeOptions());

        for (int i = 0; i < values.size(); ++i)
            juceFile.setValue (values.getAllKeys()[i], values.getAllValues()[i]);
    }

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// A fatal assertion leaves just the function it stands in. If the write fails, the failure is
// recorded but the calling test carries on.
void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
} // namespace

TEST (GlobalSettingsFile, WritesAndReadsJucesCompressedFormatByteForByte)
{
    ScratchFolder scratch;
    const auto juceWritten = scratch.get().getChildFile ("juce.dat");
    const auto ours = scratch.get().getChildFile ("global.dat");
    const auto values = sampleValues();

    const auto juceBytes = writtenByJuce (juceWritten, values);
    ASSERT_GT (juceBytes.getSize(), 4u);
    // Compares bytes and not just values, so key order, compression and header all have to match
    // JUCE's output.
    EXPECT_EQ (GlobalSettingsFile::encode (values), juceBytes);

    // Our writes, one key at a time, end in the same bytes as JUCE's.
    {
        GlobalSettingsFile file (ours);
        for (int i = 0; i < values.size(); ++i)
            file.setValue (values.getAllKeys()[i], values.getAllValues()[i]);
    }
    EXPECT_EQ (fileBytes (ours), juceBytes);

    // Each reads what the other wrote.
    juce::StringPairArray readBack (false);
    EXPECT_EQ (GlobalSettingsFile::read (juceWritten, readBack), GlobalSettingsFile::ReadResult::intact);
    EXPECT_EQ (readBack, values);

    juce::PropertiesFile juceReader (ours, GlobalSettingsFile::makeOptions());
    EXPECT_EQ (juceReader.getAllProperties(), values);
    EXPECT_TRUE (juceReader.getBoolValue ("hasAcceptedToEULA"));
}

TEST (GlobalSettingsFile, EverySetValueIsOnDiskAtOnce)
{
    ScratchFolder scratch;
    const auto path = scratch.get().getChildFile ("global.dat");

    // This object stays alive through the whole test, so the values read from disk below cannot
    // have come from a save in its destructor.
    GlobalSettingsFile file (path);
    EXPECT_EQ (file.getReadResult(), GlobalSettingsFile::ReadResult::missing);
    file.setValue ("hasAcceptedToUsageAnalytics", true);

    juce::StringPairArray onDisk (false);
    ASSERT_EQ (GlobalSettingsFile::read (path, onDisk), GlobalSettingsFile::ReadResult::intact);
    // A bool is stored as the text "1" or "0", which is also how the consent flags are compared
    // elsewhere.
    EXPECT_EQ (onDisk["hasAcceptedToUsageAnalytics"], "1");

    file.setValue ("hasAcceptedToUsageAnalytics", false);
    // Removing a key that does not exist must be harmless and leave the value just written in
    // place.
    file.removeValue ("nothing-there");
    GlobalSettingsFile::read (path, onDisk);
    EXPECT_EQ (onDisk["hasAcceptedToUsageAnalytics"], "0");

    // Writes go through setValue; JUCE's whole-file save path stays shut.
    EXPECT_FALSE (file.save());
    EXPECT_FALSE (scratch.get().getChildFile ("global_temp").exists());
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 2) << "global.dat and its lock file only";
}

TEST (GlobalSettingsFile, DamagedFilesReadAsHoldingNothing)
{
    const auto good = GlobalSettingsFile::encode (sampleValues());

    // Every edit works on a new copy of the good bytes, so the damage of one case does not carry
    // over into the next.
    auto edited = [&] (std::function<void (juce::MemoryBlock&)> edit)
    {
        auto bytes = good;
        edit (bytes);
        return bytes;
    };

    // The uncompressed layout is a magic word, a record count and then key and value strings. One
    // record is counted and one is present, so the extra byte at the end is the sole defect.
    juce::MemoryOutputStream uncompressedTrailing;
    uncompressedTrailing.writeInt ((int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'));
    uncompressedTrailing.writeInt (1);
    uncompressedTrailing.writeString ("hasAcceptedToEULA");
    uncompressedTrailing.writeString ("1");
    uncompressedTrailing.writeByte (7);

    // Counts two records but holds one, so a reader that trusts the count runs off the end of the
    // data.
    juce::MemoryOutputStream uncompressedShort;
    uncompressedShort.writeInt ((int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'));
    uncompressedShort.writeInt (2);
    uncompressedShort.writeString ("hasAcceptedToEULA");
    uncompressedShort.writeString ("1");

    // A complete file whose 4 MB of records compress to a few kilobytes, and a file too big to be ours.
    juce::StringPairArray inflating (false);
    // Four million identical characters compress to almost nothing. The size on disk therefore
    // passes the 64 KiB limit, and it is the limit on the inflated data that has to catch this
    // file.
    inflating.set ("analyticsUserId", juce::String::repeatedString ("0", 4 * 1024 * 1024));
    const auto bomb = GlobalSettingsFile::encode (inflating);
    EXPECT_LT (bomb.getSize(), 64u * 1024u) << "small on disk";
    juce::StringPairArray large (false);
    // Random identifiers hardly compress: 4000 of them with 32 hex digits, at half a byte per
    // digit, need about 64,000 bytes, and the keys take the result past 64 KiB.
    for (int i = 0; i < 4000; ++i)
        large.set ("key" + juce::String (i), juce::Uuid().toString());
    const auto oversized = GlobalSettingsFile::encode (large);
    EXPECT_GT (oversized.getSize(), 64u * 1024u);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    // The cuts lie at the start, middle and end of the data, while the flipped bit keeps length
    // and magic correct, so that decoding the stream or its checksum has to reveal it. The 21 in
    // the text case is its length without the terminator.
    const std::vector<Case> cases {
        { "cut after the magic", edited ([] (juce::MemoryBlock& b) { b.setSize (4); }) },
        { "cut in the middle", edited ([] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2); }) },
        { "checksum cut off", edited ([] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 4); }) },
        { "one flipped bit", edited ([] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[b.getSize() / 2] ^= 0x10; }) },
        { "wrong magic", edited ([] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[0] = 'X'; }) },
        { "text", juce::MemoryBlock ("not a properties file", 21) },
        { "uncompressed with trailing bytes", uncompressedTrailing.getMemoryBlock() },
        { "uncompressed with fewer records than counted", uncompressedShort.getMemoryBlock() },
        { "records that inflate past 256 KiB", bomb },
        { "a file over 64 KiB", oversized },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        const auto path = scratch.get().getChildFile ("global.dat");
        writeBytes (path, c.bytes);

        juce::StringPairArray values (false);
        // A leftover entry in the caller's array. The read must clear it, or a damaged file would
        // seem to hold the values of an earlier one.
        values.set ("stale", "value");
        EXPECT_EQ (GlobalSettingsFile::read (path, values), GlobalSettingsFile::ReadResult::damaged);
        EXPECT_EQ (values.size(), 0);

        // Opened while the file is damaged: the object starts empty, yet its first setValue has to
        // produce an intact file.
        GlobalSettingsFile file (path);
        EXPECT_FALSE (file.getBoolValue ("hasAcceptedToEULA"));
        EXPECT_EQ (file.getAllProperties().size(), 0);

        // The damaged file is replaced only by a complete write, once it is set aside whole.
        file.setValue ("analyticsUserId", "new");
        juce::StringPairArray after (false);
        ASSERT_EQ (GlobalSettingsFile::read (path, after), GlobalSettingsFile::ReadResult::intact);
        EXPECT_EQ (after.size(), 1);
        EXPECT_EQ (after["analyticsUserId"], "new");
        EXPECT_EQ (fileBytes (path.getSiblingFile ("global.dat.unreadable")), c.bytes) << "set aside byte for byte";

        // A second damaged file never replaces the first one set aside.
        writeBytes (path, c.bytes);
        // The same object writes again. It has to notice the new damage on disk, although its own
        // last write was intact, and choose a fresh name for the second copy.
        file.setValue ("analyticsUserId", "newer");
        EXPECT_EQ (fileBytes (path.getSiblingFile ("global.dat.unreadable")), c.bytes);
        EXPECT_EQ (fileBytes (path.getSiblingFile ("global.dat(2).unreadable")), c.bytes);
    }

    // An uncompressed file that holds together is accepted, as JUCE accepts it.
    ScratchFolder scratch;
    const auto path = scratch.get().getChildFile ("global.dat");
    auto complete = uncompressedTrailing.getMemoryBlock();
    // Removing the one surplus byte turns the damaged sample from above into a complete file,
    // which shows that the byte alone was the reason for its rejection.
    complete.setSize (complete.getSize() - 1);
    writeBytes (path, complete);
    juce::StringPairArray values (false);
    EXPECT_EQ (GlobalSettingsFile::read (path, values), GlobalSettingsFile::ReadResult::intact);
    EXPECT_EQ (values["hasAcceptedToEULA"], "1");

    // A folder or an empty file at the path holds nothing either.
    path.deleteFile();
    path.create();
    // An empty file has a result of its own, apart from missing and damaged.
    EXPECT_EQ (GlobalSettingsFile::read (path, values), GlobalSettingsFile::ReadResult::empty);
    path.deleteFile();
    path.createDirectory();
    EXPECT_EQ (GlobalSettingsFile::read (path, values), GlobalSettingsFile::ReadResult::damaged);
}

TEST (GlobalSettingsFile, WhatIsNotARegularFileIsNeverOpenedAndGoesAsideBeforeAWrite)
{
    struct Case
    {
        const char* name;
        // A pair of functions for each case: one puts the object at the path, the other recognises
        // it later under its new name, which proves that it was moved and not recreated as a file.
        std::function<bool (const juce::File&)> make;
        std::function<bool (const juce::File&)> isWhatWasMade;
    };

    const std::vector<Case> cases {
        { "a named pipe", makeFifo, isFifo },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, [] (const juce::File& f) { return f.isDirectory(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        const auto path = scratch.get().getChildFile ("global.dat");
        ASSERT_TRUE (c.make (path));
        // Opening a named pipe for reading can block until a writer appears. The check of
        // hadToUnblock further down reports such an open as a failure.
        const FifoUnblocker unblocker (path);

        juce::StringPairArray values (false);
        EXPECT_EQ (GlobalSettingsFile::read (path, values), GlobalSettingsFile::ReadResult::damaged);
        GlobalSettingsFile file (path);
        EXPECT_EQ (file.getAllProperties().size(), 0);

        file.setValue ("analyticsUserId", "new");
        // Asked after the read, the construction and the write, so it covers all three ways of
        // reaching the path.
        EXPECT_FALSE (unblocker.hadToUnblock()) << "opened blocking";
        EXPECT_TRUE (c.isWhatWasMade (path.getSiblingFile ("global.dat.unreadable"))) << "set aside as it was";
        ASSERT_EQ (GlobalSettingsFile::read (path, values), GlobalSettingsFile::ReadResult::intact);
        EXPECT_EQ (values["analyticsUserId"], "new");
    }
}

TEST (GlobalSettingsFile, InterleavedWritersKeepEachOthersAnswers)
{
    ScratchFolder scratch;
    const auto path = scratch.get().getChildFile ("global.dat");

    // Both open before either writes: each must still keep the other's answer.
    GlobalSettingsFile first (path);
    GlobalSettingsFile second (path);
    // From here the two objects take turns. Neither has seen the other's latest change when it
    // writes, so saving its own view of the file would lose a key.
    first.setValue ("hasAcceptedToEULA", true);
    second.setValue ("hasAcceptedToUsageAnalytics", false);
    first.setValue ("hasAcceptedToPrivacyPolicy", true);
    // Removes a key the other object wrote and then sets it again, so the final count of three
    // also shows that no duplicate arises.
    second.removeValue ("hasAcceptedToEULA");
    second.setValue ("hasAcceptedToEULA", true);

    juce::StringPairArray onDisk (false);
    ASSERT_EQ (GlobalSettingsFile::read (path, onDisk), GlobalSettingsFile::ReadResult::intact);
    EXPECT_EQ (onDisk["hasAcceptedToEULA"], "1");
    EXPECT_EQ (onDisk["hasAcceptedToUsageAnalytics"], "0");
    EXPECT_EQ (onDisk["hasAcceptedToPrivacyPolicy"], "1");
    EXPECT_EQ (onDisk.size(), 3);

    // A removal reaches the file too, without touching the other keys.
    first.removeValue ("hasAcceptedToPrivacyPolicy");
    GlobalSettingsFile::read (path, onDisk);
    EXPECT_FALSE (onDisk.containsKey ("hasAcceptedToPrivacyPolicy"));
    EXPECT_EQ (onDisk.size(), 2);

    // Each writer's view follows the merged file.
    EXPECT_EQ (second.getValue ("hasAcceptedToPrivacyPolicy"), "1") << "second has not written since";
    EXPECT_EQ (first.getValue ("hasAcceptedToUsageAnalytics"), "0");
}

TEST (GlobalSettingsFile, ReadOnlyAccessAndUnwritableFolderWriteNothing)
{
    ScratchFolder scratch;
    const auto path = scratch.get().getChildFile ("global.dat");
    {
        GlobalSettingsFile file (path);
        file.setValue ("hasAcceptedToEULA", true);
    }
    const auto before = fileBytes (path);

    {
        // Closed before the bytes are compared, so the check also covers a save that might happen
        // on destruction.
        GlobalSettingsFile reader (path, GlobalSettingsFile::Access::readOnly);
        EXPECT_TRUE (reader.getBoolValue ("hasAcceptedToEULA"));
        reader.setValue ("hasAcceptedToEULA", false);
        EXPECT_FALSE (reader.getBoolValue ("hasAcceptedToEULA")) << "the change stays in memory";
    }
    EXPECT_EQ (fileBytes (path), before);

    // A parent that is a regular file: nothing can be written, and nothing is reported.
    const auto blocked = scratch.get().getChildFile ("plain").getChildFile ("global.dat");
    // With a regular file named "plain" in the place of the folder, the settings folder cannot be
    // created and the path cannot be written.
    ASSERT_TRUE (blocked.getParentDirectory().replaceWithText ("x"));
    GlobalSettingsFile file (blocked);
    file.setValue ("hasAcceptedToEULA", true);
    EXPECT_TRUE (file.getBoolValue ("hasAcceptedToEULA"));
    // setValue keeps its value in memory and returns nothing, while update tells its caller
    // through false that nothing reached the disk.
    EXPECT_FALSE (GlobalSettingsFile::update (blocked, [] (juce::StringPairArray&) {}));
}

// Helper role: run by a second process of this test binary, writes many keys of its own.
TEST (GlobalSettingsFileChild, WriteKeys)
{
    if (childRole() != "write-keys")
        GTEST_SKIP() << "runs only as the helper process of a concurrency test";

    // The folder comes from the environment, so parent and child work on the same "global.dat".
    const auto folder = juce::File (juce::String (std::getenv ("LIRAVA_SETTINGS_DIR")));
    folder.getChildFile ("child-ready").create();
    ASSERT_TRUE (waitForFile (folder.getChildFile ("go")));

    for (int i = 0; i < 150; ++i)
    {
        // A new object for each key makes every round open, read, merge and write, giving the two
        // processes 150 chances each to collide.
        GlobalSettingsFile file (folder.getChildFile ("global.dat"));
        file.setValue ("child" + juce::String (i), i);
    }
}

TEST (GlobalSettingsFile, TwoProcessesWritingAtOnceLoseNothing)
{
    ScopedSettingsFolder folder;
    juce::ChildProcess child;
    ASSERT_TRUE (startChild (child, "GlobalSettingsFileChild.WriteKeys", "write-keys"));
    ASSERT_TRUE (waitForChildReady (child, folder.get().getChildFile ("child-ready")));
    // Given just before the parent's own loop, so that the two loops overlap.
    folder.get().getChildFile ("go").create();

    for (int i = 0; i < 150; ++i)
    {
        GlobalSettingsFile file (folder.globalDat());
        file.setValue ("parent" + juce::String (i), i);
    }

    // Drains the child's output before waiting for its exit, so a full pipe cannot hold it up; the
    // text also explains a failed exit code.
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    ASSERT_EQ (child.getExitCode(), 0u) << output;

    juce::StringPairArray values (false);
    ASSERT_EQ (GlobalSettingsFile::read (folder.globalDat(), values), GlobalSettingsFile::ReadResult::intact);

    for (int i = 0; i < 150; ++i)
    {
        EXPECT_EQ (values["parent" + juce::String (i)], juce::String (i));
        EXPECT_EQ (values["child" + juce::String (i)], juce::String (i));
    }
    // The key names do not overlap, so 150 from each side must give 300. A lost write would lower
    // the count and a stray key would raise it.
    EXPECT_EQ (values.size(), 300);
}
