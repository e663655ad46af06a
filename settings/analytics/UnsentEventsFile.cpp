#include "settings/analytics/UnsentEventsFile.h"
#include "util/ParserInputGuard.h"

#include "settings/SettingsFiles.h"
#include "settings/analytics/AnalyticsValues.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace Zel::lrva::Analytics::UnsentEventsFile
{
namespace
{
// Our documents nest three deep (events, event, parameters); JUCE's parser recurses per level.
constexpr int maximumNesting = 8;
// Three elements an event; the attributes a parameter or user property each, names mostly repeated.
constexpr Zel::Utility::ParserInputGuard::Limits eventsLimits { maximumNesting, maximumFileBytes, 4 * maximumEvents, 64 * maximumEvents, 1024 };

const char* rootTag = "events";
const char* eventTag = "google_analytics_event";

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

// A save that cannot take the lock (another process holds it) writes its events to a file of its
// own, "analytics_events.xml.<8 hex digits>.unmerged", which no other process writes; the next
// restore merges it under the lock. The temporary files of its write never match the name.
const char* unmergedExtension = ".unmerged";
constexpr int unmergedTagLength = 8;

bool isUnmergedFileOf (const juce::File& candidate, const juce::File& file)
{
    const auto prefix = file.getFileName() + ".";
    const auto name = candidate.getFileName();
    if (! name.startsWith (prefix) || ! name.endsWith (unmergedExtension))
        return false;

    const auto tag = name.substring (prefix.length(), name.length() - (int) std::strlen (unmergedExtension));
    return tag.length() == unmergedTagLength && tag.containsOnly ("0123456789abcdef");
}

/** The unmerged files beside `file`, oldest first. */
juce::Array<juce::File> findUnmergedFiles (const juce::File& file)
{
    juce::Array<juce::File> found;
    for (const auto& candidate : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".*" + unmergedExtension))
        if (isUnmergedFileOf (candidate, file))
            found.add (candidate);

    std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getLastModificationTime() < b.getLastModificationTime(); });
    return found;
}

bool writeEvents (const juce::File& target, std::unique_ptr<juce::XmlElement> document, const std::deque<AnalyticsEvent>& events)
{
    if (document == nullptr)
        document = std::make_unique<juce::XmlElement> (rootTag);

    for (const auto& event : events)
        document->addChildElement (toXml (event).release());

    while (document->getNumChildElements() > maximumEvents)
        document->removeChildElement (document->getFirstChildElement(), true);

    const auto text = document->toString();
    return replaceFilePrivately (target, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

/** The events in a file of their own, under a name no other file has. */
bool writeUnmerged (const juce::File& file, const std::deque<AnalyticsEvent>& events)
{
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto tag = juce::String::toHexString ((juce::int64) (juce::uint32) random.nextInt()).paddedLeft ('0', unmergedTagLength);
        const auto target = file.getSiblingFile (file.getFileName() + "." + tag + unmergedExtension);
        if (! target.exists())
            return writeEvents (target, nullptr, events);
    }
    return false;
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
    const auto text = juce::String::fromUTF8 (data, (int) bytes.getSize());
    if ((juce::int64) bytes.getSize() > maximumFileBytes
        || Zel::Utility::ParserInputGuard::checkXml (text, "The unsent analytics events", eventsLimits).failed())
        return nullptr;

    // Parsed from text, so the parser has no folder to fetch outside entities from.
    juce::XmlDocument parser (text);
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
        return writeUnmerged (file, events);

    // A damaged or foreign file is replaced whole.
    return writeEvents (file, readEventsDocument (file), events);
}

void restore (const juce::File& file, std::deque<AnalyticsEvent>& events)
{
    const SettingsFileLock lock (file);
    if (! lock.isLocked())
        return;

    // The main file first, then what saves that found the lock held wrote beside it.
    std::vector<std::unique_ptr<juce::XmlElement>> documents;
    if (auto document = readEventsDocument (file))
    {
        documents.push_back (std::move (document));
        file.deleteFile();
    }

    for (const auto& unmerged : findUnmergedFiles (file))
    {
        if (auto document = readEventsDocument (unmerged))
        {
            documents.push_back (std::move (document));
            unmerged.deleteFile();
        }
    }

    int total = 0;
    for (const auto& document : documents)
        total += document->getNumChildElements();

    int skip = juce::jmax (0, total - maximumEvents);
    for (const auto& document : documents)
        for (auto* child : document->getChildIterator())
            if (skip > 0)
                --skip;
            else
                events.push_back (fromXml (*child));
}
} // namespace Zel::lrva::Analytics::UnsentEventsFile
