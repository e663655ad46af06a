// How long the unsent analytics events take to restore, and how soon a destination stops while it
// restores them, on the shapes a settings folder can hold: the file as we write it (1000 events),
// forty unreadable 15 MiB unmerged files (one inode, forty names), one unmerged file of two million
// escaped ampersands, a file of 16384 entities in one value (the most that is still read), 1000
// events of 16000-character values (a 16 MiB file that is still read), and a
// stop 0, 20 and 200 ms after the destination started over the forty files.
//
//   lirava_unsent_events_bench [repetitions]
#include "settings/analytics/GoogleAnalyticsDestination.h"
#include "settings/analytics/UnsentEventsFile.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Zel::lrva::Analytics;
using Clock = std::chrono::steady_clock;

// Installed for the whole run, so that logged messages neither add console output to the timed
// stretches nor break up the table printed at the end.
class QuietLogger final : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

// Appends the event's index to the value, so no two events carry the same one: "voice name &
// number " becomes "voice name & number 7" for the eighth. The text is written by JUCE's XML
// writer, which escapes the ampersand, so a reader has an entity to decode in each event.
std::string eventsText (int count, const juce::String& value)
{
    juce::XmlElement document ("events");
    for (int i = 0; i < count; ++i)
    {
        juce::StringPairArray parameters;
        parameters.set ("voice", value + juce::String (i));
        parameters.set ("version", "1.2.5");
        // addChildElement takes ownership of the raw pointer, hence release(): the document
        // deletes its children when it goes.
        document.addChildElement (UnsentEventsFile::toXml ({ "voice_load", 1, (juce::uint32) i, parameters, "ABCDEF0123", {} }).release());
    }
    return document.toString().toStdString();
}

// The closing </events> is left out, so the text is not well-formed XML although each event in it
// is whole. The loop stops at the first size of 15 MiB or more, less than one event past it.
std::string truncatedLargeDocument()
{
    std::string text = "<events>";
    const std::string one = R"(<google_analytics_event name="e" type="1" timestamp="1" user_id="u"><parameters voice="v"/></google_analytics_event>)";
    while (text.size() < (size_t) 15 * 1024 * 1024)
        text += one;
    return text;
}

// Well-formed XML, unlike the truncated document, with all its weight in one attribute value. An
// entity takes five bytes, so 16384 of them make 81,920 bytes and two million make 10 MB.
std::string entities (int count)
{
    std::string value;
    for (int i = 0; i < count; ++i)
        value += "&amp;";
    return R"(<events><google_analytics_event name="e" type="1" timestamp="1" user_id="u"><parameters voice=")" + value
           + R"("/></google_analytics_event></events>)";
}

// The number is padded to eight hex digits: 10 gives "analytics_events.xml.0000000a.unmerged".
juce::File unmergedName (const juce::File& folder, int i)
{
    return folder.getChildFile ("analytics_events.xml." + juce::String::toHexString (i).paddedLeft ('0', 8) + ".unmerged");
}

void clear (const juce::File& folder)
{
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        f.deleteRecursively();
}

// Writes the content once and gives it further names as hard links, so forty names of 15 MiB take
// the disk space of one. The folder should be cleared first, because link() fails on a name that
// exists and its result is dropped here.
void writeLinks (const juce::File& folder, const std::string& content, int names)
{
    const auto first = unmergedName (folder, 0);
    first.replaceWithData (content.data(), content.size());
    for (int i = 1; i < names; ++i)
        (void) ::link (first.getFullPathName().toRawUTF8(), unmergedName (folder, i).getFullPathName().toRawUTF8());
}

double msSince (Clock::time_point began)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - began).count();
}

// One time per repetition. The note is replaced on each restore, so it describes the last one.
struct Row
{
    std::string shape;
    std::vector<double> ms;
    std::string note;
};

// Takes a copy, so the caller's times keep their order. With an even count it returns the upper of
// the two middle values: index 2 of four.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max lifts that to 1. At least one repetition
    // is needed, since the table dereferences the largest time of each row.
    const int repetitions = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    // createTempFile only picks an unused name, so the directory has to be created under it.
    const auto folder = juce::File::createTempFile ("unsent-events-bench");
    folder.createDirectory();
    const auto file = folder.getChildFile (UnsentEventsFile::fileName);
    std::vector<Row> rows;

    // Only the restore is inside the clock; clearing, writing the files and counting the results
    // stay outside. The folder is emptied each time because files left by the previous shape would
    // be restored or counted with this one.
    const auto restoreOnce = [&] (const std::function<void()>& prepare, Row& row) {
        clear (folder);
        prepare();
        std::deque<UnsentEventsFile::AnalyticsEvent> events;
        const auto began = Clock::now();
        UnsentEventsFile::restore (file, events);
        row.ms.push_back (msSince (began));
        row.note = std::to_string (events.size()) + " events, "
                   + std::to_string (folder.findChildFiles (juce::File::findFiles, false, "*.unreadable").size()) + " set aside";
    };

    const auto ours = eventsText (1000, "voice name & number ");
    const auto large = truncatedLargeDocument();
    const auto twoMillion = entities (2000000);
    const auto mostRead = entities (16384);
    const auto largestRead = eventsText (1000, juce::String::repeatedString ("v", 16000));

    Row oursRow { "our file, 1000 events", {}, {} }, largeRow { "40 unreadable 15 MiB unmerged files (first restore)", {}, {} },
        entityRow { "2 million entities in one value", {}, {} }, mostRow { "16384 entities in one value", {}, {} },
        largestRow { "1000 events of 16000-character values (16 MiB)", {}, {} };
    // The shapes take turns within a repetition instead of running in blocks, so a slow spell of
    // the machine is spread over the rows.
    for (int r = 0; r < repetitions; ++r)
    {
        restoreOnce ([&] { file.replaceWithData (ours.data(), ours.size()); }, oursRow);
        restoreOnce ([&] { writeLinks (folder, large, 40); }, largeRow);
        restoreOnce ([&] { writeLinks (folder, twoMillion, 1); }, entityRow);
        restoreOnce ([&] { writeLinks (folder, mostRead, 1); }, mostRow);
        restoreOnce ([&] { file.replaceWithData (largestRead.data(), largestRead.size()); }, largestRow);
    }
    rows.push_back (oursRow);
    rows.push_back (largeRow);
    rows.push_back (entityRow);
    rows.push_back (mostRow);
    rows.push_back (largestRow);

    for (const int afterMs : { 0, 20, 200 })
    {
        Row row { "stop " + std::to_string (afterMs) + " ms after start over the 40 files", {}, {} };
        int onItsOwn = 0;
        for (int r = 0; r < repetitions; ++r)
        {
            // Laid out afresh for each repetition, because the previous destination may have
            // changed the folder.
            clear (folder);
            writeLinks (folder, large, 40);
            GoogleAnalyticsDestination::Options options;
            // Both paths point into the scratch folder, which keeps the user's own events and
            // consent out of the run.
            options.unsentEventsFile = file;
            options.consentFile = folder.getChildFile ("global.dat");
            auto destination = std::make_unique<GoogleAnalyticsDestination> (options);
            std::this_thread::sleep_for (std::chrono::milliseconds (afterMs));
            // The clock starts after the sleep, so the row holds the time stop() takes and not the
            // head start. The destination is destroyed at the end of the loop body, after the time
            // is taken and before the next clear.
            const auto began = Clock::now();
            onItsOwn += destination->stop() ? 1 : 0;
            row.ms.push_back (msSince (began));
        }
        row.note = std::to_string (onItsOwn) + " of " + std::to_string (repetitions) + " left on their own";
        rows.push_back (row);
    }

    clear (folder);
    folder.deleteRecursively();
    // The logger is held by plain pointer, so it is detached before quiet goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);

    std::printf ("| shape | median ms | worst ms | |\n| --- | ---: | ---: | --- |\n");
    for (const auto& row : rows)
        std::printf ("| %s | %.1f | %.1f | %s |\n", row.shape.c_str(), median (row.ms), *std::max_element (row.ms.begin(), row.ms.end()), row.note.c_str());
    return 0;
}
