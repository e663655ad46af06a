#pragma once
#include "voicebank/VoiceBankFolder.h"
#include <juce_data_structures/juce_data_structures.h>

namespace Zel::VoiceBank
{

/** The singer style a load produced, as the clients receive it. */
struct LoadedSingerStyle
{
    juce::String voicebankGuid;
    juce::String singerStyleGuid;
};

/** Scans the voicebank folder and loads the chosen singer style for its clients.

    This first version keeps the selection tree that travels in the host state,
    the client list, and the selection handed over before a scan has finished;
    the scan and load tasks themselves come with the voicebank work.
*/
class LoadingService
{
public:
    class LoadingClient
    {
    public:
        virtual ~LoadingClient() = default;
        virtual void onScanStarted() {}
        virtual void onSingerStyleLoaded (const LoadedSingerStyle& style) = 0;
    };

    LoadingService();
    ~LoadingService();

    static inline const juce::Identifier stateType       { "LoadingStateCache" };
    static inline const juce::Identifier vdefGuid        { "vdef_guid" };
    static inline const juce::Identifier singerStyleGuid { "singer_style_guid" };

    /** "LoadingStateCache" with the guids of the loaded singer style; empty while nothing is loaded. */
    juce::ValueTree& getSelectionTree() noexcept { return selection; }

    juce::Array<LoadingClient*>& getClients() noexcept { return clients; }

    /** Starts a scan of the voicebank folder (message thread). */
    void startScanVoiceBank();
    int getNumScansRequested() const noexcept { return scansRequested; }

    /** Takes a selection tree in XML text: applied at once after a finished scan, else kept until one finishes. */
    void setStateInformation (const void* data, int sizeInBytes);

    /** Loads that singer style for every client; two empty guids unload it. */
    void selectSingerStyle (const juce::String& voicebankGuid, const juce::String& singerStyleGuid);

    /** How many selections were asked for, and the last one. */
    int getNumSelectionRequests() const noexcept { return selectionRequests; }
    LoadedSingerStyle getLastSelectionRequest() const { return lastSelectionRequest; }

    /** The selection waiting for the first finished scan; empty guids when none waits. */
    LoadedSingerStyle getParkedSelection() const;

private:
    juce::ValueTree selection { stateType };
    juce::Array<LoadingClient*> clients;
    int scansRequested = 0;
    int selectionRequests = 0;
    LoadedSingerStyle lastSelectionRequest;
    bool scanFinished = false;

    mutable juce::SpinLock parkedLock;
    bool hasParked = false;
    LoadedSingerStyle parked;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingService)
};


} // namespace Zel::VoiceBank
