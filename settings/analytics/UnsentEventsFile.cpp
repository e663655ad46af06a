#include "settings/analytics/UnsentEventsFile.h"
#include "util/FileSetAside.h"
#include "util/ParserInputGuard.h"
#include "util/RegularFileInputStream.h"

#include "settings/SettingsFiles.h"
#include "settings/analytics/AnalyticsValues.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace Zel::lrva::Analytics::UnsentEventsFile
{
namespace
{
// Our documents nest three deep (events, event, parameters); JUCE's parser recurses per level.
constexpr int maximumNesting = 8;

// JUCE's parser builds an attribute's value one entity at a time, copying it whole each time,
// and makes an object per element and attribute: these bound that work well above what 1000
// of our events hold.
constexpr int maximumEntities = 16384;
constexpr int maximumMarkup = 65536;        // '<': elements
constexpr int maximumAssignments = 262144;  // '=': attributes
// The XML check's own counts, as wide as the bounds above (its defaults are for small documents).
constexpr Zel::Utility::ParserInputGuard::Limits eventsLimits { maximumNesting, maximumFileBytes, maximumMarkup, maximumAssignments, 1024 };
// Events carry a few dozen entries; a set of entries is searched once per entry.
constexpr int maximumEntriesPerSet = 256;

// Pieces small enough that a stop is seen between them at once.
constexpr int readPieceBytes = 1024 * 1024;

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

        for (int i = 0; i < juce::jmin (child->getNumAttributes(), maximumEntriesPerSet); ++i)
            values.set (child->getAttributeName (i), child->getAttributeValue (i));

        break;
    }

    return values;
}

bool shouldStopNow (const StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

enum class Outcome
{
    read,
    unreadable,
    stopped
};

struct Reading
{
    Outcome outcome;
    juce::String why;
};

Reading unreadable (const juce::String& why)
{
    return { Outcome::unreadable, why };
}

/** Appends the events of a readable "events" file to `into`, keeping the newest maximumEvents. */
Reading readEvents (const juce::File& file, std::deque<AnalyticsEvent>& into, const StopCheck& shouldStop)
{
    auto stream = Zel::Utility::RegularFileInputStream::open (file);
    if (stream == nullptr)
        return unreadable (Zel::Utility::isRegularFile (file) ? "It cannot be opened." : "It is not a regular file.");

    const auto size = stream->getTotalLength();
    if (size > maximumFileBytes)
        return unreadable ("It is larger than " + juce::String (maximumFileBytes / (1024 * 1024)) + " MiB.");

    stream->setStopCheck (shouldStop);

    juce::MemoryBlock bytes ((size_t) size);
    auto* data = static_cast<char*> (bytes.getData());
    for (juce::int64 done = 0; done < size;)
    {
        const auto got = stream->read (data + done, (int) std::min<juce::int64> (readPieceBytes, size - done));
        if (shouldStopNow (shouldStop))
            return { Outcome::stopped, {} };
        if (got <= 0)
            return unreadable ("It ended while it was read.");
        done += got;
    }

    const char* begin = data;
    const char* end = data + size;
    if (std::count (begin, end, '&') > maximumEntities || std::count (begin, end, '<') > maximumMarkup
        || std::count (begin, end, '=') > maximumAssignments)
        return unreadable ("It holds more markup than " + juce::String (maximumEvents) + " events could.");

    // JUCE's parser steps past the end of text that ends inside a multi-byte sequence.
    if (! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return unreadable ("It is not UTF-8 text.");

    const auto text = juce::String::fromUTF8 (data, (int) size);
    if (const auto checked = Zel::Utility::ParserInputGuard::checkXml (text, "The unsent analytics events", eventsLimits);
        checked.failed())
        return unreadable (checked.getErrorMessage());

    // Parsed from text, so the parser has no folder to fetch outside entities from.
    juce::XmlDocument parser (text);
    const auto document = parser.getDocumentElement();
    if (document == nullptr)
        return unreadable ("It is not XML.");
    if (! document->hasTagName (rootTag))
        return unreadable ("Its root is not \"" + juce::String (rootTag) + "\".");

    if (shouldStopNow (shouldStop))
        return { Outcome::stopped, {} };

    // Only the newest maximumEvents of the file can be kept.
    int skip = juce::jmax (0, document->getNumChildElements() - maximumEvents);
    for (auto* child : document->getChildIterator())
    {
        if (skip > 0)
        {
            --skip;
            continue;
        }

        into.push_back (fromXml (*child));
        if (into.size() > (size_t) maximumEvents)
            into.pop_front();
    }

    return { Outcome::read, {} };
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

/** The unmerged files beside `file`, in no particular order. */
juce::Array<juce::File> findUnmergedFiles (const juce::File& file)
{
    juce::Array<juce::File> found;
    for (const auto& candidate : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".*" + unmergedExtension))
        if (isUnmergedFileOf (candidate, file))
            found.add (candidate);
    return found;
}

/** The modification time in nanoseconds (juce::File keeps whole seconds only); 0 when unknown. */
juce::int64 modificationTimeNs (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
}

/** Whether anything at all (a broken link included) has the path. */
bool somethingAt (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

/** The file's lock. Anything but a file in the lock's place (a folder, a link) would keep every
    save from taking it, and every unmerged file from being merged: it is set aside once. */
std::unique_ptr<SettingsFileLock> takeLock (const juce::File& file)
{
    auto lock = std::make_unique<SettingsFileLock> (file);
    if (lock->couldOpen())
        return lock;

    const auto lockFile = file.getSiblingFile (file.getFileName() + ".lock");
    struct stat info {};
    if (::lstat (lockFile.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode)
        && Zel::Utility::setAsideUnreadable (lockFile, "It is not a lock file.") != juce::File())
        lock = std::make_unique<SettingsFileLock> (file);

    return lock;
}

bool writeEvents (const juce::File& target, const std::deque<AnalyticsEvent>& events)
{
    juce::XmlElement document (rootTag);

    const auto first = events.size() > (size_t) maximumEvents ? events.size() - (size_t) maximumEvents : 0;
    for (auto i = first; i < events.size(); ++i)
        document.addChildElement (toXml (events[i]).release());

    const auto text = document.toString();
    return replaceFilePrivately (target, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

/** The events in a file of their own, under a name no other file has. */
bool writeUnmerged (const juce::File& file, const std::deque<AnalyticsEvent>& events)
{
    // Every one of them waits for a restore that can take the lock; more would only pile up.
    if (findUnmergedFiles (file).size() >= maximumUnmergedFiles)
    {
        juce::Logger::writeToLog (file.getFullPathName() + ": " + juce::String (maximumUnmergedFiles)
                                  + " unmerged files wait beside it already; no more are written.");
        return false;
    }

    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto tag = juce::String::toHexString ((juce::int64) (juce::uint32) random.nextInt()).paddedLeft ('0', unmergedTagLength);
        const auto target = file.getSiblingFile (file.getFileName() + "." + tag + unmergedExtension);
        if (! somethingAt (target))
            return writeEvents (target, events);
    }
    return false;
}
} // namespace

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

    const auto lock = takeLock (file);
    if (! lock->isLocked())
        return writeUnmerged (file, events);

    std::deque<AnalyticsEvent> all;
    if (somethingAt (file))
    {
        const auto reading = readEvents (file, all, nullptr);

        // What we cannot read is kept, under another name, never written over.
        if (reading.outcome != Outcome::read && Zel::Utility::setAsideUnreadable (file, reading.why) == juce::File())
            return false;
    }

    all.insert (all.end(), events.begin(), events.end());
    return writeEvents (file, all);
}

void restore (const juce::File& file, std::deque<AnalyticsEvent>& events, const StopCheck& shouldStop)
{
    const auto lock = takeLock (file);
    if (! lock->isLocked())
        return;

    // Every file in the order it was last written: the main file is written last as a rule, but
    // a save that found the lock held may have come after it.
    auto files = findUnmergedFiles (file);
    if (somethingAt (file))
        files.add (file);

    std::vector<std::pair<juce::File, juce::int64>> byAge;
    for (const auto& f : files)
        byAge.emplace_back (f, modificationTimeNs (f));
    std::stable_sort (byAge.begin(), byAge.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });

    // The first file is always read through (its size and markup are bounded); the others only
    // within the budget, the rest waits for the next restore.
    const auto began = juce::Time::getMillisecondCounterHiRes();
    juce::int64 bytesRead = 0;
    std::deque<AnalyticsEvent> merged;

    for (size_t i = 0; i < byAge.size(); ++i)
    {
        const auto& candidate = byAge[i].first;
        if (shouldStopNow (shouldStop))
            break;

        const auto size = std::max<juce::int64> (0, candidate.getSize());
        if (i > 0 && (bytesRead + size > mergeBudgetBytes || juce::Time::getMillisecondCounterHiRes() - began > mergeBudgetMs))
            break;

        bytesRead += size;
        const auto reading = readEvents (candidate, merged, shouldStop);

        if (reading.outcome == Outcome::stopped)
            break;

        if (reading.outcome == Outcome::read)
            candidate.deleteFile();
        else
            Zel::Utility::setAsideUnreadable (candidate, reading.why); // not tried again, and not lost
    }

    events.insert (events.end(), merged.begin(), merged.end());
}
} // namespace Zel::lrva::Analytics::UnsentEventsFile
