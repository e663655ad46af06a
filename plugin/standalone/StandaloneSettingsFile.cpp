#include "plugin/standalone/StandaloneSettingsFile.h"

#include "settings/GlobalSettingsFile.h"
#include "util/FileSetAside.h"
#include "util/ParserInputGuard.h"
#include "util/RegularFileInputStream.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace Zel::Utility::StandaloneSettingsFile
{
namespace
{
namespace Guard = ParserInputGuard;

// The first four bytes of the binary forms juce::PropertiesFile reads before trying XML.
const auto binaryMagic = (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
const auto compressedBinaryMagic = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

juce::Result tooLong (const juce::String& what)
{
    return juce::Result::fail (what + " is not read: it is longer than " + juce::String (Guard::documentLimits.maxBytes) + " bytes.");
}

/** At most one byte more than the guard lets through. */
void readBounded (juce::InputStream& in, juce::MemoryBlock& bytes)
{
    const auto cap = std::min<juce::int64> (Guard::documentLimits.maxBytes + 1, std::numeric_limits<int>::max());
    in.readIntoMemoryBlock (bytes, (ssize_t) cap);
}

// The holder later parses some values as XML (the audio setup) without a check of its own, so
// every value is checked as XML text too, whichever form holds it.
juce::Result checkValue (const juce::String& value, const juce::String& what)
{
    return Guard::checkXml (value, what + " (a value inside it)");
}

/** PropertiesFile::loadAsBinary's walk: a count, then pairs of zero-terminated strings. */
juce::Result checkBinaryValues (juce::InputStream& in, const juce::String& what)
{
    for (auto numValues = in.readInt(); --numValues >= 0 && ! in.isExhausted();)
    {
        in.readString(); // the key
        if (auto checked = checkValue (in.readString(), what); checked.failed())
            return checked;
    }
    return juce::Result::ok();
}

// PropertiesFile first reads only the root's start from the first 8 KiB (with a zero after them)
// to compare its tag. Where those bytes end inside a character, JUCE's character pointer steps
// over that zero: the start must then be the bare root JUCE writes, ending before them.
constexpr size_t rootLookBytes = 8192;

bool rootStartEndsBefore (const char* p, size_t n, size_t end)
{
    size_t i = 0;
    const auto skipSpace = [&] { while (i < n && (p[i] == ' ' || (p[i] >= 9 && p[i] <= 13))) ++i; };

    if (n >= 3 && juce::CharPointer_UTF8::isByteOrderMark (p))
        i = 3;
    skipSpace();

    if (i + 5 <= n && std::memcmp (p + i, "<?xml", 5) == 0)
    {
        static constexpr char declarationEnd[] = "?>";
        const auto* close = std::search (p + i, p + std::min (n, end), declarationEnd, declarationEnd + 2);
        if (close == p + std::min (n, end))
            return false;
        i = (size_t) (close - p) + 2;
        skipSpace();
    }

    for (const auto* root : { "<PROPERTIES>", "<PROPERTIES/>" })
        if (const auto length = std::strlen (root); i + length <= std::min (n, end) && std::memcmp (p + i, root, length) == 0)
            return true;
    return false;
}

bool cutsACharacter (const char* p, size_t n, size_t at)
{
    return at < n && ((unsigned char) p[at] & 0xc0) == 0x80;
}

juce::Result checkXmlValues (const juce::MemoryBlock& bytes, const juce::String& what)
{
    if (auto checked = Guard::checkXmlDocumentBytes (bytes.getData(), bytes.getSize(), what); checked.failed())
        return checked;

    const auto* p = static_cast<const char*> (bytes.getData());
    const bool utf16 = bytes.getSize() >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (p) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (p));
    if (! utf16 && cutsACharacter (p, bytes.getSize(), rootLookBytes) && ! rootStartEndsBefore (p, bytes.getSize(), rootLookBytes))
        return juce::Result::fail (what + " is not read: its first element does not end within its first "
                                   + juce::String ((int) rootLookBytes) + " bytes.");

    // Parsing is safe now; the holder reads only a PROPERTIES root's VALUE children.
    juce::XmlDocument document (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
    if (const auto root = document.getDocumentElementIfTagMatches ("PROPERTIES"))
        for (const auto* value : root->getChildWithTagNameIterator ("VALUE"))
            if (auto checked = checkValue (value->getStringAttribute ("val"), what); checked.failed())
                return checked;

    return juce::Result::ok();
}

// What JUCE reads in part or not at all, it writes over with what it has at quit: the file
// must be whole in the form its first bytes name, and XML must be JUCE's root.
juce::Result checkWhole (const juce::MemoryBlock& bytes, const juce::String& what)
{
    if (bytes.isEmpty())
        return juce::Result::ok(); // nothing to lose

    if (bytes.getSize() >= 4)
    {
        const auto magic = (int) juce::ByteOrder::littleEndianInt (bytes.getData());
        juce::StringPairArray values (false);

        if (magic == binaryMagic || magic == compressedBinaryMagic)
            return Zel::lrva::GlobalSettingsFile::decode (bytes.getData(), bytes.getSize(), values,
                                                          Guard::documentLimits.maxBytes, Guard::documentLimits.maxBytes)
                       ? juce::Result::ok()
                       : juce::Result::fail (what + " is not read: it is cut short or damaged (its records or their checksum do not hold).");
    }

    juce::XmlDocument document (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
    if (const auto root = document.getDocumentElement(); root == nullptr || ! root->hasTagName ("PROPERTIES"))
        return juce::Result::fail (what + " is not read: it is not a settings document JUCE can parse (cut short, damaged or of another kind).");

    return juce::Result::ok();
}

juce::String describeOpenError (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
    {
        ::close (fd);
        return "it went away meanwhile";
    }
    return std::strerror (errno);
}

juce::Result checkBytes (const juce::MemoryBlock& bytes, const juce::String& what)
{
    if ((juce::int64) bytes.getSize() > Guard::documentLimits.maxBytes)
        return tooLong (what);

    if (bytes.getSize() >= 4)
    {
        const auto magic = (int) juce::ByteOrder::littleEndianInt (bytes.getData());
        juce::MemoryInputStream raw (bytes, false);
        raw.setPosition (4);

        if (magic == binaryMagic)
            return checkBinaryValues (raw, what);

        if (magic == compressedBinaryMagic)
        {
            // Read through GZIP without a bound: it must not expand past the limit either.
            juce::GZIPDecompressorInputStream gzip (raw);
            juce::MemoryBlock expanded;
            readBounded (gzip, expanded);
            if ((juce::int64) expanded.getSize() > Guard::documentLimits.maxBytes)
                return tooLong (what);

            juce::MemoryInputStream in (expanded, false);
            return checkBinaryValues (in, what);
        }
    }

    return checkXmlValues (bytes, what);
}
} // namespace

juce::File getDefaultFile()
{
    // The options JUCE's standalone holder opens its settings with.
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options.getDefaultFile();
}

Outcome check (const juce::File& file)
{
    // JUCE reads nothing from a folder and never writes over one.
    if (! file.exists() || file.isDirectory())
        return {};

    const auto what = "The settings file " + file.getFullPathName();
    auto checked = juce::Result::ok();

    // JUCE opens the file blocking: a pipe would hold the app before its window for good.
    if (isSomethingElseThanARegularFile (file))
        checked = juce::Result::fail (what + " is not read: it is not a regular file (a pipe, device or socket).");
    else if (auto in = RegularFileInputStream::open (file); in == nullptr)
        checked = juce::Result::fail (what + " is not read: it cannot be opened (" + describeOpenError (file) + ").");
    else
    {
        juce::MemoryBlock bytes;
        readBounded (*in, bytes);
        checked = checkBytes (bytes, what);
        if (checked.wasOk())
            checked = checkWhole (bytes, what);
    }

    if (checked.wasOk())
        return {};

    // JUCE would start from nothing and write its defaults over the file at quit.
    Outcome outcome;
    if (const auto target = setAsideUnreadable (file, checked.getErrorMessage()); target != juce::File())
    {
        outcome.kind = Outcome::Kind::setAside;
        outcome.setAsideAs = target;
        outcome.message = checked.getErrorMessage() + " It is set aside as " + target.getFullPathName()
                          + ", and the app starts with its default settings.";
    }
    else
    {
        outcome.kind = Outcome::Kind::notSetAside;
        outcome.message = checked.getErrorMessage() + " It could not be set aside as " + setAsideName (file, 1).getFullPathName()
                          + "; move it away and start the app again.";
    }
    return outcome;
}
} // namespace Zel::Utility::StandaloneSettingsFile
