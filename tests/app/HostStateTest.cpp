/*
 * Checks the text a host stores for the processor: a JSON object whose three members carry
 * parameters, editor state and voicebank selection as sized base64 blocks. Small builders make
 * such text, well formed or damaged, restoreText feeds it to a processor, and the readers then
 * compare live values, the parked selection and the queued start-of-block commands. The block
 * coding is tested on its own first, then the exact saved form, round trips, older and odd inputs,
 * and finally the agreement between what is live and what is saved.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <map>
#include "AppTestSupport.h"
#include "plugin/EditorState.h"
#include "plugin/HostState.h"
#include "engine/MidiCommandQueue.h"
#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "voicebank/LoadingService.h"

using namespace Zel::lrva;

namespace
{
// A character's position is its six-bit value: the point is 0, A is 1 and + is 63. The point
// therefore also occurs inside the data, which is why the tests split the size off at the first
// point only.
const juce::String alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

juce::String saveText (AudioPluginAudioProcessor& p)
{
    // The block's size is passed on because its bytes are not taken to end with a zero.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

// A missing member reads as empty text, which decodeBlock refuses, so the failure names the member
// and the caller goes on with an empty block.
juce::MemoryBlock decoded (const juce::var& state, const char* member)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (HostState::decodeBlock (state.getProperty (member, {}).toString(), block)) << member;
    return block;
}

void restoreText (AudioPluginAudioProcessor& p, const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the processor must rely on the size it is
    // given.
    p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

// An empty argument still writes its member, with empty text; a test that needs a member to be
// absent builds its own object. The var takes shared ownership of the DynamicObject, so it is not
// deleted here.
juce::String stateWith (const juce::String& parameters, const juce::String& editor, const juce::String& selection)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (HostState::parametersMember, parameters);
    object->setProperty (HostState::editorStateMember, editor);
    object->setProperty (HostState::voicebankStateMember, selection);
    return juce::JSON::toString (juce::var (object), false);
}

// Encodes the bare bytes with no container around them. This is the form the selection block has,
// and a wrong one for the other two members.
juce::String blockText (const juce::String& content)
{
    return juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()).toBase64Encoding();
}

// The parsed XML is dereferenced at once, so the text must be well formed. Text that JUCE could
// not parse or write goes through rawXmlBlockText instead.
juce::String parametersBlockText (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block.toBase64Encoding();
}

// The tag can be replaced to make a block that is sound in form but has a foreign root.
juce::String editorBlockText (double scale, const juce::String& lyric, const juce::String& tag = "lirava_editor")
{
    juce::XmlElement xml (tag);
    xml.setAttribute (Editor::MainContentScaleRatio, scale);
    xml.setAttribute (Editor::SequenceDefaultLyric, lyric);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block.toBase64Encoding();
}

// Reads the value in the parameter's own units, not the 0 to 1 form. The id must belong to the
// public parameters, since the pointer is used unchecked.
float plainValue (AudioPluginAudioProcessor& p, const juce::Identifier& id)
{
    return p.getParameters().getRawParameterValue (id.toString())->load();
}

// Hosts speak in values from 0 to 1, so the plain value is converted before it is sent the way a
// host change would be.
void setPlain (AudioPluginAudioProcessor& p, const juce::Identifier& id, float plain)
{
    auto* parameter = p.getParameters().getParameter (id.toString());
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// The returned copy is made before the lock is released, so the caller can compare it without
// holding the lock.
juce::Array<int> queuedStartCommands (AudioPluginAudioProcessor& p)
{
    const juce::ScopedLock sl (p.getMidiCommandQueue().lock);
    return p.getMidiCommandQueue().startOfBlockCommands;
}

void clearQueuedCommands (AudioPluginAudioProcessor& p)
{
    const juce::ScopedLock sl (p.getMidiCommandQueue().lock);
    p.getMidiCommandQueue().startOfBlockCommands.clear();
}

// Writing to a stream keeps hundreds of thousands of pieces quick; appending to a juce::String
// would look for its end again each time.
juce::String repeated (const char* piece, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << piece;
    return out.toUTF8();
}

/** A binary XML container block, as text, around any XML text (JUCE would refuse to write most of these). */
juce::String rawXmlBlockText (const juce::String& xml)
{
    // The container is a four-byte mark, the length as a little-endian integer, the text and a
    // closing zero. The length counts the text alone, so the whole is 9 bytes longer than the
    // text.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out << xml;
    out.writeByte (0);
    return out.getMemoryBlock().toBase64Encoding();
}

// Each test gets its own processor at default values, so no test sees what another one restored or
// queued.
class HostStateTest : public LiravaTest::AppTest
{
protected:
    AudioPluginAudioProcessor processor;
};
} // namespace

//==============================================================================
TEST (BlockText, EncodesAndDecodesInJucesAlphabet)
{
    // Three bytes fill four characters exactly, so sizes 0 to 7 cover each remainder, with and
    // without full groups before it.
    for (const int size : { 0, 1, 2, 3, 4, 5, 6, 7, 255, 1000 })
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock block ((size_t) size);
        // Seeding with the size gives the same bytes on each run, so a failure can be repeated.
        juce::Random random (size);
        for (int i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        const auto text = HostState::encodeBlock (block);
        EXPECT_TRUE (text.startsWith (juce::String (size) + "."));
        // Eight bits per byte go into six per character, rounded up: 1 byte gives 13 / 6 = 2
        // characters, 2 give 21 / 6 = 3, and 3 give 29 / 6 = 4.
        EXPECT_EQ (text.fromFirstOccurrenceOf (".", false, false).length(), (8 * size + 5) / 6);
        EXPECT_TRUE (text.fromFirstOccurrenceOf (".", false, false).containsOnly (alphabet));

        juce::MemoryBlock back;
        ASSERT_TRUE (HostState::decodeBlock (text, back));
        EXPECT_EQ (back, block);
    }

    // Bit 0 of byte 0 is the least significant bit of the first character.
    EXPECT_EQ (HostState::encodeBlock (juce::MemoryBlock ("\x01", 1)), "1.A.");
    // The low six bits of 0xff are 63, written +, and the two bits left over are 3, written C.
    EXPECT_EQ (HostState::encodeBlock (juce::MemoryBlock ("\xff", 1)), "1.+C");
    EXPECT_EQ (HostState::encodeBlock ({}), "0.");
}

// The size must be plain digits directly before the point, and the characters must carry at least
// that many bytes. Four characters hold 24 bits, so "3.AAAA" fits exactly and "4.AAAA" is refused.
TEST (BlockText, RefusesSizesItsCharactersCannotCarry)
{
    struct Case { const char* text; bool accepted; size_t size; };
    const Case cases[] = {
        { "0.", true, 0 },
        { "1.A.", true, 1 },
        { "1.A.zzzz", true, 1 },           // characters beyond the size are ignored
        { "1.A!.", true, 1 },              // characters outside the alphabet are skipped
        { "", false, 0 },
        { "AAAA", false, 0 },              // no point
        { ".AAAA", false, 0 },             // no size
        { "-5.AAAA", false, 0 },
        { "+3.AAAA", false, 0 },
        { " 3.AAAA", false, 0 },
        { "3x.AAAA", false, 0 },
        { "2147483647.AAAA", false, 0 },   // far more than four characters carry
        { "99999999999999999999.AAAA", false, 0 },
        { "4.AAAA", false, 0 },            // truncated: four characters carry three bytes
        { "3.AAAA", true, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The block starts with content, so an expected size of 0 shows that a refused text clears
        // it instead of leaving the old bytes.
        juce::MemoryBlock block ("junk", 4);
        EXPECT_EQ (HostState::decodeBlock (c.text, block), c.accepted);
        EXPECT_EQ (block.getSize(), c.size);
    }
}

//==============================================================================
TEST_F (HostStateTest, FreshSaveHasTheExactFiveLineForm)
{
    // Splitting at the line feed leaves the carriage return on every line but the last. Five lines
    // are the two braces and one line for each member.
    const auto text = saveText (processor);
    const auto lines = juce::StringArray::fromTokens (text, "\n", "");
    ASSERT_EQ (lines.size(), 5);
    // The first line break follows directly after the opening brace.
    EXPECT_EQ (text.indexOf ("\r\n"), 1);
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CR LF";
    EXPECT_FALSE (text.endsWith ("\n"));
    EXPECT_EQ (lines[0], "{\r");
    EXPECT_EQ (lines[4], "}");

    const char* members[] = { "PARAMETERS", "EDITOR_STATE", "VOICEBANK_LOADING_SERVICE_STATE" };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (members[i]);
        const auto line = lines[i + 1].trimCharactersAtEnd ("\r");
        const auto prefix = juce::String ("  \"") + members[i] + "\": \"";
        EXPECT_TRUE (line.startsWith (prefix));
        // Only the first two members are followed by a comma.
        EXPECT_TRUE (line.endsWith (i < 2 ? "\"," : "\""));
        const auto value = line.substring (prefix.length()).upToLastOccurrenceOf ("\"", false, false);
        EXPECT_TRUE (value.upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789"));
        EXPECT_TRUE (value.fromFirstOccurrenceOf (".", false, false).containsOnly (alphabet));
    }
}

TEST_F (HostStateTest, FreshSaveBlocksHoldDefaultsInSortedOrder)
{
    const auto state = juce::JSON::parse (saveText (processor));
    ASSERT_TRUE (state.isObject());

    const auto parameters = decoded (state, "PARAMETERS");
    // Eight bytes of header and one closing zero make 9, so a container must be longer than that
    // to hold any XML.
    ASSERT_GT (parameters.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (parameters.getData()), 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (parameters.getData()) + 4), parameters.getSize() - 9);
    EXPECT_EQ (parameters[parameters.getSize() - 1], 0);
    const auto xmlText = juce::String::fromUTF8 (static_cast<const char*> (parameters.getData()) + 8, (int) parameters.getSize() - 9);
    EXPECT_TRUE (xmlText.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters"));
    EXPECT_FALSE (xmlText.containsChar ('\n'));

    const auto xml = juce::AudioProcessor::getXmlFromBinary (parameters.getData(), (int) parameters.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getIntAttribute ("version"), 2);

    struct Child { const char* id; double value; };
    // The children are expected in alphabetical order of id, whatever order the live tree has,
    // because the comparison goes by index.
    const Child expected[] = { { "Air", 50 }, { "Attack", 50 }, { "FineTune", 0 }, { "Formant", 50 }, { "GuideTone", 1 },
                               { "Output", 0 }, { "PitchbendRange", 2 }, { "Power", 65 }, { "Presence", 10 },
                               { "SingingStyle", 0 }, { "Transpose", 0 }, { "Vibrato Auto", 50 }, { "Vibrato Manual", 0 } };
    ASSERT_EQ (xml->getNumChildElements(), 13);
    for (int i = 0; i < 13; ++i)
    {
        const auto* c = xml->getChildElement (i);
        EXPECT_EQ (c->getTagName(), "PARAM");
        EXPECT_EQ (c->getStringAttribute ("id"), expected[i].id);
        EXPECT_DOUBLE_EQ (c->getDoubleAttribute ("value"), expected[i].value) << expected[i].id;
    }

    const auto editor = decoded (state, "EDITOR_STATE");
    // The editor block is compared with the processor's own writer, so this test does not fix the
    // editor's properties one by one.
    juce::MemoryBlock ownEditorBlock;
    processor.writeEditorState (ownEditorBlock);
    EXPECT_EQ (editor, ownEditorBlock);

    const auto selection = decoded (state, "VOICEBANK_LOADING_SERVICE_STATE");
    const auto selectionText = selection.toString();
    // Unlike the other two, the selection is plain XML text with no container, and its line breaks
    // are CR LF.
    EXPECT_TRUE (selectionText.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<LoadingStateCache"));
    EXPECT_TRUE (selectionText.endsWith ("/>\r\n"));
    const auto selectionXml = juce::parseXML (selectionText);
    ASSERT_NE (selectionXml, nullptr);
    // The fallback "x" tells an attribute that is missing from one that is present and empty.
    EXPECT_EQ (selectionXml->getStringAttribute ("vdef_guid", "x"), "");
    EXPECT_EQ (selectionXml->getStringAttribute ("singer_style_guid", "x"), "");
}

TEST_F (HostStateTest, SaveAppendsAndLeavesTheLiveStateAlone)
{
    // A host may hand over a block that already holds data, so the save must add to its end: the
    // seventh character is the opening brace.
    juce::MemoryBlock block ("prefix", 6);
    const auto before = processor.getParameters().copyState().toXmlString();
    processor.getStateInformation (block);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 7), "prefix{");
    // The tree is compared as text, so even a reordering of the live children during the save
    // would show.
    EXPECT_EQ (processor.getParameters().copyState().toXmlString(), before);
    EXPECT_TRUE (queuedStartCommands (processor).isEmpty());
}

// The values set here differ from the defaults, and the target is a second processor that starts
// at those defaults, so a restore that did nothing could not pass.
TEST_F (HostStateTest, RoundTripRestoresParametersLyricAndSelectionButNotScaleOrPrivates)
{
    setPlain (processor, ParamID::Formant, 80);
    setPlain (processor, ParamID::Transpose, -7);
    setPlain (processor, ParamID::Output, 3.5f);
    setPlain (processor, ParamID::GuideTone, 0);
    setPlain (processor, ParamID::SingingStyle, 9);
    processor.getEditorState().setProperty (Editor::SequenceDefaultLyric, "La & <b>", nullptr);
    processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 1.5, nullptr);
    processor.getLoadingService()->getSelectionTree().setProperty ("vdef_guid", "vb-1", nullptr);
    processor.getLoadingService()->getSelectionTree().setProperty ("singer_style_guid", "style-2", nullptr);
    // This parameter lives in a separate private tree. Its 300 is not part of the saved text, so
    // the other processor must still read 0.
    auto* shift = processor.getPrivateParameters().getParameter ("PitchShift");
    shift->setValueNotifyingHost (shift->convertTo0to1 (300));

    const auto saved = saveText (processor);

    AudioPluginAudioProcessor other;
    restoreText (other, saved);
    for (const auto* id : { &ParamID::Formant, &ParamID::Transpose, &ParamID::Output, &ParamID::GuideTone, &ParamID::SingingStyle,
                            &ParamID::Air, &ParamID::Power })
        EXPECT_FLOAT_EQ (plainValue (other, *id), plainValue (processor, *id)) << id->toString();

    EXPECT_EQ (other.getEditorState()[Editor::SequenceDefaultLyric].toString(), "La & <b>");
    EXPECT_DOUBLE_EQ ((double) other.getEditorState()[Editor::MainContentScaleRatio], 1.0);
    // The restored selection is read from the parked copy, because it is not put into the
    // selection tree until a scan.
    EXPECT_EQ (other.getLoadingService()->getParkedSelection().vdefGuid, "vb-1");
    EXPECT_EQ (other.getLoadingService()->getParkedSelection().singerStyleGuid, "style-2");
    EXPECT_FLOAT_EQ (other.getPrivateParameters().getRawParameterValue ("PitchShift")->load(), 0.0f);
    // The order counts in this comparison: pending note events are dropped before the command that
    // ends sounding notes.
    EXPECT_EQ (queuedStartCommands (other), juce::Array<int> ({ dropNoteEvents, allNotesOff }));
    // Still one child for each of the 13 parameters: the restore replaced their values without
    // adding duplicates.
    EXPECT_EQ (other.getParameters().state.getNumChildren(), 13);

    // The saved text of the restored instance is the same, selection apart (it waits for a scan).
    other.getLoadingService()->getSelectionTree().setProperty ("vdef_guid", "vb-1", nullptr);
    other.getLoadingService()->getSelectionTree().setProperty ("singer_style_guid", "style-2", nullptr);
    // The restore left the scale at 1.0, so it too is put back by hand before the full texts are
    // compared.
    other.getEditorState().setProperty (Editor::MainContentScaleRatio, 1.5, nullptr);
    EXPECT_EQ (saveText (other), saved);
}

// The editor member comes before the parameters, an unknown member is added and the selection is
// left out, so the members must be looked up by name and each one be optional.
TEST_F (HostStateTest, MembersInAnyOrderWithExtrasRestoreTheSame)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("SOMETHING_ELSE", 42);
    object->setProperty (HostState::editorStateMember, editorBlockText (2.0, "Oo"));
    object->setProperty (HostState::parametersMember,
                         parametersBlockText ("<Parameters version=\"2\"><PARAM id=\"Air\" value=\"12\"/></Parameters>"));
    // Written on a single line here, unlike a real save, to show that a restore does not depend on
    // the five-line layout.
    restoreText (processor, juce::JSON::toString (juce::var (object), true));

    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::Air), 12.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::Power), 65.0f);
    EXPECT_EQ (processor.getEditorState()[Editor::SequenceDefaultLyric].toString(), "Oo");
    EXPECT_DOUBLE_EQ ((double) processor.getEditorState()[Editor::MainContentScaleRatio], 1.0);
}

// A root without a version counts as an earlier one: Vibrato becomes Vibrato Auto with its 30.
// Values are also made legal, so Formant 150 is cut to 100, Transpose -40 to -12, and Output
// 3.14159 is rounded to 3.1.
TEST_F (HostStateTest, EarlierParameterVersionRestoresRenamedAndLegalised)
{
    const auto parameters = parametersBlockText (
        "<Parameters><PARAM id=\"Vibrato\" value=\"30\"/><PARAM id=\"Formant\" value=\"150\"/>"
        "<PARAM id=\"Output\" value=\"3.14159\"/><PARAM id=\"Transpose\" value=\"-40\"/></Parameters>");
    restoreText (processor, stateWith (parameters, "", ""));

    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::VibratoAuto), 30.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::Formant), 100.0f);
    EXPECT_NEAR (plainValue (processor, ParamID::Output), 3.1f, 1e-5f);
    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::Transpose), -12.0f);
    // A parameter that the older state lacks reads its default.
    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::GuideTone), 1.0f);
    const auto& tree = processor.getParameters().state;
    EXPECT_EQ ((int) tree.getProperty (ParamTree::version), 2);
    // The old child must be gone after the renaming; left in place, it would be saved beside the
    // new one.
    EXPECT_FALSE (tree.getChildWithProperty (ParamTree::id, "Vibrato").isValid());
}

// The version is already 2, so no renaming takes place and Vibrato is just an id the layout does
// not know. Vibrato Auto stays at 50 instead of taking the 30.
TEST_F (HostStateTest, AnUnknownChildIsKeptAndSavedAgain)
{
    const auto parameters = parametersBlockText ("<Parameters version=\"2\"><PARAM id=\"Vibrato\" value=\"30\"/></Parameters>");
    restoreText (processor, stateWith (parameters, "", ""));
    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::VibratoAuto), 50.0f);

    const auto state = juce::JSON::parse (saveText (processor));
    const auto block = decoded (state, "PARAMETERS");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // The 13 known parameters and the unknown child, which is sorted in with them: Vibrato comes
    // before Vibrato Auto.
    EXPECT_EQ (xml->getNumChildElements(), 14);
    EXPECT_EQ (xml->getChildElement (11)->getStringAttribute ("id"), "Vibrato");
    EXPECT_EQ (xml->getChildElement (12)->getStringAttribute ("id"), "Vibrato Auto");
}

// With this spelling of the root the values are taken over but the version update is skipped, so
// the version stays at 1 after the restore.
TEST_F (HostStateTest, LowerCaseRootIsAdoptedWithoutUpdate)
{
    const auto parameters = parametersBlockText ("<parameters version=\"1\"><PARAM id=\"Air\" value=\"20\"/></parameters>");
    restoreText (processor, stateWith (parameters, "", ""));
    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::Air), 20.0f);
    EXPECT_EQ ((int) processor.getParameters().state.getProperty (ParamTree::version), 1);
}

TEST_F (HostStateTest, DamagedInputChangesNothingAndNeverCrashes)
{
    // 77 and "Mm" differ both from the defaults and from the 5 and "Zz" in the blocks below, so a
    // reset and a wrongly accepted block would both be noticed.
    setPlain (processor, ParamID::Formant, 77);
    processor.getEditorState().setProperty (Editor::SequenceDefaultLyric, "Mm", nullptr);
    const auto goodParameters = parametersBlockText ("<Parameters version=\"2\"><PARAM id=\"Formant\" value=\"5\"/></Parameters>");
    const auto goodEditor = editorBlockText (1.0, "Zz");
    // A fully valid state, of which the truncated case takes the first half.
    const auto full = stateWith (goodParameters, goodEditor, blockText ("<LoadingStateCache vdef_guid=\"a\" singer_style_guid=\"b\"/>"));

    // The queues flag separates two levels of refusal. Text that is not accepted as JSON leaves
    // the command queue alone, while text that parses queues both commands even when no member in
    // it can be used.
    struct Case { const char* name; juce::String text; bool queues; };
    const Case cases[] = {
        { "empty text", "", false },
        { "not JSON", "this is not json", false },
        { "truncated JSON", full.substring (0, full.length() / 2), false },
        { "binary junk", juce::String::fromUTF8 ("\x01\x02\xff\xfe{", 5), false },
        { "empty array", "[]", true },
        { "a number", "42", true },
        { "empty object", "{}", true },
        { "members of wrong types", "{\"PARAMETERS\": 5, \"EDITOR_STATE\": [1, 2], \"VOICEBANK_LOADING_SERVICE_STATE\": {\"a\": 1}}", true },
        { "negative size", stateWith ("-5.AAAA", "-1.AAAA", "-100.AAAA"), true },
        { "huge size", stateWith ("2147483647.AAAA", "99999999999999999999.AAAA", "4000000000.A"), true },
        { "block text truncated", stateWith (goodParameters.substring (0, goodParameters.length() / 2),
                                             goodEditor.substring (0, goodEditor.length() - 3), "12.AB"), true },
        { "no point in block text", stateWith ("AAAA", "AAAA", "AAAA"), true },
        { "only size and point", stateWith ("0.", "0.", "0."), true },
        { "blocks that are not containers", stateWith (blockText ("hello world"), blockText ("VC2!"), blockText ("<not xml")), true },
        { "container with huge length field", stateWith (juce::MemoryBlock ("VC2!\xff\xff\xff\x7f<P", 10).toBase64Encoding(),
                                                          juce::MemoryBlock ("VC2!\x00\x00\x00\x80<l", 10).toBase64Encoding(), ""), true },
        // Nesting that would overflow JUCE's parsers is refused before parsing, the text as a whole or one block.
        { "JSON nested 60,000 deep", repeated ("[", 60000), false },
        { "an object nested 60,000 deep", repeated ("{\"PARAMETERS\": ", 60000), false },
        { "blocks of XML nested 200,000 deep",
          stateWith (rawXmlBlockText ("<Parameters version=\"2\"><PARAM id=\"Formant\" value=\"5\"/>" + repeated ("<a>", 200000)),
                     rawXmlBlockText ("<lirava_editor Zel::lrva::Editor::SequenceDefaultLyric=\"Zz\">" + repeated ("<a>", 200000)),
                     blockText ("<LoadingStateCache vdef_guid=\"a\" singer_style_guid=\"b\">" + repeated ("<a>", 200000))), true },
        // Escaped markup 300,000 levels deep in one value (7.6 MB of state): JUCE builds such a value
        // in quadratic time, so it is refused before JUCE parses it, and Formant keeps its 77.
        { "a parameter value of escaped markup at the size limit",
          stateWith (rawXmlBlockText ("<Parameters version=\"2\"><PARAM id=\"Formant\" value=\"5\"/><PARAM id=\"Air\" value=\""
                                      + repeated ("&lt;a&gt;", 300000) + repeated ("&lt;/a&gt;", 300000) + "\"/></Parameters>"),
                     "", ""), true },
        { "wrong root element", stateWith (parametersBlockText ("<Other><PARAM id=\"Formant\" value=\"5\"/></Other>"),
                                           editorBlockText (1.0, "Zz", "somebody_else"), ""), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A command already waiting is not queued again, so without this a case could pass on what
        // the case before it left behind.
        clearQueuedCommands (processor);
        const auto before = processor.getParameters().copyState().toXmlString();
        restoreText (processor, c.text);
        // The text comparison covers all parameters and the tree's own shape, beyond the one value
        // that the next check reads.
        EXPECT_EQ (processor.getParameters().copyState().toXmlString(), before);
        EXPECT_FLOAT_EQ (plainValue (processor, ParamID::Formant), 77.0f);
        EXPECT_EQ (processor.getEditorState()[Editor::SequenceDefaultLyric].toString(), "Mm");
        EXPECT_EQ (processor.getLoadingService()->getParkedSelection().vdefGuid, "");
        EXPECT_EQ (queuedStartCommands (processor).size(), c.queues ? 2 : 0);
    }

    // No data and a negative size must both return without effect; "{}" is valid JSON, so only its
    // size makes the second call unusable.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation ("{}", -3);
    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::Formant), 77.0f);
}

// Empty block text has no size and is refused, but that skips this one member only: the lyric and
// the selection beside it are still restored.
TEST_F (HostStateTest, EmptyParametersMemberKeepsParametersWhileOthersRestore)
{
    setPlain (processor, ParamID::Formant, 77);
    restoreText (processor, stateWith ("", editorBlockText (1.0, "La"),
                                       blockText ("<LoadingStateCache vdef_guid=\"v\" singer_style_guid=\"s\"/>")));
    EXPECT_FLOAT_EQ (plainValue (processor, ParamID::Formant), 77.0f);
    EXPECT_EQ (processor.getEditorState()[Editor::SequenceDefaultLyric].toString(), "La");
    EXPECT_EQ (processor.getLoadingService()->getParkedSelection().singerStyleGuid, "s");
}

TEST_F (HostStateTest, TwoRestoresQueueEachCommandOnceAndABlockAppliesThem)
{
    // The second restore finds both commands already waiting and must not add them again, so the
    // queue holds two entries, not four.
    const auto text = saveText (processor);
    restoreText (processor, text);
    restoreText (processor, text);
    EXPECT_EQ (queuedStartCommands (processor), juce::Array<int> ({ dropNoteEvents, allNotesOff }));

    // The processor has to be prepared before a block can run. The note at sample 10 stands for
    // host events that arrive together with the pending commands.
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);
    // The commands are applied on the audio thread, so the block that does so is run under the
    // guard and may not commit any realtime violation.
    const auto counts = LiravaTest::countRealtimeViolations ([&] { processor.processBlock (audio, midi); });
    EXPECT_TRUE (counts.isClean()) << "the block that applies the restores: " << counts;
    // One block must empty the queue, and the incoming note must not be left in the buffer.
    EXPECT_TRUE (queuedStartCommands (processor).isEmpty());
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (HostStateTest, EveryParameterReportsWhatAStateRoundTripGivesBack)
{
    // A host may set any normalised value, on the stepped parameters too (a validator sets 0.689 and
    // 0.367 on "GuideTone"): the value a parameter then reports is its nearest legal one, and a saved
    // state gives exactly that back, whatever was set in between.
    juce::Random random (22);
    std::vector<float> trials { 0.367f, 0.689f, 0.5f, 0.0f, 1.0f, 0.001f, 0.999f };
    // The generator has a fixed seed, so the same twenty extra values are tried on each run.
    for (int i = 0; i < 20; ++i)
        trials.push_back (random.nextFloat());

    // The processor's own getParameters hides the base class's method and returns the parameter
    // tree, so the list that a host sees is asked for by its qualified name.
    auto& parameters = processor.juce::AudioProcessor::getParameters();
    ASSERT_EQ (parameters.size(), 13);

    for (const auto value : trials)
    {
        std::vector<float> reported;
        for (auto* p : parameters)
        {
            p->setValueNotifyingHost (value);
            reported.push_back (p->getValue());
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ASSERT_NE (ranged, nullptr);
            // Converting to the plain value snaps it to a legal step, and converting back gives
            // the position the parameter should report.
            EXPECT_NEAR (reported.back(), ranged->convertTo0to1 (ranged->convertFrom0to1 (value)), 1.0e-6f)
                << p->getName (64) << " set to " << value;
        }

        const auto saved = saveText (processor);
        // Moves each parameter to the other half of its range before the restore, so an ignored
        // state would show even on a switch: 0.367 becomes 0.8734 and 0.689 becomes 0.1378.
        for (auto* p : parameters)
            p->setValueNotifyingHost (value < 0.5f ? 0.8f + 0.2f * value : 0.2f * value);
        restoreText (processor, saved);

        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (parameters[i]->getValue(), reported[(size_t) i], 1.0e-6f) << parameters[i]->getName (64) << " set to " << value;
    }

    // Texts agree with what is reported.
    auto* guideTone = processor.getParameters().getParameter (ParamID::GuideTone.toString());
    guideTone->setValueNotifyingHost (0.689f);
    EXPECT_EQ (guideTone->getValue(), 1.0f);
    EXPECT_EQ (guideTone->getCurrentValueAsText(), "On");
    guideTone->setValueNotifyingHost (0.367f);
    EXPECT_EQ (guideTone->getValue(), 0.0f);
    EXPECT_EQ (guideTone->getCurrentValueAsText(), "Off");
}

//==============================================================================
namespace
{
/** A value text as a number, NaN unless the whole text is one ("5abc" is not, though JUCE reads 5). */
double wholeNumber (const juce::String& text)
{
    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    const auto value = std::strtod (start, &end);
    // Text that gives no number leaves end at start, and trailing characters leave it short of the
    // closing zero. The NaN returned then fails any comparison with a live value. Hexadecimal is
    // still read, so a saved "0x10" would give 16 and not match a live 0.
    return end != start && *end == 0 ? value : std::nan ("");
}

// Goes down through all levels, so a copy of a parameter nested inside another child is counted as
// a duplicate. Elements without an id are gathered under the empty one.
void collectChildren (const juce::XmlElement& element, std::map<juce::String, std::vector<double>>& children)
{
    for (auto* child : element.getChildIterator())
    {
        children[child->getStringAttribute ("id")].push_back (wholeNumber (child->getStringAttribute ("value")));
        collectChildren (*child, children);
    }
}

/** The parameters block of a saved state: how many elements below its root each id has, at any
    depth, and their values. */
std::map<juce::String, std::vector<double>> savedChildren (AudioPluginAudioProcessor& p, juce::String& rootTag)
{
    const auto block = decoded (juce::JSON::parse (saveText (p)), "PARAMETERS");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    std::map<juce::String, std::vector<double>> children;
    // On unreadable XML the caller's rootTag is left as it was, so the check of the root fails as
    // well.
    if (xml == nullptr)
        return children;
    rootTag = xml->getTagName();
    collectChildren (*xml, children);
    return children;
}
} // namespace

TEST_F (HostStateTest, AfterAnyRestoreEachParameterIsSavedOnceAtItsLiveValue)
{
    // A repeated attribute or child keeps the first, which is what the parameter reads; a child
    // without an id is carried along like any child the layout does not know.
    struct Case
    {
        const char* label;
        const char* children;
        // The first value applies to the root "Parameters", the second to "parameters". They
        // differ where Air is absent: the first spelling gives it the default 50, the second
        // leaves its live 59.
        float airExact, airOtherSpelling; // Air after the restore (59 before it)
    };
    const Case cases[] = {
        { "id repeated in one child", "<PARAM id=\"Air\" id=\"Attack\" value=\"73.0\"/>", 73.0f, 73.0f },
        { "value repeated in one child", "<PARAM id=\"Air\" value=\"12\" value=\"88\"/>", 12.0f, 12.0f },
        { "id and value repeated", "<PARAM id=\"Air\" value=\"12\" id=\"Formant\" value=\"88\"/>", 12.0f, 12.0f },
        { "two children of one id", "<PARAM id=\"Air\" value=\"12\"/><PARAM id=\"Air\" value=\"88\"/>", 12.0f, 12.0f },
        { "a child of another type first", "<OTHER id=\"Air\" value=\"12\"/><PARAM id=\"Air\" value=\"88\"/>", 12.0f, 12.0f },
        { "children without an id", "<PARAM value=\"12\"/><PARAM id=\"\" value=\"3\"/><PARAM/>", 50.0f, 59.0f },
        { "every child twice", "<PARAM id=\"Air\" value=\"12\"/><PARAM id=\"Attack\" value=\"7\"/>"
                               "<PARAM id=\"Attack\" value=\"9\"/><PARAM id=\"Air\" value=\"14\"/>", 12.0f, 12.0f },
        // Text JUCE reads as another number than it spells: the next save holds the number in use.
        { "a value in hexadecimal", "<PARAM id=\"Air\" value=\"0x10\"/>", 0.0f, 0.0f },
        { "a value spelled as one platform spells infinity", "<PARAM id=\"Air\" value=\"1.#INF\"/>", 1.0f, 1.0f },
        { "a value with letters after it", "<PARAM id=\"Air\" value=\"5abc\"/>", 5.0f, 5.0f },
        { "a value with spaces around it", "<PARAM id=\"Air\" value=\" 33 \"/>", 33.0f, 33.0f },
        // Nothing reads a child's children, so none is saved again.
        { "a child inside a child", "<PARAM id=\"Air\" value=\"12\"><PARAM id=\"Attack\" value=\"1e309\"/></PARAM>", 12.0f, 12.0f },
    };
    // All 13 public ids, so a case that touches only Air still shows any harm done to the others.
    const juce::Identifier publicIds[] = { ParamID::SingingStyle, ParamID::Formant, ParamID::Attack, ParamID::Air,
                                           ParamID::Transpose, ParamID::FineTune, ParamID::PitchbendRange, ParamID::Power,
                                           ParamID::VibratoAuto, ParamID::VibratoManual, ParamID::Presence, ParamID::Output,
                                           ParamID::GuideTone };

    for (const auto* root : { "Parameters", "parameters" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (root) + ": " + c.label);
            AudioPluginAudioProcessor first;
            // 59 is neither Air's default nor a value in the table, so it can only be what was
            // live before the restore.
            setPlain (first, ParamID::Air, 59.0f);
            setPlain (first, ParamID::Attack, 20.0f);
            // The XML is assembled as raw text because a repeated attribute could not be written
            // through a juce::XmlElement.
            const auto xml = juce::String ("<") + root + " version=\"2\">" + c.children + "</" + root + ">";
            restoreText (first, stateWith (rawXmlBlockText (xml), "", ""));
            EXPECT_FLOAT_EQ (plainValue (first, ParamID::Air), juce::String (root) == "Parameters" ? c.airExact : c.airOtherSpelling);

            juce::String rootTag;
            const auto saved = savedChildren (first, rootTag);
            // The next save keeps the spelling of the root that was restored.
            EXPECT_EQ (rootTag, root);
            for (const auto& id : publicIds)
            {
                const auto found = saved.find (id.toString());
                ASSERT_NE (found, saved.end()) << id.toString();
                // Exactly one entry at any depth. It stops the test on failure, because the first
                // value is read right after it.
                ASSERT_EQ (found->second.size(), 1u) << id.toString();
                EXPECT_FLOAT_EQ ((float) found->second[0], plainValue (first, id)) << id.toString();
            }

            // What was saved loads back as it was live.
            AudioPluginAudioProcessor second;
            // A second save goes into a new processor, which starts at the defaults, so its values
            // can only match if the saved text carries them.
            restoreText (second, saveText (first));
            for (const auto& id : publicIds)
                EXPECT_FLOAT_EQ (plainValue (second, id), plainValue (first, id)) << id.toString();
        }
}
