/*
 * Turns notes and their decoded timings into a gapless list of phoneme segments. For each pair of
 * neighbouring notes, assembleSegments places the earlier note's coda, then the later note's onset
 * cluster and nucleus, working with start times alone. Clusters are then split by duration
 * weights, missing pitches are filled from neighbours, and each end is taken from the next start.
 * The first note therefore contributes only its coda, and the last nucleus is replaced by the
 * closing silence. insertBreaths is a separate pass over such a finished list.
 */
#include "core/models/SegmentAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <pystring.h>

#include "core/models/PhonemeTables.h"
#include "core/models/TimingModel.h"

namespace Tvk
{
namespace
{
// Both placeholders lie below the -9999 limit that assembleSegments tests when it fills in missing
// pitches, far under the cents of real notes.
constexpr double openingPitch = -100000.0;
constexpr double unpitched = -10000.0;

struct NoteShape
{
    // Onset phonemes come first, then the nucleus, then the coda: with four phonemes and nucleus
    // 2, entries 0 and 1 are the onset and entry 3 is the coda, so coda is 1.
    std::vector<std::string> phonemes;
    std::size_t nucleus = 0; // u
    std::size_t coda = 0;    // c = m - 1 - u
};

NoteShape shapeOf (const NoteWorkItem& note)
{
    NoteShape shape;
    shape.phonemes = phonemeListOf (note.lyric);
    shape.nucleus = static_cast<std::size_t> (findSyllableNucleus (shape.phonemes));
    // Relies on a non-empty list and a nucleus index inside it, since the unsigned subtraction
    // would otherwise wrap to a huge count.
    shape.coda = shape.phonemes.size() - 1 - shape.nucleus;
    return shape;
}

// Joins the half-open range from..to with the same "++" that splitCluster cuts on, so a cluster
// can later be taken apart again.
std::string joined (const std::vector<std::string>& names, std::size_t from, std::size_t to)
{
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += (i == from ? "" : "++") + names[i];
    return out;
}

// The value at index, the fallback entry when the note has no more, -1 without values.
std::int32_t valueAt (const std::vector<std::int32_t>& values, std::size_t index, bool fallbackLast)
{
    if (values.empty())
        return -1;
    if (values.size() > index)
        return values[index];
    return fallbackLast ? values.back() : values.front();
}

double pitchOf (const NoteWorkItem& note)
{
    const auto number = noteNameToMidi (note.name);
    // Cents relative to note number 69: 69 gives 0 and 60 gives -900.
    return number == 129 ? unpitched : 100.0 * (static_cast<double> (number) - 69.0);
}

std::vector<std::string> splitCluster (const std::string& name)
{
    std::vector<std::string> parts;
    pystring::split (name, parts, "++");
    return parts;
}

// Divides a cluster's time up to nextStart among its phonemes in proportion to their weights. A
// 0.2 s slot with weights 0.1 and 0.3 has scale 0.5, so the second phoneme starts 0.05 s after the
// first.
void splitInto (std::vector<SegmentItem>& out, const SegmentItem& segment, double nextStart,
                const std::map<std::string, float>& durations)
{
    const auto parts = splitCluster (segment.name);
    if (parts.size() == 1)
    {
        out.push_back (segment);
        return;
    }

    const auto k = parts.size();
    const double total = nextStart - segment.start;
    const double even = total / static_cast<double> (k);
    // A phoneme without a dictionary entry keeps the even share as its weight, and is still scaled
    // with the others afterwards.
    std::vector<double> weights (k, even);
    double sum = 0.0;
    for (std::size_t j = 0; j < k; ++j)
    {
        if (const auto it = durations.find (parts[j]); it != durations.end())
            weights[j] = static_cast<double> (it->second);
        sum += weights[j];
    }
    // Dictionary weights that cancel out would divide by zero: split evenly instead.
    if (sum == 0.0 || ! std::isfinite (sum))
    {
        std::fill (weights.begin(), weights.end(), even);
        sum = total;
    }
    // A slot of zero length can leave the sum at zero even after the even split; all parts then
    // share one start.
    const double scale = sum == 0.0 ? 0.0 : total / sum;

    double start = segment.start;
    for (std::size_t j = 0; j < k; ++j)
    {
        if (j > 0)
            start += weights[j - 1] * scale;
        SegmentItem part;
        part.start = start;
        part.name = parts[j];
        part.values = { valueAt (segment.values, j, true) };
        // The syllable flag stays with the first part and the nucleus flag with the last, so
        // splitting does not multiply either.
        part.syllableStart = j == 0 ? segment.syllableStart : 0;
        part.nucleus = j == k - 1 ? segment.nucleus : 0;
        part.pitch = segment.pitch;
        out.push_back (std::move (part));
    }
}

SegmentItem silence (double start, std::int32_t value, double pitch)
{
    SegmentItem s;
    s.start = start;
    s.name = "sil";
    s.values = { value };
    s.syllableStart = 1;
    s.nucleus = 1;
    s.pitch = pitch;
    return s;
}

void requireFinite (double value, const char* what)
{
    if (! std::isfinite (value))
        throw std::domain_error (std::string ("non-finite ") + what);
}
} // namespace

bool isSilenceOrBreath (const std::string& name)
{
    const auto lower = asciiLower (name);
    return lower == "sil" || lower == "br";
}

std::vector<SegmentItem> assembleSegments (const std::vector<NoteWorkItem>& notes, const std::vector<NoteTiming>& timings,
                                           const std::map<std::string, float>& durations)
{
    if (timings.size() != notes.size())
        throw std::invalid_argument ("one timing per note");
    // Damaged times would only turn into damaged segments.
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        requireFinite (notes[i].begin, "note begin");
        requireFinite (notes[i].end, "note end");
        requireFinite (timings[i].onsetShift, "onset shift");
        requireFinite (timings[i].onsetLength, "onset length");
        requireFinite (timings[i].codaLength, "coda length");
    }

    std::vector<SegmentItem> assembled;
    assembled.push_back (silence (0.0, -1, openingPitch));

    double previousPitch = openingPitch;
    for (std::size_t j = 1; j < notes.size(); ++j)
    {
        const auto& prev = notes[j - 1];
        const auto& cur = notes[j];
        const auto prevShape = shapeOf (prev);
        const auto curShape = shapeOf (cur);

        const double prevOnset = prev.begin + static_cast<double> (timings[j - 1].onsetShift);
        const double curOnset = cur.begin + static_cast<double> (timings[j].onsetShift);
        const double curPitch = pitchOf (cur);
        // The earliest start for the consonants: halfway between the two nuclei, but no later than
        // 60 ms after the previous one. Onsets at 1.0 and 1.5 give min (1.25, 1.06) = 1.06.
        const double a = std::min ((curOnset + prevOnset) * 0.5, prevOnset + 0.06);
        const double onsetLength = curShape.nucleus > 0 ? static_cast<double> (timings[j].onsetLength) : 0.0;
        // Consonants are counted back from the nucleus. With a = 1.06, curOnset = 1.5 and a length
        // of 0.1 they start at 1.4; a length of 0.5 would be cut off at 1.06. Without an onset the
        // length is 0, so a preceding coda runs up to the nucleus.
        const double consonantStart = std::max (a, curOnset - onsetLength);

        if (prevShape.coda > 0)
        {
            SegmentItem coda;
            // The coda is counted back from the consonants in the same way, with a floor between
            // the previous nucleus and a so that the vowel keeps some time. For prevOnset 1.0,
            // consonantStart 1.4 and a coda length of 0.1 it starts at 1.3.
            coda.start = std::max (std::min ((prevOnset + a) * 0.5, prevOnset + 0.05),
                                   consonantStart - static_cast<double> (timings[j - 1].codaLength));
            coda.name = joined (prevShape.phonemes, prevShape.nucleus + 1, prevShape.phonemes.size());
            coda.values.assign (prevShape.coda, valueAt (prev.values, prevShape.nucleus + 1, true));
            // The coda is sung on the earlier note, so it takes that note's pitch; for the first
            // note this is still the opening placeholder.
            coda.pitch = previousPitch;
            assembled.push_back (std::move (coda));
        }

        if (curShape.nucleus > 0)
        {
            SegmentItem onset;
            onset.start = consonantStart;
            onset.name = joined (curShape.phonemes, 0, curShape.nucleus);
            for (std::size_t k = 0; k < curShape.nucleus; ++k)
                onset.values.push_back (valueAt (cur.values, k, false));
            onset.syllableStart = 1;
            onset.pitch = curPitch;
            assembled.push_back (std::move (onset));
        }

        SegmentItem nucleus;
        nucleus.start = curOnset;
        nucleus.pitch = curPitch;
        nucleus.values = { valueAt (cur.values, curShape.nucleus, false) };
        if (cur.melisma != 0)
        {
            nucleus.name = "-";
            nucleus.syllableStart = 1;
        }
        else
        {
            nucleus.name = curShape.phonemes[curShape.nucleus];
            // Exactly one segment of the note opens the syllable: the onset cluster if there is
            // one, otherwise the nucleus.
            nucleus.syllableStart = curShape.nucleus == 0 ? 1 : 0;
        }
        nucleus.nucleus = 1;
        assembled.push_back (std::move (nucleus));
        previousPitch = curPitch;
    }

    // The last assembled segment (the last note's nucleus) gives way to the closing silence.
    std::vector<SegmentItem> out;
    // Splitting needs the next start, so the last entry serves only as a boundary. With fewer than
    // two notes, only the opening silence was assembled and out stays empty.
    for (std::size_t i = 0; i + 1 < assembled.size(); ++i)
        splitInto (out, assembled[i], assembled[i + 1].start, durations);

    if (! out.empty())
    {
        // With a single segment the dropped nucleus is the only pitch there is.
        out[0].pitch = out.size() > 1 ? out[1].pitch : assembled.back().pitch;
        // Going forward lets a run of unpitched segments inherit the last real pitch before it.
        for (std::size_t i = 1; i < out.size(); ++i)
            if (out[i].pitch < -9999.0)
                out[i].pitch = out[i - 1].pitch;
    }

    const double closingPitch = out.empty() ? 0.0 : out.back().pitch;
    out.push_back (silence (assembled.back().start, -1, closingPitch));

    // Ends are copied before any start is clamped, so neighbours meet without gaps.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        out[i].end = out[i + 1].start;
    out.back().end = notes.empty() ? 0.0 : notes.back().end;
    for (auto& s : out)
    {
        requireFinite (s.start, "segment start");
        requireFinite (s.end, "segment end");
        // A negative onset shift can move a start below zero, and crossing notes can put an end
        // before its start. A segment from -0.02 to 0.05 becomes 0 to 0.05, and a reversed one
        // gets zero length.
        s.start = std::max (0.0, s.start);
        s.end = std::max (s.start, s.end);
    }
    return out;
}

std::vector<SegmentItem> TimingModel::insertBreaths (const std::vector<SegmentItem>& segments)
{
    std::vector<SegmentItem> out;
    out.reserve (segments.size() + 4);
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const auto& s = segments[i];
        // A silence that is last, or is followed by another silence or breath, is copied
        // unchanged.
        const bool beforeSinging = s.name == "sil" && i + 1 < segments.size() && ! isSilenceOrBreath (segments[i + 1].name);
        if (! beforeSinging)
        {
            out.push_back (s);
            continue;
        }
        auto breath = s;
        breath.name = "br";
        breath.syllableStart = 1;
        breath.nucleus = 1;
        if (s.end - s.start < 1.0)
        {
            out.push_back (breath);
            continue;
        }
        // A silence from 2.0 to 3.5 becomes "sil" from 2.0 to 2.9 and "br" from 2.9 to 3.5. The 1
        // s limit leaves at least about 0.4 s of silence before the breath.
        auto rest = breath;
        rest.name = "sil";
        rest.end = s.end - 0.6;
        breath.start = s.end - 0.6;
        out.push_back (rest);
        out.push_back (breath);
    }
    return out;
}
} // namespace Tvk
