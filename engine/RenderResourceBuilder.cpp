#include "engine/RenderResourceBuilder.h"

#include <sys/time.h>

#include <algorithm>

#include "engine/BackgroundRelease.h"
#include "engine/ModelDataLoader.h"
#include "engine/PreCompute.h"

namespace Zel::SynthRT
{
namespace
{
const char* const encodingFailure = "Get exception from encoding process.";
const char* const loadFailure = "The voicebank's models could not be loaded.";

std::int64_t wallClockMilliseconds()
{
    timeval now {};
    ::gettimeofday (&now, nullptr);
    return (std::int64_t) now.tv_sec * 1000 + (std::int64_t) now.tv_usec / 1000;
}

void clampSungPitches (std::vector<TvkNote>& notes)
{
    for (auto& note : notes)
        if (note.isRest == 0)
            note.pitch = std::clamp (note.pitch, -6900.0f, 5800.0f);
}

bool namesModels (const VoicebankSelection& selection)
{
    return selection.modelConfiguration.getDynamicObject() != nullptr || selection.sourcePath.isNotEmpty();
}
} // namespace

RenderResource::~RenderResource()
{
    // A long part's frame records take a few milliseconds per hour to give back: see PreComputeData.
    if (frameInfos != nullptr && frameInfos->capacity() * sizeof (View::SynthRTFrameInfo) >= Resource::releaseElsewhereBytes)
        Resource::BackgroundRelease::drop (std::shared_ptr<std::vector<View::SynthRTFrameInfo>> (std::move (frameInfos)));
}

namespace Resource
{
std::vector<lrva::SungNote> makeSungNotes (const std::vector<TvkNote>& notes)
{
    std::vector<lrva::SungNote> sung;
    sung.reserve (notes.size());
    for (const auto& note : notes)
        if (note.isRest == 0)
            sung.push_back ({ note.beginTime, note.endTime, note.pitch });

    // The audio thread's scan stops at the first note that begins after the block.
    std::stable_sort (sung.begin(), sung.end(), [] (const auto& a, const auto& b) { return a.beginSeconds < b.beginSeconds; });
    return sung;
}
} // namespace Resource

class RenderResourceBuilder::BuildJob final : public juce::ThreadPoolJob
{
public:
    BuildJob (const juce::String& name, RenderResourceBuilder& owner, const BuildRequest& r,
              std::weak_ptr<RenderResourceTransporter> t)
        : juce::ThreadPoolJob (name), builder (owner), request (r), transporter (std::move (t))
    {
        result.jobName = name;
    }

    ~BuildJob() override { builder.reportEnd (result); }

    JobStatus runJob() override
    {
        build();
        return jobHasFinished;
    }

private:
    void build()
    {
        if (shouldExit())
            return;

        auto resource = std::make_unique<RenderResource>();
        resource->jobName = getJobName();

        if (! request.isReleaseRequest)
        {
            if (! prepare (*resource))
                return;
            if (shouldExit())
                return;
        }

        publish (std::move (resource));
    }

    /** Model data, metadata and pre-computation; false when nothing is to be published. */
    bool prepare (RenderResource& resource)
    {
        if (Resource::isComplete (request.modelData.get()))
        {
            resource.modelData = request.modelData;
        }
        else
        {
            const auto selection = request.voicebankSelection;
            try
            {
                std::shared_ptr<Resource::ModelData> loaded = Resource::loadModelData (selection, builder.core, stopCheck());
                resource.modelData = std::move (loaded);
            }
            catch (const BuildStopped&)
            {
                return false;
            }
            catch (const std::exception& e)
            {
                result.errorText = juce::String::fromUTF8 (e.what());
                if (result.errorText.isEmpty())
                    result.errorText = loadFailure;
                return false;
            }
            if (Resource::isComplete (*resource.modelData))
                resource.isPlaceholder = false;
        }

        auto* metadata = new juce::DynamicObject();
        metadata->setProperty ("voicebank_identifier", resource.modelData->voicebankIdentifier);
        metadata->setProperty ("voicebank_singer_style_index", (int) resource.modelData->singerStyleIndex);
        resource.metadata = juce::var (metadata);

        if (! Resource::isComplete (*resource.modelData))
        {
            if (namesModels (request.voicebankSelection))
                result.errorText = loadFailure;
            return false;
        }

        resource.preComputeData = request.preComputeData != nullptr ? request.preComputeData
                                                                    : std::make_shared<Resource::PreComputeData>();

        if (resource.preComputeData->sequence.filePath.isEmpty() && request.sequence.filePath.isEmpty())
        {
            noteSungNotes (resource);
            return true;
        }

        try
        {
            // Copy on write: data shared with published resources is never changed. The frame rows are
            // copied by the build, beside its networks, and only where it keeps them.
            const auto published = resource.preComputeData;
            resource.preComputeData = std::make_shared<Resource::PreComputeData> (Resource::copyWithoutFrames (*published));

            clampSungPitches (request.notes);
            clampSungPitches (request.sequence.notes);

            auto sequence = request.sequence;
            // A slot sequence sings the notes the request took from the frontend's slot.
            if (sequence.kind == SequenceKind::frontendSlot)
                sequence.notes = request.notes;
            const auto text = Resource::buildPreComputeData (resource.preComputeData, *resource.modelData, sequence, stopCheck(),
                                                            Resource::helpersForThisMachine (builder.helper, builder.beside),
                                                            published.get());
            result.errorText = text;
            result.summary = resource.preComputeData->summary;
            resource.frameInfos = std::make_unique<std::vector<View::SynthRTFrameInfo>> (resource.preComputeData->firstPitchColumn.size());
            resource.isPlaceholder = false;
            noteSungNotes (resource);
        }
        catch (const BuildStopped&)
        {
            return false;
        }
        catch (const std::exception&)
        {
            result.errorText = encodingFailure;
            return false;
        }
        return true;
    }

    /** A newer request or the builder's teardown stops the job between the stages of its build and the slices of its frames. */
    StopCheck stopCheck() { return [this] { return shouldExit(); }; }

    static void noteSungNotes (RenderResource& resource)
    {
        const auto& notes = resource.preComputeData->summary.notes;
        if (notes != nullptr)
            resource.sungNotes = Resource::makeSungNotes (*notes);
    }

    void publish (std::unique_ptr<RenderResource> built)
    {
        if (shouldExit())
            return;
        auto ring = transporter.lock();
        if (ring == nullptr)
            return;

        std::shared_ptr<const RenderResource> resource (built.release());
        // A full ring means the audio thread is not adopting (the host records); the
        // newest resource waits for room rather than being lost. A newer request stops the wait.
        while (! ring->push (resource))
        {
            if (shouldExit())
                return;
            juce::Thread::sleep (2);
        }
    }

    RenderResourceBuilder& builder;
    BuildRequest request;
    RenderResourceBuildResult result;
    std::weak_ptr<RenderResourceTransporter> transporter;
};

RenderResourceBuilder::RenderResourceBuilder (std::shared_ptr<RenderResourceTransporter> t)
    : RenderResourceBuilder (std::move (t), Resource::getSynthesisCore())
{
}

RenderResourceBuilder::RenderResourceBuilder (std::shared_ptr<RenderResourceTransporter> t, const Resource::ICoreModelCalls& c)
    : core (c), transporter (std::move (t))
{
}

RenderResourceBuilder::~RenderResourceBuilder()
{
    // A stopped job leaves at its next stop check (between stages, and after every slice of the
    // frames), so this waits for it without a limit: with one, the pool's own teardown would kill
    // the thread by force, with the heap's and the core's locks possibly held.
    pool.removeAllJobs (true, -1);
    transporter.reset();
}

void RenderResourceBuilder::setCallbacks (JobCompleted completed, BuildResult built)
{
    const std::lock_guard<std::mutex> guard (callbackLock);
    onJobCompleted = std::move (completed);
    onBuildResult = std::move (built);
}

void RenderResourceBuilder::clearCallbacks()
{
    const std::lock_guard<std::mutex> guard (callbackLock);
    onBuildResult = nullptr;
    onJobCompleted = nullptr;
}

void RenderResourceBuilder::reportEnd (const RenderResourceBuildResult& result)
{
    const std::lock_guard<std::mutex> guard (callbackLock);
    if (onBuildResult)
        onBuildResult (result);
    if (onJobCompleted)
        onJobCompleted();
}

juce::String RenderResourceBuilder::makeJobName()
{
    // Later than every earlier name, so two requests in one millisecond stay apart.
    lastJobTime = std::max (wallClockMilliseconds(), lastJobTime + 1);
    return juce::String (jobNamePrefix) + juce::String (lastJobTime);
}

juce::String RenderResourceBuilder::addBuildJob (const BuildRequest& request)
{
    struct SignalEveryJob final : juce::ThreadPool::JobSelector
    {
        // Runs under the pool's lock, so no job can be deleted meanwhile; nothing is removed.
        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            job->signalJobShouldExit();
            return false;
        }
    } signalEveryJob;
    pool.removeAllJobs (false, 0, &signalEveryJob);

    const auto name = makeJobName();
    pool.addJob (new BuildJob (name, *this, request, transporter), true);
    return name;
}
} // namespace Zel::SynthRT
