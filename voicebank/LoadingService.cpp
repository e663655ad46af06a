/*
 * Turns a request for a singer style into a loaded record for the clients, and keeps the chosen
 * pair of guids in the state tree. A request enters through selectSingerStyle, goes to the
 * processor and comes back through loadSingerStyle or unloadSingerStyle, which write the key first
 * and then call the clients. A choice restored from saved state takes the same path, but is parked
 * while no catalogue is there or a scan runs, and scanFinished picks it up. loadMutex is held
 * around whole loads, while serviceMutex guards just the parking flags and is released before a
 * restore runs.
 */
#include "voicebank/LoadingService.h"

#include "util/ParserInputGuard.h"

#include "voicebank/DefinitionDocument.h"
#include "voicebank/VoiceBankFolder.h"

namespace Zel::VoiceBank
{
//==============================================================================
juce::ValueTree LoadingService::LockedStateTree::createCopy() const
{
    const juce::ScopedLock sl (service.stateLock);
    return service.stateTree.createCopy();
}

juce::var LoadingService::LockedStateTree::getProperty (const juce::Identifier& name) const
{
    const juce::ScopedLock sl (service.stateLock);
    return service.stateTree.getProperty (name);
}

// The lock covers this one call. Two calls in a row leave a gap in which another thread can read a
// new voicebank guid beside an old style guid; setSelectedKey closes that gap by writing both
// under one lock.
LoadingService::LockedStateTree& LoadingService::LockedStateTree::setProperty (const juce::Identifier& name,
                                                                               const juce::var& value,
                                                                               juce::UndoManager* undo)
{
    const juce::ScopedLock sl (service.stateLock);
    service.stateTree.setProperty (name, value, undo);
    return *this;
}

//==============================================================================
LoadingService::LoadingService (VdefFormat::Keys keys)
    : processor (std::make_unique<LoadingProcessor> (std::move (keys)))
{
    stateTree.setProperty (vdefGuid, juce::String(), nullptr);
    stateTree.setProperty (singerStyleGuid, juce::String(), nullptr);
    processor->addDelegater (this);
}

LoadingService::~LoadingService()
{
    // The tasks call back into this object; they are stopped before anything of it goes.
    processor->stopTasks();
    processor->removeDelegater (this);
}

juce::ValueTree LoadingService::getStateTreeCopy() const
{
    const juce::ScopedLock sl (stateLock);
    return stateTree.createCopy();
}

// Both guids are read under one lock, so the pair returned is one that was written together by
// setSelectedKey.
SingerStyleKey LoadingService::getSelectedKey() const
{
    const juce::ScopedLock sl (stateLock);
    return { stateTree.getProperty (vdefGuid).toString(), stateTree.getProperty (singerStyleGuid).toString() };
}

void LoadingService::setSelectedKey (const SingerStyleKey& key)
{
    const juce::ScopedLock sl (stateLock);
    stateTree.setProperty (vdefGuid, key.vdefGuid, nullptr);
    stateTree.setProperty (singerStyleGuid, key.singerStyleGuid, nullptr);
}

// The lock is juce::CriticalSection, which the same thread can enter again; that is what lets a
// client change the list from inside its call. Other threads wait until every client has been
// called, so a slow client holds up their notifications too.
void LoadingService::notifyClients (const std::function<void (LoadingClient&)>& call)
{
    const juce::ScopedLock sl (clients.getLock());

    // By index: a client may remove itself from inside its call.
    for (int i = 0; i < clients.size(); ++i)
        if (auto* client = clients.getUnchecked (i))
            call (*client);
}

//==============================================================================
void LoadingService::startScanVoiceBank()
{
    // Counts the request even when the processor declines to start a scan.
    ++scansRequested;

    const auto started = processor->startScan ([this] (bool cancelled, bool failed)
    {
        if (cancelled || failed)
            return;

        // The handler is copied under the lock and called after it is released. handlerMutex is
        // not recursive, so a handler that replaces or removes itself through
        // setScanPublishedHandler would otherwise block on its own thread.
        std::function<void()> handler;
        {
            const std::lock_guard<std::mutex> lock (handlerMutex);
            handler = scanPublishedHandler;
        }
        if (handler != nullptr)
            handler();
    });

    if (started)
        notifyClients ([] (LoadingClient& client) { client.onScanStarted(); });
}

void LoadingService::setScanPublishedHandler (std::function<void()> handler)
{
    const std::lock_guard<std::mutex> lock (handlerMutex);
    scanPublishedHandler = std::move (handler);
}

// Damaged, empty or unparsable input returns before anything is parked, so the present selection
// and a choice already waiting both stay as they were.
void LoadingService::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::String text;
    if (Zel::Utility::ParserInputGuard::xmlTextFromBytes (data, (size_t) sizeInBytes, text, "The voicebank selection").failed())
        return;

    // JUCE hands back an element even for a cut-off document; a damaged state block must not unload.
    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // A missing attribute reads as an empty string, so a tree that parses but has neither guid
    // becomes the empty pair, which asks for an unload.
    const SingerStyleKey key { tree.getProperty (vdefGuid).toString(), tree.getProperty (singerStyleGuid).toString() };

    {
        // Parking the choice and deciding who applies it happen under one lock. Were they apart, a
        // scan could end in between and neither thread would take the choice. Storing overwrites:
        // if A waits and B arrives, only B is applied.
        const std::lock_guard<std::mutex> lock (serviceMutex);
        pendingKey = key;
        pendingRestore = [this, key] { selectSingerStyle (key.vdefGuid, key.singerStyleGuid); };

        // Whoever ends the scan, or the thread already applying restores, applies this one.
        if (! catalogueApplied || processor->isScanning || applyingRestores)
            return;

        // Claims the job of applying. A second thread arriving now parks its choice and returns,
        // and the loop in applyParkedRestores finds it on its next turn.
        applyingRestores = true;
    }

    applyParkedRestores();
}

// Call it only after setting applyingRestores under serviceMutex; the loop clears the flag itself
// when nothing waits any more.
void LoadingService::applyParkedRestores()
{
    for (;;)
    {
        std::function<void()> restore;
        {
            const std::lock_guard<std::mutex> lock (serviceMutex);
            if (pendingRestore == nullptr)
            {
                // Cleared under the same lock that found nothing waiting. Otherwise a choice
                // parked between the check and the clearing would rely on a loop that is about to
                // end.
                applyingRestores = false;
                return;
            }

            // The swap leaves pendingRestore empty, and the key is reset with it, so
            // hasParkedSelection turns false as the restore begins and not when it is done.
            std::swap (restore, pendingRestore);
            pendingKey.reset();
        }

        // Runs with serviceMutex released, since a restore takes loadMutex and calls clients, who
        // may ask for the parked selection.
        restore();
    }
}

void LoadingService::selectSingerStyle (const juce::String& voicebank, const juce::String& style)
{
    // The request is recorded before loadMutex is taken, so it is visible while this thread still
    // waits for another load to end.
    ++selectionRequests;
    {
        const std::lock_guard<std::mutex> lock (requestMutex);
        lastSelectionRequest = { voicebank, style };
    }

    // The mutex is recursive because a load started here can come back on this thread into
    // loadSingerStyle or unloadSingerStyle, which lock it again.
    const std::lock_guard<std::recursive_mutex> load (loadMutex);
    processor->loadSingerStyle ({ voicebank, style }, false, {});
}

SingerStyleKey LoadingService::getLastSelectionRequest() const
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    return lastSelectionRequest;
}

SingerStyleKey LoadingService::getParkedSelection() const
{
    const std::lock_guard<std::mutex> lock (serviceMutex);
    return pendingKey.value_or (SingerStyleKey {});
}

bool LoadingService::hasParkedSelection() const
{
    const std::lock_guard<std::mutex> lock (serviceMutex);
    return pendingKey.has_value();
}

//==============================================================================
void LoadingService::loadSingerStyle (const VoiceBankInfo& info, const SingerStyleInfo& style)
{
    const std::lock_guard<std::recursive_mutex> load (loadMutex);

    if (! info.available)
        return;

    // Another style of the voicebank already chosen: its definition was checked when it was chosen.
    // Its model files are not read here; their hashes go with the record, and whatever loads them
    // checks the bytes it loads.
    if (getSelectedKey().vdefGuid == info.guid)
    {
        // This record is built from the catalogue alone and gets no modelContents, unlike the one
        // from loadDefinition.
        setSelectedKey ({ info.guid, style.guid });
        const auto record = LoadedSingerStyle::fromRecords (info, style);
        notifyClients ([&record] (LoadingClient& client) { client.onSingerStyleLoaded (record); });
        return;
    }

    juce::String definitionText;
    // An unreadable definition leaves the selected key alone, so the earlier choice stays in the
    // state tree.
    if (VdefFormat::readDefinition (info.definitionFile, definitionText, processor->getKeys()).failed())
    {
        processor->markVoiceBankUnavailable (info.guid);
        return;
    }

    // Has to come before loadDefinition, which compares the definition with the key in the state
    // tree and loads nothing when they differ.
    setSelectedKey ({ info.guid, style.guid });

    if (loadDefinition (definitionText).failed())
        processor->markVoiceBankUnavailable (info.guid);
}

// An ok result does not mean that something was loaded: a sound definition of a voicebank or style
// that is not selected also returns ok, without a call to the clients.
juce::Result LoadingService::loadDefinition (const juce::String& definitionText)
{
    using namespace DefinitionDocument;

    const auto root = getVoiceBankRootFolder (vendorFolderName, productFolderName);
    ensureFolderExists (root);

    juce::var document;
    if (Zel::Utility::ParserInputGuard::parseJson (definitionText, document, "The voicebank definition", VdefFormat::definitionTextLimits).failed()
        || document.getDynamicObject() == nullptr)
        return juce::Result::fail (invalidJsonDocument);

    VoiceBankInfo info;
    readDescription (document, root, info);

    // Each model file is read once here: the bytes that pass the check are the ones the engine loads.
    ModelFiles models;
    const auto hashes = resolveModelFiles (document, root, models, {}, true);
    if (hashes.failed())
        return hashes;

    info.timbreModelFile = models.timbre;
    info.pitchModelFile = models.pitch;
    info.timingModelFile = models.timing;
    info.vocoderModelFile = models.vocoder;
    info.modelHashes = models.hashes;
    info.singerStyles = readSingerStyles (document, root, info.guid);

    // Only the choice in the state tree is loaded; a definition of anything else loads nothing.
    const auto selected = getSelectedKey();
    if (info.guid != selected.vdefGuid)
        return juce::Result::ok();

    // Points into info.singerStyles, so that list must not change until the record is built. If
    // two styles share a guid, the later one is used.
    const SingerStyleInfo* found = nullptr;
    for (const auto& style : info.singerStyles)
        if (style.guid == selected.singerStyleGuid)
            found = &style;

    if (found == nullptr)
        return juce::Result::ok();

    auto record = LoadedSingerStyle::fromRecords (info, *found);
    record.modelContents = models.contents;
    notifyClients ([&record] (LoadingClient& client) { client.onSingerStyleLoaded (record); });
    return juce::Result::ok();
}

void LoadingService::unloadSingerStyle()
{
    const std::lock_guard<std::recursive_mutex> load (loadMutex);

    // With the key cleared, choosing the same voicebank again reads its definition and model files
    // afresh instead of taking the short path in loadSingerStyle.
    setSelectedKey ({});
    const auto record = LoadedSingerStyle::unload();
    notifyClients ([&record] (LoadingClient& client) { client.onSingerStyleLoaded (record); });
}

void LoadingService::dataStoreChanged()
{
    notifyClients ([] (LoadingClient& client) { client.onDataStoreChanged(); });
}

void LoadingService::scanProgress (double progress)
{
    notifyClients ([progress] (LoadingClient& client) { client.onProgress (progress); });
}

void LoadingService::scanFinished()
{
    bool shouldApply = false;
    {
        const std::lock_guard<std::mutex> lock (serviceMutex);
        catalogueApplied = true;

        // If another thread is already applying restores, its loop takes the waiting choice and
        // this one leaves it alone.
        if (pendingRestore != nullptr && ! applyingRestores)
            applyingRestores = shouldApply = true;
    }

    // Comes before onScanFinished, so clients hear of a style restored here before they hear that
    // the scan is over.
    if (shouldApply)
        applyParkedRestores();

    notifyClients ([] (LoadingClient& client) { client.onScanFinished(); });
}
} // namespace Zel::VoiceBank
