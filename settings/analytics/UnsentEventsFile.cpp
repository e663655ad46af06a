#include "settings/analytics/UnsentEventsFile.h"

#include "settings/SettingsFiles.h"
#include "settings/analytics/AnalyticsValues.h"

#include <cstring>
#include <limits>

namespace Zel::lrva::Analytics::UnsentEventsFile
{
namespace
{
// Our documents nest three deep (events, event, parameters); JUCE's parser recurses per level.
constexpr int maximumNesting = 8;

const char* rootTag = "events";
const char* eventTag = "google_analytics_event";

/** Looks for needle from position from; returns its position or -1. */
juce::int64 find (const char* data, size_t size, size_t from, const char* needle)
{
    const auto needleLength = std::strlen (needle);

    for (size_t i = from; i + needleLength <= size; ++i)
        if (std::memcmp (data + i, needle, needleLength) == 0)
            return (juce::int64) i;

    return -1;
}

bool startsWith (const char* data, size_t size, size_t at, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return at + length <= size && std::memcmp (data + at, prefix, length) == 0;
}

/** Whether the text nests elements no deeper than limit and declares no document type (no entities to expand). */
bool isShallowDocument (const char* data, size_t size, int limit)
{
    int depth = 0;
    size_t i = 0;

    while (i < size)
    {
        if (data[i] != '<')
        {
            ++i;
            continue;
        }

        const char* closer = nullptr;
        if (startsWith (data, size, i, "<!--"))           closer = "-->";
        else if (startsWith (data, size, i, "<![CDATA[")) closer = "]]>";
        else if (startsWith (data, size, i, "<?"))        closer = "?>";
        else if (startsWith (data, size, i, "<!"))        return false;

        if (closer != nullptr)
        {
            const auto end = find (data, size, i + 2, closer);
            if (end < 0)
                return false;
            i = (size_t) end + std::strlen (closer);
            continue;
        }

        const bool closing = startsWith (data, size, i, "</");
        char quote = 0;
        size_t j = i + 1;

        for (; j < size; ++j)
        {
            const char c = data[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                break;
            }
        }

        if (j >= size)
            return false;

        if (closing)
            --depth;
        else if (data[j - 1] != '/' && ++depth > limit)
            return false;

        i = j + 1;
    }

    return true;
}

void addAttributes (juce::XmlElement& element, const juce::StringPairArray& values)
{
    for (int i = 0; i < values.size(); ++i)
        if (const auto& key = values.getAllKeys()[i]; juce::XmlElement::isValidXmlName (key))
            element.setAttribute (key, values.getAllValues()[i]);
}

juce::StringPairArray readAttributes (const juce::XmlElement& element, const char* childTag)
{
    juce::StringPairArray values;

    for (auto* child : element.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (childTag))
            continue;

        for (int i = 0; i < child->getNumAttributes(); ++i)
            values.set (child->getAttributeName (i), child->getAttributeValue (i));

        break;
    }

    return values;
}

std::unique_ptr<juce::XmlElement> readEventsDocument (const juce::File& file)
{
    auto document = parseBounded (file);
    return document != nullptr && document->hasTagName (rootTag) ? std::move (document) : nullptr;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseBounded (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maximumFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return nullptr;
        in.readIntoMemoryBlock (bytes, (ssize_t) maximumFileBytes + 1);
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    if ((juce::int64) bytes.getSize() > maximumFileBytes || ! isShallowDocument (data, bytes.getSize(), maximumNesting))
        return nullptr;

    // Parsed from text, so the parser has no folder to fetch outside entities from.
    juce::XmlDocument parser (juce::String::fromUTF8 (data, (int) bytes.getSize()));
    return parser.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> toXml (const AnalyticsEvent& event)
{
    auto element = std::make_unique<juce::XmlElement> (eventTag);
    element->setAttribute ("name", event.name);
    element->setAttribute ("type", event.eventType);
    element->setAttribute ("timestamp", (int) (juce::int32) event.timestamp);
    element->setAttribute ("user_id", event.userID);

    addAttributes (*element->createNewChildElement ("parameters"), event.parameters);
    addAttributes (*element->createNewChildElement ("user_properties"), event.userProperties);
    return element;
}

AnalyticsEvent fromXml (const juce::XmlElement& element)
{
    const auto type = leadingInteger (element.getStringAttribute ("type"));
    const auto timestamp = leadingInteger (element.getStringAttribute ("timestamp"));

    return { element.getStringAttribute ("name"),
             (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), type),
             (juce::uint32) (juce::uint64) timestamp,
             readAttributes (element, "parameters"),
             element.getStringAttribute ("user_id"),
             readAttributes (element, "user_properties") };
}

bool append (const juce::File& file, const std::deque<AnalyticsEvent>& events)
{
    if (file == juce::File() || ! file.getParentDirectory().isDirectory())
        return false;

    const SettingsFileLock lock (file);
    if (! lock.isLocked())
        return false;

    // A damaged or foreign file is replaced whole.
    auto document = readEventsDocument (file);
    if (document == nullptr)
        document = std::make_unique<juce::XmlElement> (rootTag);

    for (const auto& event : events)
        document->addChildElement (toXml (event).release());

    while (document->getNumChildElements() > maximumEvents)
        document->removeChildElement (document->getFirstChildElement(), true);

    const auto text = document->toString();
    return replaceFilePrivately (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void restore (const juce::File& file, std::deque<AnalyticsEvent>& events)
{
    const SettingsFileLock lock (file);
    if (! lock.isLocked())
        return;

    const auto document = readEventsDocument (file);
    if (document == nullptr)
        return;

    const int skip = juce::jmax (0, document->getNumChildElements() - maximumEvents);
    int index = 0;

    for (auto* child : document->getChildIterator())
        if (index++ >= skip)
            events.push_back (fromXml (*child));

    file.deleteFile();
}
} // namespace Zel::lrva::Analytics::UnsentEventsFile
