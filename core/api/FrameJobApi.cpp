// Entry points of the pitch and acoustic-frame predictions a slice at a time. No exception leaves them.
#include <memory>

#include "lirava_core.h"

#include "core/models/PitchModel.h"
#include "core/render/AcousticFrames.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
struct FrameJobHandle
{
    SegmentSequence segments {};
    FrameMatrix* out = nullptr;
    /** The pitch prediction writes to a copy of the record: a failure leaves the caller's count as passed. */
    FrameMatrix working {};
    bool throughCopy = false;
    std::unique_ptr<FrameJob> job;
    std::int32_t result = 0;
};
} // namespace Tvk

extern "C" TvkFrameJob* Func_6e2d95b1 (const TvkPitchModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out)
{
    try
    {
        if (model == nullptr || segments == nullptr || out == nullptr)
            return nullptr;
        auto handle = std::make_unique<Tvk::FrameJobHandle>();
        handle->segments = *segments;
        handle->out = out;
        handle->working = *out;
        handle->throughCopy = true;
        handle->job = model->startPrediction (handle->segments, handle->working);
        return handle.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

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

extern "C" int32_t Func_0b7a5c3d (TvkFrameJob* job, int32_t frames)
{
    if (job == nullptr)
        return -1;
    if (job->result != 0)
        return job->result;
    try
    {
        if (job->job->advance (frames))
        {
            if (job->throughCopy)
                job->out->frames = job->working.frames;
            job->result = 1;
        }
    }
    catch (...)
    {
        job->result = -1;
    }
    return job->result;
}

extern "C" void Func_98d4e6f2 (TvkFrameJob* job)
{
    delete job;
}
