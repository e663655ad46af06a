#include "util/ValueTreeStreamGuard.h"

#include <algorithm>
#include <limits>

namespace Zel::Utility::ValueTreeStreamGuard
{
namespace
{
// The markers juce::var writes before each value (juce_Variant.cpp).
enum Marker : juce::uint8
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

/** Reads as juce::ValueTree::readFromStream and juce::var::readFromStream do; the first fault found
    ends the walk and is kept in `fault`. */
class Walker
{
public:
    Walker (const void* data, size_t size, const Limits& limitsIn, std::vector<TreeRecord>* recordsIn) noexcept
        : bytes (static_cast<const juce::uint8*> (data)), end (size), limits (limitsIn), records (recordsIn) {}

    /** readFromStream: false where it returns an invalid tree (an empty type). */
    bool tree (int depth)
    {
        const auto start = at;
        juce::String type;
        if (! string (type) || type.isEmpty())
            return false;

        if (! enter (depth))
            return false;
        if (++trees > limits.maxTrees)
            return fail ("it holds more than " + juce::String (limits.maxTrees) + " trees");

        size_t record = 0;
        if (records != nullptr)
        {
            record = records->size();
            records->push_back ({ start, start, depth, type, 0, 0 });
        }

        const auto finish = [&]
        {
            if (records != nullptr && fault.isEmpty())
                (*records)[record].end = at;
            return fault.isEmpty();
        };

        int propertyCount = 0;
        if (! compressedInt (propertyCount))
            return false;

        // The reader gives up on the tree at once and hands it to its parent as it is.
        if (propertyCount < 0)
            return finish();

        if (! fits (propertyCount, "property"))
            return false;

        // JUCE's writer names each property once; a repeated name makes the reader compare the two
        // values, and its comparison of empty binary values hands memcmp a null pointer.
        std::vector<juce::String> names;
        for (int i = 0; i < propertyCount && fault.isEmpty(); ++i)
        {
            juce::String name;
            if (! string (name) || name.isEmpty())
                continue; // the reader reads no value after an empty name

            if (records != nullptr)
                ++(*records)[record].propertyEntries;
            if (++properties > limits.maxProperties)
                return fail ("it holds more than " + juce::String (limits.maxProperties) + " properties");
            if ((int) names.size() >= limits.maxTreeProperties)
                return fail ("it holds more than " + juce::String (limits.maxTreeProperties) + " properties in one tree");
            names.push_back (name);
            value (depth);
        }

        std::sort (names.begin(), names.end());
        if (fault.isEmpty() && std::adjacent_find (names.begin(), names.end()) != names.end())
            return fail ("it names a property twice in one tree");

        // The reader reserves room for every child it is told of before it reads one.
        int childCount = 0;
        if (fault.isEmpty() && compressedInt (childCount) && fits (childCount, "child"))
        {
            if (childCount > limits.maxTrees - trees)
                return fail ("it claims " + juce::String (childCount) + " children, more than the " + juce::String (limits.maxTrees) + " trees it may hold");

            for (int i = 0; i < childCount && fault.isEmpty(); ++i)
            {
                if (at >= end)
                    return fail ("it ends inside a child tree");
                if (! tree (depth + 1))
                    break; // an invalid child ends the parent, which stays valid
                if (records != nullptr)
                    ++(*records)[record].children;
            }
        }

        return finish();
    }

    juce::String fault;
    size_t at = 0;
    int trees = 0, properties = 0;

private:
    bool enter (int depth)
    {
        if (depth > limits.maxDepth)
            return fail ("it nests deeper than " + juce::String (limits.maxDepth) + " levels");
        return true;
    }

    void value (int depth)
    {
        int size = 0;
        if (! compressedInt (size) || size <= 0)
            return; // a void value

        if (! take (1))
            return;

        switch (bytes[at - 1])
        {
            case markerInt:       take (4); break;
            case markerInt64:     take (8); break;
            case markerDouble:    take (8); break;
            case markerBoolTrue:
            case markerBoolFalse: break;
            case markerString:
            {
                if (! room ((size_t) size - 1))
                    return;
                const auto* text = reinterpret_cast<const char*> (bytes + at);
                if (! juce::CharPointer_UTF8::isValidString (text, size - 1))
                    fail ("it holds text that is not valid UTF-8");
                at += (size_t) size - 1;
                break;
            }
            case markerBinary:    take ((size_t) size - 1); break;
            case markerArray:
            {
                // The array's own size field bounds nothing: its items follow its count.
                if (! enter (depth + 1))
                    return;
                int items = 0;
                if (compressedInt (items) && fits (items, "array item"))
                    for (int i = 0; i < items && fault.isEmpty(); ++i)
                        value (depth + 1);
                break;
            }
            default:              take ((size_t) size - 1); break; // skipped unread
        }
    }

    /** A zero-terminated string, read to its terminator. */
    bool string (juce::String& text)
    {
        size_t zero = at;
        while (zero < end && bytes[zero] != 0)
            ++zero;

        if (zero >= end)
            return fail ("it ends inside a name");

        const auto* start = reinterpret_cast<const char*> (bytes + at);
        if (! juce::CharPointer_UTF8::isValidString (start, (int) (zero - at)))
            return fail ("it holds a name that is not valid UTF-8");

        text = juce::String::fromUTF8 (start, (int) (zero - at));
        at = zero + 1;
        return true;
    }

    /** A count the reader loops over: never more items than bytes are left (each takes one at least). */
    bool fits (int n, const char* what)
    {
        if (n > 0 && (size_t) n > end - at)
            return fail ("it claims " + juce::String (n) + " " + what + " entries in " + juce::String ((juce::int64) (end - at)) + " bytes");
        return true;
    }

    /** As juce::InputStream::readCompressedInt, refusing what it would misread. */
    bool compressedInt (int& n)
    {
        n = 0;
        if (! take (1))
            return false;

        const auto sizeByte = bytes[at - 1];
        const int width = sizeByte & 0x7f;
        if (width > 4)
            return fail ("it holds a size field the reader cannot decode");

        if (! take ((size_t) width))
            return false;

        juce::uint32 magnitude = 0;
        for (int i = width; --i >= 0;)
            magnitude = (magnitude << 8) | bytes[at - (size_t) width + (size_t) i];

        if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
            return fail ("it holds a size field out of range");

        n = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
        return true;
    }

    bool room (size_t n)
    {
        if (n > end - at)
            return fail ("it ends before the data it announces");
        return true;
    }

    bool take (size_t n)
    {
        if (! room (n))
            return false;
        at += n;
        return true;
    }

    bool fail (const juce::String& reason)
    {
        if (fault.isEmpty())
            fault = reason;
        return false;
    }

    const juce::uint8* bytes;
    size_t end;
    Limits limits;
    std::vector<TreeRecord>* records;
};
} // namespace

Walk walk (const void* data, size_t size, const juce::String& what, Limits limits, std::vector<TreeRecord>* records)
{
    Walk result;
    if (data == nullptr || size == 0)
        return result; // the reader reads nothing

    if (size > limits.maxBytes || size > (size_t) std::numeric_limits<int>::max())
    {
        result.result = juce::Result::fail (what + " is not read: it is longer than " + juce::String ((juce::int64) std::min<size_t> (limits.maxBytes, (size_t) std::numeric_limits<int>::max())) + " bytes.");
        return result;
    }

    Walker walker (data, size, limits, records);
    walker.tree (0);

    result.end = walker.at;
    result.trees = walker.trees;
    result.properties = walker.properties;
    if (walker.fault.isNotEmpty())
        result.result = juce::Result::fail (what + " is not read: " + walker.fault + ".");
    return result;
}

juce::Result check (const void* data, size_t size, const juce::String& what, Limits limits)
{
    return walk (data, size, what, limits).result;
}

juce::Result check (const void* data, size_t size, const juce::String& what, int maxDepth)
{
    Limits limits;
    limits.maxDepth = maxDepth;
    return check (data, size, what, limits);
}
} // namespace Zel::Utility::ValueTreeStreamGuard
