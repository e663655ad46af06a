#pragma once
#include "voicebank/LoadedSingerStyle.h"
#include "voicebank/LoadingProcessor.h"
#include "voicebank/SingerStyleKey.h"
#include "voicebank/VoiceBankFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Zel::VoiceBank
{
/** Scans the voicebank folder, loads the chosen singer style for its clients and keeps the choice
    in the "LoadingStateCache" tree that travels in the plug-in state.

    Loads run on the thread that asks for them (message thread, host thread, the scan thread for a
    restore that waited for the first catalogue, the load task's thread) and one at a time: a load
    never overlaps another, so the latest request is the one that stays loaded.
*/
class LoadingService : public LoadingProcessor::ActionDelegater
{
public:
    /** What the rest of the plug-in hears; every call may come from any of the loading threads. */
    class LoadingClient
    {
    public:
        virtual ~LoadingClient() = default;
        virtual void onSingerStyleLoaded (const LoadedSingerStyle& style) = 0;
        virtual void onDataStoreChanged() = 0;
        virtual void onScanStarted() = 0;
        virtual void onProgress (double progress) = 0;
        virtual void onScanFinished() = 0;
    };

    /** The client list. Calls to the clients are made while its lock is held, so once a client has
        been removed no call to it is still running. */
    using ClientList = juce::Array<LoadingClient*, juce::CriticalSection>;

    /** The state tree behind its lock: the tree is written by whichever thread loads and read by
        the state save, so it is only ever touched through this. */
    class LockedStateTree
    {
    public:
        /** A deep copy taken under the lock. */
        juce::ValueTree createCopy() const;
        juce::var getProperty (const juce::Identifier& name) const;
        LockedStateTree& setProperty (const juce::Identifier& name, const juce::var& value, juce::UndoManager* undo);

    private:
        friend class LoadingService;
        explicit LockedStateTree (LoadingService& s) noexcept : service (s) {}
        LoadingService& service;
    };

    static inline const juce::Identifier stateType       { "LoadingStateCache" };
    static inline const juce::Identifier vdefGuid        { "vdef_guid" };
    static inline const juce::Identifier singerStyleGuid { "singer_style_guid" };

    /** Failure text of a definition whose text is not a JSON object. */
    static constexpr const char* invalidJsonDocument = "Invalid json document.";

    /** keys decode the definition files; the build settings unless a test brings its own. */
    explicit LoadingService (VdefFormat::Keys keys = VdefFormat::Keys::fromBuildSettings());
    ~LoadingService() override;

    LoadingProcessor& getProcessor() noexcept { return *processor; }

    /** "LoadingStateCache" with the guids of the chosen singer style. */
    LockedStateTree getSelectionTree() noexcept { return LockedStateTree (*this); }
    juce::ValueTree getStateTreeCopy() const;
    SingerStyleKey getSelectedKey() const;

    /** The plug-in adds its client once. */
    ClientList& getClients() noexcept { return clients; }

    /** Message thread. Starts a scan unless one or a windowed load runs; the clients then hear
        onScanStarted. */
    void startScanVoiceBank();
    int getNumScansRequested() const noexcept { return scansRequested; }

    /** Called after each scan this service started has published its catalogue (on the scan
        thread; not for a cancelled or failed scan). The loading tool refreshes its tiles from it;
        an empty handler removes it. */
    void setScanPublishedHandler (std::function<void()> handler);

    /** Takes a "LoadingStateCache" element as XML text (any thread). Until a catalogue has been
        published, and while a scan runs, the choice waits and the newest waiting choice is applied
        when the scan ends; otherwise it is applied at once. A choice is never dropped. */
    void setStateInformation (const void* data, int sizeInBytes);

    /** Loads that singer style now, on the calling thread; two empty guids unload, a pair that is
        not in the catalogue (or whose voicebank is unavailable) changes nothing. */
    void selectSingerStyle (const juce::String& vdefGuid, const juce::String& singerStyleGuid);

    /** How many selections were asked for, and the last one. */
    int getNumSelectionRequests() const noexcept { return selectionRequests; }
    SingerStyleKey getLastSelectionRequest() const;

    /** The choice waiting for a scan to end; empty guids when none waits. */
    SingerStyleKey getParkedSelection() const;
    bool hasParkedSelection() const;

    /** Reads a definition text again: checks every model file's hash and, when it describes the
        chosen voicebank and style, gives the clients the loaded record. */
    juce::Result loadDefinition (const juce::String& definitionText);

    // ActionDelegater
    void loadSingerStyle (const VoiceBankInfo& info, const SingerStyleInfo& style) override;
    void unloadSingerStyle() override;
    void dataStoreChanged() override;
    void scanFinished() override;
    void scanProgress (double progress) override;

private:
    void setSelectedKey (const SingerStyleKey& key);
    void notifyClients (const std::function<void (LoadingClient&)>& call);

    /** Applies waiting choices one after the other until none waits. */
    void applyParkedRestores();

    std::unique_ptr<LoadingProcessor> processor;

    // The waiting restore and what decides whether a restore waits; a leaf lock, never held while
    // anything is loaded or anybody is called.
    mutable std::mutex serviceMutex;
    std::function<void()> pendingRestore;
    std::optional<SingerStyleKey> pendingKey;
    bool catalogueApplied = false;
    bool applyingRestores = false;

    // Held through every load, so loads from different threads run one after the other.
    std::recursive_mutex loadMutex;

    ClientList clients;

    mutable juce::CriticalSection stateLock;
    juce::ValueTree stateTree { stateType };

    std::atomic<int> scansRequested { 0 };
    std::mutex handlerMutex;
    std::function<void()> scanPublishedHandler;
    std::atomic<int> selectionRequests { 0 };
    mutable std::mutex requestMutex;
    SingerStyleKey lastSelectionRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingService)
};
} // namespace Zel::VoiceBank
