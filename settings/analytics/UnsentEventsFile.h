#pragma once
#include <juce_analytics/juce_analytics.h>

#include <deque>
#include <functional>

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
    ("analytics_events.xml.<8 hex digits>.unmerged", at most maximumUnmergedFiles of them), which
    the next restore merges.

    Every file is opened without blocking and read only when it is a regular file. One that is
    not, is larger than maximumFileBytes, is not UTF-8 XML with the root "events", nests deeper
    than our format, holds a document type or more markup than maximumEvents events need is
    unreadable: it is set aside (Zel::Utility::setAsideUnreadable) before anything is written in
    its place, and never tried again.
*/
namespace UnsentEventsFile
{
using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

constexpr int maximumEvents = 1000;
constexpr juce::int64 maximumFileBytes = 16 * 1024 * 1024;
constexpr int maximumUnmergedFiles = 32;

/** What one restore reads at most, beyond its first file (always read through). */
constexpr juce::int64 mergeBudgetBytes = 2 * maximumFileBytes;
constexpr double mergeBudgetMs = 500.0;

/** True when the caller is to give up at once (its thread is told to exit). */
using StopCheck = std::function<bool()>;

inline constexpr const char* fileName = "analytics_events.xml";

/** Appends events after those of a readable "events" file (an unreadable one is set aside first,
    and nothing is written when it cannot be) and writes it, or writes them to an unmerged file of
    their own when another process holds the lock; false when no write succeeded. */
bool append (const juce::File& file, const std::deque<AnalyticsEvent>& events);

/** Appends the newest maximumEvents events of the main file and the unmerged files beside it,
    oldest file first (by modification time), and deletes what it read; unreadable files are set
    aside. Reads within the merge budget, and stops between pieces of work once shouldStop says
    so: what it did not read stays for the next restore, as everything does when the lock is held
    elsewhere. */
void restore (const juce::File& file, std::deque<AnalyticsEvent>& events, const StopCheck& shouldStop = nullptr);

/** The element of one event, and the event of an element (non-numeric numbers read as 0). */
std::unique_ptr<juce::XmlElement> toXml (const AnalyticsEvent& event);
AnalyticsEvent fromXml (const juce::XmlElement& element);
} // namespace UnsentEventsFile
} // namespace Zel::lrva::Analytics
