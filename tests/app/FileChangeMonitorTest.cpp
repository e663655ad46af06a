/*
 * Checks FileChangeMonitor against real files in scratch folders: what it reports, in which order,
 * on which thread, and how it copes when it is built, starved of descriptors or destroyed while
 * files change. The earlier tests call poll themselves and compare the text log of
 * RecordingMonitor line by line. The later ones let the message loop deliver changes, from the
 * system's notices or from a timer, and add writer and host threads. Each monitor subclass starts
 * watching at the end of its own constructor and stops first thing in its destructor, because the
 * hooks use the subclass's members.
 */
#include <gtest/gtest.h>

#include "settings/FileChangeMonitor.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SettingsTestSupport.h"

#include <atomic>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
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
    // A long period: the tests poll by calling poll themselves.
    explicit RecordingMonitor (int periodMs = 1000000, Noticing noticing = Noticing::systemNotices)
        : FileChangeMonitor (periodMs, noticing)
    {
        startWatching();
    }

    ~RecordingMonitor() override { stopWatching(); }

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

// The milliseconds part of 123 makes a time that was cut to whole seconds fail the comparisons
// below.
constexpr juce::int64 baseTimeMs = 1700000000123;

// Sets the time after the text, because writing the text moves it. The ASSERT macros leave only
// this helper, so a calling test goes on after a failure recorded here.
void writeFile (const juce::File& file, const char* text, juce::int64 timeMs)
{
    ASSERT_TRUE (file.replaceWithText (text));
    ASSERT_TRUE (setModificationTimeMs (file, timeMs));
}
} // namespace

TEST (FileChangeMonitor, ReportsEachKindOfChangeInOrder)
{
    // Each case gets a fresh folder and monitor. change runs once the starting state has been
    // taken in, and expected is the whole log it has to cause.
    struct Case
    {
        const char* name;
        bool presentAtStart;
        std::function<void (const juce::File&)> change;
        std::vector<std::string> expected;
    };

    // The starting content "abc" has 3 bytes, so "xyz" keeps the size and "abcdef" gives 3->6.
    // Adding 250 to the base time turns its last digits from 123 into 373. Where both change, the
    // time pair is expected before the size pair.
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
              // The content differs while length and time match, so neither of them can give the
              // change away. The case expects "modified" alone, with no time line, since the time
              // did not move.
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
        // Adding takes the file's present state as the starting point, so a file that is already
        // there is not reported as created.
        monitor.addFile (file);

        for (int i = 0; i < 3; ++i)
            monitor.poll();
        EXPECT_TRUE (monitor.log.empty()) << "an unchanged file reports nothing";

        c.change (file);

        // The change is reported once, however often the monitor polls afterwards.
        for (int i = 0; i < 3; ++i)
            monitor.poll();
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
    monitor.poll();
    EXPECT_TRUE (entry().exists);
    EXPECT_EQ (entry().lastModifiedMs, baseTimeMs);
    EXPECT_EQ (entry().size, 5);

    file.deleteFile();
    monitor.poll();
    // The old time and size must not linger: an absent file is held with 0 for both, as it was
    // before the first write.
    EXPECT_FALSE (entry().exists);
    EXPECT_EQ (entry().lastModifiedMs, 0);
    EXPECT_EQ (entry().size, 0);

    writeFile (file, "again", baseTimeMs + 5);
    monitor.poll();

    // The poll after the deletion lets the monitor see that the file is gone, which is why the
    // rewrite counts as created and not as modified.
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
    // The length is the same and the time only 1 ms later, so a monitor that compared whole
    // seconds and sizes would find no difference.
    writeFile (file, "two", baseTimeMs + 1);
    monitor.poll();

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

    // The files are written in the reverse of the order they were added, and their names sort the
    // other way round too, so neither could produce the expected order by accident.
    writeFile (second, "2", baseTimeMs);
    writeFile (first, "1", baseTimeMs);
    monitor.poll();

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
    monitor.poll();
    EXPECT_TRUE (monitor.log.empty()) << "a removed file is no longer watched";

    monitor.removeFile (file); // not watched: nothing happens
    EXPECT_EQ (monitor.getWatchedFiles().size(), 1);
}

TEST (FileChangeMonitor, ItsTimerPollsOnTheMessageThread)
{
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("w.dat");

    // timerOnly keeps the system's notices out and the test never calls poll, so the report can
    // only come from the timer. The short period keeps the wait short.
    RecordingMonitor monitor (10, FileChangeMonitor::Noticing::timerOnly);
    EXPECT_EQ (monitor.getPollingPeriodMs(), 10);
    EXPECT_TRUE (monitor.isPollingWithTimer());
    EXPECT_FALSE (monitor.isWatchingWithoutTimer());
    monitor.addFile (file);
    writeFile (file, "x", baseTimeMs);

    LiravaTest::runPostedTasksUntil ([&] { return ! monitor.log.empty(); });

    const std::vector<std::string> expected { "changed created w.dat", "created w.dat" };
    EXPECT_EQ (monitor.log, expected);
}

namespace
{
// On Linux, /proc/self/fd has one entry per open descriptor; the names "." and ".." are skipped.
// Reading the folder opens one more, which the result leaves out: with 8 open before the call, 9
// entries are seen and 8 returned.
int countOpenDescriptors()
{
    int count = 0;
    if (auto* dir = ::opendir ("/proc/self/fd"))
    {
        while (auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir (dir);
    }
    return count - 1; // the listing's own
}

/** Keeps every line written to JUCE's log while it lives. */
struct CapturedLog : juce::Logger
{
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    // Takes the pointer out of JUCE before this object is gone. It leaves no logger set instead of
    // bringing back an earlier one, so instances must not be nested.
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace

TEST (FileChangeMonitor, EveryChangeArrivesThroughTheMessageLoopWithTheSystemsNoticesOrTheTimer)
{
    using Noticing = FileChangeMonitor::Noticing;
    const std::vector<std::string> created { "changed created w.dat", "created w.dat" };
    const std::vector<std::string> deleted { "changed deleted w.dat", "deleted w.dat" };

    for (const auto noticing : { Noticing::systemNotices, Noticing::timerOnly })
    {
        for (const bool folderAtStart : { true, false })
        {
            const bool notices = noticing == Noticing::systemNotices;
            SCOPED_TRACE (std::string (notices ? "notices" : "timer") + (folderAtStart ? ", folder there" : ", folder made later"));
            ScratchFolder scratch;
            const auto folder = scratch.get().getChildFile ("watched");
            if (folderAtStart)
            {
                ASSERT_TRUE (folder.createDirectory());
            }
            const auto file = folder.getChildFile ("w.dat");

            RecordingMonitor monitor (10, noticing);
            monitor.addFile (file);
            // The timer polls only where no folder can be watched.
            EXPECT_EQ (monitor.isWatchingWithoutTimer(), notices && folderAtStart);
            // With notices and an existing folder the timer is off; in the other three of the four
            // runs it polls every 10 ms.
            EXPECT_EQ (monitor.isPollingWithTimer(), ! (notices && folderAtStart));

            LiravaTest::runPostedTasks();
            EXPECT_TRUE (monitor.log.empty()) << "nothing changed, nothing reported";

            // Clears the log, makes the change and runs the message loop until enough lines are in
            // or 5000 ms have gone. Then it runs what is still posted, so that a surplus or
            // repeated report makes the exact comparison fail.
            const auto step = [&] (const char* name, std::function<void()> change, const std::vector<std::string>& expected)
            {
                SCOPED_TRACE (name);
                monitor.log.clear();
                change();
                EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return monitor.log.size() >= expected.size(); }, 5000));
                LiravaTest::runPostedTasks();
                EXPECT_EQ (monitor.log, expected);
            };

            step ("a file that did not exist", [&] { ASSERT_TRUE (folder.createDirectory()); writeFile (file, "abc", baseTimeMs); }, created);
            if (notices)
            {
                // A folder made later is watched as soon as the timer sees it, and the timer stops.
                EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return monitor.isWatchingWithoutTimer(); }, 5000));
                EXPECT_FALSE (monitor.isPollingWithTimer());
            }

            step ("replaced by a rename, same time and size", [&]
                  {
                      // next.dat lies in the watched folder but was never added, so writing it
                      // must leave no line; only the move onto w.dat counts.
                      const auto next = file.getSiblingFile ("next.dat");
                      writeFile (next, "xyz", baseTimeMs);
                      ASSERT_TRUE (next.moveFileTo (file));
                  },
                  { "changed modified w.dat" });
            step ("written in place", [&] { writeFile (file, "abcdef", baseTimeMs); }, { "changed sizeChanged w.dat", "size w.dat 3->6" });
            step ("only touched", [&] { ASSERT_TRUE (setModificationTimeMs (file, baseTimeMs + 7)); },
                  { "changed modified w.dat", "time w.dat 1700000000123->1700000000130" });
            step ("deleted", [&] { ASSERT_TRUE (file.deleteFile()); }, deleted);
            step ("made again", [&] { writeFile (file, "abc", baseTimeMs); }, created);

            step ("its folder deleted", [&] { ASSERT_TRUE (folder.deleteRecursively()); }, deleted);
            // With the folder gone there is nothing to hang a watch on, so the timer has to take
            // over until the folder is back.
            if (notices)
            {
                EXPECT_TRUE (monitor.isPollingWithTimer()) << "the folder's watch went with it";
            }
            step ("its folder made again", [&] { ASSERT_TRUE (folder.createDirectory()); writeFile (file, "abc", baseTimeMs); }, created);

            step ("its folder moved away and another put in its place", [&]
                  {
                      // The old w.dat goes along into "old" and still exists there, but the
                      // watched path now leads to an empty folder, so the monitor has to report a
                      // deletion.
                      ASSERT_TRUE (folder.moveFileTo (scratch.get().getChildFile ("old")));
                      ASSERT_TRUE (folder.createDirectory());
                  },
                  deleted);
            // Heard without the timer: the watch is on the new folder, not the moved one.
            if (notices)
            {
                EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return monitor.isWatchingWithoutTimer(); }, 5000));
            }
            // In the notices runs the timer is off by now, so a watch still bound to the moved
            // folder would miss this file.
            step ("a file in the new folder", [&] { writeFile (file, "abc", baseTimeMs); }, created);
        }
    }
}

TEST (FileChangeMonitor, WithoutDescriptorsLeftItSaysSoAndPolls)
{
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("w.dat");
    CapturedLog log;

    // Everything below made once with descriptors to spare: UBSan's type check opens a pipe the
    // first time it meets a type, and would take the missing descriptor for a bad object.
    RecordingMonitor (10).addFile (file);
    RecordingMonitor (10, FileChangeMonitor::Noticing::timerOnly).addFile (file);
    juce::Logger::writeToLog ("warm");
    log.lines.clear();

    // The next descriptor is the lowest free one: a limit at its number leaves none.
    const int lowestFree = ::dup (0);
    ASSERT_GE (lowestFree, 0);
    ::close (lowestFree);
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // Descriptor numbers have to lie below the soft limit. If the lowest free one is 7, a limit of
    // 7 allows 0 to 6, all taken, so the next open fails. The hard limit stays as it was, which
    // lets the process raise the soft one again.
    none.rlim_cur = (rlim_t) lowestFree;
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &none), 0);
    // Only the constructor, which starts the watching, runs without a free descriptor. The limit
    // goes back up straight after, because the file writes below need descriptors.
    auto monitor = std::make_unique<RecordingMonitor> (10);
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &saved), 0);

    // The monitor was asked for the system's notices, so a running timer shows that it fell back;
    // it has to say so in exactly one log line.
    EXPECT_TRUE (monitor->isPollingWithTimer());
    EXPECT_FALSE (monitor->isWatchingWithoutTimer());
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("polling every 10 ms")) << log.lines[0];

    monitor->addFile (file);
    writeFile (file, "x", baseTimeMs);
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return monitor->log.size() >= 2; }, 5000));
    const std::vector<std::string> expected { "changed created w.dat", "created w.dat" };
    EXPECT_EQ (monitor->log, expected);
}

TEST (FileChangeMonitor, DestroyedOnAnotherThreadWhileChangesArriveNoHookRunsLateAndNoDescriptorIsLeft)
{
    /** Outlives the monitors: what their hooks saw. */
    struct Probe
    {
        std::atomic<int> calls { 0 };
        std::atomic<int> lateCalls { 0 };
    };

    // stopped is set once stopWatching has returned, so a hook that finds it true ran after the
    // point where hooks must have ended.
    struct ProbedMonitor : FileChangeMonitor
    {
        explicit ProbedMonitor (Probe& p) : FileChangeMonitor (10), probe (p) { startWatching(); }
        ~ProbedMonitor() override
        {
            stopWatching();
            stopped.store (true);
        }

        void fileChanged (WatchedFile&, ChangeKind) override
        {
            probe.calls.fetch_add (1);
            if (stopped.load())
                probe.lateCalls.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2)); // a hook still running when the owner goes
        }

        Probe& probe;
        std::atomic<bool> stopped { false };
    };

    ScratchFolder scratch;
    // Lets tasks left by earlier tests finish, as they might still hold descriptors and spoil the
    // count compared at the end.
    LiravaTest::runPostedTasks();
    const int descriptorsBefore = countOpenDescriptors();
    Probe probe;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        const auto file = scratch.get().getChildFile ("w" + juce::String (round % 3) + ".dat");
        auto monitor = std::make_unique<ProbedMonitor> (probe);
        monitor->addFile (file);
        monitor->addFile (scratch.get().getChildFile ("missing/other.dat")); // a folder left to the timer

        std::atomic<bool> writing { true };
        std::thread writer ([&]
                            {
                                // The writer keeps changing the file until after the monitor is
                                // gone, so the destruction meets changes that are still on their
                                // way.
                                for (int i = 0; writing.load(); ++i)
                                {
                                    file.replaceWithText (juce::String (i));
                                    std::this_thread::sleep_for (std::chrono::microseconds (300));
                                }
                            });
        // The count runs on over all rounds, so only a rise above this value shows that the
        // present monitor was heard.
        const int callsBefore = probe.calls.load();
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return probe.calls.load() > callsBefore; }, 20000)) << "no change arrived";

        std::atomic<bool> destroyed { false };
        std::thread destroyer ([&]
                               {
                                   // Waits 0 to 4 ms depending on the round, so that the
                                   // destruction begins at different points of the 2 ms hook.
                                   std::this_thread::sleep_for (std::chrono::milliseconds (round % 5));
                                   monitor.reset();
                                   destroyed.store (true);
                               });
        // Hooks run on the message thread, which is this one. Running posted tasks here lets them
        // overlap the destruction; a plain join would hold them back.
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return destroyed.load(); }, 20000)) << "the monitor's destruction hangs";
        destroyer.join();
        LiravaTest::runPostedTasks(); // the guard is let go on the message thread
        writing.store (false);
        writer.join();
        LiravaTest::runPostedTasks();
    }

    EXPECT_GT (probe.calls.load(), 20) << "changes arrived while the monitors lived";
    EXPECT_EQ (probe.lateCalls.load(), 0);
    EXPECT_EQ (countOpenDescriptors(), descriptorsBefore) << "every inotify descriptor closed";
}

// A monitor made on a host's thread while its file keeps changing and the message thread runs:
// no hook reaches it before its most derived constructor has ended, and every hook runs on the
// message thread.
TEST (FileChangeMonitor, MadeOnAnotherThreadNoHookReachesItBeforeItIsWhole)
{
    struct Counts
    {
        std::atomic<int> calls { 0 }, early { 0 }, offMessageThread { 0 };
    };

    struct SlowlyMadeMonitor final : FileChangeMonitor
    {
        SlowlyMadeMonitor (Counts& c, const juce::File& file, FileChangeMonitor::Noticing noticing)
            : FileChangeMonitor (10, noticing), counts (c)
        {
            // The monitor knows the file from here on, while whole is still false. If it reported
            // anything before startWatching, early would rise during the sleep.
            addFile (file);
            // The rest of a subclass's construction, while changes come in.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            // Set before startWatching, since a hook may run on the message thread as soon as that
            // is called, even before it returns.
            whole.store (true);
            startWatching();
        }
        ~SlowlyMadeMonitor() override { stopWatching(); }

        void fileChanged (WatchedFile&, ChangeKind) override
        {
            counts.calls.fetch_add (1);
            if (! whole.load())
                counts.early.fetch_add (1);
            if (! juce::MessageManager::existsAndIsCurrentThread())
                counts.offMessageThread.fetch_add (1);
        }

        Counts& counts;
        std::atomic<bool> whole { false };
    };

    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("w.dat");
    std::atomic<bool> writing { true };
    std::thread writer ([&]
                        {
                            for (int i = 0; writing.load(); ++i)
                            {
                                file.replaceWithText (juce::String (i));
                                std::this_thread::sleep_for (std::chrono::microseconds (300));
                            }
                        });

    using Noticing = FileChangeMonitor::Noticing;
    // Even rounds use notices and odd ones the timer. Rounds 2, 5, 8 and 11 take the short path
    // below, two with each kind of noticing.
    for (int round = 0; round < 12; ++round)
    {
        const auto noticing = round % 2 == 0 ? Noticing::systemNotices : Noticing::timerOnly;
        SCOPED_TRACE (juce::String (round) + (noticing == Noticing::timerOnly ? ", timer" : ", notices"));
        Counts counts;
        // The join holds the message thread for the monitor's whole life, so nothing posted can
        // run in between. A start that went ahead afterwards would touch a destroyed object, and a
        // hook would raise calls above 0.
        if (round % 3 == 2)
        {
            // Made and destroyed before the message thread runs again: its posted start finds it gone.
            std::thread ([&] { SlowlyMadeMonitor gone (counts, file, noticing); }).join();
            LiravaTest::runPostedTasks();
            EXPECT_EQ (counts.calls.load(), 0);
            continue;
        }

        std::unique_ptr<SlowlyMadeMonitor> monitor;
        std::atomic<bool> made { false };
        // Building on another thread leaves this one free to run posted tasks during the
        // constructor's 5 ms sleep, which is when an early hook could slip in.
        std::thread host ([&]
                          {
                              monitor = std::make_unique<SlowlyMadeMonitor> (counts, file, noticing);
                              made.store (true);
                          });
        LiravaTest::runPostedTasksUntil ([&] { return made.load(); }, 5000);
        host.join();
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return counts.calls.load() > 0; }, 5000)) << "changes are heard once it is whole";

        // Destroyed on a host thread too.
        std::thread ([&] { monitor.reset(); }).join();
        // The join above blocks the message thread, so the destruction has to finish without its
        // help. What was posted meanwhile runs here, before the counts are checked and go out of
        // scope.
        LiravaTest::runPostedTasks();
        EXPECT_EQ (counts.early.load(), 0) << "a hook reached the monitor during its construction";
        EXPECT_EQ (counts.offMessageThread.load(), 0);
    }
    writing.store (false);
    writer.join();
}
