#include "engine/PreCompute.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>

#include <sched.h>

#include "engine/BackgroundRelease.h"
#include "engine/BuildStop.h"
#include "engine/EnginePhonemeTables.h"
#include "engine/HelperThread.h"
#include "engine/resources/RenderLimits.h"

namespace Zel::SynthRT::Resource
{
namespace
{
std::int64_t nearest (double x) noexcept { return (std::int64_t) std::llround (x); }

bool phonemesEqual (const char (&a)[8], const char (&b)[8]) noexcept { return std::strncmp (a, b, 8) == 0; }

TvkNote leadInRest (double end) noexcept
{
    TvkNote rest {};
    rest.beginTime = 0.0;
    rest.endTime = end;
    rest.isRest = 1;
    return rest;
}

/** Steps 4 and 5 of both merges: copy the block, then hold its last frame over the grown end. */
FrameSpan copyIntoFrames (std::vector<float>& full, const std::vector<float>& slice, int width, std::int64_t s0, std::int64_t d0,
                          std::int64_t framesToCopy, std::int64_t g, std::int64_t oldFrames, bool enlarged)
{
    if (width <= 0 || s0 < 0 || d0 < 0 || framesToCopy < 0)
        return {};

    const auto w = (std::int64_t) width;
    const auto fullSize = (std::int64_t) full.size();
    const auto sliceSize = (std::int64_t) slice.size();
    if (d0 * w > fullSize || s0 * w > sliceSize)
        return {};

    const auto leftInFull = fullSize - d0 * w;
    const auto leftInSlice = sliceSize - s0 * w;
    const auto count = std::min ({ leftInFull, leftInSlice, w * framesToCopy });
    if (count <= 0)
        return {};

    std::copy_n (slice.begin() + s0 * w, count, full.begin() + d0 * w);
    FrameSpan written { (std::size_t) d0, (std::size_t) (d0 + (count + w - 1) / w) };

    if (! enlarged || leftInSlice >= leftInFull)
        return written;

    const auto copiedFrames = count / w;
    if (copiedFrames <= 0)
        return written;

    const auto lastRow = slice.begin() + (s0 + copiedFrames - 1) * w;
    for (std::int64_t k = 0; k < g - oldFrames; ++k)
    {
        const auto destination = (d0 + copiedFrames + k) * w;
        if (destination + w > fullSize)
            break;
        std::copy_n (lastRow, w, full.begin() + destination);
        written.end = (std::size_t) (d0 + copiedFrames + k + 1);
    }
    return written;
}

/** Longest part pre-computed: six hours of 5 ms frames. */
constexpr double maxFrames = 6.0 * 3600.0 * 200.0;

std::int32_t frameCount (double seconds, std::int32_t fps)
{
    const auto frames = seconds * (double) fps;
    if (! (frames > 0.0))
        return 0;
    if (frames > maxFrames)
        throw std::length_error ("The part is too long to pre-compute.");
    return (std::int32_t) frames;
}

/** Grows full to g frames; returns the old frame count and whether it grew. */
std::pair<std::int64_t, bool> growTo (std::vector<float>& full, int width, std::int64_t g)
{
    const auto oldFrames = width > 0 ? (std::int64_t) full.size() / width : 0;
    if (g > 0 && (std::int64_t) full.size() < (std::int64_t) width * g)
    {
        full.resize ((std::size_t) width * (std::size_t) g, 0.0f);
        return { oldFrames, true };
    }
    return { oldFrames, false };
}

/** The rows of a prediction, zero where the call does not write. With shouldStop, the zero rows are
    made in pieces with a stop check between: beside another prediction, a long part's rows (hundreds
    of megabytes) would otherwise hold a stop for a tenth of a second. */
std::vector<float> computeFrames (std::int32_t frames, std::int32_t dim, const std::function<std::int32_t (Core::FrameMatrix&)>& call,
                                  const StopCheck* shouldStop = nullptr)
{
    const auto total = (std::size_t) dim * (std::size_t) std::max (frames, 0);
    std::vector<float> values;
    if (shouldStop == nullptr)
        values.resize (total);
    if (frames <= 0)
        return {};

    try
    {
        if (shouldStop != nullptr)
        {
            constexpr std::size_t piece = (std::size_t) 1 << 20;
            values.reserve (total);
            while (values.size() < total)
            {
                stopIfAsked (*shouldStop);
                values.resize (std::min (total, values.size() + piece));
            }
        }
        Core::FrameMatrix matrix { values.data(), frames, dim };
        call (matrix);
        // A failing call keeps the frame count asked for (rows it did not write stay zero) unless it lowered it.
        const auto written = std::clamp (matrix.frames, 0, frames);
        values.resize ((std::size_t) dim * (std::size_t) written);
    }
    catch (const BuildStopped&)
    {
        // The zero-filled frames of a long part take a while to give back; the stop must not wait.
        BackgroundRelease::drop (std::make_shared<std::vector<float>> (std::move (values)));
        throw;
    }
    return values;
}

void dropLeadIn (std::vector<float>& values, std::int32_t dim, std::int32_t drop)
{
    const auto count = (std::size_t) dim * (std::size_t) std::max (drop, 0);
    if (count <= values.size())
        values.erase (values.begin(), values.begin() + (std::ptrdiff_t) count);
}

/** Where the timbre merge copies from and to: slice rows [from, from + frames) go to full rows at to. */
struct TimbreCopy
{
    std::int64_t from = 0, to = 0, frames = 0, available = 0;
};

TimbreCopy timbreCopyOf (const NoteRangeChange& change, int fps, std::int64_t g)
{
    const auto head = std::clamp (change.rangeStartTime, 0.0, kContextSeconds);
    const auto tail = std::clamp (change.newEndTime - change.rangeEndTime, 0.0, kContextSeconds);
    TimbreCopy c;
    c.from = nearest (head * fps);
    c.available = nearest ((change.rangeEndTime - change.rangeStartTime - tail) * fps) - c.from;
    c.to = nearest ((change.rangeStartTime + head) * fps);
    c.frames = std::min (std::min (g, nearest ((change.rangeEndTime - tail) * fps)) - c.to, c.available);
    return c;
}

void clearFrames (PreComputeData& data)
{
    data.pitchFrames.clear();
    data.timbreFrames.clear();
    data.smoothedTimbreFrames.clear();
    data.firstPitchColumn.clear();
    data.secondPitchColumn.clear();
}

void rebuildPitchColumns (PreComputeData& data, std::int32_t dimP, std::size_t frames)
{
    data.firstPitchColumn.assign (frames, 0.0f);
    data.secondPitchColumn.assign (frames, 0.0f);
    for (std::size_t f = 0; f < frames; ++f)
    {
        data.firstPitchColumn[f] = data.pitchFrames[f * (std::size_t) dimP];
        data.secondPitchColumn[f] = data.pitchFrames[f * (std::size_t) dimP + 1];
    }
}

/** The frame rows a build on a frameless copy still owes it, taken from the published data. */
struct PendingFrames
{
    PreComputeData* into = nullptr;
    const PreComputeData* from = nullptr;

    void copyNow()
    {
        if (into == nullptr || from == nullptr)
            return;
        into->pitchFrames = from->pitchFrames;
        into->timbreFrames = from->timbreFrames;
        into->smoothedTimbreFrames = from->smoothedTimbreFrames;
        into->firstPitchColumn = from->firstPitchColumn;
        into->secondPitchColumn = from->secondPitchColumn;
        from = nullptr;
    }
    /** The build replaces or clears the rows: nothing to copy. */
    void drop() noexcept { from = nullptr; }
};

/** A stop check asked from two threads: one at a time, and once either has seen the stop (or given up)
    both leave at their next check without asking again. */
class SharedStop
{
public:
    explicit SharedStop (const StopCheck& c) : check (c) {}

    bool operator()()
    {
        if (stopped.load (std::memory_order_acquire))
            return true;
        const std::lock_guard<std::mutex> guard (lock);
        if (! stopped.load (std::memory_order_relaxed) && check && check())
            stopped.store (true, std::memory_order_release);
        return stopped.load (std::memory_order_relaxed);
    }

    void giveUp() noexcept { stopped.store (true, std::memory_order_release); }

private:
    const StopCheck& check;
    std::mutex lock;
    std::atomic<bool> stopped { false };
};

/** Two pieces of a build as tasks of a HelperThread: each catches what it throws, for the caller to rethrow. */
struct TwoTasks
{
    std::function<void()> work[2];
    std::exception_ptr failure[2];
    bool stopped[2] {};
    SharedStop* stop = nullptr;

    static void run (void* context, std::int32_t index) noexcept
    {
        auto& t = *static_cast<TwoTasks*> (context);
        try
        {
            t.work[index]();
        }
        catch (const BuildStopped&)
        {
            t.stopped[index] = true;
            t.failure[index] = std::current_exception();
        }
        catch (...)
        {
            t.failure[index] = std::current_exception();
            // The other piece is of no use now: it leaves at its next stop check.
            t.stop->giveUp();
        }
    }

    /** The failure one thread would have met: the first that is not a stop (a stop may follow from it), else the first. */
    std::exception_ptr firstFailure() const
    {
        for (int i = 0; i < 2; ++i)
            if (failure[i] != nullptr && ! stopped[i])
                return failure[i];
        return failure[0] != nullptr ? failure[0] : failure[1];
    }
};

juce::String build (std::shared_ptr<PreComputeData>& data, const ModelData& model, const lrva::Sequence& sequence,
                    const StopCheck& shouldStop, const BuildHelpers& helpers, PendingFrames& pending, SharedStop* shared);
} // namespace

BuildHelpers helpersForThisMachine (HelperThread& pitchTasks, HelperThread& beside)
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0 && CPU_COUNT (&allowed) < 2)
        return {};
    return { &pitchTasks, &beside };
}

PreComputeData::~PreComputeData()
{
    // A long part's frames are hundreds of megabytes, and giving them back to the system takes a
    // fifth of a second: the thread that lets the last owner go (a host deleting an instance, on
    // its UI thread) must not wait for that. Small ones are not worth a trip to the release thread.
    const auto bytes = sizeof (float) * (pitchFrames.capacity() + timbreFrames.capacity() + smoothedTimbreFrames.capacity()
                                         + firstPitchColumn.capacity() + secondPitchColumn.capacity());
    if (bytes < releaseElsewhereBytes)
        return;
    struct Frames
    {
        std::vector<float> pitch, timbre, smoothed, first, second;
    };
    BackgroundRelease::drop (std::make_shared<Frames> (Frames { std::move (pitchFrames), std::move (timbreFrames),
                                                                std::move (smoothedTimbreFrames), std::move (firstPitchColumn),
                                                                std::move (secondPitchColumn) }));
}

PreComputeData copyWithoutFrames (const PreComputeData& data)
{
    PreComputeData copy;
    copy.summary = data.summary;
    copy.sequence = data.sequence;
    copy.pitchDim = data.pitchDim;
    copy.timbreDim = data.timbreDim;
    return copy;
}

double onFrameGrid (double seconds) noexcept
{
    // Hosts may send anything; keep the conversion defined.
    if (! (seconds > 0.0))
        return 0.0;
    auto ms = (std::uint64_t) (std::min (seconds, 1.0e12) * 1000.0);
    ms -= ms % 5;
    return (double) ms / 1000.0;
}

bool notesEqual (const TvkNote& a, const TvkNote& b) noexcept
{
    constexpr double timeTolerance = 2.220446049250313e-16;
    constexpr float valueTolerance = 1.1920929e-07f;

    if (std::abs (a.beginTime - b.beginTime) > timeTolerance || std::abs (a.endTime - b.endTime) > timeTolerance)
        return false;
    if (std::abs (a.pitch - b.pitch) > valueTolerance || std::abs (a.measurePosition - b.measurePosition) > valueTolerance)
        return false;
    if (a.timeSignatureNumerator != b.timeSignatureNumerator || a.timeSignatureDenominator != b.timeSignatureDenominator
        || a.isRest != b.isRest || a.isMelisma != b.isMelisma || a.phonemeCount != b.phonemeCount)
        return false;

    const auto count = std::clamp (a.phonemeCount, 0, TvkNote::maxPhonemes);
    for (int p = 0; p < count; ++p)
        if (! phonemesEqual (a.phonemes[p], b.phonemes[p]) || a.phonemeValues[p] != b.phonemeValues[p])
            return false;
    return true;
}

NoteRangeChange findChangedNoteRange (const std::vector<TvkNote>& newNotes, const std::vector<TvkNote>& previousNotes)
{
    NoteRangeChange change;
    const auto n = (std::int32_t) newNotes.size();
    const auto p = (std::int32_t) previousNotes.size();

    std::int32_t i = 0;
    const auto shorter = std::min (n, p);
    while (i < shorter && notesEqual (newNotes[(size_t) i], previousNotes[(size_t) i]))
        ++i;

    // Notes dropped from the end only: the last remaining note changes, so its
    // stretch is computed again and the frames are trimmed to the new end.
    const bool removedFromEnd = i == n && n < p;
    if (removedFromEnd && n == 0)
    {
        change.coversWholeSequence = true;
        return change;
    }
    if (removedFromEnd)
        i = n - 1;

    if (i == n)
    {
        change.firstIndex = n;
        change.isUnchanged = true;
        return change;
    }

    {
        const auto t = newNotes[(size_t) i].beginTime - kContextSeconds;
        std::int32_t k = i;
        while (k >= 0 && ! (newNotes[(size_t) k].beginTime < t))
            --k;
        std::int32_t first = 0;
        for (auto j = k; j >= 0; --j)
        {
            if (newNotes[(size_t) j].isRest != 0)
            {
                first = j;
                break;
            }
        }
        change.firstIndex = k < 0 ? 0 : first;
    }

    std::int32_t e = n;
    if (! removedFromEnd)
    {
        // The equal tail never reaches into the equal head (repeated notes).
        auto a = n, b = p;
        while (a > i && b > i && notesEqual (newNotes[(size_t) a - 1], previousNotes[(size_t) b - 1]))
            --a, --b;
        e = a;
    }

    if (e <= 0 || e == n)
    {
        change.endIndex = n;
    }
    else
    {
        const auto t = newNotes[(size_t) e - 1].endTime + kContextSeconds;
        std::int32_t k = e - 1;
        while (k < n && ! (newNotes[(size_t) k].endTime > t))
            ++k;
        change.endIndex = n;
        if (k < n)
            for (auto j = k + 1; j < n; ++j)
                if (newNotes[(size_t) j].isRest != 0)
                {
                    change.endIndex = j + 1;
                    break;
                }
    }

    // The backward scan may end before the first changed note when notes repeat.
    change.endIndex = std::max (change.endIndex, std::min (i + 1, n));
    change.coversWholeSequence = change.firstIndex == 0 && change.endIndex == n;

    if (change.coversWholeSequence)
    {
        change.notes = newNotes;
    }
    else
    {
        const auto origin = newNotes[(size_t) change.firstIndex].beginTime;
        change.notes.assign (newNotes.begin() + change.firstIndex, newNotes.begin() + change.endIndex);
        for (auto& note : change.notes)
        {
            note.beginTime -= origin;
            note.endTime -= origin;
        }
    }

    if (! change.notes.empty() && change.notes.front().isRest == 0)
    {
        for (auto& note : change.notes)
        {
            note.beginTime += kContextSeconds;
            note.endTime += kContextSeconds;
        }
        change.notes.insert (change.notes.begin(), leadInRest (change.notes.front().beginTime));
        change.leadIn = kContextSeconds;
    }

    change.newEndTime = onFrameGrid (newNotes.back().endTime);
    change.rangeStartTime = onFrameGrid (newNotes[(size_t) change.firstIndex].beginTime);
    change.rangeEndTime = onFrameGrid (newNotes[(size_t) change.endIndex - 1].endTime);
    change.sliceEndTime = change.notes.empty() ? 0.0 : onFrameGrid (change.notes.back().endTime);
    return change;
}

void smoothFrameRowsInto (const float* values, std::size_t count, int width, float* result, std::size_t fromRow, std::size_t toRow)
{
    if (width <= 0 || count == 0)
        return;

    float weights[smoothingTaps];
    float sum = 0.0f;
    for (int k = 0; k < smoothingTaps; ++k)
    {
        weights[k] = 0.54f + 0.46f * std::cos ((float) k * juce::MathConstants<float>::pi / 31.0f);
        sum += weights[k];
    }
    for (auto& w : weights)
        w /= sum;

    const auto rows = count / (std::size_t) width;
    for (std::size_t j = fromRow; j < std::min (toRow, rows); ++j)
    {
        auto* out = result + j * (std::size_t) width;
        std::fill (out, out + width, 0.0f);
        for (int k = 0; k < smoothingTaps; ++k)
        {
            const auto source = j >= (std::size_t) k ? j - (std::size_t) k : 0;
            const auto* in = values + source * (std::size_t) width;
            for (int c = 0; c < width; ++c)
                out[c] += weights[k] * in[c];
        }
    }
}

std::vector<float> smoothFrameRows (const float* values, std::size_t count, int width)
{
    std::vector<float> result (count, 0.0f);
    smoothFrameRowsInto (values, count, width, result.data(), 0, width > 0 ? count / (std::size_t) width : 0);
    return result;
}

FrameSpan mergeTimbreFrames (const NoteRangeChange& change, std::vector<float>& full, const std::vector<float>& slice, int width, int fps)
{
    const auto g = nearest (change.newEndTime * fps);
    const auto [oldFrames, enlarged] = growTo (full, width, g);
    const auto c = timbreCopyOf (change, fps, g);
    return copyIntoFrames (full, slice, width, c.from, c.to, c.frames, g, oldFrames, enlarged);
}

FrameSpan mergePitchFrames (const NoteRangeChange& change, std::vector<float>& full, const std::vector<float>& slice, int width, int fps)
{
    const auto g = nearest (change.newEndTime * fps);
    const auto [oldFrames, enlarged] = growTo (full, width, g);

    const auto d0 = nearest (change.rangeStartTime * fps);
    const auto frames = std::min (std::min (g, nearest (change.rangeEndTime * fps)) - d0,
                                  nearest ((change.rangeEndTime - change.rangeStartTime) * fps));
    return copyIntoFrames (full, slice, width, 0, d0, frames, g, oldFrames, enlarged);
}

juce::String buildPreComputeData (std::shared_ptr<PreComputeData>& data, const ModelData& model,
                                  const lrva::Sequence& sequence, const StopCheck& shouldStop, HelperThread* helper)
{
    PendingFrames none;
    return build (data, model, sequence, shouldStop, { helper, nullptr }, none, nullptr);
}

juce::String buildPreComputeData (std::shared_ptr<PreComputeData>& data, const ModelData& model,
                                  const lrva::Sequence& sequence, const StopCheck& shouldStop,
                                  const BuildHelpers& helpers, const PreComputeData* framesOf)
{
    jassert (data != nullptr);
    PendingFrames pending { data.get(), framesOf };
    if (helpers.beside == nullptr)
    {
        auto text = build (data, model, sequence, shouldStop, helpers, pending, nullptr);
        pending.copyNow();
        return text;
    }
    SharedStop shared (shouldStop);
    const StopCheck sharedCheck = [&shared] { return shared(); };
    auto text = build (data, model, sequence, sharedCheck, helpers, pending, &shared);
    // Paths that kept the rows as they were (nothing changed, a missing file) take them whole.
    pending.copyNow();
    return text;
}

namespace
{
juce::String build (std::shared_ptr<PreComputeData>& data, const ModelData& model, const lrva::Sequence& sequence,
                    const StopCheck& shouldStop, const BuildHelpers& helpers, PendingFrames& pending, SharedStop* shared)
{
    jassert (data != nullptr);
    auto* const helper = helpers.pitchTasks;
    data->sequence = sequence;

    if (! isComplete (model))
        return {};
    if (model.core == nullptr)
        throw std::logic_error ("Model data without its core.");
    const auto& core = *model.core;

    if (sequence.kind == SequenceKind::none)
    {
        data->summary = {};
        pending.drop();
        clearFrames (*data);
        return {};
    }

    if (sequence.kind == SequenceKind::file && ! juce::File::isAbsolutePath (sequence.filePath))
        return "The file '" + sequence.fileName + "' was not found.";
    if (sequence.kind == SequenceKind::file && ! juce::File (sequence.filePath).existsAsFile())
        return "The file '" + sequence.fileName + "' was not found.";

    // Host parts carry their notes; a slot sequence arrives with the slot's notes put in it by the job.
    const bool carriesNotes = sequence.kind == SequenceKind::hostNotes || sequence.kind == SequenceKind::frontendSlot;
    const auto newNotes = carriesNotes ? sequence.notes : std::vector<TvkNote>();

    data->summary.name = sequence.fileName.toStdString();
    data->summary.trackNumber = sequence.trackNumber;
    const auto previousNotes = data->summary.notes != nullptr ? *data->summary.notes : std::vector<TvkNote>();
    data->summary.notes = std::make_shared<const std::vector<TvkNote>> (newNotes);

    const auto sung = std::any_of (newNotes.begin(), newNotes.end(), [] (const TvkNote& n) { return n.isRest == 0; });
    if (! sung)
    {
        pending.drop();
        clearFrames (*data);
        return {};
    }

    Core::PitchModelInfo pitchInfo;
    Core::TimbreModelInfo timbreInfo;
    if (core.getPitchModelInfo (model.pitchModel, pitchInfo) != 0 || core.getTimbreModelInfo (model.timbreModel, timbreInfo) != 0)
        throw std::runtime_error ("The models did not describe their frames.");
    if (const auto problem = checkPitchModelInfo (pitchInfo); ! problem.empty())
        throw std::runtime_error (problem);
    if (const auto problem = checkTimbreModelInfo (timbreInfo); ! problem.empty())
        throw std::runtime_error (problem);

    const auto fpsP = pitchInfo.sampleRate / pitchInfo.hop;
    const auto dimP = pitchInfo.dim;
    const auto fpsT = timbreInfo.sampleRate / timbreInfo.hop;
    const auto dimT = timbreInfo.dim;

    // Frames of another row width cannot be merged into: compute the whole part again.
    const bool widthsChanged = (data->pitchDim != 0 && data->pitchDim != dimP) || (data->timbreDim != 0 && data->timbreDim != dimT);
    const auto change = findChangedNoteRange (newNotes, widthsChanged ? std::vector<TvkNote>() : previousNotes);
    if (change.isUnchanged)
        return {};
    frameCount (change.newEndTime, std::max (fpsP, fpsT));

    if (change.coversWholeSequence)
    {
        auto fresh = std::make_shared<PreComputeData>();
        fresh->summary = data->summary;
        fresh->sequence = sequence;
        pending.drop();
        data = std::move (fresh);
    }

    // Timing; between the steps a stopped build leaves, the data being its own copy.
    stopIfAsked (shouldStop);
    Core::NoteSequence noteSequence;
    noteSequence.notes = change.notes.data();
    noteSequence.count = (std::int32_t) change.notes.size();
    noteSequence.timingSinger = model.config.timingSinger;
    noteSequence.insertBreaths = 1;
    noteSequence.timingShiftScale = 0.0f;

    // Every core prediction goes in slices, so that a stop is seen within one slice however long the stretch.
    const ICoreModelCalls::BetweenSlices betweenSlices = [&shouldStop] { stopIfAsked (shouldStop); };
    const auto segmentCount = core.countSegmentsInSlices (model.timingModel, noteSequence, rowsPerSlice, betweenSlices);
    if (segmentCount < 0)
        throw std::length_error ("The timing model failed.");
    std::vector<Core::PhonemeSegment> segments ((std::size_t) segmentCount);
    // The count runs the whole timing model once already.
    stopIfAsked (shouldStop);
    if (segmentCount >= 1)
    {
        Core::SegmentSequence out { segments.data(), segmentCount };
        core.makeSegmentsInSlices (model.timingModel, noteSequence, out, rowsPerSlice, betweenSlices);
        segments.resize ((std::size_t) std::clamp (out.count, 0, segmentCount));
    }

    for (auto& segment : segments)
    {
        if (isMandarinUnit (segment.phoneme))
        {
            std::memset (segment.phoneme, 0, sizeof (segment.phoneme));
            std::memcpy (segment.phoneme, "SIL", 3);
        }
        segment.startSec = std::max (segment.startSec, 0.0);
        segment.endSec = std::max (segment.endSec, 0.0);
    }
    const Core::SegmentSequence segmentView { segments.data(), (std::int32_t) segments.size() };

    // Pitch and timbre rows of the slice.
    std::vector<float> pitch, timbre;
    const auto makePitch = [&] {
        stopIfAsked (shouldStop);
        core.countPitchFrames (model.pitchModel, segmentView);
        pitch = computeFrames (frameCount (change.sliceEndTime, fpsP), dimP, [&] (Core::FrameMatrix& m) {
            if (helper != nullptr)
                return core.makePitchFramesSideBySide (model.pitchModel, segmentView, m, framesPerSlice, betweenSlices,
                                                       { &HelperThread::runTasks, helper });
            return core.makePitchFramesInSlices (model.pitchModel, segmentView, m, framesPerSlice, betweenSlices);
        }, shared != nullptr ? &shouldStop : nullptr);
    };
    const auto makeTimbre = [&] {
        stopIfAsked (shouldStop);
        core.countTimbreFrames (model.timbreModel, segmentView);
        // An edit keeps only the middle of the stretch's timbre rows (its context is there to settle
        // the networks): the core makes just those, the same bits, the others left zero.
        const auto leadInRows = (std::int64_t) (fpsT * change.leadIn);
        const auto kept = timbreCopyOf (change, fpsT, nearest (change.newEndTime * fpsT));
        const auto keptFirst = std::clamp<std::int64_t> (leadInRows + kept.from, 0, INT32_MAX);
        const auto keptEnd = std::clamp<std::int64_t> (leadInRows + kept.from + std::max<std::int64_t> (kept.frames, 0), keptFirst, INT32_MAX);
        timbre = computeFrames (frameCount (change.sliceEndTime, fpsT), dimT, [&] (Core::FrameMatrix& m) {
            if (change.coversWholeSequence)
                return core.makeTimbreFramesInSlices (model.timbreModel, segmentView, m, framesPerSlice, betweenSlices);
            return core.makeTimbreFrameRangeInSlices (model.timbreModel, segmentView, m, (std::int32_t) keptFirst, (std::int32_t) keptEnd,
                                                      framesPerSlice, betweenSlices);
        }, shared != nullptr ? &shouldStop : nullptr);
        stopIfAsked (shouldStop);
    };
    const auto releaseFrames = [&] {
        BackgroundRelease::drop (std::make_shared<std::vector<float>> (std::move (pitch)));
        BackgroundRelease::drop (std::make_shared<std::vector<float>> (std::move (timbre)));
    };

    auto& d = *data;
    // An edit's timbre rows merged into the copied ones, their smoothed rows made again.
    const auto mergeTimbre = [&] {
        // A smoothed row reads the 31 rows before it, so the smoothed rows of the
        // written stretch, of the 31 rows after it and of any grown end are made
        // again from the merged rows; smoothing the slice alone would leave stale rows.
        const auto oldRows = d.smoothedTimbreFrames.size() / (std::size_t) dimT;
        const auto written = mergeTimbreFrames (change, d.timbreFrames, timbre, dimT, fpsT);
        const auto rows = d.timbreFrames.size() / (std::size_t) dimT;
        d.smoothedTimbreFrames.resize (d.timbreFrames.size(), 0.0f);
        const bool wrote = written.end > written.begin;
        auto from = wrote ? written.begin : rows;
        auto to = wrote ? written.end + (std::size_t) smoothingTaps - 1 : 0;
        if (rows > oldRows)
        {
            from = std::min (from, oldRows);
            to = rows;
        }
        if (to > from)
            smoothFrameRowsInto (d.timbreFrames.data(), d.timbreFrames.size(), dimT, d.smoothedTimbreFrames.data(), from, to);
    };
    bool timbreMerged = false;

    if (helpers.beside != nullptr && shared != nullptr && change.sliceEndTime <= maxSecondsBeside)
    {
        // The timbre frames read only the segments: they are made beside the pitch frames, and an edit's
        // published rows are copied after them and its timbre rows merged, before the pitch frames are done.
        // The stop check is the caller's shared one, safe from both threads.
        TwoTasks tasks;
        tasks.stop = shared;
        tasks.work[0] = makePitch;
        tasks.work[1] = [&] {
            makeTimbre();
            if (change.coversWholeSequence)
                return;
            pending.copyNow();
            dropLeadIn (timbre, dimT, (std::int32_t) (fpsT * change.leadIn));
            mergeTimbre();
            timbreMerged = true;
        };
        helpers.beside->run (2, &TwoTasks::run, &tasks);
        if (const auto failure = tasks.firstFailure())
        {
            releaseFrames();
            std::rethrow_exception (failure);
        }
    }
    else
    {
        makePitch();
        try
        {
            makeTimbre();
        }
        catch (const BuildStopped&)
        {
            releaseFrames();
            throw;
        }
    }
    if (! timbreMerged)
        dropLeadIn (timbre, dimT, (std::int32_t) (fpsT * change.leadIn));
    dropLeadIn (pitch, dimP, (std::int32_t) (change.leadIn * fpsP));

    d.pitchDim = dimP;
    d.timbreDim = dimT;

    if (change.coversWholeSequence)
    {
        const auto frames = std::min (pitch.size() / (std::size_t) dimP, timbre.size() / (std::size_t) dimT);
        d.smoothedTimbreFrames = smoothFrameRows (timbre, dimT);
        d.timbreFrames = std::move (timbre);
        d.pitchFrames = std::move (pitch);
        rebuildPitchColumns (d, dimP, frames);
    }
    else
    {
        if (! timbreMerged)
        {
            pending.copyNow();
            mergeTimbre();
        }
        mergePitchFrames (change, d.pitchFrames, pitch, dimP, fpsP);
        rebuildPitchColumns (d, dimP, d.pitchFrames.size() / (std::size_t) dimP);
    }

    // Trim to the new end.
    const auto total = (std::size_t) std::max (0.0, (double) pitchInfo.sampleRate * change.newEndTime / (double) pitchInfo.hop);
    d.pitchFrames.resize (std::min ((std::size_t) dimP * total, d.pitchFrames.size()));
    const auto t = std::min ((std::size_t) dimT * total, d.timbreFrames.size());
    d.timbreFrames.resize (t);
    d.smoothedTimbreFrames.resize (t, 0.0f);
    d.secondPitchColumn.resize (std::min (total, d.secondPitchColumn.size()));
    d.firstPitchColumn.resize (d.secondPitchColumn.size(), 0.0f);
    return {};
}
} // namespace
} // namespace Zel::SynthRT::Resource
