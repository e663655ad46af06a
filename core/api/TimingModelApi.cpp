// Entry points of the timing model. Each catches every exception: failures
// reach the caller as a null handle or -1 and leave its records as they were.
#include "lirava_core.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/api/FrameJobHandle.h"
#include "core/models/SegmentItem.h"
#include "core/models/TimingModel.h"

extern "C" TvkTimingModel* Func_4cd84bb7 (const void* data, int32_t length)
{
    try
    {
        if (length < 0 || (data == nullptr && length > 0))
            return nullptr;
        auto model = std::make_unique<Tvk::TimingModel>();
        model->load (data, static_cast<std::size_t> (length));
        return model.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void Func_7b0b2f07 (TvkTimingModel* model)
{
    delete model;
}

extern "C" int32_t Func_ab21a6d2 (const TvkTimingModel* model, int32_t* singerCountOut)
{
    if (model == nullptr || singerCountOut == nullptr)
        return -1;
    *singerCountOut = model->singerCount;
    return 0;
}

extern "C" int32_t Func_9cbce37f (const TvkTimingModel* model, const TvkNoteSequence* notes)
{
    try
    {
        if (model == nullptr || notes == nullptr)
            return -1;
        return static_cast<int32_t> (model->predict (*notes, false).size());
    }
    catch (...)
    {
        return -1;
    }
}

namespace Tvk
{
/** Func_cfc85a30's answer once the segments are made: up to out->count of them copied, the count set. */
int32_t writeSegments (const std::vector<SegmentItem>& segments, TvkSegmentSequence* out)
{
    // A negative capacity takes nothing and keeps the count as passed.
    if (out->count < 0)
        return 0;
    const auto written = std::min<std::size_t> (static_cast<std::size_t> (out->count), segments.size());
    for (std::size_t i = 0; i < written; ++i)
    {
        const auto& s = segments[i];
        auto& d = out->items[i];
        d.startSec = s.start;
        d.endSec = s.end;
        d.pitchCents = static_cast<float> (s.pitch);
        d.syllableStart = s.syllableStart;
        d.nucleus = s.nucleus;
        std::memset (d.phoneme, 0, sizeof (d.phoneme));
        std::memcpy (d.phoneme, s.name.data(), std::min (s.name.size(), sizeof (d.phoneme)));
        d.value = s.values.empty() ? -1 : s.values.front();
    }
    out->count = static_cast<int32_t> (written);
    return 0;
}
} // namespace Tvk

extern "C" int32_t Func_cfc85a30 (const TvkTimingModel* model, const TvkNoteSequence* notes, TvkSegmentSequence* out)
{
    try
    {
        if (model == nullptr || notes == nullptr || out == nullptr)
            return -1;
        if (out->count > 0 && out->items == nullptr)
            return -1;
        return Tvk::writeSegments (model->predict (*notes, true), out);
    }
    catch (...)
    {
        return -1;
    }
}

extern "C" TvkFrameJob* Func_e3a1c9d2 (const TvkTimingModel* model, const TvkNoteSequence* notes, TvkSegmentSequence* out)
{
    try
    {
        if (model == nullptr || notes == nullptr)
            return nullptr;
        auto handle = std::make_unique<Tvk::FrameJobHandle>();
        auto* h = handle.get();
        h->notes = *notes;
        const bool counting = out == nullptr;
        h->job = model->startPrediction (h->notes, ! counting, h->timed);
        if (counting)
        {
            h->complete = [h] {
                h->count = static_cast<int32_t> (h->timed.size());
                return 0;
            };
        }
        else
        {
            // As the one call: a record with a capacity and no items fails before any work.
            if (out->count > 0 && out->items == nullptr)
                h->result = -1;
            h->complete = [h, out] { return Tvk::writeSegments (h->timed, out); };
        }
        return handle.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

