#pragma once
#include <cstdint>

#include "lirava_core.h"

namespace Tvk
{
/**
    Frames a segment sequence covers: the last segment's end over the frame
    period, truncated; 0 without segments. Negative and NaN ends give 0, huge
    ones saturate, so no conversion is undefined.
*/
inline std::int32_t framesToLastEnd (const SegmentSequence& segments, double period) noexcept
{
    if (segments.count < 1 || segments.items == nullptr)
        return 0;
    const double frames = segments.items[segments.count - 1].endSec / period;
    if (! (frames >= 0.0))
        return 0;
    if (frames >= 2147483647.0)
        return 2147483647;
    return static_cast<std::int32_t> (frames);
}
} // namespace Tvk
