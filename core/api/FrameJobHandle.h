#pragma once
// The C interface's sliced-prediction handle, shared by the entry points that start one.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/models/FrameJob.h"
#include "core/models/SegmentItem.h"
#include "lirava_core.h"

namespace Tvk
{
struct FrameJobHandle
{
    SegmentSequence segments {};
    NoteSequence notes {};
    FrameMatrix* out = nullptr;
    /** The pitch prediction writes to a copy of the record: a failure leaves the caller's count as passed. */
    FrameMatrix working {};
    std::vector<SegmentItem> timed;
    std::unique_ptr<FrameJob> job;
    /** What the one call does once the prediction is made; 0, or -1. */
    std::function<std::int32_t()> complete;
    std::int32_t result = 0;
    bool started = false;
    std::int32_t count = -1;
};
} // namespace Tvk
