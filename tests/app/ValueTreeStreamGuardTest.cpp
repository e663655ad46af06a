// The check made before juce::ValueTree::readFromData sees outside bytes (JUCE's private data in a
// component state): what JUCE writes passes and reads back the same; counts the reader would trust
// past the bytes, size fields it would misread, bad text and deep nesting are refused.
#include <gtest/gtest.h>

#include "util/ValueTreeStreamGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <variant>
#include <vector>

namespace
{
namespace Guard = Zel::Utility::ValueTreeStreamGuard;

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::Result check (const juce::MemoryBlock& bytes) { return Guard::check (bytes.getData(), bytes.getSize(), "The data"); }

juce::ValueTree everyKindOfValue()
{
    juce::ValueTree root ("JUCEPrivateData");
    root.setProperty ("Bypass", true, nullptr);
    root.setProperty ("Off", false, nullptr);
    root.setProperty ("Int", 7, nullptr);
    root.setProperty ("Int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("Double", 0.25, nullptr);
    root.setProperty ("Text", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e")), nullptr);
    root.setProperty ("Binary", juce::var (juce::MemoryBlock ("\0\1\2", 3)), nullptr);
    root.setProperty ("Array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    root.setProperty ("Void", juce::var(), nullptr);
    juce::ValueTree child ("Child");
    child.setProperty ("x", 1, nullptr);
    child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);
    return root;
}

juce::ValueTree nested (int depth)
{
    juce::ValueTree root ("Level");
    auto at = root;
    for (int i = 0; i < depth; ++i)
    {
        juce::ValueTree next ("Level");
        at.appendChild (next, nullptr);
        at = next;
    }
    return root;
}

TEST (ValueTreeStreamGuard, WhatJuceWritesPassesAndReadsBackTheSame)
{
    for (const auto& tree : { juce::ValueTree ("JUCEPrivateData"), everyKindOfValue(), nested (64) })
    {
        const auto bytes = bytesOf (tree);
        EXPECT_TRUE (check (bytes).wasOk()) << check (bytes).getErrorMessage();
        EXPECT_TRUE (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).isEquivalentTo (tree));
    }
    EXPECT_TRUE (Guard::check (nullptr, 0, "The data").wasOk()) << "nothing is read from no bytes";
}

TEST (ValueTreeStreamGuard, EveryCutOfAWrittenTreeIsRefused)
{
    const auto bytes = bytesOf (everyKindOfValue());
    for (size_t size = 1; size < bytes.getSize(); ++size)
        EXPECT_TRUE (Guard::check (bytes.getData(), size, "The data").failed()) << size << " of " << bytes.getSize();
}

/** Bytes written by hand after the type "T": each is what JUCE's reader would misread or loop on. */
struct Damaged
{
    const char* name;
    std::function<void (juce::MemoryOutputStream&)> write;
    const char* reason;
};

TEST (ValueTreeStreamGuard, RefusesWhatTheReaderWouldTrust)
{
    const auto property = [] (juce::MemoryOutputStream& out) { out.writeCompressedInt (1); out.write ("p", 2); };
    const Damaged cases[] = {
        { "2^31-1 children", [] (auto& out) { out.writeCompressedInt (0); out.writeCompressedInt (std::numeric_limits<int>::max()); }, "child entries" },
        { "2^31-1 properties", [] (auto& out) { out.writeCompressedInt (std::numeric_limits<int>::max()); }, "property entries" },
        { "more children than bytes", [] (auto& out) { out.writeCompressedInt (0); out.writeCompressedInt (4); out.write ("A\0\0", 3); }, "child entries" },
        { "a binary value longer than the bytes", [&] (auto& out) { property (out); out.writeCompressedInt (std::numeric_limits<int>::max()); out.writeByte (8); }, "ends before" },
        { "a string value longer than the bytes", [&] (auto& out) { property (out); out.writeCompressedInt (100); out.writeByte (5); out.write ("abc", 3); }, "ends before" },
        { "an int value cut off", [&] (auto& out) { property (out); out.writeCompressedInt (5); out.writeByte (1); out.write ("\1\2", 2); }, "ends before" },
        { "an array of 2^31-1 items", [&] (auto& out) { property (out); out.writeCompressedInt (2); out.writeByte (7); out.writeCompressedInt (std::numeric_limits<int>::max()); }, "array item entries" },
        { "a size field of INT_MIN", [] (auto& out) { out.write ("\x84\0\0\0\x80", 5); }, "out of range" },
        { "a size field five bytes wide", [] (auto& out) { out.write ("\x05\1\1\1\1\1", 6); }, "cannot decode" },
        { "a name that is not UTF-8", [] (auto& out) { out.writeCompressedInt (1); out.write ("\xe3\x81\0", 3); }, "not valid UTF-8" },
        { "a string value that is not UTF-8", [&] (auto& out) { property (out); out.writeCompressedInt (3); out.writeByte (5); out.write ("a\xf0", 2); out.writeCompressedInt (0); }, "not valid UTF-8" },
        { "a name without its terminator", [] (auto& out) { out.writeCompressedInt (1); out.write ("name", 4); }, "inside a name" },
        // The reader compares a repeated name's two values; two empty binary values reach memcmp
        // with a null pointer.
        { "a property named twice", [] (auto& out)
          {
              out.writeCompressedInt (2);
              for (int i = 0; i < 2; ++i) { out.write ("p", 2); out.writeCompressedInt (1); out.writeByte (8); }
              out.writeCompressedInt (0);
          }, "a property twice" },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        out.write ("T", 2);
        c.write (out);
        const auto result = check (out.getMemoryBlock());
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_TRUE (result.getErrorMessage().startsWith ("The data is not read: ")) << c.name << ": " << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.name << ": " << result.getErrorMessage();
    }
}

TEST (ValueTreeStreamGuard, NestingPastTheLimitIsRefusedInChildrenAndArrays)
{
    EXPECT_TRUE (check (bytesOf (nested (64))).wasOk());
    EXPECT_TRUE (check (bytesOf (nested (65))).getErrorMessage().contains ("deeper than 64"));
    EXPECT_TRUE (Guard::check (bytesOf (nested (5)).getData(), bytesOf (nested (5)).getSize(), "The data", 4).failed());

    juce::var array = juce::Array<juce::var>();
    for (int i = 0; i < 70; ++i)
        array = juce::Array<juce::var> { array };
    juce::ValueTree tree ("T");
    tree.setProperty ("deep", array, nullptr);
    EXPECT_TRUE (check (bytesOf (tree)).getErrorMessage().contains ("deeper than 64"));
}

//==============================================================================
/** JUCE's reader over the same bytes: where it leaves the stream, and its trees in reading order. */
struct JuceRead
{
    size_t end = 0;
    std::vector<std::pair<juce::String, int>> trees; // type, children kept
};

void collect (const juce::ValueTree& tree, JuceRead& read)
{
    read.trees.emplace_back (tree.getType().toString(), tree.getNumChildren());
    for (const auto& child : tree)
        collect (child, read);
}

JuceRead juceRead (const void* data, size_t size, size_t from = 0)
{
    juce::MemoryInputStream in (data, size, false);
    in.setPosition ((juce::int64) from);
    JuceRead read;
    if (const auto tree = juce::ValueTree::readFromStream (in); tree.isValid())
        collect (tree, read);
    read.end = (size_t) in.getPosition();
    return read;
}

/** For bytes the check lets through: JUCE's reader ends where the walk ends, reads the same trees,
    and each tree read on its own from where the walk saw it begin ends where the walk saw it end. */
void expectSameReading (const void* data, size_t size, const std::string& label)
{
    std::vector<Guard::TreeRecord> records;
    const auto walk = Guard::walk (data, size, "The data", {}, &records);
    ASSERT_TRUE (walk.result.wasOk()) << label << ": " << walk.result.getErrorMessage();

    const auto read = juceRead (data, size);
    EXPECT_EQ (read.end, walk.end) << label;
    ASSERT_EQ (read.trees.size(), records.size()) << label;
    EXPECT_EQ ((int) records.size(), walk.trees) << label;
    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ (read.trees[i].first, records[i].type) << label << ", tree " << i;
        EXPECT_EQ (read.trees[i].second, records[i].children) << label << ", tree " << i;
        EXPECT_EQ (juceRead (data, size, records[i].start).end, records[i].end) << label << ", tree " << i;
    }
}

TEST (ValueTreeStreamGuard, FollowsEveryEarlyReturnOfTheReader)
{
    // Bytes by hand: n is a count as JUCE writes it, ints are bytes, strings are names (with their zero).
    struct N { int value; };
    using Piece = std::variant<N, int, const char*>;
    const auto build = [] (std::initializer_list<Piece> pieces)
    {
        juce::MemoryOutputStream out;
        for (const auto& piece : pieces)
        {
            if (const auto* n = std::get_if<N> (&piece))
                out.writeCompressedInt (n->value);
            else if (const auto* byte = std::get_if<int> (&piece))
                out.writeByte ((char) *byte);
            else
                out.write (std::get<const char*> (piece), std::strlen (std::get<const char*> (piece)) + 1);
        }
        return out.getMemoryBlock();
    };

    // Root "T" with no properties, then its children as each case writes them.
    struct Case { const char* name; std::initializer_list<Piece> children; };
    const Case cases[] = {
        // A child whose property count is negative ends at once; its parent reads the next bytes
        // as its next child, never as that child's child count.
        { "negative property count, then a sibling", { N { 2 }, "b", N { -1 }, "c", N { 0 }, N { 0 } } },
        { "negative property count, then bytes that look like its child count", { N { 2 }, "b", N { -1 }, 1, 0, N { 0 }, N { 0 } } },
        { "negative property count, the sibling holding children", { N { 2 }, "b", N { -1 }, "c", N { 0 }, N { 1 }, "d", N { 0 }, N { 0 } } },
        { "a negative property count two bytes wide", { N { 2 }, "b", N { -256 }, "c", N { 0 }, N { 0 } } },
        { "a property count with the sign bit and no bytes (zero)", { N { 2 }, "b", 0x80, N { 0 }, "c", N { 0 }, N { 0 } } },
        // An empty child type ends the parent's children; its own parent reads on.
        { "empty child type", { N { 3 }, "b", N { 0 }, N { 0 }, 0, "c", N { 0 }, N { 0 } } },
        { "empty child type inside a child", { N { 2 }, "b", N { 0 }, N { 2 }, 0, "z", N { 0 }, N { 0 }, "c", N { 0 }, N { 0 } } },
        { "negative child count", { N { -5 }, "x", N { 0 }, N { 0 } } },
        { "child count with the sign bit and no bytes", { 0x80, "x" } },
        { "empty property name reads no value", { N { 1 }, "b", N { 2 }, 0, "p", N { 1 }, 2, N { 0 } } },
        { "void, negative and unknown values", { N { 1 }, "b", N { 3 }, "p", N { 0 }, "q", N { -1 }, "r", N { 3 }, 9, 1, 2, N { 0 } } },
        { "array with a negative count", { N { 1 }, "b", N { 1 }, "p", N { 2 }, 7, N { -1 }, N { 0 } } },
        { "array whose size field is smaller than its items", { N { 1 }, "b", N { 1 }, "p", N { 1 }, 7, N { 2 }, N { 1 }, 2, N { 1 }, 3, N { 0 } } },
        { "a string value holding a zero", { N { 1 }, "b", N { 1 }, "p", N { 4 }, 5, 'a', 0, 'b', N { 0 } } },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        out.write ("T", 2);
        out.writeCompressedInt (0);
        const auto children = build (c.children);
        out.write (children.getData(), children.getSize());
        out.write ("trailing", 8); // after the root: read by neither
        expectSameReading (out.getData(), out.getDataSize(), c.name);
    }

    // The root itself: a negative property count ends it, an empty type makes it invalid.
    for (const auto& root : { build ({ "R", N { -1 }, N { 1 }, "x", N { 0 }, N { 0 } }), build ({ 0, "R", N { 0 }, N { 0 } }) })
        expectSameReading (root.getData(), root.getSize(), "root");
}

/** Written trees, damaged a few bytes at a time: each input the check lets through is read by JUCE
    exactly as the walk read it. */
TEST (ValueTreeStreamGuard, WhatItLetsThroughJuceReadsToTheSameEnd)
{
    juce::Random random (0x5eed);
    const juce::MemoryBlock seeds[] = { bytesOf (everyKindOfValue()), bytesOf (nested (6)),
                                        bytesOf (juce::ValueTree ("JUCEPrivateData").setProperty ("Bypass", true, nullptr)) };
    // Bytes that hit the reader's special cases: negative and empty counts, markers, terminators.
    const int interesting[] = { 0, 0x80, 0x81, 0x82, 0x84, 0x85, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xff, 'a' };

    int letThrough = 0, endedEarly = 0;
    for (int round = 0; round < 20000; ++round)
    {
        auto input = seeds[(size_t) random.nextInt (3)];
        for (int edits = 1 + random.nextInt (4); --edits >= 0;)
        {
            const auto at = (size_t) random.nextInt ((int) input.getSize());
            const auto byte = (char) (random.nextBool() ? interesting[random.nextInt ((int) std::size (interesting))] : random.nextInt (256));
            switch (random.nextInt (3))
            {
                case 0:  input[at] = byte; break;
                case 1:  input.insert (&byte, 1, at); break;
                default: input.removeSection (at, 1); break;
            }
            if (input.isEmpty())
                input.append ("T", 2);
        }

        if (Guard::check (input.getData(), input.getSize(), "The data").failed())
            continue;

        ++letThrough;
        if (Guard::walk (input.getData(), input.getSize(), "The data").end < input.getSize())
            ++endedEarly; // the reader left bytes unread: an early return or a count the damage cut
        expectSameReading (input.getData(), input.getSize(), "round " + std::to_string (round));
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "input: " << juce::String::toHexString (input.getData(), (int) input.getSize());
            return;
        }
    }

    // The damage must reach the reader's odd paths, not only inputs refused at once.
    EXPECT_GT (letThrough, 2000);
    EXPECT_GT (endedEarly, 100);
}

TEST (ValueTreeStreamGuard, CountsOfTreesAndPropertiesAreBounded)
{
    const Guard::Limits limits;
    const auto wide = [] (int properties)
    {
        juce::ValueTree tree ("T");
        for (int i = 0; i < properties; ++i)
            tree.setProperty ("p" + juce::String (i), i, nullptr);
        return tree;
    };
    const auto forest = [] (int trees, int propertiesEach)
    {
        juce::ValueTree root ("T");
        for (int t = 1; t < trees; ++t)
        {
            juce::ValueTree child ("c");
            for (int i = 0; i < propertiesEach; ++i)
                child.setProperty ("p" + juce::String (i), i, nullptr);
            root.appendChild (child, nullptr);
        }
        return root;
    };

    struct Case { const char* name; juce::ValueTree tree; const char* refusal; };
    const Case cases[] = {
        { "properties in one tree at the limit", wide (limits.maxTreeProperties), nullptr },
        { "one property more", wide (limits.maxTreeProperties + 1), "properties in one tree" },
        { "trees at the limit", forest (limits.maxTrees, 0), nullptr },
        { "one tree more", forest (limits.maxTrees + 1, 0), "trees" },
        { "properties at the limit", forest (limits.maxProperties / 16 + 1, 16), nullptr },
        { "one property more in all", forest (limits.maxProperties / 16 + 1, 16).setProperty ("x", 1, nullptr), "properties" },
    };

    for (const auto& c : cases)
    {
        const auto written = bytesOf (c.tree);
        const auto walk = Guard::walk (written.getData(), written.getSize(), "The data");
        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (walk.result.wasOk()) << c.name << ": " << walk.result.getErrorMessage();
        }
        else
        {
            EXPECT_TRUE (walk.result.failed()) << c.name;
            EXPECT_TRUE (walk.result.getErrorMessage().contains (juce::String ("more than ")) && walk.result.getErrorMessage().contains (c.refusal))
                << c.name << ": " << walk.result.getErrorMessage();
        }
    }

    // JUCE's reader reserves room for every child it is told of before reading one: a count past
    // the trees left is refused even where an empty type would end the children at once.
    {
        juce::MemoryOutputStream declared;
        declared.write ("T", 2);
        declared.writeCompressedInt (0);
        declared.writeCompressedInt (1000000);
        declared.write ("c\0\0\0", 4);
        declared.writeByte (0);
        declared.writeRepeatedByte (0, 1000000);
        const auto result = Guard::check (declared.getData(), declared.getDataSize(), "The data");
        EXPECT_TRUE (result.getErrorMessage().contains ("claims 1000000 children")) << result.getErrorMessage();
    }

    // 200,000 properties in 2 MB, every count below the bytes left: refused, never read.
    juce::MemoryOutputStream out;
    out.write ("T", 2);
    out.writeCompressedInt (200000);
    for (int i = 0; i < 200000; ++i)
    {
        out << "p" << juce::String (i);
        out.writeByte (0);
        out.writeCompressedInt (0);
    }
    out.writeCompressedInt (0);
    const auto walk = Guard::walk (out.getData(), out.getDataSize(), "The data");
    EXPECT_TRUE (walk.result.failed());
    EXPECT_LE (walk.properties, limits.maxTreeProperties + 1) << "the walk stops at the limit";
}
} // namespace
