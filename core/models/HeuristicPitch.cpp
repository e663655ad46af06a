/*
 * Fills a frame matrix with rule-based pitch inputs: two columns shared by all singers, then seven
 * for each singer. Item times are turned into frame indices; pitch and unit values are painted
 * item by item, while vibrato and transition curves are drawn over notes that run from nucleus to
 * nucleus. Tracks are built at full length, some are smoothed, and their first frames are copied
 * out. Frames outside a track are dropped rather than refused. The noise state is passed by
 * reference from note to note, so the order and number of draws shape the vibrato depth.
 */
#include "core/models/HeuristicPitch.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/models/PhonemeFeatureRows.h"
#include "core/models/PitchSmoothing.h"
#include "core/models/SegmentItem.h"

namespace Tvk
{
namespace
{
constexpr double framePeriod = PitchModel::heuristicFramePeriod;
// Longest note the curves accept (about 23 hours of frames); beyond it the input is refused, not ground through.
constexpr double maxNoteFrames = 16777216.0;

std::int64_t toFrame (double value)
{
    // Written as a negated comparison so that NaN throws too. The bound is 16777216 x 64 =
    // 1073741824 frames, so the cast is defined and differences of two results cannot overflow.
    if (! (std::fabs (value) <= maxNoteFrames * 64.0))
        throw std::invalid_argument ("segment times out of range");
    return static_cast<std::int64_t> (value);
}

std::int64_t truncFrame (double seconds) { return toFrame (std::trunc (seconds / framePeriod)); }
std::int64_t floorFrame (double seconds) { return toFrame (std::floor (seconds / framePeriod)); }
std::int64_t ceilFrame (double seconds) { return toFrame (std::ceil (seconds / framePeriod)); }
// Halves round away from zero. Notes hold their times as floats, which are widened before the
// division.
std::int64_t nearestFrame (float seconds) { return toFrame (std::round (static_cast<double> (seconds) / framePeriod)); }

bool isRestName (const std::string& name) { return name.empty() || name == "sil" || name == "br"; }

void fill (std::vector<float>& track, std::int64_t from, std::int64_t to, float value)
{
    // Clipping here lets callers pass ranges that begin before frame 0 or run past the track; an
    // inverted range writes nothing.
    from = std::max<std::int64_t> (from, 0);
    to = std::min<std::int64_t> (to, static_cast<std::int64_t> (track.size()));
    for (auto f = from; f < to; ++f)
        track[static_cast<std::size_t> (f)] = value;
}

// The Hamming pass comes first and its result feeds the vowel pass, so swapping them would change
// the curves.
std::vector<float> smooth (const std::vector<SegmentItem>& items, const std::vector<float>& track)
{
    return smoothAcrossVowels (items.data(), items.size(), hammingSmooth (track, 17), 11);
}

const NoteShape& shapeOf (const std::map<std::string, NoteShape>& shapes, const char* kind)
{
    const auto it = shapes.find (kind);
    if (it == shapes.end())
        throw std::invalid_argument (std::string ("singer has no note shape ") + kind);
    return it->second;
}
} // namespace

// Paints each item's pitch over its frames. An onset takes the lower of its own pitch and that of
// the closest earlier nucleus: after a nucleus at 6000, an onset at 6200 is painted 6000 and one
// at 5800 stays 5800.
std::vector<float> buildNotePitchTrack (const std::vector<SegmentItem>& items, std::int32_t n)
{
    std::vector<float> track (static_cast<std::size_t> (std::max (n, 0)), 0.0f);
    const auto parts = syllableParts (items);
    std::size_t lastNucleus = 0; // the closest earlier item from 1 on with a nucleus byte, else item 0
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        float value = static_cast<float> (item.pitch);
        if (parts[i] == SyllablePart::onset)
            value = std::min (static_cast<float> (items[i == 0 ? 0 : lastNucleus].pitch), value);
        // Starts round down and ends round up, so neighbours can share a frame and the later item
        // wins. With a boundary at frame 10.4, the first item fills up to frame 10 and the next
        // one overwrites frame 10.
        fill (track, truncFrame (item.start), std::min<std::int64_t> (ceilFrame (item.end), n), value);
        if (i >= 1 && item.nucleus != 0)
            lastNucleus = i;
    }
    return track;
}

std::vector<HeuristicNote> collectNotes (const std::vector<SegmentItem>& items)
{
    std::vector<HeuristicNote> notes;
    if (items.empty())
        return notes;
    // The first note opens at item 0 whether or not that is a nucleus, so leading items before the
    // first nucleus form a note too.
    HeuristicNote running { static_cast<float> (items[0].start), static_cast<float> (items[0].end),
                            static_cast<float> (items[0].pitch), isRestName (items[0].name) };
    bool anyNucleus = false;
    for (std::size_t i = 1; i < items.size(); ++i)
    {
        if (items[i].nucleus != 1)
            continue;
        anyNucleus = true;
        running.endSec = static_cast<float> (items[i].start);
        notes.push_back (running);
        // The end of 0 is a placeholder until the next nucleus item supplies its start.
        running = { static_cast<float> (items[i].start), 0.0f, static_cast<float> (items[i].pitch),
                    isRestName (items[i].name) };
    }
    // With no nucleus after item 0, the running note still has item 0's own times and becomes the
    // only note.
    if (! anyNucleus)
        notes.push_back (running);
    return notes;
}

std::vector<float> makeNoiseTrack (std::int32_t length, std::int32_t step, NoiseState& noise, std::int32_t smoothing,
                                   float scale)
{
    std::vector<float> track (static_cast<std::size_t> (std::max (length, 0)), 0.0f);
    if (step <= 0 || length <= 0)
        return track;
    // Only whole steps get a draw. Length 25 with step 10 draws two values: frames 0 to 9 run from
    // the first to the second, 10 to 19 hold the second, and 20 to 24 stay 0.
    const std::int32_t count = length / step;
    std::vector<float> v (static_cast<std::size_t> (count));
    for (auto& x : v)
        x = static_cast<float> (NormalNoise::next (noise, 0.0, 1.0));
    if (smoothing > 1)
        v = hammingSmooth (v, 5);
    for (std::int32_t i = 0; i < count; ++i)
    {
        const auto k = static_cast<std::size_t> (std::min (i + 1, count - 1));
        const float vi = v[static_cast<std::size_t> (i)];
        for (std::int32_t j = 0; j < step; ++j)
        {
            const std::int64_t index = static_cast<std::int64_t> (i) * step + j;
            if (index >= length)
                break;
            track[static_cast<std::size_t> (index)] =
                (static_cast<float> (j) / static_cast<float> (step) * (v[k] - vi) + vi) * scale;
        }
    }
    return track;
}

// Gives each note a vibrato with a delayed start, a linear attack and a linear release, then fills
// the rate between notes. All three note shapes must exist, even when no note uses them, or
// shapeOf throws.
VibratoTracks buildVibratoTracks (const std::vector<SegmentItem>& items, std::int32_t n,
                                  const std::map<std::string, NoteShape>& noteShapes, NoiseState& noise)
{
    const auto N = static_cast<std::int64_t> (std::max (n, 0));
    VibratoTracks tracks { std::vector<float> (static_cast<std::size_t> (N), 0.0f),
                           std::vector<float> (static_cast<std::size_t> (N), 0.0f) };
    const auto notes = collectNotes (items);
    const auto& L = shapeOf (noteShapes, "Long").values;
    const auto& E = shapeOf (noteShapes, "ShortEnd").values;
    const auto& S = shapeOf (noteShapes, "Short").values;
    const float threshold = L[2] + L[3];

    struct Pair
    {
        std::int64_t b, e;
        float rate;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const float a = notes[i].startSec, z = notes[i].endSec;
        // Notes longer than the Long shape's delay plus attack use Long. Shorter ones use ShortEnd
        // when a rest follows and Short otherwise, including for the last note.
        const auto& K = z - a > threshold ? L : (i + 1 < notes.size() && notes[i + 1].isRest ? E : S);
        const auto b = nearestFrame (a + K[2]);
        const auto e = nearestFrame (z);
        const auto attackEnd = std::min (e, toFrame (std::trunc (static_cast<double> (b) + K[3] / framePeriod)));
        // Starting the release no earlier than the attack's end keeps the ramps from overlapping.
        // With 100 frames, attack 20 and release 30, the envelope rises over 0 to 19, stays 1 over
        // 20 to 69 and falls over 70 to 99.
        const auto releaseStart = std::max (attackEnd, toFrame (std::trunc (static_cast<double> (e) - K[4] / framePeriod)));
        const auto len = e - b;
        if (len <= 0)
            continue;
        // Must come before the envelope is allocated; it also keeps the length within the 32-bit
        // cast made for the jitter.
        if (static_cast<double> (len) > maxNoteFrames)
            throw std::invalid_argument ("vibrato note too long");

        std::vector<float> envelope (static_cast<std::size_t> (len), 1.0f);
        const auto m = std::min (attackEnd - b, len);
        for (std::int64_t j = 0; j < m; ++j)
            envelope[static_cast<std::size_t> (j)] *= static_cast<float> (j) / static_cast<float> (m);
        const auto r = std::min (e - releaseStart, len);
        for (std::int64_t j = 0; j < r; ++j)
        {
            // A negative attack puts the release start before the note; those frames don't exist.
            const auto index = releaseStart - b + j;
            if (index >= 0 && index < len)
                envelope[static_cast<std::size_t> (index)] *= 1.0f - static_cast<float> (j) / static_cast<float> (r);
        }
        // Drawn for the whole note even where it lies outside the track, so the noise later notes
        // receive does not depend on n.
        const auto jitter = makeNoiseTrack (static_cast<std::int32_t> (len), 10, noise, 1, 4.0f);
        for (std::int64_t j = 0; j < len; ++j)
        {
            const auto f = b + j;
            if (f < 0 || f >= N)
                continue;
            const float env = envelope[static_cast<std::size_t> (j)];
            // The jitter scales with the envelope and so fades with it. A draw of 1 gives jitter
            // 4, hence a depth of 1.4 x envelope x K[1].
            tracks.depth[static_cast<std::size_t> (f)] = (env * 0.1f * jitter[static_cast<std::size_t> (j)] + env) * K[1];
            tracks.rate[static_cast<std::size_t> (f)] = K[0];
        }
        pairs.push_back ({ b, e, K[0] });
    }

    auto& rate = tracks.rate;
    if (pairs.empty())
    {
        std::fill (rate.begin(), rate.end(), S[0]);
        return tracks;
    }
    // Before the first vibrato note and after the last one the rate holds that note's rate.
    fill (rate, 0, pairs.front().b, pairs.front().rate);
    for (std::size_t p = 0; p + 1 < pairs.size(); ++p)
    {
        const auto e1 = pairs[p].e, b2 = pairs[p + 1].b;
        // Notes that touch or overlap leave no gap to fill.
        if (! (e1 < b2))
            continue;
        const auto g = b2 - e1;
        const float from = e1 >= 0 && e1 < N ? rate[static_cast<std::size_t> (e1)] : 0.0f;
        const float to = b2 >= 0 && b2 < N ? rate[static_cast<std::size_t> (b2)] : pairs[p + 1].rate;
        // Starting at -e1 skips frames before 0 while t still measures the position in the whole
        // gap.
        for (std::int64_t j = std::max<std::int64_t> (0, -e1); j < g && e1 + j < N; ++j)
        {
            const float t = static_cast<float> (j) / static_cast<float> (g);
            rate[static_cast<std::size_t> (e1 + j)] = (1.0f - t) * from + t * to;
        }
    }
    fill (rate, pairs.back().e, N, pairs.back().rate);
    return tracks;
}

// Paints table values over onset items only; names missing from the table and all other items
// leave 0.
std::vector<float> buildUnitValueTrack (const std::vector<SegmentItem>& items, std::int32_t n,
                                        const std::map<std::string, float>& table, float scale)
{
    std::vector<float> track (static_cast<std::size_t> (std::max (n, 0)), 0.0f);
    const auto parts = syllableParts (items);
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (parts[i] != SyllablePart::onset)
            continue;
        const auto it = table.find (items[i].name);
        if (it == table.end())
            continue;
        fill (track, floorFrame (items[i].start), std::min<std::int64_t> (ceilFrame (items[i].end), n),
              it->second * scale);
    }
    return track;
}

// Subtracts one dip or bump from the start of each long enough note. Overlapping windows add up,
// since each subtracts from what is already there.
std::vector<float> buildTransitionTrack (const std::vector<SegmentItem>& items, std::int32_t n,
                                         const TransitionParams& transition)
{
    const auto& T = transition.values;
    const auto N = static_cast<std::int64_t> (std::max (n, 0));
    std::vector<float> track (static_cast<std::size_t> (N), 0.0f);
    const auto notes = collectNotes (items);
    const float K = 1.0f - T[3];
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const float a = notes[i].startSec;
        const float d = notes[i].endSec - notes[i].startSec;
        if (! (d > T[0]))
            continue;
        // This equals min (1, d), so the strength c grows with the square of the duration up to
        // one second: a 0.5 s note after a non-rest gets c = 0.25.
        const float s = 2.0f * std::min (0.5f, 0.5f * d);
        const bool afterRest = i == 0 || notes[i - 1].isRest;
        const float c = afterRest ? std::min (1.0f, T[7] * s * s) : s * s;
        const bool rises = i == 0 || notes[i].pitchCents >= notes[i - 1].pitchCents;
        const float g = rises ? T[4] * c : T[5] * c;
        // Both directions share the minimum T[6], but a fall to a lower pitch then takes half the
        // time.
        const float length = rises ? std::max (T[6], c * T[1]) : std::max (T[6], c * T[1]) * 0.5f;
        const auto b = nearestFrame (a);
        const auto e = nearestFrame (a + length);
        const auto F = e - b;
        if (F <= 0)
            continue;
        const float amount = T[2] * g;
        for (std::int64_t k = std::max<std::int64_t> (0, -b); k < F && b + k < N; ++k)
        {
            const float fi = static_cast<float> (k), fF = static_cast<float> (F);
            // One full cosine cycle plus a falling line: the shape starts at T[3], reaches 1 -
            // T[3] halfway and approaches -T[3] at the end.
            const float shape = (std::cos (6.2831855f * fi / fF) * (-0.5f) + 0.5f) * K + T[3] - fi * (2.0f * T[3]) / fF;
            track[static_cast<std::size_t> (b + k)] = track[static_cast<std::size_t> (b + k)] - amount * shape;
        }
    }
    return track;
}

void predictHeuristic (const std::vector<HeuristicSinger>& singers, const std::vector<SegmentItem>& items,
                       std::int32_t n, std::int32_t written, FrameMatrix& out)
{
    const auto P = buildNotePitchTrack (items, n);
    // Bounds the copy loops to the length of the tracks. The caller must provide room for this
    // many rows of out.dim floats, with out.dim covering every singer's block.
    written = std::clamp (written, 0, n);
    const auto dim = static_cast<std::size_t> (out.dim);
    for (std::int32_t f = 0; f < written; ++f)
    {
        float* frame = out.data + static_cast<std::size_t> (f) * dim;
        frame[0] = P[static_cast<std::size_t> (f)];
        frame[1] = 1.0f;
    }
    for (std::size_t s = 0; s < singers.size(); ++s)
    {
        const auto& singer = singers[s];
        // Reseeding for each singer makes its curves independent of how many singers come before
        // it.
        NoiseState noise = NormalNoise::scalarSeed;
        const auto V = buildVibratoTracks (items, n, singer.noteShapes, noise);
        const auto depth = smooth (items, V.depth);
        const auto base = smooth (items, P);
        const auto offsetA = smooth (items, buildUnitValueTrack (items, n, singer.unitValuesA, 1.0f));
        const auto offsetB = buildUnitValueTrack (items, n, singer.unitValuesB, 2.0f);
        const auto transition = smooth (items, buildTransitionTrack (items, n, singer.transition));
        // Singer 0 starts at column 2, singer 1 at column 9.
        const std::size_t c = 2 + 7 * s;
        for (std::int32_t f = 0; f < written; ++f)
        {
            const auto k = static_cast<std::size_t> (f);
            float* block = out.data + k * dim + c;
            block[0] = base[k];
            block[1] = depth[k];
            block[2] = V.rate[k];
            block[3] = offsetA[k];
            block[4] = transition[k];
            block[5] = 0.0f;
            block[6] = offsetB[k];
        }
    }
    // Set last, so when a missing shape or a bad time throws, the old count remains although some
    // columns may already be overwritten.
    out.frames = written;
}
} // namespace Tvk
