/*
 * Carries a request for a resource through to the audio and message threads. Requests are filled
 * in under the engine lock and queued as build jobs; a finished resource waits in the transporter
 * until the audio thread adopts it at a block. That adoption feeds two rings: one gives the
 * message thread the adopted resource, the other gives it the superseded ones to release.
 * handleAsyncUpdate empties both, and until it runs a full ring holds up further adoption.
 */
#include "engine/RenderResourceHandOver.h"

#include "engine/BackgroundRelease.h"
#include "engine/PreCompute.h"

namespace Zel::SynthRT
{
RenderResourceHandOver::RenderResourceHandOver (std::recursive_timed_mutex& lock, Listener& l, std::function<void()> update,
                                                const Resource::ICoreModelCalls& core)
    : engineLock (lock), listener (l), requestUpdate (std::move (update)),
      transporter (std::make_shared<RenderResourceTransporter>()),
      builder (std::make_unique<RenderResourceBuilder> (transporter, core))
{
    builder->setCallbacks ([this] { if (requestUpdate) requestUpdate(); },
                           [this] (const RenderResourceBuildResult& result) { listener.notifyRenderResourceBuildFinished (result); });
    // A placeholder from the start, so handleAsyncUpdate can read frameInfos through this pointer
    // without a null check.
    messageThreadResource = std::make_shared<const RenderResource>();
}

RenderResourceHandOver::~RenderResourceHandOver()
{
    // Deleting a job reports its end, and the builder's teardown deletes jobs: with the callbacks
    // cleared first, none of those reports reaches the listener.
    builder->clearCallbacks();
    builder.reset();
    transporter.reset();
}

void RenderResourceHandOver::requestRenderResource (std::shared_ptr<const RenderResource> current, const VoicebankSelection& selection,
                                                    const lrva::Sequence& sequence, const std::vector<TvkNote>& notes)
{
    // Also serialises addBuildJob, which changes the builder's last job time without a lock of its
    // own.
    const EngineLock guard (engineLock);
    listener.notifyRenderResourceRequested();

    BuildRequest request;
    if (current != nullptr && current->modelData != nullptr)
        request.modelData = current->modelData;
    else
        request.voicebankSelection = selection;
    if (current != nullptr && current->preComputeData != nullptr)
        request.preComputeData = current->preComputeData;

    request.sequence = sequence;
    request.notes = sequence.kind == SequenceKind::frontendSlot ? listener.getSequenceSlotNotes() : notes;

    // Announced before the job is queued, so the listener hears this ahead of that job's end
    // report.
    if (willGenerateData (request))
        listener.notifyRenderResourceRequestWillGenerateData();

    submittedJobNames.add (builder->addBuildJob (request));
}

bool RenderResourceHandOver::willGenerateData (const BuildRequest& request) const
{
    if (request.modelData == nullptr || request.preComputeData == nullptr)
        return true;
    if (! Resource::isComplete (*request.modelData))
        return false;

    const auto& sequence = request.sequence;
    if (sequence.kind == SequenceKind::none)
        return false;
    if (sequence.kind == SequenceKind::file
        && ! (juce::File::isAbsolutePath (sequence.filePath) && juce::File (sequence.filePath).existsAsFile()))
        return false;

    const auto& previous = request.preComputeData->summary.notes;
    // A file's notes are not read here; an empty list stands in for them.
    const auto newNotes = sequence.kind == SequenceKind::hostNotes ? sequence.notes
                        : sequence.kind == SequenceKind::frontendSlot ? request.notes
                        : std::vector<TvkNote>();
    return ! Resource::findChangedNoteRange (newNotes, previous != nullptr ? *previous : std::vector<TvkNote>()).isUnchanged;
}

void RenderResourceHandOver::requestReleaseRenderResource()
{
    const EngineLock guard (engineLock);
    BuildRequest request;
    // Makes the job skip prepare() and publish a default-built resource, which replaces the
    // current one by the same road as any other.
    request.isReleaseRequest = true;
    submittedJobNames.add (builder->addBuildJob (request));
}

bool RenderResourceHandOver::offerResource (std::shared_ptr<const RenderResource> resource)
{
    // A job publishing now would be a second producer on the ring.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (builder->getNumJobs() > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    // The wait may have ended at the deadline: a job whose push finds the ring full keeps
    // retrying, and so keeps counting, while the audio thread adopts nothing.
    if (builder->getNumJobs() > 0)
        return false;
    return resource != nullptr && transporter->push (std::move (resource));
}

bool RenderResourceHandOver::adoptNewRenderResource() noexcept
{
    if (! listener.isRenderResourceSwapAllowed())
        return false;

    auto& ring = *transporter;
    const auto ready = ring.getNumReady();
    if (ready == 0)
        return false;

    // Everything this adoption lets go must fit the retire ring, and the adopted
    // resource the pending ring; otherwise wait for the message thread to empty them.
    const auto toRetire = (ready - 1) + (audioThreadResource != nullptr ? 1 : 0);
    // With 3 ready and one installed, 2 superseded plus the installed one make 3 to retire, so at
    // least 4 free slots are required.
    if (retiredResources.getFreeSpace() - 1 < toRetire || pendingResources.getFreeSpace() < 2)
    {
        if (requestUpdate)
            requestUpdate();
        return false;
    }

    std::shared_ptr<const RenderResource> newest;
    for (int i = 0; i < ready; ++i)
    {
        auto next = ring.pop();
        if (next == nullptr)
            break;
        // Moved, not copied, so the audio thread keeps no reference whose release could free the
        // resource here.
        if (newest != nullptr)
            retiredResources.push (std::move (newest));
        newest = std::move (next);
    }
    if (newest == nullptr)
        return false;

    if (audioThreadResource != nullptr)
        retiredResources.push (std::move (audioThreadResource));
    // Copied, because the same resource also goes to the message thread below.
    audioThreadResource = newest;
    listener.notifyRenderResourceForAudioThreadIsChanged();

    pendingResources.push (std::move (newest));
    if (requestUpdate)
        requestUpdate();
    return true;
}

void RenderResourceHandOver::handleAsyncUpdate()
{
    const EngineLock guard (engineLock);

    // Only non-null pointers are pushed to this ring, so a null one means it is empty.
    while (retiredResources.pop() != nullptr)
    {
    }

    // After several adoptions between two updates, only the last becomes the message thread's
    // resource.
    auto newest = pendingResources.popNewest();
    if (newest == nullptr)
        return; // the records published last still belong to the message-thread resource

    auto previous = std::exchange (messageThreadResource, std::move (newest));
    previous.reset();
    listener.notifyRenderResourceForMessageThreadIsChanged();

    // One copy per resource that reaches the message thread; the shared records outlive no model data.
    const auto* infos = messageThreadResource->frameInfos.get();
    // A long part's copy is tens of megabytes: whoever drops it last (the instance's destructor) does not free it itself.
    listener.publishFrameInfos (Resource::BackgroundRelease::share (infos != nullptr ? *infos : std::vector<View::SynthRTFrameInfo>()));
}
} // namespace Zel::SynthRT
