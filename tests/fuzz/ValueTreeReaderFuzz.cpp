// libFuzzer target, differential: the check made before juce::ValueTree::readFromData sees outside
// bytes, against JUCE's reader itself, on the same bytes. Whatever the check lets through, JUCE's
// reader must read to the same end, read the same trees (type and children kept, in reading order),
// and each tree, read on its own from where the walk saw it begin, must end where the walk saw it
// end. Any disagreement aborts.
//
// With LIRAVA_FUZZ_SEED_DIR set, the target writes into that folder trees as JUCE writes them and
// bytes that take the reader's early returns, then exits.
#include "FuzzScratch.h"

#include "util/ValueTreeStreamGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
namespace Guard = Zel::Utility::ValueTreeStreamGuard;

struct Read
{
    size_t end = 0;
    std::vector<std::pair<juce::String, int>> trees;
};

void collect (const juce::ValueTree& tree, Read& read)
{
    read.trees.emplace_back (tree.getType().toString(), tree.getNumChildren());
    for (const auto& child : tree)
        collect (child, read);
}

Read juceRead (const std::uint8_t* data, size_t size, size_t from, bool withTrees)
{
    juce::MemoryInputStream in (data, size, false);
    in.setPosition ((juce::int64) from);
    Read read;
    const auto tree = juce::ValueTree::readFromStream (in);
    if (withTrees && tree.isValid())
        collect (tree, read);
    read.end = (size_t) in.getPosition();
    return read;
}

[[noreturn]] void disagree (const char* what, size_t walk, size_t juce)
{
    std::fprintf (stderr, "the check and JUCE's reader disagree: %s (check %zu, JUCE %zu)\n", what, walk, juce);
    std::abort();
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    const auto write = [&] (const char* name, const juce::MemoryBlock& bytes) { folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()); };
    const auto written = [] (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    };

    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", true, nullptr);
    write ("private-data.vtree", written (privateData));

    juce::ValueTree every ("T");
    every.setProperty ("i", 7, nullptr);
    every.setProperty ("l", (juce::int64) 1 << 40, nullptr);
    every.setProperty ("d", 0.25, nullptr);
    every.setProperty ("s", "text", nullptr);
    every.setProperty ("b", juce::var (juce::MemoryBlock ("\0\1\2", 3)), nullptr);
    every.setProperty ("a", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    every.setProperty ("v", juce::var(), nullptr);
    every.setProperty ("t", true, nullptr);
    juce::ValueTree child ("C");
    child.appendChild (juce::ValueTree ("G"), nullptr);
    every.appendChild (child, nullptr);
    every.appendChild (juce::ValueTree ("S"), nullptr);
    write ("every-kind.vtree", written (every));

    // The reader's early returns: a child with a negative property count, then a sibling; an empty
    // child type; a negative child count.
    const unsigned char negative[] = { 'T', 0, 0, 1, 2, 'b', 0, 0x81, 1, 1, 0, 0, 1, 1, 'a', 0, 0, 0 };
    write ("negative-property-count.vtree", juce::MemoryBlock (negative, sizeof (negative)));
    const unsigned char empty[] = { 'T', 0, 0, 1, 3, 'b', 0, 0, 0, 0, 'c', 0, 0, 0 };
    write ("empty-child-type.vtree", juce::MemoryBlock (empty, sizeof (empty)));
    const unsigned char negativeChildren[] = { 'T', 0, 0, 0x81, 5, 'x', 0 };
    write ("negative-child-count.vtree", juce::MemoryBlock (negativeChildren, sizeof (negativeChildren)));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    LiravaFuzz::writeSeedsIfAsked (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::vector<Guard::TreeRecord> records;
    const auto walk = Guard::walk (data, size, "The data", {}, &records);
    if (walk.result.failed() || size == 0)
        return 0;

    const auto read = juceRead (data, size, 0, true);
    if (read.end != walk.end)
        disagree ("where the root ends", walk.end, read.end);
    if (read.trees.size() != records.size())
        disagree ("how many trees are read", records.size(), read.trees.size());

    for (size_t i = 0; i < records.size(); ++i)
    {
        if (read.trees[i].first != records[i].type)
            disagree ("a tree's type (at the tree's index)", i, i);
        if (read.trees[i].second != records[i].children)
            disagree ("how many children a tree keeps", (size_t) records[i].children, (size_t) read.trees[i].second);
        if (const auto end = juceRead (data, size, records[i].start, false).end; end != records[i].end)
            disagree ("where a tree ends", records[i].end, end);
    }
    return 0;
}
