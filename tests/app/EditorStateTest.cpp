/*
 * Checks how the processor's editor state starts, is saved and comes back, and which source may
 * set which property. The state is a value tree of 13 properties, of which the scale ratio and the
 * default lyric are saved, as XML in JUCE's binary container. That block travels two ways: through
 * writeEditorState and restoreEditorState in memory, and through editor.dat, which the processor
 * reads while it is constructed. Tests that plant a file or change the environment therefore do so
 * before making a processor. A host's block may set the lyric and the settings file the scale;
 * unusable input leaves the values as they were.
 */
#include <gtest/gtest.h>

#include "tests/app/ScreenTestSupport.h"
#include "AppTestSupport.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/SettingsFileWriter.h"
#include "settings/SettingsFiles.h"
#include "ui/editor/PluginEditor.h"

using namespace Zel::lrva;

namespace
{
// Values go in as text, so a case can put a word such as "wide" where a number belongs.
juce::MemoryBlock blockFor (const juce::String& tag, std::initializer_list<std::pair<juce::Identifier, juce::var>> attributes)
{
    juce::XmlElement xml (tag);
    for (const auto& [name, value] : attributes)
        xml.setAttribute (name, value.toString());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Carries both saved properties, so a test can also see that the one its source may not set was
// ignored.
juce::MemoryBlock editorFile (double scale, const juce::String& lyric)
{
    return blockFor ("lirava_editor", { { Editor::MainContentScaleRatio, scale }, { Editor::SequenceDefaultLyric, lyric } });
}

double scaleOf (AudioPluginAudioProcessor& p) { return (double) p.getEditorState()[Editor::MainContentScaleRatio]; }
juce::String lyricOf (AudioPluginAudioProcessor& p) { return p.getEditorState()[Editor::SequenceDefaultLyric].toString(); }

/** The binary XML container around 200,000 nested elements, enough to overflow JUCE's parser. */
juce::MemoryBlock deepXmlBlock()
{
    juce::MemoryOutputStream xml;
    xml << "<lirava_editor Zel::lrva::Editor::MainContentScaleRatio=\"1.5\">";
    // The tags are never closed: 200,000 of them make about 600 kB of text whose nesting only
    // grows.
    for (int i = 0; i < 200000; ++i)
        xml << "<a>";
    // The container is laid out by hand: four bytes of magic, the text length as a little-endian
    // int, the text, then a zero byte.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.getDataSize());
    out.write (xml.getData(), xml.getDataSize());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The tests share the folders of the base fixture. The path below is only a name: neither the file
// nor its folder need exist yet.
class EditorStateTest : public LiravaTest::AppTest
{
protected:
    juce::File editorDat() const { return folders.settings.getChildFile ("editor.dat"); }
};
} // namespace

TEST_F (EditorStateTest, TreeStartsWithEveryDefault)
{
    AudioPluginAudioProcessor processor;
    const auto& tree = processor.getEditorState();
    EXPECT_EQ (tree.getType().toString(), "lirava_editor");
    EXPECT_EQ (tree.getNumProperties(), 13);

    ASSERT_EQ (editorStateDefaults().size(), 13u);
    for (const auto& entry : editorStateDefaults())
    {
        SCOPED_TRACE (entry.id.toString());
        // Outside a standalone app the not-available screen covers the editor until a host is recognised,
        // and with nothing accepted yet the consent window is asked for and analytics is off.
        auto expected = entry.defaultValue;
        if (entry.id == Editor::IsShowNotAvailableScreen || entry.id == Editor::IsShowLegalConsentSession)
            expected = true;
        if (entry.id == Editor::IsEnableUsageAnalytics)
            expected = false;
        // The type is compared separately because juce::var's equality converts between types: an
        // int 1 would pass for the double 1.0.
        EXPECT_TRUE (tree[entry.id].hasSameTypeAs (expected));
        EXPECT_EQ (tree[entry.id], expected);
    }
    EXPECT_EQ (tree.getPropertyName (0), Editor::MainContentScaleRatio);
    EXPECT_EQ (tree.getPropertyName (1), Editor::SequenceDefaultLyric);
    EXPECT_EQ (scaleOf (processor), 1.0);
    EXPECT_EQ (lyricOf (processor), "Ahh");
}

TEST_F (EditorStateTest, BlockHoldsOnlyThePersistentPropertiesInOrder)
{
    AudioPluginAudioProcessor processor;
    processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 1.25, nullptr);
    // The quote, ampersand and angle bracket must be escaped in an XML attribute, so the lyric
    // also tests the round trip of the text.
    processor.getEditorState().setProperty (Editor::SequenceDefaultLyric, "a&b<c\"d", nullptr);
    processor.getEditorState().setProperty (Editor::FooterMessage, "not saved", nullptr);

    // Starts with stale bytes, so writing has to replace the block's content: appending would
    // leave "old" where the magic is expected.
    juce::MemoryBlock block ("old", 3);
    processor.writeEditorState (block);
    // The container alone takes 9 bytes (4 magic, 4 length, 1 closing zero), so anything larger
    // holds some text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 4), "VC2!");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "lirava_editor");
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), Editor::MainContentScaleRatio.toString());
    EXPECT_EQ (xml->getAttributeName (1), Editor::SequenceDefaultLyric.toString());
    EXPECT_EQ (xml->getAttributeValue (1), "a&b<c\"d");
    EXPECT_EQ (xml->getNumChildElements(), 0);

    AudioPluginAudioProcessor other;
    // The same block is given twice. As host state it sets the lyric and leaves the scale at 1.0;
    // as the settings file it sets the scale to 1.25.
    other.restoreEditorState (block.getData(), block.getSize(), false);
    EXPECT_EQ (lyricOf (other), "a&b<c\"d");
    EXPECT_EQ (scaleOf (other), 1.0);
    other.restoreEditorState (block.getData(), block.getSize(), true);
    EXPECT_EQ (scaleOf (other), 1.25);
    // XML attributes are text, so the restore has to turn the scale back into a double.
    EXPECT_TRUE (other.getEditorState()[Editor::MainContentScaleRatio].isDouble());
}

TEST_F (EditorStateTest, RestoreTakesOnlyWhatTheSourceMayGive)
{
    AudioPluginAudioProcessor processor;
    struct Case { const char* name; juce::MemoryBlock block; bool fromFile; double scale; const char* lyric; };
    // The rows build on each other, as one processor takes them all in order. The second row's
    // block says "Oo" but expects the "La" left by the first, and the 0.8 set by the third row
    // stands through the rejected blocks after it. Moving or removing a row changes what later
    // rows must expect.
    const Case cases[] = {
        { "host state gives the lyric only", editorFile (2.0, "La"), false, 1.0, "La" },
        { "settings file gives the scale only", editorFile (1.5, "Oo"), true, 1.5, "La" },
        { "tag in other letter case", blockFor ("LIRAVA_EDITOR", { { Editor::MainContentScaleRatio, 0.8 } }), true, 0.8, "La" },
        { "other element", blockFor ("something", { { Editor::MainContentScaleRatio, 0.9 } }), true, 0.8, "La" },
        { "property missing", blockFor ("lirava_editor", { { Editor::FooterMessage, "x" } }), false, 0.8, "La" },
        { "scale not a number", editorFile (0, "x").toString().isEmpty() ? juce::MemoryBlock() :
              blockFor ("lirava_editor", { { Editor::MainContentScaleRatio, "wide" } }), true, 0.8, "La" },
        { "scale negative", editorFile (-2.0, "x"), true, 0.8, "La" },
        { "not a container", juce::MemoryBlock ("hello there", 11), true, 0.8, "La" },
        { "empty", juce::MemoryBlock(), false, 0.8, "La" },
        { "truncated", [] { auto b = editorFile (3.0, "Qq"); b.setSize (b.getSize() / 2); return b; }(), false, 0.8, "La" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.restoreEditorState (c.block.getData(), c.block.getSize(), c.fromFile);
        EXPECT_DOUBLE_EQ (scaleOf (processor), c.scale);
        EXPECT_EQ (lyricOf (processor), c.lyric);
    }
}

TEST_F (EditorStateTest, FirstStartWritesTheDefaultsFile)
{
    // Has to be checked before the processor is made, since construction writes the file.
    ASSERT_FALSE (editorDat().exists());
    AudioPluginAudioProcessor processor;
    ASSERT_TRUE (editorDat().existsAsFile());

    juce::MemoryBlock content;
    ASSERT_TRUE (editorDat().loadFileAsData (content));
    juce::MemoryBlock expected;
    processor.writeEditorState (expected);
    EXPECT_EQ (content, expected);
    EXPECT_EQ (scaleOf (processor), 1.0);

    // No temporary file is left next to it.
    juce::StringArray names;
    for (const auto& f : folders.settings.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    // findChildFiles promises no order, so the names are sorted before they are joined and
    // compared.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "editor.dat,global.dat,global.dat.lock");
}

TEST_F (EditorStateTest, StartUpReadsTheScaleButNotTheLyric)
{
    // No processor has made the folder yet, and the file must be in place before one is
    // constructed.
    folders.settings.createDirectory();
    const auto block = editorFile (1.5, "La");
    ASSERT_TRUE (editorDat().replaceWithData (block.getData(), block.getSize()));

    AudioPluginAudioProcessor processor;
    EXPECT_DOUBLE_EQ (scaleOf (processor), 1.5);
    EXPECT_EQ (lyricOf (processor), "Ahh");
}

TEST_F (EditorStateTest, DamagedFileKeepsTheDefaults)
{
    folders.settings.createDirectory();
    const auto good = editorFile (1.5, "La");
    // In order: no container at all, a container missing its last 20 bytes, no content, a
    // well-formed container with another tag, and one nested too deeply. JUCE's replaceWithData
    // deletes the file when given zero bytes, so the third entry amounts to a missing file.
    const juce::MemoryBlock damaged[] = {
        juce::MemoryBlock ("garbage", 7),
        juce::MemoryBlock (good.getData(), good.getSize() - 20),
        juce::MemoryBlock(),
        blockFor ("other", { { Editor::MainContentScaleRatio, 1.5 } }),
        deepXmlBlock(),
    };
    for (const auto& content : damaged)
    {
        ASSERT_TRUE (editorDat().replaceWithData (content.getData(), content.getSize()));
        // A new processor for each content, because the file is read during construction.
        AudioPluginAudioProcessor processor;
        EXPECT_DOUBLE_EQ (scaleOf (processor), 1.0);

        // A fresh file replaces the damaged one when it is next written.
        processor.saveEditorStateFile();
        juce::MemoryBlock fresh, expected;
        editorDat().loadFileAsData (fresh);
        processor.writeEditorState (expected);
        EXPECT_EQ (fresh, expected);
    }
}

TEST_F (EditorStateTest, FolderInPlaceOfTheFileIsSurvived)
{
    // create() also makes the missing parent folders, which turns editor.dat itself into a
    // directory.
    editorDat().getChildFile ("keep.txt").create(); // a folder with content cannot be replaced
    AudioPluginAudioProcessor processor;
    EXPECT_TRUE (editorDat().isDirectory());
    EXPECT_DOUBLE_EQ (scaleOf (processor), 1.0);
}

TEST_F (EditorStateTest, SettingsFolderThatCannotBeMadeIsSurvived)
{
    // A path below a regular file can never become a directory, so creating the settings folder
    // fails. The variable is set before the processor is made, so that start-up already meets the
    // bad path.
    folders.root.getChildFile ("blocker").replaceWithText ("a file, not a folder");
    ::setenv ("LIRAVA_SETTINGS_DIR", folders.root.getChildFile ("blocker").getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
    AudioPluginAudioProcessor processor;
    EXPECT_DOUBLE_EQ (scaleOf (processor), 1.0);
    // Saving has nowhere to write and must simply return; the host can still get its state
    // afterwards.
    processor.saveEditorStateFile();
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
}

TEST_F (EditorStateTest, FailedWriteLeavesTheOldFileIntact)
{
    folders.settings.createDirectory();
    const auto good = editorFile (1.5, "La");
    ASSERT_TRUE (editorDat().replaceWithData (good.getData(), good.getSize()));

    // Stands for a write that breaks off: four bytes go out, then false reports the failure, and
    // replaceFileContent must pass that on without touching the old file.
    const auto halfThenFail = [] (juce::OutputStream& out) { out.write ("VC2!", 4); return false; };
    EXPECT_FALSE (replaceFileContent (editorDat(), halfThenFail));

    juce::MemoryBlock content;
    editorDat().loadFileAsData (content);
    EXPECT_EQ (content, good);
    // No processor is made in this test, so there is no global.dat and editor.dat is the only file
    // to count.
    EXPECT_EQ (folders.settings.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "the temporary file is gone";

    // The content is not a container: replaceFileContent stores bytes as given.
    const juce::MemoryBlock replacement ("new content", 11);
    EXPECT_TRUE (replaceFileContent (editorDat(), replacement));
    juce::MemoryBlock replaced;
    editorDat().loadFileAsData (replaced);
    EXPECT_EQ (replaced, replacement);
}

TEST_F (EditorStateTest, EditorWritesTheFileOnlyAfterItWasShown)
{
    AudioPluginAudioProcessor processor;
    processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 1.1, nullptr);
    processor.getEditorState().setProperty (Editor::SequenceDefaultLyric, "Na", nullptr);
    // Taken after the two changes, which so far exist only in memory; the file is the one
    // construction wrote.
    juce::MemoryBlock before;
    editorDat().loadFileAsData (before);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Sizes are truncated: 664 * 1.1 is 730.4, which gives 730, while the width comes to 858.
        EXPECT_EQ (editor->getWidth(), (int) (780 * 1.1f));
        EXPECT_EQ (editor->getHeight(), (int) (664 * 1.1f));
    }
    // The file is written on the writer's thread: wait for it, or a write would only show later.
    SettingsFileWriter::waitUntilWritten();
    juce::MemoryBlock afterHidden;
    editorDat().loadFileAsData (afterHidden);
    EXPECT_EQ (afterHidden, before);

    {
        // Declared before the editor so that it is destroyed after it: the lock is held until the
        // window has gone.
        const LiravaTest::ScopedScreenLock screen; // its window could lie under another test's pointer
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (dynamic_cast<AudioPluginAudioProcessorEditor&> (*editor).hasBeenShown());
    }
    SettingsFileWriter::waitUntilWritten();
    juce::MemoryBlock afterShown, expected;
    editorDat().loadFileAsData (afterShown);
    // The expected block is taken after the editor has closed, because an open editor writes the
    // width ratio it reached back into the state, here 858 / 780.
    processor.writeEditorState (expected);
    EXPECT_EQ (afterShown, expected);
}
