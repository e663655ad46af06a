#include "settings/analytics/UnsentEventsFile.h"
#include "util/ParserInputGuard.h"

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
    const auto text = juce::String::fromUTF8 (data, (int) bytes.getSize());
    if ((juce::int64) bytes.getSize() > maximumFileBytes
        || Zel::Utility::ParserInputGuard::checkXml (text, "The unsent analytics events", { maximumNesting, maximumFileBytes }).failed())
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
