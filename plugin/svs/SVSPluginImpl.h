#pragma once
#include "plugin/svs/SVSInterfaces.h"
#include "plugin/SharedText.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace Zel
{

/** The plug-in's side of the singing-voice host extension: keeps what the host offers
    (its interfaces, texts, sequence name and current notes) and tells the rest of the
    plug-in about changes through its change broadcaster.

    The host may call in on any thread. Held host interfaces and the note list each
    have a lock of their own; host calls are made outside both, on a reference taken
    under the lock, so a host that calls back into the plug-in cannot deadlock it.
*/
class SVSPluginImpl final : public SVS::IPlugin,
                            public SVS::IMessageEndpoint,
                            public SVS::IHostContextChangeListener,
                            public SVS::ISynthesizer,
                            public SVS::ISequenceStorageChangeListener,
                            public juce::ChangeBroadcaster,
                            public juce::AsyncUpdater
{
public:
    SVSPluginImpl();
    ~SVSPluginImpl() override;

    //==============================================================================
    SVS::tresult PLUGIN_API queryInterface (const SVS::TUID queriedIid, void** obj) override;
    SVS::uint32 PLUGIN_API addRef() override;
    SVS::uint32 PLUGIN_API release() override;

    SVS::tresult PLUGIN_API setHostContext (SVS::IHostContext* context) override;
    SVS::tresult PLUGIN_API activate() override;
    SVS::int32 PLUGIN_API isActive() override;
    SVS::tresult PLUGIN_API deactivate() override;

    SVS::tresult PLUGIN_API receiveMessage (SVS::IU8String* message) override;
    SVS::tresult PLUGIN_API confirmSynthesizer() override;
    SVS::tresult PLUGIN_API onHostContextChanged() override;
    SVS::tresult PLUGIN_API onSequenceStorageChanged() override;

    void handleAsyncUpdate() override;

    //==============================================================================
    /** Refreshes the notes from the host; sets notesChanged when they differ. */
    void pullNoteList (bool notify);

    /** Refreshes the sequence name from the host's sequence information, if offered. */
    void updateSequenceInfo();

    //==============================================================================
    juce::String getSequenceName() const { return sequenceName.get(); }
    juce::String getHostName() const { return hostName.get(); }
    juce::String getHostVersion() const { return hostVersion.get(); }
    juce::String getHostExtraText() const { return hostExtraText.get(); }

    std::vector<SVS::Note> getNotes() const;

    /** A copy of the notes, clearing notesChanged in the same step. */
    std::vector<SVS::Note> takeNotes();

    bool areNotesChanged() const noexcept { return notesChanged.load(); }
    bool exchangeNotesChanged (bool value) noexcept { return notesChanged.exchange (value); }

    bool isHostContextChanged() const noexcept { return hostContextChanged.load(); }
    bool exchangeHostContextChanged (bool value) noexcept { return hostContextChanged.exchange (value); }

    SVS::int32 getReferenceCount() const noexcept { return refCount.load(); }

    /** Record equality as the note diff sees it (NaN equals nothing; only the
        phonemes within the count, at most 8, take part). */
    static bool notesEqual (const SVS::Note& a, const SVS::Note& b) noexcept;

private:
    template <typename HostInterface>
    class HeldRef;

    template <typename HostInterface>
    HeldRef<HostInterface> borrow (HostInterface* SVSPluginImpl::*member);

    void replaceHostInterfaces (SVS::ISequenceInfo*, SVS::ISequenceStorage*, SVS::IHostInfo*);

    std::atomic<SVS::int32> refCount { 1 };
    std::atomic<bool> active { false };

    std::mutex hostInterfacesLock;
    SVS::ISequenceInfo* sequenceInfo = nullptr;
    SVS::ISequenceStorage* sequenceStorage = nullptr;
    SVS::IHostInfo* hostInfo = nullptr;

    lrva::SharedText sequenceName;
    lrva::SharedText sequenceExtraText;

    mutable std::mutex notesLock;
    std::vector<SVS::Note> notes;
    std::atomic<bool> notesChanged { false };

    lrva::SharedText hostName, hostVersion, hostExtraText;
    std::atomic<bool> hostContextChanged { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SVSPluginImpl)
    JUCE_DECLARE_NON_COPYABLE (SVSPluginImpl)
};

} // namespace Zel
