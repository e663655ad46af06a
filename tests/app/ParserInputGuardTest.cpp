// The check every reader makes before JUCE's JSON and XML parsers see outside text: what would
// overflow the parser's stack or make it read past the text is refused with the reason, and the
// count it makes is never below the parser's own nesting.
#include <gtest/gtest.h>

#include "util/ParserInputGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace
{
namespace Guard = Zel::Utility::ParserInputGuard;

// The pieces go into one stream, so texts of several megabytes build without growing a string
// piece by piece. A count of zero or less skips the loop and gives an empty string.
juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << piece;
    // The bytes are taken as UTF-8 here, with no guess at their encoding.
    return out.toUTF8();
}

// nestedJson (3) is "[[[]]]": balanced, with an empty innermost array, so the number passed is
// exactly the number of open brackets at the deepest point.
juce::String nestedJson (int depth) { return repeated ("[", depth) + repeated ("]", depth); }

/** depth elements inside each other, each opening its children. */
juce::String nestedXml (int depth, const juce::String& open = "<a>", const juce::String& close = "</a>")
{
    // open may be a harder spelling of the same tag, such as one with an attribute or a gap after
    // '<', as long as close still matches its name. With the defaults a depth of 2 gives
    // "<a><a></a></a>".
    return repeated (open, depth) + repeated (close, depth);
}

juce::String invalidUtf8 (const char* before, const char* after)
{
    // The lead byte 0xe3 promises two continuation bytes. What follows it is either a plain ASCII
    // character such as a quote or the end of the text, so the sequence is broken wherever it
    // stands. Two empty arguments leave the lone byte as the whole text.
    juce::MemoryOutputStream out;
    out << before;
    out.writeByte ((char) 0xe3); // the lead byte of a three-byte sequence, cut off
    out << after;
    // fromUTF8 keeps the bytes as they are (createStringFromData would read them as Windows-1252).
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

/** The deepest element nesting of a parsed tree, text elements left out. */
int treeDepth (const juce::XmlElement& e)
{
    // An element without child elements returns 1, so "<r><a/></r>" measures 2 and text between
    // tags adds nothing. The function recurses once per level, so it suits the shallow documents
    // below, not the deep ones.
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, treeDepth (*child));
    return deepest + 1;
}

/** Runs f on a thread with a small stack, as a host's own threads may have. */
void onSmallStack (std::function<void()> f)
{
    struct Runner : juce::Thread
    {
        // The stack is 256 KiB, set when the thread is made. A recursion that outgrows it ends the
        // whole test process instead of failing an expectation.
        explicit Runner (std::function<void()> fn) : juce::Thread ("small stack", 256 * 1024), work (std::move (fn)) {}
        void run() override { work(); }
        std::function<void()> work;
    } runner (std::move (f));

    // A failed ASSERT leaves this helper only, and the calling test goes on. The caller therefore
    // needs a result of its own that stays false when the work never ran.
    ASSERT_TRUE (runner.startThread());
    // The wait is what lets callers capture their locals by reference: f has finished before this
    // function returns normally.
    ASSERT_TRUE (runner.waitForThreadToExit (20000));
}
} // namespace

TEST (ParserInputGuard, JsonNestingIsCountedOutsideStringsOnly)
{
    // The rows take their depths from the limits, so they stay on the boundary if the limit moves.
    // The exact messages after the loop are written for 64 and would have to change with it.
    const auto limits = Guard::documentLimits;
    struct Case { const char* name; juce::String text; bool passes; };
    // In the escaped backslash row the text starts ["\\", so its second quote closes the string
    // and the 65 brackets after it count. In the escaped quote row the string stays open and 1000
    // brackets do not. The 500 leading closers would bring a plain counter to -435 after 65
    // openers, so closers must not take it below zero. A signed 64-bit integer ends at
    // 9223372036854775807; 1234567890123456789 is below that and still has to be refused, so the
    // value alone does not decide.
    const Case cases[] = {
        { "a state-like object", "{\"PARAMETERS\": \"12.AB\", \"EDITOR_STATE\": \"0.\"}", true },
        { "at the limit", nestedJson (limits.maxDepth), true },
        { "one past the limit", nestedJson (limits.maxDepth + 1), false },
        { "the 60,000 brackets that crash the parser", repeated ("[", 60000), false },
        { "objects count as arrays do", repeated ("{\"a\":", limits.maxDepth + 1) + "1" + repeated ("}", limits.maxDepth + 1), false },
        { "brackets inside a string", "[\"" + repeated ("[", 1000) + "\"]", true },
        { "brackets inside a single-quoted value", "['" + repeated ("{", 1000) + "']", true },
        { "an escaped quote keeps the string open", "[\"\\\"" + repeated ("[", 1000) + "\"]", true },
        { "an escaped backslash closes it", "[\"\\\\\"" + repeated ("[", limits.maxDepth + 1) + "]", false },
        { "closers first do not buy depth", repeated ("]", 500) + nestedJson (limits.maxDepth + 1), false },
        { "a cut-off UTF-8 sequence", invalidUtf8 ("[\"a", "\"]"), false },
        { "an integer of 18 digits", "[-999999999999999999]", true },
        { "an integer of 19 digits overflows the parser's 64 bits", "[9999999999999999999]", false },
        { "19 digits before a point still overflow", "{\"a\": 1234567890123456789.5}", false },
        { "a long fraction and exponent", "[0.12345678901234567890123e-00000000000000000000012]", true },
        { "long digit runs inside a string", "[\"" + repeated ("7", 100) + "\"]", true },
        { "an exponent of 9 digits after its zeros", "[8e-000000000999999999]", true },
        { "an exponent of 10 digits overflows the reader's int", "[8e-3303100310]", false },
        { "a bare number with a long exponent", "1.5E+12345678901", false },
        { "a minus sign and a digit after white space", "[- 5, -6]", true },
        { "a minus sign at the end, which the parser reads past", "[[-", false },
        { "a minus sign before anything but a digit", "{\"a\": -x}", false },
        { "minus signs inside strings", "[\"-\", '-']", true },
    };

    for (const auto& c : cases)
    {
        // The second argument names the source of the text and opens the refusal message, as the
        // exact comparisons below show.
        const auto result = Guard::checkJson (c.text, "The test text");
        EXPECT_EQ (result.wasOk(), c.passes) << c.name << ": " << result.getErrorMessage();
    }

    // 65 brackets are one more than the default depth. The later checks each break a different
    // rule: "[1]" is 3 bytes against a limit of 2, and the number has 20 digits.
    EXPECT_EQ (Guard::checkJson (nestedJson (65), "The host state").getErrorMessage(),
               "The host state is not read: its text nests deeper than 64 levels.");
    EXPECT_EQ (Guard::checkJson ("[1]", "The file", { 64, 2 }).getErrorMessage(), "The file is not read: its text is longer than 2 bytes.");
    EXPECT_EQ (Guard::checkJson ("[12345678901234567890]", "The file").getErrorMessage(),
               "The file is not read: it holds a number that cannot be read.");
    EXPECT_EQ (Guard::checkJson (invalidUtf8 ("", ""), "The file").getErrorMessage(), "The file is not read: its text is not valid UTF-8.");
}

TEST (ParserInputGuard, XmlNestingFollowsTheParsersWalk)
{
    const auto limits = Guard::documentLimits;
    // The smallest depth that must be refused. Rows built with it fail if the count misses even
    // one level.
    const auto over = limits.maxDepth + 1;
    struct Case { const char* name; juce::String text; bool passes; };
    // Passing does not mean well formed: the row with '<' and '>' in its attribute values leaves
    // ten elements unclosed and passes, because its depth is small. The two entity rows differ by
    // place: between an '&' and its ';' markup counts in element content, but not in an attribute
    // value.
    const Case cases[] = {
        { "a parameter block's text", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters version=\"2\"><PARAM id=\"Air\" value=\"50.0\"/>"
                                      "<PARAM id=\"Attack\" value=\"50.0\"/></Parameters>", true },
        { "a lyric outside ASCII", "<lirava_editor ratio=\"1.0\" lyric=\"\xe3\x81\x82\xe3\x81\x84 la\"/>", true },
        { "at the limit", nestedXml (limits.maxDepth), true },
        { "one past the limit", nestedXml (over), false },
        { "the 200,000 elements that crash the parser", repeated ("<a>", 200000), false },
        { "empty elements do not nest", repeated ("<a/>", 5000), true },
        { "siblings do not nest", "<r>" + repeated ("<a></a>", 5000) + "</r>", true },
        { "'/>' inside an attribute value does not close", nestedXml (over, "<a b=\"/>\">"), false },
        { "'>' and '<' inside attribute values", "<r a='<<<<' b=\"></a></a>\">" + repeated ("<a>", 10) + "</r>", true },
        { "markup inside a comment", "<r><!--" + repeated ("<a>", 1000) + "--></r>", true },
        { "markup inside CDATA", "<r><![CDATA[" + repeated ("<a>", 1000) + "]]></r>", true },
        { "markup inside a processing instruction before the root", "<?pi " + repeated ("<a>", 1000) + "?><r/>", true },
        { "a processing instruction before text, which the parser never gets past", "<r><a><?pi?>text</a></r>", false },
        { "any processing instruction inside the root", "<r><?pi?></r>", false },
        { "an entity name spanning markup in an attribute", "<r a=\"&x" + repeated ("<a>", 1000) + ";\"/>", true },
        { "an entity name the parser reads as markup", "<r>&" + repeated ("<a>", over) + ";</r>", false },
        { "a gap after '<'", nestedXml (over, "< a>"), false },
        { "a document type", "<!DOCTYPE r [<!ENTITY e \"&e;&e;\">]><r>&e;</r>", false },
        { "text ending in a character reference", "<r>&#x", false },
        { "a cut-off UTF-8 sequence", invalidUtf8 ("<r a=\"", "\"/>"), false },
        { "text outside ASCII, then too deep", "<r>\xe3\x81\x82" + nestedXml (over) + "</r>", false },
    };

    for (const auto& c : cases)
    {
        const auto result = Guard::checkXml (c.text, "The test text");
        EXPECT_EQ (result.wasOk(), c.passes) << c.name << ": " << result.getErrorMessage();
    }

    // This document is one empty element, so nothing but the declaration can cause the refusal.
    EXPECT_EQ (Guard::checkXml ("<!DOCTYPE x><x/>", "The selection").getErrorMessage(),
               "The selection is not read: it declares a document type, which is never read.");
}

TEST (ParserInputGuard, NeverCountsBelowTheParsedNesting)
{
    // Documents whose elements JUCE parses: with a limit one below their depth the guard refuses them.
    const juce::String documents[] = {
        "<r><a><b><c/></b></a></r>",
        "<r><a b=\"/>\"><c d='>'><e/></c></a></r>",
        "<r>&lt;<a>&#x41;<b>&#65;<c>&amp;<d/></c></b></a></r>",
        "<r>\r\n  <a>\r\n<b>text<c>more</c></b></a>\n</r>",
        "<r><!-- <x> --><a><![CDATA[<y>]]><b><?p <z>?><c/></b></a></r>",
        "< r ><a\t><b\n attr = 'v' ><c></c></b></a></r>",
        "<r>&<a><b><c/></b></a>;</r>",
        "<?xml version=\"1.0\"?>\r\n\r\n<r a=\"&unknown;\"><a><b x=\"&#x41;\"/></a></r>",
        "<r a=\"\xe3\x81\x82\"><a><b>\xe3\x81\x82</b></a></r>",
    };

    for (const auto& text : documents)
    {
        // The parser's own tree is the yardstick. A document it could not parse would prove
        // nothing about the guard, so the test stops there.
        const auto parsed = juce::parseXML (text);
        ASSERT_NE (parsed, nullptr) << text;
        const auto depth = treeDepth (*parsed);
        // This keeps the limit of depth - 2 used below at 1 or more. For
        // "<r><a><b><c/></b></a></r>" the depth is 4 and the limit 2: r, a and b hold children,
        // which makes 3 levels and a refusal even if c adds none. The byte limit of 1 << 20 is far
        // above these texts, so it cannot be the reason.
        ASSERT_GE (depth, 3) << text;

        // Every element that holds children is a level of the parser's recursion; the deepest leaf may add none.
        EXPECT_TRUE (Guard::checkXml (text, "t", { depth - 2, 1 << 20 }).failed()) << text << " (depth " << depth << ")";
    }
}

TEST (ParserInputGuard, WhatItLetsThroughParsesOnASmallStack)
{
    // The deepest texts that pass, parsed, turned into trees and destroyed on a 256 KiB stack.
    const auto depth = Guard::documentLimits.maxDepth;
    const auto json = nestedJson (depth);
    const auto xml = nestedXml (depth);
    // With a limit of 64 this is r and 62 elements opened inside the entity's name, 63 in all, and
    // none of the 62 is closed.
    const auto entityXml = "<r>&" + repeated ("<a>", depth - 2) + ";</r>";
    // The guard must accept all three texts first, or the run on the small stack would say nothing
    // about what it lets through.
    ASSERT_TRUE (Guard::checkJson (json, "t").wasOk());
    ASSERT_TRUE (Guard::checkXml (xml, "t").wasOk());
    ASSERT_TRUE (Guard::checkXml (entityXml, "t").wasOk());

    // Set on the other thread and read after it has ended. It stays false if the thread did not
    // start or a parse failed.
    bool parsedAll = false;
    onSmallStack ([&] {
        // The variable lives inside the lambda so that the nested arrays are also destroyed on the
        // small stack, which recurses as parsing does. The same holds for the tree and the XML
        // elements.
        juce::var parsed;
        const auto jsonOk = juce::JSON::parse (json, parsed).wasOk();
        const auto tree = juce::ValueTree::fromXml (*juce::parseXML (xml));
        juce::parseXML (entityXml); // markup inside an entity name, as deep as the guard lets through
        parsedAll = jsonOk && tree.isValid();
    });
    EXPECT_TRUE (parsedAll);
}

TEST (ParserInputGuard, BinaryBlocksAreCheckedAsGetXmlFromBinaryReadsThem)
{
    // Lays out four marker bytes, a little-endian 32-bit length, the text and a closing zero, so
    // "<r/>" makes a block of 13 bytes. The default of -1 states the true length; zero is a stated
    // length of its own, hence the test for >= 0.
    const auto block = [] (const juce::String& text, int statedLength = -1)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt (statedLength >= 0 ? statedLength : (int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const auto deep = block (nestedXml (100));
    EXPECT_TRUE (Guard::checkXmlBinaryBlock (deep.getData(), deep.getSize(), "t").failed());
    EXPECT_EQ (Guard::xmlFromBinary (deep.getData(), deep.getSize(), "t"), nullptr);

    // Only the stated length is the text: a deep tail past it is never parsed.
    const auto shallow = juce::String ("<r/>");
    // The stated length is 4, while 700 bytes of markup nested 100 deep follow it. Counting the
    // whole block would refuse it.
    const auto cut = block (shallow + nestedXml (100), (int) shallow.getNumBytesAsUTF8());
    EXPECT_TRUE (Guard::checkXmlBinaryBlock (cut.getData(), cut.getSize(), "t").wasOk());
    const auto parsed = Guard::xmlFromBinary (cut.getData(), cut.getSize(), "t");
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getTagName(), "r");

    // What getXmlFromBinary reads nothing from passes untouched.
    for (const auto& raw : { juce::MemoryBlock ("VC2", 3), juce::MemoryBlock ("XYZ!\x05\0\0\0<r/>", 12), block ("<r/>", 0) })
        EXPECT_TRUE (Guard::checkXmlBinaryBlock (raw.getData(), raw.getSize(), "t").wasOk());

    // Attribute values read as numbers later (a parameter's value) are checked once parsed.
    for (const auto* value : { "1e-3303100310", " -12345678901234567890", "4.5E+0012345678901" })
    {
        // The first value has a ten-digit exponent, the second hides 20 digits behind a space, and
        // the third keeps 11 exponent digits after its leading zeros.
        const auto numbers = block ("<PARAMETERS><PARAM id=\"power\" value=\"" + juce::String (value) + "\"/></PARAMETERS>");
        EXPECT_EQ (Guard::xmlFromBinary (numbers.getData(), numbers.getSize(), "t"), nullptr) << value;
    }
    for (const auto* value : { "0.25", "1e-300", "3e1234567-ab12-4c3d", "singer 12345678901234567890" })
    {
        // These look close to the refused ones: an identifier whose exponent part has only 7
        // digits, and a long digit run that does not start the value.
        const auto fine = block ("<PARAMETERS><PARAM id=\"power\" value=\"" + juce::String (value) + "\"/></PARAMETERS>");
        EXPECT_NE (Guard::xmlFromBinary (fine.getData(), fine.getSize(), "t"), nullptr) << value;
    }

    juce::MemoryOutputStream notUtf8;
    // The stated length 7 covers the six characters of the unfinished tag and the byte 0xf0
    // written next, the lead of a four-byte sequence that never continues.
    notUtf8.write ("VC2!\x07\0\0\0<r a=\"", 14);
    notUtf8.writeByte ((char) 0xf0);
    notUtf8.writeByte (0);
    EXPECT_TRUE (Guard::checkXmlBinaryBlock (notUtf8.getData(), notUtf8.getDataSize(), "t").failed());
}

TEST (ParserInputGuard, StreamsAreReadOnlyUpToTheLimit)
{
    // The last argument false makes the stream read the caller's memory without copying it, so the
    // texts here must outlive their streams.
    juce::MemoryInputStream small ("{\"a\": 1}", 8, false);
    EXPECT_EQ ((int) Guard::parseJson (small, "t").getProperty ("a", 0), 1);

    // This text is 109 bytes, over the limit of 50 passed below.
    const auto big = "{\"a\": \"" + repeated ("x", 100) + "\"}";
    juce::MemoryInputStream tooBig (big.toRawUTF8(), big.getNumBytesAsUTF8(), false);
    EXPECT_TRUE (Guard::parseJson (tooBig, "t", { 64, 50 }).isVoid());
    // One byte beyond the limit is allowed for, enough to tell a text of exactly 50 bytes from a
    // longer one.
    EXPECT_LE (tooBig.getPosition(), 51) << "nothing past the limit is read";

    // 2000 bytes, small enough for the default size limit, so the depth is what refuses it.
    const auto deep = nestedJson (1000);
    juce::MemoryInputStream tooDeep (deep.toRawUTF8(), deep.getNumBytesAsUTF8(), false);
    EXPECT_TRUE (Guard::parseJson (tooDeep, "t").isVoid());
}

namespace
{
/** Documents near the size limit in the shapes JUCE's XML reader and ValueTree::fromXml spend the
    most time on: each is refused before a parser sees it, or costs the parser little. */
TEST (ParserInputGuard, XmlWorkIsBoundedAtTheSizeLimit)
{
    // With unique false the names repeat after p999, giving many attributes but few different
    // names; with unique true each name is new.
    const auto attributes = [] (int count, bool unique)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < count; ++i)
            out << " p" << (unique ? juce::String (i) : juce::String (i % 1000)) << "=\"\"";
        return out.toString();
    };
    // Attribute names carry both the element's and the attribute's index, so none repeats in the
    // document: elements (2, 1) uses p0_0 and p1_0.
    const auto elements = [] (int count, int attributesEach)
    {
        juce::MemoryOutputStream out;
        out << "<r>";
        for (int i = 0; i < count; ++i)
        {
            out << "<e";
            for (int a = 0; a < attributesEach; ++a)
                out << " p" << juce::String (i) << "_" << juce::String (a) << "=\"\"";
            out << "/>";
        }
        out << "</r>";
        return out.toString();
    };

    struct Case { const char* name; juce::String text; const char* refusal; };
    // Each count is chosen to reach the limit it names. 1000 elements of 300 attributes stay under
    // 1024 each but total 300,000. 16,000 elements and their root make 16,001, under 16384, and
    // 1024 attributes are exactly the most allowed. A 7 MB value passes without entities, and 2000
    // entities pass in a 12,000-byte value, so neither length nor entities alone bring the "too
    // costly" refusal.
    const Case cases[] = {
        { "escaped markup 400,000 levels deep in one value", "<r v=\"" + repeated ("&lt;a&gt;", 400000) + repeated ("&lt;/a&gt;", 400000) + "\"/>", "too costly" },
        { "an entity every 100 bytes of a 7 MB value", "<r v=\"" + repeated (repeated ("x", 99) + "&amp;", 70000) + "\"/>", "too costly" },
        { "the same after a character outside ASCII", juce::String::fromUTF8 ("<r\xc2\xa0 v=\"") + repeated ("&lt;a&gt;", 400000) + "\"/>", "too costly" },
        { "a million attributes in one element", "<r" + attributes (1000000, false) + "/>", "more than 1024 attributes" },
        { "a million elements", "<r>" + repeated ("<e/>", 1000000) + "</r>", "more than 16384 elements" },
        // JUCE parses an entity whose name starts with '<' as markup.
        { "a million elements in an entity's name", "<r>&" + repeated ("<e/>", 1000000) + ";</r>", "more than 16384 elements" },
        { "300,000 attributes in an entity's name", "<r>&<e" + repeated (" a=\"\"", 300000) + "/>;</r>", "more than 16384 attributes" },
        { "300,000 attribute names of their own", elements (1000, 300), "more than 16384 attributes" },
        { "many attributes after a character outside ASCII", juce::String::fromUTF8 ("<r\xc2\xa0") + attributes (100000, true) + "/>", "attributes" },
        // What real documents hold passes.
        { "a 7 MB value without entities", "<r v=\"" + repeated ("x", 7 * 1024 * 1024) + "\"/>", nullptr },
        { "a value with a thousand entities", "<r v=\"" + repeated ("ab&lt;cd&gt;", 1000) + "\"/>", nullptr },
        { "an element with 1024 attributes", "<r" + attributes (1024, true) + "/>", nullptr },
        { "16,000 elements of a few attributes", elements (16000, 1), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rules out the size limit as the cause, so a refusal below comes from the work the text
        // would take.
        ASSERT_LE (c.text.getNumBytesAsUTF8(), (size_t) Guard::documentLimits.maxBytes);
        const auto result = Guard::checkXml (c.text, "The text");
        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            continue;
        }
        EXPECT_TRUE (result.failed());
        // The wording tells which limit was hit. The row that expects just "attributes" breaks
        // both the limit per element and the one for the document, so either message will do.
        EXPECT_TRUE (result.getErrorMessage().contains (c.refusal)) << result.getErrorMessage();
    }
}
} // namespace
