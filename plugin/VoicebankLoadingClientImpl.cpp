/*
 * Connects voicebank loading, the stored notes and the real-time engine: a new singer style or a
 * new sequence leads to a render resource request. A style whose models the current resource
 * already holds reuses them; otherwise a full selection is built, sent and kept for later. While
 * the engine has only a placeholder, a new sequence waits for a timer tick that asks again. Locks
 * are taken in one order, storage mutex, client mutex, engine lock, because the storage calls in
 * with its mutex already held.
 */
#include "plugin/VoicebankLoadingClientImpl.h"
#include "engine/SynthRTEngine.h"
#include "plugin/PluginProcessor.h"

namespace Zel::lrva
{
namespace
{
bool samePath (const std::string& loaded, const juce::File& wanted)
{
    return juce::String::fromUTF8 (loaded.c_str()) == wanted.getFullPathName();
}
} // namespace

//==============================================================================
std::recursive_timed_mutex& SynthRTEngineRequestSink::getEngineLock()
{
    return engine.getLock();
}

std::optional<IRenderResourceRequestSink::CurrentResource> SynthRTEngineRequestSink::getCurrentRenderResource()
{
    // One guard covers fetching the resource and copying its fields. The lock is recursive, so a
    // caller already holding it through getEngineLock can come here.
    const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
    auto resource = engine.getMessageThreadResource();
    if (resource == nullptr)
        return std::nullopt;

    CurrentResource current;
    current.jobName = resource->jobName;
    current.isPlaceholder = resource->isPlaceholder;
    if (const auto& data = resource->modelData)
    {
        current.timbreModelPath = data->config.timbreModelFile;
        current.pitchModelPath = data->config.pitchModelFile;
        current.timingModelPath = data->config.timingModelFile;
        current.vocoderModelPath = data->config.vocoderModelFile;
        current.timingSingerId = data->config.timingSinger;
    }
    // Moved last, because the fields above are read through this pointer. The shared pointer keeps
    // the resource alive for the caller after the guard is gone.
    current.resource = std::move (resource);
    return current;
}

juce::String SynthRTEngineRequestSink::getLastBuildJobName()
{
    const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
    const auto& names = engine.getSubmittedJobNames();
    // The newest name is the last in the list; before the first submission the result is an empty
    // string.
    return names.isEmpty() ? juce::String() : names[names.size() - 1];
}

SynthRTEngine::VoicebankSelection SynthRTEngineRequestSink::toEngineSelection (const Selection& selection)
{
    SynthRTEngine::VoicebankSelection converted;
    converted.modelConfiguration = selection.modelConfiguration;
    converted.sourcePath = selection.sourcePath;
    converted.singerStyleName = selection.singerStyleName;
    converted.voicebankIdentifier = selection.voicebankIdentifier;
    converted.singerStyleIndex = selection.singerStyleIndex;
    converted.styleEntries.reserve (selection.styleEntries.size());
    for (const auto& entry : selection.styleEntries)
        converted.styleEntries.push_back ({ entry.styleIndex, entry.timbreGroup, entry.pitchGroup, entry.timingGroup });
    converted.checkedContents = selection.checkedContents;
    converted.expectedHashes = selection.expectedHashes;
    return converted;
}

void SynthRTEngineRequestSink::requestRenderResource (const std::shared_ptr<const void>& reuse, const Selection& selection,
                                                      const SequenceStorage::Sequence& sequence, const std::vector<TvkNote>& notes)
{
    // Only this sink hands resources out, so what comes back is always the engine's own.
    engine.requestRenderResource (std::static_pointer_cast<const SynthRTEngine::RenderResource> (reuse), toEngineSelection (selection),
                                  sequence, notes);
}

void SynthRTEngineRequestSink::requestReleaseRenderResource()
{
    engine.requestReleaseRenderResource();
}

//==============================================================================
VoicebankLoadingClientImpl::VoicebankLoadingClientImpl (IRenderResourceRequestSink& e, SequenceStorage& storage,
                                                        AudioPluginAudioProcessor& p)
    : engine (e), sequenceStorage (storage), processor (p)
{
    sequenceStorage.addChangeListener (this);
}

// Member order matters here: ownSink and storageOwner are declared before the references bound to
// them, so both exist when engine and sequenceStorage are bound. The shared storageOwner also
// keeps the storage alive until the destructor has removed the listener.
VoicebankLoadingClientImpl::VoicebankLoadingClientImpl (SynthRTEngine& synthEngine, AudioPluginAudioProcessor& p)
    : ownSink (std::make_unique<SynthRTEngineRequestSink> (synthEngine)),
      engine (*ownSink),
      storageOwner (p.getSequenceStorage()),
      sequenceStorage (*storageOwner),
      processor (p)
{
    sequenceStorage.addChangeListener (this);
}

VoicebankLoadingClientImpl::~VoicebankLoadingClientImpl()
{
    sequenceStorage.removeChangeListener (this);
    // A tick uses the mutex and the engine reference, so the timer is stopped while the members
    // still exist.
    stopTimer();
}

//==============================================================================
IRenderResourceRequestSink::Selection VoicebankLoadingClientImpl::makeSelection (const VoiceBank::LoadedSingerStyle& style)
{
    // The object is reference counted: the var built from it below takes it over, so nothing
    // deletes it here.
    auto* configuration = new juce::DynamicObject();
    configuration->setProperty ("TIMBRE_MODEL", style.timbreModelFile.getFullPathName());
    configuration->setProperty ("DEFAULT_SINGER_ID", style.timbreGroup);
    configuration->setProperty ("PITCH_MODEL", style.pitchModelFile.getFullPathName());
    configuration->setProperty ("DEFAULT_PITCH_SINGER_ID", style.pitchGroup);
    configuration->setProperty ("TIMING_MOODEL", style.timingModelFile.getFullPathName());
    configuration->setProperty ("TIMING_SINGER", style.timingGroup);
    configuration->setProperty ("VOCODER_MODEL", style.vocoderModelFile.getFullPathName());
    configuration->setProperty ("USE_PITCH_MODEL_ENCODER", true);

    IRenderResourceRequestSink::Selection selection;
    selection.modelConfiguration = juce::var (configuration);
    selection.singerStyleName = style.singerStyleName;
    selection.voicebankIdentifier = style.voiceBankIdentifier;
    selection.singerStyleIndex = style.singerStyleIndex;

    for (const auto& entry : style.singerStyles)
        selection.styleEntries.push_back ({ entry.index, entry.timbreGroup, entry.pitchGroup, entry.timingGroup });

    // What each model file was checked against, and the checked bytes where the load read them.
    const auto add = [&selection] (const juce::File& file, const juce::String& hash, const VoiceBank::CheckedContent& content) {
        // A file without a hash gets no entry in either map, even when its bytes are at hand. A
        // file with a hash but no bytes gets only the hash, which leaves the engine to read the
        // file itself.
        if (file == juce::File() || hash.isEmpty())
            return;
        const auto path = file.getFullPathName().toStdString();
        selection.expectedHashes[path] = hash;
        if (content != nullptr)
            selection.checkedContents[path] = content;
    };
    add (style.timbreModelFile, style.modelHashes.timbre, style.modelContents.timbre);
    add (style.pitchModelFile, style.modelHashes.pitch, style.modelContents.pitch);
    add (style.timingModelFile, style.modelHashes.timing, style.modelContents.timing);
    add (style.vocoderModelFile, style.modelHashes.vocoder, style.modelContents.vocoder);
    return selection;
}

// Suppose the current resource came from job A while B is the newest submitted: the names differ
// and the answer is no, even when all four paths and the singer id match.
bool VoicebankLoadingClientImpl::canReuseModels (const IRenderResourceRequestSink::CurrentResource& current,
                                                 const juce::String& lastJobName, const VoiceBank::LoadedSingerStyle& style)
{
    // A newer request still on its way would make this resource's models the wrong ones to judge by.
    // The vocoder is compared too: reusing would otherwise keep the previous voicebank's vocoder.
    return current.jobName == lastJobName
        && samePath (current.timbreModelPath, style.timbreModelFile)
        && samePath (current.pitchModelPath, style.pitchModelFile)
        && samePath (current.timingModelPath, style.timingModelFile)
        && samePath (current.vocoderModelPath, style.vocoderModelFile)
        && current.timingSingerId == style.timingGroup;
}

std::optional<IRenderResourceRequestSink::Selection> VoicebankLoadingClientImpl::getLastFullSelection() const
{
    const std::lock_guard<std::mutex> lock (clientMutex);
    return lastFullSelection;
}

VoicebankLoadingClientImpl::Notes VoicebankLoadingClientImpl::takeNotes() const
{
    // The snapshot takes the storage mutex, so this must not run while clientMutex is held or
    // inside the storage's change message. The notes are copied before the sequence is moved out,
    // which would otherwise leave them empty.
    auto snapshot = sequenceStorage.snapshot();
    Notes taken;
    taken.notes = snapshot.workingSequence.notes;
    taken.sequence = std::move (snapshot.workingSequence);
    return taken;
}

void VoicebankLoadingClientImpl::request (const std::shared_ptr<const void>& reuse,
                                          const IRenderResourceRequestSink::Selection& selection, const Notes& notes)
{
    engine.requestRenderResource (reuse, selection, notes.sequence, notes.notes);
}

void VoicebankLoadingClientImpl::mirrorSelection (const VoiceBank::LoadedSingerStyle& style)
{
    const auto voicebank = style.voiceBankGuid;
    const auto singerStyle = style.singerStyleGuid;

    // The current guids first, so the processor's listener finds the written-back selection loaded.
    processor.getLoadedVoicebankGuid().set (voicebank);
    processor.getLoadedSingerStyleGuid().set (singerStyle);

    auto writeBack = [&p = processor, voicebank, singerStyle]
    {
        // Set only while the processor's own listener is asking for this load.
        if (p.isSelectingSingerStyleNow())
            return;

        p.getSelectedVoicebankGuid() = voicebank;
        p.getSelectedSingerStyleGuid() = singerStyle;
    };

    // On the message thread the values are written at once. On another thread the write is queued
    // and the caller, which holds clientMutex, goes on without waiting for it.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        writeBack();
        return;
    }

    // The selection values belong to the message thread.
    juce::MessageManager::callAsync ([alive = std::weak_ptr<int> (lifetime), writeBack]
    {
        // The token dies with this client. A queued call that arrives later does nothing, since it
        // holds the processor only by reference.
        if (alive.lock() != nullptr)
            writeBack();
    });
}

//==============================================================================
void VoicebankLoadingClientImpl::onSingerStyleLoaded (const VoiceBank::LoadedSingerStyle& style)
{
    // The storage calls its listeners under its own lock, so its notes are copied before clientMutex.
    const auto notes = style.isEmpty ? Notes {} : takeNotes();

    const std::lock_guard<std::mutex> lock (clientMutex);
    mirrorSelection (style);

    if (style.isEmpty)
    {
        engine.requestReleaseRenderResource();
        return;
    }

    std::optional<IRenderResourceRequestSink::CurrentResource> current;
    juce::String lastJobName;
    {
        // One hold of the engine lock spans both reads, so the resource and the job name compared
        // below belong to the same moment. It is released before any request is made.
        const std::lock_guard<std::recursive_timed_mutex> engineLock (engine.getEngineLock());
        current = engine.getCurrentRenderResource();
        lastJobName = engine.getLastBuildJobName();
    }

    if (current.has_value() && canReuseModels (*current, lastJobName, style))
    {
        // The selection is empty because the models come from the reused resource;
        // lastFullSelection stays as it was.
        request (current->resource, {}, notes);
        return;
    }

    auto selection = makeSelection (style);
    // Sent with the checked bytes still in place; the clearing below touches only the copy kept
    // here.
    request (nullptr, selection, notes);
    // Kept for retries without the bytes (they would stay in memory beside the loaded models);
    // a retry reads the files again and checks what it reads.
    selection.checkedContents.clear();
    lastFullSelection = std::move (selection);
}

void VoicebankLoadingClientImpl::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &sequenceStorage)
        return;

    // Inside the storage's change message: its working copy is read without its lock.
    Notes notes;
    // Calling takeNotes here would lock the storage mutex a second time on the same thread, which
    // a plain std::mutex does not allow.
    notes.sequence = sequenceStorage.getWorkingSequence();
    notes.notes = notes.sequence.notes;

    const std::lock_guard<std::mutex> lock (clientMutex);

    std::optional<IRenderResourceRequestSink::CurrentResource> current;
    {
        const std::lock_guard<std::recursive_timed_mutex> engineLock (engine.getEngineLock());
        current = engine.getCurrentRenderResource();
    }

    if (current.has_value())
    {
        // Starting a running timer resets its countdown: stores at 0 ms and 600 ms lead to one
        // tick at about 1600 ms. The tick takes its own fresh copy of the notes, so those gathered
        // here are not needed.
        if (current->isPlaceholder)
            startTimer (retryIntervalMs);
        else
            request (current->resource, {}, notes);
        return;
    }

    // With no resource at all, the last full selection is enough to load again; without one, the
    // timer waits for a resource to appear.
    if (lastFullSelection.has_value())
        request (nullptr, *lastFullSelection, notes);
    else
        startTimer (retryIntervalMs);
}

void VoicebankLoadingClientImpl::timerCallback()
{
    // Taken before clientMutex: a store on another thread holds the storage mutex while its
    // callback waits for clientMutex, so the reverse order could leave both threads waiting.
    const auto notes = takeNotes();

    const std::lock_guard<std::mutex> lock (clientMutex);

    std::optional<IRenderResourceRequestSink::CurrentResource> current;
    {
        const std::lock_guard<std::recursive_timed_mutex> engineLock (engine.getEngineLock());
        current = engine.getCurrentRenderResource();
    }

    // Without any resource there is nothing to retry with yet; the timer keeps running.
    if (! current.has_value())
        return;

    if (! current->isPlaceholder)
        request (current->resource, {}, notes);  // a build that ended meanwhile has the older notes
    else if (lastFullSelection.has_value())
        request (nullptr, *lastFullSelection, notes);
    else
        request (current->resource, {}, notes);

    // Any of the three requests ends the ticking. If the engine still holds a placeholder
    // afterwards, the next stored sequence starts the timer again.
    stopTimer();
}

} // namespace Zel::lrva
