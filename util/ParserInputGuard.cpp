#include "util/ParserInputGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Zel::Utility::ParserInputGuard
{
namespace
{
constexpr size_t none = std::numeric_limits<size_t>::max();

bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

juce::Result refuse (const juce::String& what, const juce::String& reason)
{
    return juce::Result::fail (what + " is not read: " + reason + ".");
}

juce::Result checkEncoding (const char* bytes, size_t size, const juce::String& what, Limits limits)
{
    if ((juce::int64) size > limits.maxBytes)
        return refuse (what, "its text is longer than " + juce::String (limits.maxBytes) + " bytes");

    // JUCE's character pointers step over the terminator of a cut-off multi-byte sequence.
    if (size > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return refuse (what, "its text is not valid UTF-8");

    return juce::Result::ok();
}

juce::String numberReason()
{
    return "it holds a number that cannot be read";
}

juce::String nestingReason (Limits limits)
{
    return "its text nests deeper than " + juce::String (limits.maxDepth) + " levels";
}

// JUCE gathers a number's integer digits into 64 bits and its exponent's into an int, both
// without a bound: more digits than these overflow them.
constexpr size_t maximumIntegerDigits = 18;
constexpr size_t maximumExponentDigits = 9;

/** Reads one number as JUCE's readers do, from its first digit or point: false when its integer
    part or its exponent holds more digits than JUCE can gather. `i` is left after it. */
bool numberFits (const char* p, size_t n, size_t& i)
{
    size_t integerDigits = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9')
        ++integerDigits, ++i;

    if (i < n && p[i] == '.')
        for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {}

    size_t exponentDigits = 0;
    if (i < n && (p[i] == 'e' || p[i] == 'E'))
    {
        ++i;
        if (i < n && (p[i] == '+' || p[i] == '-'))
            ++i;
        for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
            if (p[i] != '0' || exponentDigits > 0)
                ++exponentDigits; // leading zeros are skipped, not gathered
    }

    return integerDigits <= maximumIntegerDigits && exponentDigits <= maximumExponentDigits;
}

/** One walk over JSON text, outside strings: the deepest bracket nesting, and whether every
    number and minus sign can be read. JUCE's JSON parser recurses once per bracket it has opened
    and not closed, and stops at the first closing bracket without a partner, so `deepest` is never
    less than its depth. The walk stops once nesting passes `stopAbove` or a number cannot be read. */
struct JsonScan
{
    int deepest = 0;
    bool numbersFit = true;
};

JsonScan scanJson (const char* p, size_t n, int stopAbove)
{
    JsonScan scan;
    int depth = 0;
    char quote = 0;

    for (size_t i = 0; i < n && scan.deepest <= stopAbove; ++i)
    {
        const auto c = p[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            scan.deepest = std::max (scan.deepest, ++depth);
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
        else if (c >= '0' && c <= '9')
        {
            if (! numberFits (p, n, i))
                return { scan.deepest, false };
            --i; // the loop steps onto the character after the number
        }
        else if (c == '-')
        {
            // JUCE reads the character after a minus sign (and its white space) as a digit without
            // looking: a terminating zero there is stepped over, and the parser reads past the text.
            auto next = i + 1;
            while (next < n && isSpace (p[next]))
                ++next;
            if (next >= n || p[next] < '0' || p[next] > '9')
                return { scan.deepest, false };
        }
    }

    return scan;
}

/** False when a value read as a number (an attribute such as a parameter's "value") starts with a
    number that holds more digits than JUCE's number readers can gather. */
bool valueNumberFits (const juce::String& value)
{
    const auto* bytes = value.toRawUTF8();
    const auto n = std::strlen (bytes);
    size_t i = 0;
    while (i < n && isSpace (bytes[i]))
        ++i;
    if (i < n && (bytes[i] == '+' || bytes[i] == '-'))
        ++i;
    return numberFits (bytes, n, i);
}

bool xmlNumbersFit (const juce::XmlElement& element)
{
    for (int a = 0; a < element.getNumAttributes(); ++a)
        if (! valueNumberFits (element.getAttributeValue (a)))
            return false;

    for (const auto* child : element.getChildIterator())
        if (! xmlNumbersFit (*child))
            return false;

    return true;
}

/**
    Walks XML text the way JUCE 7.0.5's XmlDocument does (header, comments and processing
    instructions, tags, quoted attribute values, entities, text, CDATA, closing tags) and records
    how deep its readChildElements calls nest, without building anything. Where JUCE's walk would
    depend on the locale (whitespace and name characters outside ASCII) it stops, and every '<' of
    the rest counts as one more level. An entity whose name starts with '<' is parsed by JUCE as
    markup: each '<' in its name counts as a level too.
*/
class XmlWalk
{
public:
    XmlWalk (const char* text, size_t length, Limits limitsIn)
        : p (text), n (length), stopAbove (limitsIn.maxDepth), limits (limitsIn) {}

    /** The bytes JUCE's attribute reader measures again in all (String appends look for the end). */
    static constexpr juce::uint64 maxAppendWork = 64 * 1024 * 1024;

    /** The deepest nesting (an upper bound), or -1 when the text must not be parsed at all. */
    int run()
    {
        walk();
        return reason.isNotEmpty() ? -1 : deepest;
    }

    juce::String reason;

private:
    enum class Start { nothing, done, children };

    void walk()
    {
        if (n == 0 || ! skipWhiteSpace())
            return;

        if (startsWith (pos, "<?xml"))
        {
            const auto end = find (pos, "?>");
            if (end == none)
                return; // JUCE reads nothing from a header without its end

            pos = end + 2;
            if (! skipWhiteSpace())
                return;
        }

        if (startsWith (pos, "<!DOCTYPE"))
        {
            reason = "it declares a document type, which is never read";
            return;
        }

        // Inside an element JUCE skips a processing instruction as white space, then rolls back to
        // before it to read the text that follows, and never gets past it. None of ours has one.
        if (find (pos + 1, "<?") != none)
        {
            reason = "it holds a processing instruction after its start, which is never read";
            return;
        }

        if (readElementStart() != Start::children || stopped)
            return;

        enter();
        while (depth > 0 && ! stopped && deepest <= stopAbove)
        {
            const auto before = pos;
            const auto depthBefore = depth;
            readChildStep();
            if (pos == before && depth == depthBefore && ! stopped)
            {
                reason = "it holds markup that is never read to its end";
                return;
            }
        }
    }

    static bool isNonAscii (char c) noexcept { return (unsigned char) c >= 0x80; }

    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static int hexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    char at (size_t offset = 0) const noexcept { return pos + offset < n ? p[pos + offset] : 0; }
    bool atEnd() const noexcept { return pos >= n; }

    bool startsWith (size_t from, const char* text) const noexcept
    {
        const auto length = std::strlen (text);
        return from + length <= n && std::memcmp (p + from, text, length) == 0;
    }

    bool startsWithIgnoringCase (size_t from, const char* text) const noexcept
    {
        for (size_t i = 0; text[i] != 0; ++i)
        {
            if (from + i >= n)
                return false;

            auto c = p[from + i];
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
            if (c != text[i])
                return false;
        }
        return true;
    }

    size_t find (size_t from, const char* text) const noexcept
    {
        const auto length = std::strlen (text);
        for (size_t i = from; i + length <= n; ++i)
            if (std::memcmp (p + i, text, length) == 0)
                return i;
        return none;
    }

    size_t find (size_t from, char c) const noexcept
    {
        const auto* found = from < n ? static_cast<const char*> (std::memchr (p + from, c, n - from)) : nullptr;
        return found != nullptr ? (size_t) (found - p) : none;
    }

    size_t count (size_t from, size_t to, char c) const noexcept { return (size_t) std::count (p + from, p + to, c); }

    /** Steps over one whole character, as JUCE's pointer does. */
    void skipCharacter() noexcept
    {
        if (atEnd())
            return;

        const auto lead = (unsigned char) p[pos++];
        for (unsigned bit = 0x40; (lead & 0x80) != 0 && (lead & bit) != 0 && bit > 0x8 && pos < n; bit >>= 1)
            ++pos;
    }

    void enter() noexcept { deepest = std::max (deepest, ++depth); }

    /** From here on JUCE's walk is not followed: every '<' left may open a level. */
    bool stopHere() noexcept
    {
        const auto bound = (size_t) depth + 2 + count (pos, n, '<');
        deepest = (int) std::min<size_t> ((size_t) std::numeric_limits<int>::max(), std::max<size_t> ((size_t) deepest, bound));
        stopped = true;

        // The work left is bounded as loosely: every '&' an append over all the rest, every '=' an attribute.
        const auto rest = (juce::uint64) (n - std::min (pos, n));
        if ((juce::uint64) count (pos, n, '&') * 2 * rest > maxAppendWork - std::min (appendWork, maxAppendWork))
            reason = "it holds attribute values too costly to read (too many entities in too long a text)";
        else if (count (pos, n, '=') > (size_t) std::max (0, limits.maxAttributes - attributes))
            reason = "it holds more than " + juce::String (limits.maxAttributes) + " attributes";
        return false;
    }

    /** XmlDocument::skipNextWhiteSpace; false when the walk stops. */
    bool skipWhiteSpace()
    {
        for (;;)
        {
            while (! atEnd() && isSpace (p[pos]))
                ++pos;

            if (atEnd())
            {
                outOfData = true;
                return true;
            }

            if (isNonAscii (p[pos]))
                return stopHere();

            if (p[pos] == '<')
            {
                if (at (1) == '!' && at (2) == '-' && at (3) == '-')
                {
                    const auto end = find (pos + 4, "-->");
                    if (end == none) { pos = n; outOfData = true; return true; }
                    pos = end + 3;
                    continue;
                }

                if (at (1) == '?')
                {
                    const auto end = find (pos + 2, "?>");
                    if (end == none) { pos = n; outOfData = true; return true; }
                    pos = end + 2;
                    continue;
                }
            }

            return true;
        }
    }

    /** The end of the name at pos; none when a character outside ASCII makes it uncertain. */
    size_t nameEnd()
    {
        auto end = pos;
        while (end < n && isNameChar (p[end]))
            ++end;

        if (end < n && isNonAscii (p[end]))
        {
            stopHere();
            return none;
        }
        return end;
    }

    /** XmlDocument::readEntity, at '&'. In text, a name starting with '<' is parsed as markup. */
    void readEntity (bool inText)
    {
        ++pos;

        for (const auto* predefined : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (pos, predefined))
            {
                pos += std::strlen (predefined);
                return;
            }
        }

        if (at() == '#')
        {
            ++pos;

            if (at() == 'x' || at() == 'X')
            {
                ++pos;
                for (int digits = 0; at() != ';'; ++pos)
                    if (hexValue (at()) < 0 || ++digits > 8)
                        break;

                // JUCE steps over the character that ended the digits, even the terminator.
                if (atEnd())
                {
                    reason = "it ends inside a character reference";
                    stopped = true;
                    return;
                }
                skipCharacter();
            }
            else if (at() >= '0' && at() <= '9')
            {
                for (int digits = 0;; ++pos)
                {
                    if (atEnd())
                        return;
                    if (at() == ';' || ++digits > 12)
                        break;
                }
                skipCharacter();
            }
            return;
        }

        const auto semicolon = find (pos, ';');
        if (semicolon == none)
        {
            outOfData = true;
            return;
        }

        const auto nameStart = pos;
        pos = semicolon + 1;

        if (inText && semicolon - nameStart > 1 && p[nameStart] == '<')
        {
            deepest = std::max (deepest, depth + 1 + (int) std::min<size_t> (count (nameStart, semicolon, '<'), (size_t) stopAbove + 1));

            // Its elements and attributes count too: every '<' may open one, every '=' give one.
            const auto opened = count (nameStart, semicolon, '<'), given = count (nameStart, semicolon, '=');
            if (opened > (size_t) std::max (0, limits.maxElements - elements))
                reason = "it holds more than " + juce::String (limits.maxElements) + " elements";
            else if (given > (size_t) std::max (0, limits.maxAttributes - attributes))
                reason = "it holds more than " + juce::String (limits.maxAttributes) + " attributes";
            elements += (int) std::min<size_t> (opened, (size_t) limits.maxElements);
            attributes += (int) std::min<size_t> (given, (size_t) limits.maxAttributes);
            if (reason.isNotEmpty())
                stopped = true;
        }
    }

    /** XmlDocument::readQuotedString, at the quote. */
    void readQuotedString()
    {
        const auto quote = p[pos++];
        size_t valueLength = 0;

        // Each entity and each run between them is one append, which first measures the value so far.
        const auto append = [&] (size_t bytes)
        {
            appendWork += valueLength;
            valueLength += bytes;
            if (appendWork > maxAppendWork)
            {
                reason = "it holds an attribute value too costly to read (too many entities in too long a value)";
                stopped = true;
            }
        };

        while (! outOfData && ! stopped)
        {
            if (atEnd())
            {
                outOfData = true;
                return;
            }

            if (p[pos] == quote)
            {
                ++pos;
                return;
            }

            const auto start = pos;
            if (p[pos] == '&')
            {
                readEntity (false);
                append (pos - start); // never more than the entity's own bytes
                continue;
            }

            while (! atEnd() && p[pos] != quote && p[pos] != '&')
                ++pos;
            append (pos - start);
        }
    }

    bool countElement()
    {
        if (++elements > limits.maxElements)
        {
            reason = "it holds more than " + juce::String (limits.maxElements) + " elements";
            stopped = true;
            return false;
        }
        elementAttributes = 0;
        return true;
    }

    bool countAttribute()
    {
        if (++attributes > limits.maxAttributes || ++elementAttributes > limits.maxElementAttributes)
        {
            reason = attributes > limits.maxAttributes
                       ? "it holds more than " + juce::String (limits.maxAttributes) + " attributes"
                       : "it holds an element with more than " + juce::String (limits.maxElementAttributes) + " attributes";
            stopped = true;
            return false;
        }
        return true;
    }

    /** XmlDocument::readNextElement up to its children: nothing, a finished element, or one
        whose children follow. */
    Start readElementStart()
    {
        if (! skipWhiteSpace())
            return Start::nothing;
        if (outOfData || at() != '<')
            return Start::nothing;

        ++pos;
        auto end = nameEnd();
        if (end == none)
            return Start::nothing;

        if (end == pos)
        {
            if (! skipWhiteSpace() || (end = nameEnd()) == none)
                return Start::nothing;
            if (end == pos)
                return Start::nothing;
        }
        pos = end;
        if (! countElement())
            return Start::nothing;

        for (;;)
        {
            if (! skipWhiteSpace())
                return Start::nothing;

            const auto c = at();
            if (c == '/' && at (1) == '>')
            {
                pos += 2;
                return Start::done;
            }
            if (c == '>')
            {
                ++pos;
                return Start::children;
            }
            if (! isNameChar (c))
                return Start::done; // an illegal character ends the element

            if ((end = nameEnd()) == none)
                return Start::nothing;
            pos = end;
            if (! skipWhiteSpace())
                return Start::nothing;

            if (atEnd())
            {
                outOfData = true;
                return Start::done;
            }
            if (isNonAscii (p[pos]))
            {
                stopHere();
                return Start::nothing;
            }
            if (p[pos++] != '=')
                return Start::done;

            if (! skipWhiteSpace())
                return Start::nothing;
            if (at() != '"' && at() != '\'')
                return Start::done;

            if (! countAttribute())
                return Start::nothing;
            readQuotedString();
            if (stopped)
                return Start::nothing;
        }
    }

    /** XmlDocument's text run inside readChildElements, from the position before its white space. */
    void readText()
    {
        for (;;)
        {
            if (at() == '<')
            {
                if (at (1) == '!' && at (2) == '-' && at (3) == '-')
                {
                    const auto end = find (pos + 4, "-->");
                    if (end == none) { pos = n; outOfData = true; return; }
                    pos = end + 3;
                    continue;
                }
                return;
            }

            if (atEnd())
            {
                outOfData = true;
                return;
            }

            if (at() == '&')
            {
                readEntity (true);
                if (stopped)
                    return;
                continue;
            }

            while (! atEnd() && p[pos] != '<' && p[pos] != '&')
                ++pos;
        }
    }

    /** One pass of readChildElements' loop in the innermost open element. */
    void readChildStep()
    {
        const auto before = pos;
        if (! skipWhiteSpace())
            return;

        if (outOfData)
        {
            --depth;
            return;
        }

        if (at() != '<')
        {
            pos = before;
            readText();
            return;
        }

        if (at (1) == '/')
        {
            if (const auto close = find (pos, '>'); close != none)
                pos = close + 1;
            --depth;
            return;
        }

        if (at (1) == '!' && startsWith (pos + 2, "[CDATA["))
        {
            const auto end = find (pos + 9, "]]>");
            if (end == none) { pos = n; outOfData = true; }
            else pos = end + 3;
            return;
        }

        switch (readElementStart())
        {
            case Start::nothing:     --depth; break;
            case Start::children: enter(); break;
            case Start::done:     break;
        }
    }

    const char* p;
    size_t n;
    size_t pos = 0;
    int stopAbove;
    Limits limits;
    juce::uint64 appendWork = 0;
    int elements = 0, attributes = 0, elementAttributes = 0;
    int depth = 0, deepest = 0;
    bool outOfData = false, stopped = false;
};

juce::Result checkXmlBytes (const char* bytes, size_t size, const juce::String& what, Limits limits)
{
    if (auto encoding = checkEncoding (bytes, size, what, limits); encoding.failed())
        return encoding;

    // The parser stops at the first zero byte.
    const auto length = (size_t) (std::find (bytes, bytes + size, '\0') - bytes);
    XmlWalk walk (bytes, length, limits);
    const auto deepest = walk.run();

    if (deepest < 0)
        return refuse (what, walk.reason);
    if (deepest > limits.maxDepth)
        return refuse (what, nestingReason (limits));

    return juce::Result::ok();
}

const char* rawText (const juce::String& text, size_t& length)
{
    const auto* bytes = text.toRawUTF8();
    length = std::strlen (bytes);
    return bytes;
}
} // namespace

juce::Result checkJson (const juce::String& text, const juce::String& what, Limits limits)
{
    size_t length = 0;
    const auto* bytes = rawText (text, length);

    if (auto encoding = checkEncoding (bytes, length, what, limits); encoding.failed())
        return encoding;

    const auto scan = scanJson (bytes, length, limits.maxDepth);
    if (scan.deepest > limits.maxDepth)
        return refuse (what, nestingReason (limits));
    if (! scan.numbersFit)
        return refuse (what, numberReason());

    return juce::Result::ok();
}

juce::Result checkXml (const juce::String& text, const juce::String& what, Limits limits)
{
    size_t length = 0;
    const auto* bytes = rawText (text, length);
    return checkXmlBytes (bytes, length, what, limits);
}

juce::Result checkXmlBinaryBlock (const void* data, size_t size, const juce::String& what, Limits limits)
{
    // The same slice of the block that getXmlFromBinary turns into text.
    if (data == nullptr || size <= 8 || size > (size_t) std::numeric_limits<int>::max())
        return juce::Result::ok();

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != juce::ByteOrder::littleEndianInt ("VC2!"))
        return juce::Result::ok();

    const auto stated = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (stated <= 0)
        return juce::Result::ok();

    return checkXmlBytes (bytes + 8, std::min ((size_t) stated, size - 8), what, limits);
}

juce::Result checkXmlDocumentBytes (const void* data, size_t size, const juce::String& what, Limits limits)
{
    if ((juce::int64) size > limits.maxBytes)
        return refuse (what, "its text is longer than " + juce::String (limits.maxBytes) + " bytes");

    // XmlDocument reads nothing from two bytes or fewer.
    if (data == nullptr || size <= 2)
        return juce::Result::ok();

    const auto* bytes = static_cast<const char*> (data);
    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return checkXml (juce::String::createStringFromData (data, (int) size), what, limits);

    if (juce::CharPointer_UTF8::isByteOrderMark (bytes))
        bytes += 3, size -= 3;

    return checkXmlBytes (bytes, size, what, limits);
}

juce::Result checkBytes (const void*, size_t size, const juce::String& what, Limits limits)
{
    // juce::String::createStringFromData reads bytes that are not UTF-8 as Windows-1252, so what it
    // makes is always valid text: only the size needs checking before it.
    if ((juce::int64) size > limits.maxBytes)
        return refuse (what, "its text is longer than " + juce::String (limits.maxBytes) + " bytes");
    return juce::Result::ok();
}

namespace
{
juce::Result textFromBytes (const void* data, size_t size, juce::String& text, const juce::String& what, Limits limits,
                            juce::Result (*check) (const juce::String&, const juce::String&, Limits))
{
    text = {};
    auto checked = checkBytes (data, size, what, limits);
    if (checked.wasOk() && data != nullptr && size > 0)
    {
        text = juce::String::createStringFromData (data, (int) size);
        checked = check (text, what, limits);
    }

    if (checked.failed())
    {
        text = {};
        logRefusal (checked);
    }
    return checked;
}
} // namespace

juce::Result jsonTextFromBytes (const void* data, size_t size, juce::String& text, const juce::String& what, Limits limits)
{
    return textFromBytes (data, size, text, what, limits, &checkJson);
}

juce::Result xmlTextFromBytes (const void* data, size_t size, juce::String& text, const juce::String& what, Limits limits)
{
    return textFromBytes (data, size, text, what, limits, &checkXml);
}

juce::Result parseJson (const juce::String& text, juce::var& result, const juce::String& what, Limits limits)
{
    result = juce::var();

    auto checked = checkJson (text, what, limits);
    if (checked.wasOk())
        if (const auto parsed = juce::JSON::parse (text, result); parsed.failed())
            checked = refuse (what, "its text is not JSON (" + parsed.getErrorMessage() + ")");

    if (checked.failed())
    {
        result = juce::var();
        logRefusal (checked);
    }
    return checked;
}

juce::var parseJson (juce::InputStream& in, const juce::String& what, Limits limits)
{
    juce::MemoryBlock bytes;
    const auto read = in.readIntoMemoryBlock (bytes, (ssize_t) std::min<juce::int64> (limits.maxBytes + 1, std::numeric_limits<int>::max()));

    if ((juce::int64) read > limits.maxBytes)
    {
        logRefusal (refuse (what, "its text is longer than " + juce::String (limits.maxBytes) + " bytes"));
        return {};
    }

    if (auto encoding = checkEncoding (static_cast<const char*> (bytes.getData()), bytes.getSize(), what, limits); encoding.failed())
    {
        logRefusal (encoding);
        return {};
    }

    juce::var result;
    parseJson (bytes.toString(), result, what, limits);
    return result;
}

std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, size_t size, const juce::String& what, Limits limits)
{
    if (const auto checked = checkXmlBinaryBlock (data, size, what, limits); checked.failed())
    {
        logRefusal (checked);
        return {};
    }

    if (data == nullptr || size > (size_t) std::numeric_limits<int>::max())
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    if (xml != nullptr)
    {
        if (const auto checked = checkXmlNumbers (*xml, what); checked.failed())
        {
            logRefusal (checked);
            return {};
        }
    }
    return xml;
}

juce::Result checkXmlNumbers (const juce::XmlElement& element, const juce::String& what)
{
    return xmlNumbersFit (element) ? juce::Result::ok() : refuse (what, numberReason());
}

void logRefusal (const juce::Result& refusal)
{
    if (refusal.failed())
        juce::Logger::writeToLog (refusal.getErrorMessage());
}
} // namespace Zel::Utility::ParserInputGuard
