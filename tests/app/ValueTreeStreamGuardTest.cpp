// The check made before juce::ValueTree::readFromData sees outside bytes (JUCE's private data in a
// component state): what JUCE writes passes and reads back the same; counts the reader would trust
// past the bytes, size fields it would misread, bad text and deep nesting are refused.
#include <gtest/gtest.h>

#include "util/ValueTreeStreamGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <limits>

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
} // namespace
