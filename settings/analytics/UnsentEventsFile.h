#pragma once
#include <juce_analytics/juce_analytics.h>

#include <deque>

namespace Zel::lrva::Analytics
{
/**
    "analytics_events.xml": events not yet sent when a destination stopped, for the next run.

    Root "events", one "google_analytics_event" per event (attributes "name", "type",
    "timestamp" as a signed 32-bit number, "user_id"; children "parameters" and
    "user_properties" with one attribute per entry), written as juce::XmlElement writes it.

    The file holds at most maximumEvents events, the oldest dropped. It is replaced in one rename
    with a file only its owner may read or write, under a lock shared by every process, so two
    runs never both restore one file and a reader never meets a half-written one. A save that
    finds the lock held writes its events beside the file under a name of its own
    ("analytics_events.xml.<8 hex digits>.unmerged"), which the next restore merges. A file larger
    than maximumFileBytes, nested deeper than our format or holding a document type is never
    parsed: it counts as unreadable.
*/
namespace UnsentEventsFile
{
using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

constexpr int maximumEvents = 1000;
constexpr juce::int64 maximumFileBytes = 16 * 1024 * 1024;

inline constexpr const char* fileName = "analytics_events.xml";

/** Appends events after those of a readable "events" file (else starts afresh) and writes it, or
    writes them to an unmerged file of their own when another process holds the lock; false when
    no write succeeded. */
bool append (const juce::File& file, const std::deque<AnalyticsEvent>& events);

/** Reads the newest maximumEvents events of a readable "events" file and of the unmerged files
    beside it (the main file's first, then the unmerged ones oldest first) and deletes what it
    read; unreadable files, and everything when the lock is held elsewhere, stay as they are. */
void restore (const juce::File& file, std::deque<AnalyticsEvent>& events);

/** The element of one event, and the event of an element (non-numeric numbers read as 0). */
std::unique_ptr<juce::XmlElement> toXml (const AnalyticsEvent& event);
AnalyticsEvent fromXml (const juce::XmlElement& element);

/** Parses a file's text when it is within the bounds above; null otherwise. */
std::unique_ptr<juce::XmlElement> parseBounded (const juce::File& file);
} // namespace UnsentEventsFile
} // namespace Zel::lrva::Analytics
