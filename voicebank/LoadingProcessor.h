#pragma once
#include "voicebank/ScanResults.h"
#include "voicebank/SingerStyleInfo.h"
#include "voicebank/SingerStyleKey.h"
#include "voicebank/VdefFormat.h"
#include "voicebank/VoiceBankInfo.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Zel::VoiceBank
{
/** The voicebank data store: owns the published catalogue and the background scan, and tells
    its delegaters what happens. */
class LoadingProcessor
{
public:
    /** Receives the store's events. Scan events arrive on the scan thread; dataStoreChanged is
        called with storeMutex held, so it must not take that mutex again. */
    class ActionDelegater
    {
    public:
        virtual ~ActionDelegater() = default;
        virtual void loadSingerStyle (const VoiceBankInfo& info, const SingerStyleInfo& style) = 0;
        virtual void unloadSingerStyle() = 0;
        virtual void dataStoreChanged() = 0;
        virtual void scanFinished() = 0;
        virtual void scanProgress (double progress) = 0;
    };

    using Completion = std::function<void (bool cancelled, bool failed)>;

    /** keys decode the definition files; the build settings unless a test brings its own. */
    explicit LoadingProcessor (VdefFormat::Keys keys = VdefFormat::Keys::fromBuildSettings());
    ~LoadingProcessor();

    /** Message thread. Starts a scan of the voicebank folder unless a scan or a windowed load runs;
        onFinished is called once when the scan has published its results. */
    bool startScan (Completion onFinished);

    /** Loads one singer style. Without the window it runs now on the calling thread: the pair is
        looked up in the catalogue and handed to every delegater; two empty guids unload, a pair that
        is not there does nothing, and onFinished is not used. With the window it runs on the load
        task's thread, and onFinished hears (cancelled, failed) once it ends; a request while a load
        task runs is ignored. */
    void loadSingerStyle (const SingerStyleKey& key, bool withProgressWindow, Completion onFinished);

    /** Marks a catalogued voicebank unusable until the next scan and tells the delegaters
        (dataStoreChanged, with storeMutex held); an unknown guid changes nothing. */
    void markVoiceBankUnavailable (const juce::String& vdefGuid);

    /** A copy of the catalogue's records in display order, taken under storeMutex; empty before
        the first scan has published one. */
    juce::Array<VoiceBankInfo> copyVoiceBanks();

    /** Copies the catalogue's records of the pair (last match wins) under storeMutex. */
    bool findSingerStyle (const SingerStyleKey& key, VoiceBankInfo& info, SingerStyleInfo& style);
    static bool findSingerStyle (const ScanResults& results, const SingerStyleKey& key,
                                 VoiceBankInfo& info, SingerStyleInfo& style);

    /** Whether windowed loads show their progress window; off, the same task runs headless
        (tests, hosts without a display). */
    void setProgressWindowShown (bool shouldShow) noexcept { progressWindowShown = shouldShow; }

    /** Asks the load task and then the scan task to stop and waits for both. Their calls into the
        delegaters have returned when this does. */
    void stopTasks();

    void addDelegater (ActionDelegater* delegater);
    void removeDelegater (ActionDelegater* delegater);

    /** The registered delegaters as they are now, for calling outside the list's lock. */
    juce::Array<ActionDelegater*> getDelegaters() const;

    const VdefFormat::Keys& getKeys() const noexcept { return keys; }

    std::unique_ptr<juce::Thread> loadTask;     ///< the last windowed singer-style load, may be null
    std::unique_ptr<juce::Thread> scanTask;     ///< the last scan, may be null
    Completion completionCallback;              ///< shared by both tasks; guarded by callbackMutex
    std::unique_ptr<ScanResults> scanResults;   ///< never null; guarded by storeMutex
    std::mutex storeMutex;
    std::atomic<bool> isScanning { false };
    std::atomic<bool> isScanned { false };
    juce::Array<ActionDelegater*, juce::CriticalSection> delegaters;

    /** Stores a completion in the shared slot, dropping any earlier one unheard. */
    void setCompletion (Completion completion);

    /** Takes the completion out of its slot; empty when none is stored. */
    Completion takeCompletion();

private:
    std::mutex callbackMutex;
    const VdefFormat::Keys keys;
    bool progressWindowShown = true;

    JUCE_DECLARE_NON_COPYABLE (LoadingProcessor)
};
} // namespace Zel::VoiceBank
