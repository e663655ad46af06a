// Scanning the voicebank folder: what is accepted, in which order, and how it is published.
#include "tools/voicebankwriter/FilePrinter.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"
#include "voicebank/LoadingProcessor.h"
#include "voicebank/VoiceBankScanner.h"

#include <gtest/gtest.h>

#include <vector>

#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace
{
using namespace Zel::VoiceBank;
using namespace Zel::VoiceBank::Writer;

// The writer and the scans must use the same key pair, so it lives in one static, made on first
// use and shared by every test below.
const VdefWriter& scanKeyWriter()
{
    static const VdefWriter instance (generateKeyPair (6));
    return instance;
}

// Builds a small spec whose model paths and style guid derive from the guid. Voices with different
// guids therefore share no model file, and a test can damage one voice's models without touching
// another's.
VoiceBankSpec voice (const juce::String& name, const juce::String& guid, int formatVersion = 2)
{
    VoiceBankSpec spec;
    spec.name = name;
    spec.guid = guid;
    spec.identifier = guid;
    spec.formatVersion = formatVersion;
    spec.timbreModel.path = guid + "/timbre.vtmb";
    spec.pitchModel.path = guid + "/pitch.vptc";
    spec.timingModel.path = guid + "/timing.vtim";
    spec.styles = { { "Normal", guid + "-normal", 0, 0, 0, {}, {}, true } };
    return spec;
}

/** A voicebank folder named by LIRAVA_VOICEBANK_ROOT for the test's lifetime. */
struct ScanFixture
{
    // Declared first, since the folder writer below is built from its path.
    ScopedVoiceBankRoot scopedRoot;
    VoiceBankFolderWriter folder { scopedRoot.folder(), scanKeyWriter() };

    // The fractions reported by the latest scan, in order of arrival.
    std::vector<double> progress;

    std::unique_ptr<ScanResults> scan()
    {
        // Dropped at the start so that a test may scan twice and see just the second run's values.
        progress.clear();
        VoiceBankScanner::Callbacks callbacks;
        // shouldExit stays empty, which lets the scan run to its end.
        callbacks.progress = [this] (double p) { progress.push_back (p); };
        return VoiceBankScanner::scan (folder.root(), scanKeyWriter().readerKeys(), callbacks);
    }

    // Lists the guids in catalogue order, so one comparison checks both which voicebanks were
    // accepted and how they were sorted.
    static juce::StringArray guids (const ScanResults& results)
    {
        juce::StringArray list;
        for (const auto& info : results.voiceBanks)
            list.add (info.guid);
        return list;
    }
};

/** Records what a LoadingProcessor tells its delegaters; can hold the scan inside scanProgress. */
class RecordingDelegater final : public LoadingProcessor::ActionDelegater
{
public:
    void loadSingerStyle (const VoiceBankInfo&, const SingerStyleInfo&) override { record ("load"); }
    void unloadSingerStyle() override { record ("unload"); }
    void dataStoreChanged() override { record ("changed"); }
    void scanFinished() override
    {
        // Recorded before the signal, so a test woken by finished already finds the event in the
        // log.
        record ("finished");
        finished.signal();
    }
    void scanProgress (double) override
    {
        record ("progress");
        // Signalled before the wait, which tells the test that the scan is now held here. The wait
        // gives up after ten seconds, so a test that fails before releasing it still ends.
        inProgress.signal();
        if (holdInProgress)
            release.wait (10000);
    }

    juce::StringArray events()
    {
        // Returns a copy made under the lock, because the scan thread may still be adding events.
        const std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

    // A plain bool that the scan thread reads, so tests change it only while no scan is running.
    bool holdInProgress = false;
    // These events reset themselves: a successful wait uses up the signal, so the same event can
    // serve a second scan.
    juce::WaitableEvent finished, inProgress, release;

private:
    void record (const char* what)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        log.add (what);
    }

    std::mutex mutex;
    juce::StringArray log;
};

/** Stands in for a windowed load that is still running. */
class BusyThread final : public juce::Thread
{
public:
    BusyThread() : juce::Thread ("busy") {}
    ~BusyThread() override
    {
        // The thread has to end before this object is gone. The exit flag is raised before the
        // wake-up, so run() finds it set when wait() returns; in the other order it could go back
        // to sleep.
        signalThreadShouldExit();
        notify();
        stopThread (5000);
    }
    void run() override
    {
        // -1 means no timeout. The loop goes back to waiting if the thread is woken without a
        // request to exit.
        while (! threadShouldExit())
            wait (-1);
    }
};
} // namespace

TEST (VoiceBankScan, VersionGateComparesTheFirstTwoParts)
{
    // Full stops and commas separate parts, spaces around a part are ignored and empty parts are
    // skipped, so "4..0" passes. A space alone separates nothing, so "4 0" fails. The first two
    // parts are compared as text with "4" and "0", which is why "04.0" and "4.00" fail; later
    // parts do not matter.
    const std::pair<const char*, bool> cases[] = {
        { "4.0.0", true }, { "4.0", true }, { "4.0.9", true }, { "4,0,1", true }, { "4 . 0", true },
        { " 4.0.7.1 ", true }, { "4..0", true }, { "4", false }, { "4.1.0", false }, { "04.0", false },
        { "5.0.0", false }, { "", false }, { "4.00", false }, { "4 0", false }, { "a.b", false },
    };

    for (const auto& [version, passes] : cases)
        EXPECT_EQ (VoiceBankScanner::passesVersionGate (version), passes) << '"' << version << '"';
}

TEST (VoiceBankScan, EmptyOrMissingFoldersGiveAnEmptyCatalogue)
{
    ScanFixture f;

    auto results = f.scan();
    ASSERT_NE (results, nullptr);
    EXPECT_TRUE (results->voiceBanks.isEmpty());
    // With no definition to count there is no fraction to report, so the callback is not called at
    // all.
    EXPECT_TRUE (f.progress.empty());

    // create() also makes the missing parent folder. The file lacks the definition extension and
    // so does not count towards progress.
    f.folder.definitionFolder().getChildFile ("readme.txt").create();
    EXPECT_TRUE (f.scan()->voiceBanks.isEmpty());
    EXPECT_TRUE (f.progress.empty());

    // A root that does not exist yet is created.
    const auto missingRoot = f.folder.root().getChildFile ("not/yet/there");
    EXPECT_TRUE (VoiceBankScanner::scan (missingRoot, scanKeyWriter().readerKeys(), {})->voiceBanks.isEmpty());
    EXPECT_TRUE (missingRoot.isDirectory());
}

TEST (VoiceBankScan, BrokenFilesAreSkippedButCounted)
{
    ScanFixture f;
    // Format versions 1 and 2 are both accepted.
    f.folder.writeVoiceBank (voice ("One", "g1", 1));
    f.folder.writeVoiceBank (voice ("Two", "g2", 2));
    f.folder.writeVoiceBank (voice ("Three", "g3", 2));
    f.folder.definitionFolder().getChildFile ("broken.vdef").replaceWithText ("not a definition");

    const auto results = f.scan();
    ASSERT_EQ (results->voiceBanks.size(), 3);
    // Progress is the number of accepted voicebanks over the number of definition files found. A
    // broken file adds to the total but sends no report, so four files with one broken stop at
    // 3/4, wherever the broken one comes in the listing.
    EXPECT_EQ (f.progress, (std::vector<double> { 1.0 / 4, 2.0 / 4, 3.0 / 4 }));
}

TEST (VoiceBankScan, SkipsEveryKindOfUnacceptableDefinition)
{
    struct Case
    {
        const char* label;
        // Adds one unacceptable definition next to the good one that the loop has already written.
        std::function<void (VoiceBankFolderWriter&)> add;
    };
    const Case cases[] = {
        { "undecodable file", [] (auto& w) { w.definitionFolder().getChildFile ("x.vdef").replaceWithText ("VDEF"); } },
        { "voicebank version 4.1", [] (auto& w) { auto s = voice ("V", "gv"); s.version = "4.1.0"; w.writeVoiceBank (s); } },
        { "voicebank version 5.0", [] (auto& w) { auto s = voice ("V", "gv"); s.version = "5.0.0"; w.writeVoiceBank (s); } },
        { "no version at all",
          [] (auto& w) { auto s = voice ("V", "gv"); s.editDocument = [] (auto& d) { d.setProperty ("version", juce::var()); }; w.writeVoiceBank (s); } },
        { "model file changed after the definition was made",
          [] (auto& w)
          {
              // The definition has to be written first, as it records the hash of the model file
              // in its original state. The same order matters in the next row.
              const auto s = voice ("V", "gv");
              w.writeVoiceBank (s);
              w.modelFile (s.timingModel.path).appendText ("changed");
          } },
        { "model file missing",
          [] (auto& w)
          {
              const auto s = voice ("V", "gv");
              w.writeVoiceBank (s);
              w.modelFile (s.pitchModel.path).deleteFile();
          } },
        { "schema 2.0.0",
          [] (auto& w) { auto s = voice ("V", "gv"); s.editDocument = [] (auto& d) { d.setProperty ("schema_version", "2.0.0"); }; w.writeVoiceBank (s); } },
        { "named pipe with the definition extension",
          [] (auto& w)
          {
              // mkfifo needs an existing folder. Reading a pipe that nobody writes to would block,
              // so a scanner that opened it would hang here rather than fail.
              w.definitionFolder().createDirectory();
              ::mkfifo (w.definitionFolder().getChildFile ("pipe.vdef").getFullPathName().toRawUTF8(), 0600);
          } },
    };

    for (const auto& c : cases)
    {
        ScanFixture f;
        f.folder.writeVoiceBank (voice ("Good", "good"));
        c.add (f.folder);

        const auto results = f.scan();
        EXPECT_EQ (ScanFixture::guids (*results), juce::StringArray ("good")) << c.label;
        // An ASSERT, because the next line reads the first element.
        ASSERT_EQ (f.progress.size(), 1u) << c.label;
        // One accepted out of two found gives 0.5. This also proves that the bad file was seen and
        // turned down; had it been overlooked, the value would be 1.0.
        EXPECT_DOUBLE_EQ (f.progress[0], 0.5) << c.label;
    }
}

TEST (VoiceBankScan, FindsDefinitionsAtAnyDepthAndOnlyThose)
{
    ScanFixture f;
    auto deep = voice ("Deep", "deep");
    deep.definitionPath = "maker/set/deep.vdef";
    f.folder.writeVoiceBank (deep);
    auto other = voice ("Other", "other");
    // A valid voicebank whose file has another extension. It is not even a candidate, which is why
    // progress below ends at 1/1.
    other.definitionPath = "other.definition";
    f.folder.writeVoiceBank (other);

    const auto results = f.scan();
    ASSERT_EQ (ScanFixture::guids (*results), juce::StringArray ("deep"));
    const auto& info = results->voiceBanks.getReference (0);
    EXPECT_EQ (info.definitionFile, f.folder.definitionFolder().getChildFile ("maker/set/deep.vdef"));
    EXPECT_EQ (info.scanIndex, 0);
    EXPECT_TRUE (info.available);
    EXPECT_EQ (f.progress, std::vector<double> { 1.0 });
}

TEST (VoiceBankScan, OrderFileComesFirstThenNames)
{
    ScanFixture f;
    for (const auto& [name, guid] : { std::pair { "Delta", "gd" }, { "Alpha", "ga" }, { "Charlie", "gc" }, { "Bravo", "gb" } })
        f.folder.writeVoiceBank (voice (name, guid));
    // Lists two of the four guids, against the order of their names, so the file's order can be
    // told from sorting by name.
    f.folder.writeOrder ({ "gb", "ga" });

    const auto results = f.scan();
    // "gb" and "ga" follow the order file; the rest come after them by name, "Charlie" before
    // "Delta".
    EXPECT_EQ (ScanFixture::guids (*results), juce::StringArray ("gb", "ga", "gc", "gd"));
    // The position is the line's index in the order file, and -1 means the guid is not listed
    // there.
    EXPECT_EQ (results->voiceBanks[0].orderPosition, 0);
    EXPECT_EQ (results->voiceBanks[1].orderPosition, 1);
    EXPECT_EQ (results->voiceBanks[2].orderPosition, -1);
    EXPECT_EQ (results->voiceBanks[3].orderPosition, -1);

    // scanIndex keeps the order of acceptance, whatever the display order.
    juce::Array<int> indices;
    // The order in which files are found is not fixed, so the indices are collected in sorted
    // order. The comparison then checks that 0 to 3 are each used once.
    for (const auto& info : results->voiceBanks)
        indices.addUsingDefaultSort (info.scanIndex);
    EXPECT_EQ (indices, juce::Array<int> ({ 0, 1, 2, 3 }));
}

TEST (VoiceBankScan, NamesSortNaturallyIgnoringCase)
{
    ScanFixture f;
    // Comparing character by character would put "voice 10" before "Voice 9", and with case
    // counted "alto" would come after "VOICE 100".
    f.folder.writeVoiceBank (voice ("voice 10", "g10"));
    f.folder.writeVoiceBank (voice ("Voice 9", "g9"));
    f.folder.writeVoiceBank (voice ("VOICE 100", "g100"));
    f.folder.writeVoiceBank (voice ("alto", "galto"));

    EXPECT_EQ (ScanFixture::guids (*f.scan()), juce::StringArray ("galto", "g9", "g10", "g100"));
}

TEST (VoiceBankScan, OrderFileLinesMatchGuidsExactly)
{
    struct Case
    {
        const char* label;
        juce::StringArray lines;
        juce::String newLine;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "line feeds", { "gc", "gb" }, "\n", { "gc", "gb", "ga" } },
        { "carriage return and line feed", { "gc", "gb" }, "\r\n", { "gc", "gb", "ga" } },
        { "carriage returns only", { "gc", "gb" }, "\r", { "gc", "gb", "ga" } },
        { "leading space does not match", { " gc", "gb" }, "\n", { "gb", "ga", "gc" } },
        { "trailing space does not match", { "gc ", "gb" }, "\n", { "gb", "ga", "gc" } },
        { "upper case does not match", { "GC", "gb" }, "\n", { "gb", "ga", "gc" } },
        { "a guid listed twice keeps its last line", { "gc", "gb", "", "gc" }, "\n", { "gb", "gc", "ga" } },
        { "empty file", {}, "\n", { "ga", "gb", "gc" } },
    };

    for (const auto& c : cases)
    {
        // Each row starts from an empty root, so no order file is left over from the row before.
        ScanFixture f;
        f.folder.writeVoiceBank (voice ("A", "ga"));
        f.folder.writeVoiceBank (voice ("B", "gb"));
        f.folder.writeVoiceBank (voice ("C", "gc"));
        f.folder.writeOrder (c.lines, c.newLine);
        EXPECT_EQ (ScanFixture::guids (*f.scan()), c.expected) << c.label;
    }

    // An "order.txt" that is a folder is no order at all.
    ScanFixture f;
    f.folder.writeVoiceBank (voice ("B", "gb"));
    f.folder.writeVoiceBank (voice ("A", "ga"));
    f.folder.definitionFolder().getChildFile ("order.txt").createDirectory();
    EXPECT_EQ (ScanFixture::guids (*f.scan()), juce::StringArray ("ga", "gb"));
}

TEST (VoiceBankScan, DuplicateGuidsKeepBothAndIndexTheLater)
{
    ScanFixture f;
    // voice() derives the model paths from the guid, so both voices name the same model files.
    // Separate definition paths keep the two definitions apart.
    auto first = voice ("First", "same");
    first.definitionPath = "first.vdef";
    auto second = voice ("Second", "same");
    second.definitionPath = "second.vdef";
    f.folder.writeVoiceBank (first);
    f.folder.writeVoiceBank (second);

    const auto results = f.scan();
    ASSERT_EQ (results->voiceBanks.size(), 2);
    EXPECT_EQ (results->voiceBanks[0].name, "First");
    EXPECT_EQ (results->voiceBanks[1].name, "Second");
    ASSERT_EQ (results->voiceBankByGuid.size(), 1u);
    // The map holds pointers to elements of voiceBanks, so they stay valid only as long as that
    // array is neither resized nor reordered.
    EXPECT_EQ (results->voiceBankByGuid.at ("same"), &results->voiceBanks.getReference (1));
}

TEST (VoiceBankScan, StopsWhenAskedToExit)
{
    ScanFixture f;
    f.folder.writeVoiceBank (voice ("One", "g1"));
    f.folder.writeVoiceBank (voice ("Two", "g2"));

    f.folder.writeVoiceBank (voice ("Three", "g3"));

    int polls = 0;
    VoiceBankScanner::Callbacks callbacks;
    // Lets two polls pass and answers true from the third on. A stopped scan gives null, unlike an
    // empty folder, which gives a catalogue without entries.
    callbacks.shouldExit = [&] { return ++polls > 2; };
    EXPECT_EQ (VoiceBankScanner::scan (f.folder.root(), scanKeyWriter().readerKeys(), callbacks), nullptr);

    // Asked once the first definition is in: it stops there, asking at most once more, rather than
    // going through the other files and then saying null.
    std::vector<double> progress;
    // Starts at -1 so that the first poll answered with true brings it to 0. From then on it
    // counts the polls made after the request.
    int askedAfterTheRequest = -1;
    VoiceBankScanner::Callbacks afterFirst;
    afterFirst.progress = [&] (double p) { progress.push_back (p); };
    afterFirst.shouldExit = [&]
    {
        // Answers false until the first progress report, so the request comes after exactly one
        // accepted voicebank.
        if (progress.empty())
            return false;
        ++askedAfterTheRequest;
        return true;
    };
    EXPECT_EQ (VoiceBankScanner::scan (f.folder.root(), scanKeyWriter().readerKeys(), afterFirst), nullptr);
    EXPECT_EQ (progress, std::vector<double> { 1.0 / 3.0 });
    EXPECT_LE (askedAfterTheRequest, 1) << "the scan went on after the request";
}

TEST (LoadingProcessorScan, PublishesAndReportsInOrder)
{
    ScanFixture f;
    f.folder.writeVoiceBank (voice ("One", "g1"));
    f.folder.writeVoiceBank (voice ("Two", "g2"));

    LoadingProcessor processor (scanKeyWriter().readerKeys());
    RecordingDelegater delegater;
    processor.addDelegater (&delegater);

    std::atomic<int> completions { 0 };
    // Both start as true, so finding false later proves that the callback has set them.
    std::atomic<bool> sawCancelled { true }, sawFailed { true };
    ASSERT_TRUE (processor.startScan ([&] (bool cancelled, bool failed)
                                      {
                                          sawCancelled = cancelled;
                                          sawFailed = failed;
                                          ++completions;
                                      }));
    ASSERT_TRUE (delegater.finished.wait (10000));
    // scanFinished is sent while the task is still running. Waiting for its thread to exit makes
    // sure that everything it does afterwards is done before the state below is read.
    processor.scanTask->waitForThreadToExit (10000);

    // One progress report for each voicebank, then the new catalogue is announced, and the end of
    // the scan comes last.
    EXPECT_EQ (delegater.events(), juce::StringArray ("progress", "progress", "changed", "finished"));
    EXPECT_EQ (completions.load(), 1);
    EXPECT_FALSE (sawCancelled.load());
    EXPECT_FALSE (sawFailed.load());
    EXPECT_FALSE (processor.isScanning);
    EXPECT_TRUE (processor.isScanned);
    // The callback is dropped after its one call, so nothing it captured is kept alive by the
    // processor.
    EXPECT_FALSE (processor.completionCallback);

    // The published results are read under the mutex that guards them.
    const std::lock_guard<std::mutex> lock (processor.storeMutex);
    EXPECT_EQ (ScanFixture::guids (*processor.scanResults), juce::StringArray ("g1", "g2"));
}

TEST (LoadingProcessorScan, EmptyFolderStillPublishes)
{
    ScanFixture f;
    // Removes even the root, so the scan has to create it again.
    f.folder.root().deleteRecursively();

    LoadingProcessor processor (scanKeyWriter().readerKeys());
    RecordingDelegater delegater;
    processor.addDelegater (&delegater);

    // An empty completion callback is allowed.
    ASSERT_TRUE (processor.startScan ({}));
    ASSERT_TRUE (delegater.finished.wait (10000));
    // No progress without files, but the empty catalogue is still announced.
    EXPECT_EQ (delegater.events(), juce::StringArray ("changed", "finished"));
    EXPECT_TRUE (f.folder.root().isDirectory());
}

TEST (LoadingProcessorScan, RefusesASecondScanOrAScanDuringALoad)
{
    ScanFixture f;
    f.folder.writeVoiceBank (voice ("One", "g1"));

    LoadingProcessor processor (scanKeyWriter().readerKeys());
    RecordingDelegater delegater;
    delegater.holdInProgress = true;
    processor.addDelegater (&delegater);

    std::atomic<int> first { 0 }, second { 0 };
    ASSERT_TRUE (processor.startScan ([&] (bool, bool) { ++first; }));
    // From here on the first scan is known to be held inside scanProgress, so the second request
    // surely meets a running scan.
    ASSERT_TRUE (delegater.inProgress.wait (10000));

    // A refused request is not queued, and its callback is not called, as the count of 0 below
    // shows.
    EXPECT_FALSE (processor.startScan ([&] (bool, bool) { ++second; }));
    delegater.release.signal();
    ASSERT_TRUE (delegater.finished.wait (10000));
    processor.scanTask->waitForThreadToExit (10000);
    EXPECT_EQ (first.load(), 1);
    EXPECT_EQ (second.load(), 0);

    // A windowed singer-style load that still runs holds off scans too.
    processor.loadTask = std::make_unique<BusyThread>();
    processor.loadTask->startThread();
    EXPECT_FALSE (processor.startScan ({}));
    // Destroying the task stops its thread, after which a scan may start again.
    processor.loadTask.reset();

    delegater.holdInProgress = false;
    EXPECT_TRUE (processor.startScan ({}));
    // The first scan's signal was used up by the earlier wait, so this one waits for the new scan.
    ASSERT_TRUE (delegater.finished.wait (10000));
}

TEST (LoadingProcessorScan, DestroyedMidScanPublishesNothing)
{
    ScanFixture f;
    f.folder.writeVoiceBank (voice ("One", "g1"));
    f.folder.writeVoiceBank (voice ("Two", "g2"));

    // Declared before the processor so that it is still there while the processor is being
    // destroyed.
    RecordingDelegater delegater;
    delegater.holdInProgress = true;
    std::atomic<int> completions { 0 };

    auto processor = std::make_unique<LoadingProcessor> (scanKeyWriter().readerKeys());
    processor->addDelegater (&delegater);
    ASSERT_TRUE (processor->startScan ([&] (bool, bool) { ++completions; }));
    ASSERT_TRUE (delegater.inProgress.wait (10000));

    // The task object outlives the wait inside the processor's destructor.
    auto* task = processor->scanTask.get();
    // The destructor waits for the held scan, so it runs on a second thread; on this one, nobody
    // would be left to release the scan.
    std::thread destroyer ([&] { processor.reset(); });
    // The scan is released only after the destructor has asked the task to exit. Released any
    // earlier, it could finish and publish in the ordinary way.
    while (! task->threadShouldExit())
        std::this_thread::yield();
    delegater.release.signal();
    // After the join the processor is gone, so no late call can change what is checked below.
    destroyer.join();

    EXPECT_EQ (completions.load(), 0);
    EXPECT_FALSE (delegater.events().contains ("changed"));
    EXPECT_FALSE (delegater.events().contains ("finished"));
}
