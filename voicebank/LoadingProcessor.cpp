/*
 * Keeps the published voicebank catalogue, replaces it from a background scan and hands chosen
 * singer styles to the delegaters. A scan builds its results on its own thread, swaps them in
 * under storeMutex, then reports its end. A load looks its pair up under the same mutex and calls
 * the delegaters with copies, either at once or from a load task that calls back into this class.
 * Both kinds of task report through one completion slot under callbackMutex, so a newly stored
 * completion replaces the one before it.
 */
#include "voicebank/LoadingProcessor.h"

#include "voicebank/LoadSingerStyleTask.h"
#include "voicebank/LoadSingerStyleTaskWithProgressWindow.h"
#include "voicebank/VoiceBankFolder.h"
#include "voicebank/VoiceBankScanner.h"

namespace Zel::VoiceBank
{
namespace
{
void stopTask (juce::Thread* task)
{
    // Never killed: a thread killed inside the scan could leave the store's mutex locked.
    // The scan checks for exit between files and while hashing, so it ends promptly.
    if (task != nullptr && task->isThreadRunning())
    {
        // The wait has no time limit, so the caller must not be the task's own thread and must not
        // hold storeMutex, which the scan takes to publish.
        task->signalThreadShouldExit();
        task->waitForThreadToExit (-1);
    }
}
} // namespace

/** The background scan of the voicebank folder ("Scanning Voicebank..."). */
class SingerScanTask final : public juce::Thread
{
public:
    explicit SingerScanTask (LoadingProcessor& owner) : juce::Thread ("Scanning Voicebank..."), processor (owner) {}

    // Stops the thread here because run() uses this class's members and its virtual finishScan,
    // which are gone by the time the base destructor runs.
    ~SingerScanTask() override { stopTask (this); }

    void run() override
    {
        const auto root = getVoiceBankRootFolder (vendorFolderName, productFolderName);

        VoiceBankScanner::Callbacks callbacks;
        callbacks.shouldExit = [this] { return threadShouldExit(); };
        callbacks.progress = [this] (double progress)
        {
            for (auto* delegater : processor.getDelegaters())
                if (delegater != nullptr)
                    delegater->scanProgress (progress);
        };

        // Runs without storeMutex, so readers keep getting the previous catalogue while the scan
        // works.
        auto results = VoiceBankScanner::scan (root, processor.getKeys(), callbacks);

        if (results == nullptr || threadShouldExit())
            return;

        {
            const std::lock_guard<std::mutex> lock (processor.storeMutex);
            // After the swap, results holds the old catalogue, which the reset frees. The
            // delegaters are told under the same lock, so the new catalogue cannot be replaced
            // during their calls.
            processor.scanResults.swap (results);
            results.reset();

            for (auto* delegater : processor.getDelegaters())
                if (delegater != nullptr)
                    delegater->dataStoreChanged();
        }

        // Called once the lock is released, because a completion or delegater may call
        // copyVoiceBanks or findSingerStyle, and storeMutex is not recursive.
        finishScan (false);
    }

    // The completion runs while isScanning is still true, so a startScan made from inside it is
    // refused. The delegaters hear scanFinished after both flags have changed.
    virtual void finishScan (bool cancelled)
    {
        if (auto completion = processor.takeCompletion())
            completion (cancelled, false);

        processor.isScanning = false;
        processor.isScanned = true;

        for (auto* delegater : processor.getDelegaters())
            if (delegater != nullptr)
                delegater->scanFinished();
    }

private:
    LoadingProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (SingerScanTask)
};

// Starts with an empty catalogue, so lookups before the first scan find nothing and need no null
// check.
LoadingProcessor::LoadingProcessor (VdefFormat::Keys keysToUse)
    : scanResults (std::make_unique<ScanResults>()), keys (std::move (keysToUse))
{
}

LoadingProcessor::~LoadingProcessor()
{
    // The task pointers are declared before the other data members and would be destroyed last,
    // after the mutexes and catalogue their threads use, so the threads must end here.
    stopTasks();
}

void LoadingProcessor::stopTasks()
{
    stopTask (loadTask.get());
    stopTask (scanTask.get());
}

void LoadingProcessor::loadSingerStyle (const SingerStyleKey& key, bool withProgressWindow, Completion onFinished)
{
    if (withProgressWindow)
    {
        // Tested before the completion is stored, so an ignored request leaves the running load's
        // completion in place.
        if (loadTask != nullptr && loadTask->isThreadRunning())
            return;

        setCompletion (std::move (onFinished));

        // The old task's thread has ended; destroying it only drops its window.
        loadTask.reset();

        if (progressWindowShown)
        {
            auto task = std::make_unique<LoadSingerStyleTaskWithProgressWindow> (*this, key);
            // launchThread belongs to the window class, while loadTask is a plain juce::Thread
            // pointer, so the concrete type is kept for the launch.
            auto* launched = task.get();
            loadTask = std::move (task);
            launched->launchThread (juce::Thread::Priority::normal);
        }
        else
        {
            loadTask = std::make_unique<LoadSingerStyleTask> (*this, key);
            loadTask->startThread();
        }

        return;
    }

    ensureFolderExists (getVoiceBankRootFolder (vendorFolderName, productFolderName));

    VoiceBankInfo info;
    SingerStyleInfo style;

    if (findSingerStyle (key, info, style))
    {
        // info and style are copies and storeMutex is free again, so a slow delegater does not
        // hold up a scan that wants to publish.
        for (auto* delegater : getDelegaters())
            delegater->loadSingerStyle (info, style);
    }
    else if (key.vdefGuid.isEmpty() && key.singerStyleGuid.isEmpty())
    {
        // The lookup comes first, so a catalogued pair whose guids are both empty would be loaded,
        // not unloaded.
        for (auto* delegater : getDelegaters())
            delegater->unloadSingerStyle();
    }
}

void LoadingProcessor::markVoiceBankUnavailable (const juce::String& vdefGuid)
{
    const std::lock_guard<std::mutex> lock (storeMutex);

    // find adds no entry for an unknown guid, as operator[] would.
    const auto found = scanResults->voiceBankByGuid.find (vdefGuid);
    if (found == scanResults->voiceBankByGuid.end() || found->second == nullptr)
        return;

    found->second->available = false;

    for (auto* delegater : getDelegaters())
        delegater->dataStoreChanged();
}

juce::Array<VoiceBankInfo> LoadingProcessor::copyVoiceBanks()
{
    const std::lock_guard<std::mutex> lock (storeMutex);
    // The copy is finished before the lock is released.
    return scanResults->voiceBanks;
}

bool LoadingProcessor::findSingerStyle (const SingerStyleKey& key, VoiceBankInfo& info, SingerStyleInfo& style)
{
    const std::lock_guard<std::mutex> lock (storeMutex);
    // The static overload takes no lock, so code that already holds storeMutex can use it on the
    // catalogue.
    return findSingerStyle (*scanResults, key, info, style);
}

bool LoadingProcessor::findSingerStyle (const ScanResults& results, const SingerStyleKey& key,
                                        VoiceBankInfo& info, SingerStyleInfo& style)
{
    const VoiceBankInfo* foundInfo = nullptr;
    const SingerStyleInfo* foundStyle = nullptr;

    // Every match is visited: the last one wins.
    for (const auto& candidate : results.voiceBanks)
    {
        if (candidate.guid != key.vdefGuid)
            continue;

        for (const auto& candidateStyle : candidate.singerStyles)
        {
            if (candidateStyle.guid == key.singerStyleGuid)
            {
                foundInfo = &candidate;
                foundStyle = &candidateStyle;
            }
        }
    }

    // Both pointers are set together, so testing one is enough. On failure info and style keep
    // what the caller had in them.
    if (foundInfo == nullptr)
        return false;

    info = *foundInfo;
    style = *foundStyle;
    return true;
}

bool LoadingProcessor::startScan (Completion onFinished)
{
    if (isScanning)
        return false;

    if (loadTask != nullptr && loadTask->isThreadRunning())
        return false;

    // Stored only after both refusals, so a refused scan does not drop a waiting completion.
    setCompletion (std::move (onFinished));

    auto task = std::make_unique<SingerScanTask> (*this);
    // Set before the thread starts: the scan clears this flag, and setting it later could
    // overwrite the end of a quick scan and block further ones.
    isScanning = true;
    // Destroys the previous scan task, which first waits for its thread if that is still in its
    // last delegater calls.
    scanTask = std::move (task);
    scanTask->startThread();
    return true;
}

void LoadingProcessor::setCompletion (Completion completion)
{
    // Declared outside the locked block, so the old callback and whatever it captured are
    // destroyed after callbackMutex is released.
    Completion dropped;
    {
        const std::lock_guard<std::mutex> lock (callbackMutex);
        std::swap (dropped, completionCallback);
        completionCallback = std::move (completion);
    }
}

LoadingProcessor::Completion LoadingProcessor::takeCompletion()
{
    const std::lock_guard<std::mutex> lock (callbackMutex);
    Completion completion;
    // The swap empties the slot under the lock, so when two tasks end together only one gets the
    // completion; the caller runs it with the mutex free.
    std::swap (completion, completionCallback);
    return completion;
}

void LoadingProcessor::addDelegater (ActionDelegater* delegater)
{
    if (delegater != nullptr)
        delegaters.addIfNotAlreadyThere (delegater);
}

void LoadingProcessor::removeDelegater (ActionDelegater* delegater)
{
    // A copy from getDelegaters made earlier may still hold this pointer, so a delegater must
    // outlive any task calls in progress; stopTasks waits for them.
    delegaters.removeAllInstancesOf (delegater);
}

juce::Array<LoadingProcessor::ActionDelegater*> LoadingProcessor::getDelegaters() const
{
    // Held over the whole copy so the list cannot change halfway; juce::CriticalSection is
    // re-entrant, so locking inside the array calls does no harm.
    const juce::ScopedLock lock (delegaters.getLock());
    juce::Array<ActionDelegater*> copy;
    copy.addArray (delegaters);
    return copy;
}
} // namespace Zel::VoiceBank
