#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/models/SegmentItem.h"
#include "core/models/TimingNotes.h"

namespace Tvk
{
/** Decoded network outputs of one note, in seconds. */
struct NoteTiming
{
    float onsetShift = 0.0f;
    float onsetLength = 0.0f;
    float codaLength = 0.0f;
};

/**
    Places the clusters and nuclei of adjacent notes, splits clusters by the
    duration dictionary, fills pitches, closes with a silence and fixes the
    ends. notes and timings hold the N notes (no boundary items).
*/
std::vector<SegmentItem> assembleSegments (const std::vector<NoteWorkItem>& notes, const std::vector<NoteTiming>& timings,
                                           const std::map<std::string, float>& durations);

/** True for "sil" and "br" in any case. */
bool isSilenceOrBreath (const std::string& name);
} // namespace Tvk
