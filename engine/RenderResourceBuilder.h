#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/RenderResource.h"
#include "engine/HelperThread.h"
#include "engine/RenderResourceTransporter.h"

namespace Zel::SynthRT
{
/**
    Turns build requests into render resources on one background thread
    ("Pool"). A new request first tells every older job to stop, so only the
    newest request's resource reaches the audio thread. Every job, also one
    that never ran, reports its result and its completion when it is deleted.
*/
class RenderResourceBuilder
{
public:
    using JobCompleted = std::function<void()>;
    using BuildResult = std::function<void (const RenderResourceBuildResult&)>;

    explicit RenderResourceBuilder (std::shared_ptr<RenderResourceTransporter> transporter);
    RenderResourceBuilder (std::shared_ptr<RenderResourceTransporter> transporter, const Resource::ICoreModelCalls& core);
    ~RenderResourceBuilder();

    /** Sets both callbacks; they run on the thread that deletes a job (normally "Pool"). */
    void setCallbacks (JobCompleted onJobCompleted, BuildResult onBuildResult);

    /** Clears both callbacks; returns once no job is inside one, so jobs ending later notify nobody. */
    void clearCallbacks();

    /** Stops every older job and queues one for the request; returns the new job's name.
        Callers serialise their calls (the engine lock). */
    juce::String addBuildJob (const BuildRequest& request);

    /** The job-name prefix; a decimal millisecond time follows. */
    static constexpr const char* jobNamePrefix = "synth-rt-engine-render-resource-build-job-id_";

    /** Jobs queued or running. */
    int getNumJobs() const { return pool.getNumJobs(); }

    class BuildJob;

private:
    void reportEnd (const RenderResourceBuildResult& result);
    juce::String makeJobName();

    std::mutex callbackLock;
    JobCompleted onJobCompleted;
    BuildResult onBuildResult;
    const Resource::ICoreModelCalls& core;
    std::int64_t lastJobTime = 0;
    // The build's second and third threads (the pitch model's tasks; the timbre frames and the copy of
    // the published frames beside the pitch frames); made before the pool, so they outlive the job using them.
    Resource::HelperThread helper;
    Resource::HelperThread beside;
    juce::ThreadPool pool { 1 };
    std::shared_ptr<RenderResourceTransporter> transporter;

    JUCE_DECLARE_NON_COPYABLE (RenderResourceBuilder)
};
} // namespace Zel::SynthRT
