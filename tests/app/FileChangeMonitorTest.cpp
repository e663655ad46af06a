#include <gtest/gtest.h>

#include "settings/FileChangeMonitor.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SettingsTestSupport.h"

#include <functional>
#include <string>
#include <vector>

using namespace Zel::lrva;
using namespace Zel::lrva::testing;

namespace
{
const char* kindName (FileChangeMonitor::ChangeKind kind)
{
    switch (kind)
    {
        case FileChangeMonitor::ChangeKind::created: return "created";
        case FileChangeMonitor::ChangeKind::modified: return "modified";
        case FileChangeMonitor::ChangeKind::deleted: return "deleted";
        case FileChangeMonitor::ChangeKind::sizeChanged: return "sizeChanged";
    }
    return "?";
}

/** Logs every hook call as text, with the entry's state as the hook saw it. */
class RecordingMonitor : public FileChangeMonitor
{
public:
    // A long period: the tests poll by calling timerCallback themselves.
    explicit RecordingMonitor (int periodMs = 1000000) : FileChangeMonitor (periodMs) {}

    void fileChanged (WatchedFile& entry, ChangeKind kind) override
    {
        log.push_back (std::string ("changed ") + kindName (kind) + " " + entry.path.getFileName().toStdString());
    }

    void modificationTimeChanged (WatchedFile& entry, juce::int64 oldMs, juce::int64 newMs) override
    {
        log.push_back ("time " + entry.path.getFileName().toStdString() + " " + std::to_string (oldMs) + "->" + std::to_string (newMs));
    }

    void fileCreated (WatchedFile& entry) override { log.push_back ("created " + entry.path.getFileName().toStdString()); }
    void fileDeleted (WatchedFile& entry) override { log.push_back ("deleted " + entry.path.getFileName().toStdString()); }

    void sizeChanged (WatchedFile& entry, juce::int64 oldSize, juce::int64 newSize) override
    {
        log.push_back ("size " + entry.path.getFileName().toStdString() + " " + std::to_string (oldSize) + "->" + std::to_string (newSize));
    }

    std::vector<std::string> log;
};

constexpr juce::int64 baseTimeMs = 1700000000123;

void writeFile (const juce::File& file, const char* text, juce::int64 timeMs)
{
    ASSERT_TRUE (file.replaceWithText (text));
    ASSERT_TRUE (setModificationTimeMs (file, timeMs));
}
} // namespace

TEST (FileChangeMonitor, ReportsEachKindOfChangeInOrder)
{
    struct Case
    {
        const char* name;
        bool presentAtStart;
        std::function<void (const juce::File&)> change;
        std::vector<std::string> expected;
    };

    const std::vector<Case> cases {
        { "untouched", true, [] (const juce::File&) {}, {} },
        { "created later", false, [] (const juce::File& f) { writeFile (f, "abc", baseTimeMs); }, { "changed created w.dat", "created w.dat" } },
        { "deleted", true, [] (const juce::File& f) { f.deleteFile(); }, { "changed deleted w.dat", "deleted w.dat" } },
        { "new time, same size", true, [] (const juce::File& f) { writeFile (f, "xyz", baseTimeMs + 250); },
          { "changed modified w.dat", "time w.dat 1700000000123->1700000000373" } },
        { "new size, same time", true, [] (const juce::File& f) { writeFile (f, "abcdef", baseTimeMs); },
          { "changed sizeChanged w.dat", "size w.dat 3->6" } },
        { "new time and size", true, [] (const juce::File& f) { writeFile (f, "a", baseTimeMs + 1000); },
          { "changed modified w.dat", "time w.dat 1700000000123->1700000001123", "changed sizeChanged w.dat", "size w.dat 3->1" } },
        { "replaced by a rename, same time and size", true,
          [] (const juce::File& f)
          {
              const auto other = f.getSiblingFile ("next.dat");
              writeFile (other, "xyz", baseTimeMs);
              ASSERT_TRUE (other.moveFileTo (f));
          },
          { "changed modified w.dat" } },
        { "folder appears at the path", false, [] (const juce::File& f) { f.createDirectory(); }, { "changed created w.dat", "created w.dat" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        const auto file = scratch.get().getChildFile ("w.dat");

        if (c.presentAtStart)
            writeFile (file, "abc", baseTimeMs);

        RecordingMonitor monitor;
        monitor.addFile (file);

        for (int i = 0; i < 3; ++i)
            monitor.timerCallback();
        EXPECT_TRUE (monitor.log.empty()) << "an unchanged file reports nothing";

        c.change (file);

        // The change is reported once, however often the monitor polls afterwards.
        for (int i = 0; i < 3; ++i)
            monitor.timerCallback();
        EXPECT_EQ (monitor.log, c.expected);
    }
}

TEST (FileChangeMonitor, EntryHoldsTheNewStateAndFollowsDeleteAndRecreate)
{
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("w.dat");
    RecordingMonitor monitor;
    monitor.addFile (file);

    auto entry = [&] { return monitor.getWatchedFiles().getFirst(); };
    EXPECT_FALSE (entry().exists);
    EXPECT_EQ (entry().lastModifiedMs, 0);
    EXPECT_EQ (entry().size, 0);

    writeFile (file, "hello", baseTimeMs);
    monitor.timerCallback();
    EXPECT_TRUE (entry().exists);
    EXPECT_EQ (entry().lastModifiedMs, baseTimeMs);
    EXPECT_EQ (entry().size, 5);

    file.deleteFile();
    monitor.timerCallback();
    EXPECT_FALSE (entry().exists);
    EXPECT_EQ (entry().lastModifiedMs, 0);
    EXPECT_EQ (entry().size, 0);

    writeFile (file, "again", baseTimeMs + 5);
    monitor.timerCallback();

    const std::vector<std::string> expected { "changed created w.dat", "created w.dat",
                                              "changed deleted w.dat", "deleted w.dat",
                                              "changed created w.dat", "created w.dat" };
    EXPECT_EQ (monitor.log, expected);
}

TEST (FileChangeMonitor, SeesChangesWithinOneSecond)
{
    // Two answers written in the same second must both be noticed.
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("w.dat");
    writeFile (file, "one", baseTimeMs);

    RecordingMonitor monitor;
    monitor.addFile (file);
    writeFile (file, "two", baseTimeMs + 1);
    monitor.timerCallback();

    const std::vector<std::string> expected { "changed modified w.dat", "time w.dat 1700000000123->1700000000124" };
    EXPECT_EQ (monitor.log, expected);
}

TEST (FileChangeMonitor, FilesAreReportedInTheOrderAdded)
{
    ScratchFolder scratch;
    const auto first = scratch.get().getChildFile ("b-first.dat");
    const auto second = scratch.get().getChildFile ("a-second.dat");

    RecordingMonitor monitor;
    monitor.addFile (first);
    monitor.addFile (second);

    writeFile (second, "2", baseTimeMs);
    writeFile (first, "1", baseTimeMs);
    monitor.timerCallback();

    const std::vector<std::string> expected { "changed created b-first.dat", "created b-first.dat",
                                              "changed created a-second.dat", "created a-second.dat" };
    EXPECT_EQ (monitor.log, expected);
}

TEST (FileChangeMonitor, AddingTwiceKeepsOneEntryAndRemovingOnceLeavesNone)
{
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("w.dat");
    const auto other = scratch.get().getChildFile ("other.dat");

    RecordingMonitor monitor;
    monitor.addFile (file);
    monitor.addFile (other);
    monitor.addFile (file);
    ASSERT_EQ (monitor.getWatchedFiles().size(), 2);

    monitor.removeFile (file);
    ASSERT_EQ (monitor.getWatchedFiles().size(), 1);
    EXPECT_EQ (monitor.getWatchedFiles().getFirst().path, other);

    writeFile (file, "x", baseTimeMs);
    monitor.timerCallback();
    EXPECT_TRUE (monitor.log.empty()) << "a removed file is no longer watched";

    monitor.removeFile (file); // not watched: nothing happens
    EXPECT_EQ (monitor.getWatchedFiles().size(), 1);
}

TEST (FileChangeMonitor, ItsTimerPollsOnTheMessageThread)
{
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("w.dat");

    RecordingMonitor monitor (10);
    EXPECT_EQ (monitor.getPollingPeriodMs(), 10);
    monitor.addFile (file);
    writeFile (file, "x", baseTimeMs);

    LiravaTest::runPostedTasksUntil ([&] { return ! monitor.log.empty(); });

    const std::vector<std::string> expected { "changed created w.dat", "created w.dat" };
    EXPECT_EQ (monitor.log, expected);
}
