#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/RenderResource.h"
#include "engine/RenderResourceBuilder.h"
#include "engine/RenderResourceTransporter.h"

namespace Zel::SynthRT
{
/**
    The engine's render-resource road: requests become build jobs, finished
    resources come through the transporter, the audio thread adopts the newest
    while the host is not recording, and the message thread then takes it over
    and retires the previous one.

    Nothing the audio thread lets go dies there: superseded resources travel to
    the message thread through a second lock-free ring and are released in
    handleAsyncUpdate. The audio side takes no lock and allocates nothing; when
    that ring has no room it simply adopts on a later block.
*/
class RenderResourceHandOver
{
public:
    /** What the hand-over needs of the engine's frontend. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void notifyRenderResourceRequested() {}
        virtual void notifyRenderResourceRequestWillGenerateData() {}
        /** Audio thread: false while the host records. */
        virtual bool isRenderResourceSwapAllowed() const = 0;
        /** Audio thread, after the new resource is installed. */
        virtual void notifyRenderResourceForAudioThreadIsChanged() {}
        /** Message thread, engine lock held. */
        virtual void notifyRenderResourceForMessageThreadIsChanged() {}
        /** Pool thread, when a build job ends. */
        virtual void notifyRenderResourceBuildFinished (const RenderResourceBuildResult&) {}
        /** Requester's thread, engine lock held: the notes of the frontend's sequence slot (sequences of kind 1). */
        virtual std::vector<TvkNote> getSequenceSlotNotes() { return {}; }
        /** Message thread, when the message-thread resource changed: a read-only copy of its frame
            records (empty when it has none). */
        virtual void publishFrameInfos (std::shared_ptr<const std::vector<View::SynthRTFrameInfo>>) {}
    };

    /**
        engineLock is the engine's lock (never taken by the audio thread);
        requestUpdate asks for handleAsyncUpdate on the message thread (the
        engine's triggerAsyncUpdate) and may be called from any thread.
    */
    RenderResourceHandOver (std::recursive_timed_mutex& engineLock, Listener& listener, std::function<void()> requestUpdate,
                            const Resource::ICoreModelCalls& core = Resource::getSynthesisCore());
    ~RenderResourceHandOver();

    /** Message or loading thread: asks for a resource on the current resource's models, or on the selection's. */
    void requestRenderResource (std::shared_ptr<const RenderResource> current, const VoicebankSelection& selection,
                                const lrva::Sequence& sequence, const std::vector<TvkNote>& notes);

    /** Asks for an empty resource, which drops the loaded models once it reaches the message thread. */
    void requestReleaseRenderResource();

    /** Puts a resource made outside the builder on the road to the audio thread (developer tools,
        tests). The transporter has one producer, so this first waits (up to ten seconds) for the
        build jobs to end. False when the ring is full or a job still runs. */
    bool offerResource (std::shared_ptr<const RenderResource> resource);

    /** Audio thread, once per block before rendering: true when a new resource was installed. */
    bool adoptNewRenderResource() noexcept;

    /** Message thread: takes over the newest adopted resource and releases what the audio thread let go. */
    void handleAsyncUpdate();

    /** Audio thread only. */
    const std::shared_ptr<const RenderResource>& getAudioThreadResource() const noexcept { return audioThreadResource; }

    // Under the engine lock.
    std::shared_ptr<const RenderResource> getMessageThreadResource() const { return messageThreadResource; }
    const juce::StringArray& getSubmittedJobNames() const noexcept { return submittedJobNames; }
    bool hasPendingResource() const noexcept { return pendingResources.getNumReady() > 0; }

    RenderResourceBuilder& getBuilder() noexcept { return *builder; }

private:
    using EngineLock = std::lock_guard<std::recursive_timed_mutex>;

    bool willGenerateData (const BuildRequest& request) const;

    std::recursive_timed_mutex& engineLock;
    Listener& listener;
    std::function<void()> requestUpdate;

    std::shared_ptr<const RenderResource> audioThreadResource;
    SharedPointerRing<const RenderResource, 32> pendingResources;  // audio -> message: adopted resources
    SharedPointerRing<const RenderResource, 128> retiredResources; // audio -> message: resources to release
    std::shared_ptr<const RenderResource> messageThreadResource;

    std::shared_ptr<RenderResourceTransporter> transporter;
    std::unique_ptr<RenderResourceBuilder> builder;
    juce::StringArray submittedJobNames;

    JUCE_DECLARE_NON_COPYABLE (RenderResourceHandOver)
};
} // namespace Zel::SynthRT
