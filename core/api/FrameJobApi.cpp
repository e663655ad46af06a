// Entry points of the pitch and acoustic-frame predictions a slice at a time, and of every sliced job. No exception leaves them.
#include <memory>

#include "lirava_core.h"

#include "core/api/FrameJobHandle.h"
#include "core/models/PitchModel.h"
#include "core/render/AcousticFrames.h"
#include "core/render/TimbreModel.h"


// The job fills the handle's working copy of the record, and the completion step passes the frame
// count to the caller's record only on success. The handle keeps the out pointer, so that record
// must live until the job has finished or been deleted.
extern "C" TvkFrameJob* Func_6e2d95b1 (const TvkPitchModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out)
{
    try
    {
        if (model == nullptr || segments == nullptr || out == nullptr)
            return nullptr;
        auto handle = std::make_unique<Tvk::FrameJobHandle>();
        // The completion step is stored inside the handle, so it captures a plain pointer; the
        // address stays the same after release().
        auto* h = handle.get();
        h->segments = *segments;
        h->out = out;
        h->working = *out;
        h->job = model->startPrediction (h->segments, h->working);
        h->complete = [h] {
            h->out->frames = h->working.frames;
            return 0;
        };
        return handle.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

// Works on the caller's record directly and sets no completion step, so a finished job reports 1
// at once.
extern "C" TvkFrameJob* Func_c1f4a38e (const TvkTimbreModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out)
{
    try
    {
        if (model == nullptr || segments == nullptr || out == nullptr)
            return nullptr;
        auto handle = std::make_unique<Tvk::FrameJobHandle>();
        handle->segments = *segments;
        handle->out = out;
        handle->job = Tvk::startAcousticFrames (*model, handle->segments, *out);
        return handle.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

// Returns 0 while work remains, 1 when finished and -1 on failure. A result other than 0 sticks:
// later calls return it without touching the job.
extern "C" int32_t Func_0b7a5c3d (TvkFrameJob* job, int32_t frames)
{
    if (job == nullptr)
        return -1;
    if (job->result != 0)
        return job->result;
    // Set before the work, so that even a first slice that throws closes the job to the two setup
    // calls below.
    job->started = true;
    try
    {
        if (job->job->advance (frames))
            job->result = job->complete ? (job->complete() == 0 ? 1 : -1) : 1;
    }
    catch (...)
    {
        job->result = -1;
    }
    return job->result;
}

// Accepted only before the first slice. An empty range, with end equal to first, is passed on.
extern "C" int32_t Func_4f8a2c07 (TvkFrameJob* job, int32_t first, int32_t end)
{
    if (job == nullptr || job->started || end < first)
        return -1;
    job->job->keepFrames (first, end);
    return 0;
}

extern "C" int32_t Func_7c3e5a91 (TvkFrameJob* job, TvkRunTasks run, void* context)
{
    if (job == nullptr || run == nullptr || job->started)
        return -1;
    job->job->runTasksWith ({ run, context });
    return 0;
}

// A count that was not set also reads as -1, the same as a null job.
extern "C" int32_t Func_5a0e7b19 (const TvkFrameJob* job)
{
    return job == nullptr ? -1 : job->count;
}

// Null is allowed, and so is a job that has not finished. The handle declares its job after the
// records, so the job is destroyed before them.
extern "C" void Func_98d4e6f2 (TvkFrameJob* job)
{
    delete job;
}
