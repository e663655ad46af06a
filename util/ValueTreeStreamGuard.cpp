#include "util/ValueTreeStreamGuard.h"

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
    Walker (const void* data, size_t size, int maxDepth) noexcept
        : bytes (static_cast<const juce::uint8*> (data)), end (size), depthLimit (maxDepth) {}

    void tree (int depth)
    {
        juce::String type;
        if (! string (type) || type.isEmpty())
            return; // an empty type ends the tree (the reader returns an invalid one)

        if (! enter (depth))
            return;

        int properties = 0;
        if (! count (properties, "property"))
            return;

        for (int i = 0; i < properties && fault.isEmpty(); ++i)
        {
            juce::String name;
            if (string (name) && name.isNotEmpty())
                value (depth);
        }

        int children = 0;
        if (fault.isEmpty() && count (children, "child"))
            for (int i = 0; i < children && fault.isEmpty(); ++i)
                if (! childTree (depth + 1))
                    break;
    }

    juce::String fault;

private:
    bool enter (int depth)
    {
        if (depth > depthLimit)
            return fail ("it nests deeper than " + juce::String (depthLimit) + " levels");
        return true;
    }

    /** A child tree; false where the reader stops reading children (an empty type). */
    bool childTree (int depth)
    {
        if (at >= end || bytes[at] == 0)
        {
            if (at >= end)
                fail ("it ends inside a child tree");
            else
                ++at;
            return false;
        }
        tree (depth);
        return true;
    }

    void value (int depth)
    {
        int size = 0;
        if (! compressedInt (size) || size <= 0)
            return;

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
                if (! enter (depth + 1))
                    return;
                int items = 0;
                if (count (items, "array item"))
                    for (int i = 0; i < items && fault.isEmpty(); ++i)
                        value (depth + 1);
                break;
            }
            default:              take ((size_t) size - 1); break;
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
    bool count (int& n, const char* what)
    {
        if (! compressedInt (n))
            return false;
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
    size_t at = 0;
    size_t end;
    int depthLimit;
};
} // namespace

juce::Result check (const void* data, size_t size, const juce::String& what, int maxDepth)
{
    if (data == nullptr || size == 0)
        return juce::Result::ok(); // the reader reads nothing

    if (size > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail (what + " is not read: it is longer than " + juce::String (std::numeric_limits<int>::max()) + " bytes.");

    Walker walker (data, size, maxDepth);
    walker.tree (0);

    if (walker.fault.isNotEmpty())
        return juce::Result::fail (what + " is not read: " + walker.fault + ".");
    return juce::Result::ok();
}
} // namespace Zel::Utility::ValueTreeStreamGuard
