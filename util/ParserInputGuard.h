#pragma once
#include <juce_core/juce_core.h>

#include <memory>

/**
    Checks for outside text before JUCE's JSON and XML parsers see it.

    JUCE 7's parsers recurse once per nesting level with no limit of their own (some ten thousand
    levels overflow a thread's stack), and they read past the end of text that is not valid UTF-8.
    Every reader of a file, a host state or a block inside one passes its text through here first;
    what is refused is never parsed, so the reader keeps what it had.

    The nesting counted is an upper bound of the parser's own recursion: brackets outside strings
    for JSON; for XML the element nesting as JUCE's XmlDocument walks it, and where its walk could
    depend on the locale (markup with non-ASCII characters) every '<' that follows counts as a level.
    Documents with a document-type declaration are refused: none of ours has one, and JUCE expands
    their entities without bounds. The work is bounded too: JUCE keeps attributes in lists searched
    on every insertion (as ValueTree::fromXml does) and builds an attribute value by appending to a
    String, measuring all of it again on each append, so the counts of elements and attributes are
    capped, and so is the sum, over the appends, of the value's length so far (text full of
    entities costs quadratic time).
*/
namespace Zel::Utility::ParserInputGuard
{
struct Limits
{
    int maxDepth;        ///< deepest nesting let through
    juce::int64 maxBytes; ///< longest text let through, in UTF-8 bytes
    int maxElements = 16384;          ///< XML elements in all
    int maxAttributes = 16384;        ///< XML attributes in all (each new name joins JUCE's string pool, a sorted array)
    int maxElementAttributes = 1024;  ///< XML attributes of one element
};

/** For the system's own small documents: states, settings, selection blocks. */
inline constexpr Limits documentLimits { 64, 8 * 1024 * 1024 };

/** The result is ok, or fails with a sentence naming `what` and the reason, e.g.
    "The host state is not read: its text nests deeper than 64 levels." */
juce::Result checkJson (const juce::String& text, const juce::String& what, Limits limits = documentLimits);
juce::Result checkXml (const juce::String& text, const juce::String& what, Limits limits = documentLimits);

/** Bytes about to become text through juce::String::createStringFromData (which reads what is not
    UTF-8 as Windows-1252, so its text is always valid): within the size limit. checkJson and checkXml
    then check the text. */
juce::Result checkBytes (const void* data, size_t size, const juce::String& what, Limits limits = documentLimits);

/** checkXml on the text juce::AudioProcessor::getXmlFromBinary would parse from the block; ok for a
    block that holds no XML text (getXmlFromBinary reads nothing from it). */
juce::Result checkXmlBinaryBlock (const void* data, size_t size, const juce::String& what, Limits limits = documentLimits);

/** checkXml on the text juce::XmlDocument parses from a file or stream holding these bytes: it parses
    them in place as UTF-8 (after a byte-order mark, and up to the first zero byte), unless they start
    with a UTF-16 byte-order mark. */
juce::Result checkXmlDocumentBytes (const void* data, size_t size, const juce::String& what, Limits limits = documentLimits);

/** Host or file bytes made into text as juce::String::createStringFromData makes it, after checkBytes,
    then checked with checkJson or checkXml. A refusal is written to the log and leaves `text` empty. */
juce::Result jsonTextFromBytes (const void* data, size_t size, juce::String& text, const juce::String& what, Limits limits = documentLimits);
juce::Result xmlTextFromBytes (const void* data, size_t size, juce::String& text, const juce::String& what, Limits limits = documentLimits);

/** checkJson, then juce::JSON::parse. A refusal or a parse error is written to the log and leaves
    `result` void. */
juce::Result parseJson (const juce::String& text, juce::var& result, const juce::String& what, Limits limits = documentLimits);

/** Reads the rest of the stream (refused when longer than the limit) and parses it as parseJson does;
    void for anything refused or not JSON. */
juce::var parseJson (juce::InputStream& in, const juce::String& what, Limits limits = documentLimits);

/** checkXmlBinaryBlock, then juce::AudioProcessor::getXmlFromBinary, then checkXmlNumbers; null
    (and the reason in the log) for a refused block. */
std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, size_t size, const juce::String& what,
                                                 Limits limits = documentLimits);

/** Refuses parsed XML with an attribute value that starts with a number JUCE's number readers
    would overflow on (more than 18 digits before its point, or more than 9 in its exponent). */
juce::Result checkXmlNumbers (const juce::XmlElement& element, const juce::String& what);

/** Writes a refusal to JUCE's log (the host's console, without a logger of its own). */
void logRefusal (const juce::Result& refusal);
} // namespace Zel::Utility::ParserInputGuard
