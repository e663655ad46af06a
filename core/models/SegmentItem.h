#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tvk
{
/** Working form of a phoneme segment, shared by the timing, pitch and timbre predictions. */
struct SegmentItem
{
    double start = 0.0;
    double end = 0.0;
    std::string name; ///< one phoneme, "sil", "br", "-", or a cluster joined with "++"
    std::vector<std::int32_t> values;
    std::uint8_t syllableStart = 0;
    std::uint8_t nucleus = 0;
    double pitch = 0.0; ///< cents; -10000 for a note without pitch
};
} // namespace Tvk
