/*
 * Parses short texts into handles and answers the ICoreModelCalls interface from them, so engine
 * code can be tested without real models. A successful create call allocates a Handle and counts
 * it as live, later calls read its key=value settings, and the matching destroy call deletes it
 * and notes its name and thread. Tests steer the object through atomics and read counters and
 * copies of the recorded calls. One mutex guards the records and the release flag.
 */
#pragma once
// A scripted synthesis core behind the engine's core seam. Model "files" are
// short texts ("PITCH dim=4 rate=32000"); anything else is refused as a damaged
// model. Its frames depend only on the segment that covers a frame and the
// frame's distance from that segment's start, so a recomputed stretch must match
// a full recomputation exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/resources/CoreModelCalls.h"
#include "plugin/svs/SVSInterfaces.h"
#include "tools/testsupport/SingingCoreScript.h"

namespace LiravaTest
{
namespace Core = Zel::SynthRT::Resource::Core;

/** Waits for a condition that other threads make true. The limit is generous (a loaded CI machine
    runs the pool thread late); a condition that holds returns at once. */
inline bool waitUntil (const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // One last check, for a condition that came true during the final sleep or while this thread
    // was kept from running.
    return done();
}

class FakeSynthesisCore final : public Zel::SynthRT::Resource::ICoreModelCalls
{
public:
    enum Kind { timing, pitch, generator, timbre, vocoder, engine, kindCount };

    // Every opaque Tvk pointer this class hands out is really one of these. The kind tells destroy
    // which live counter to lower, and values holds the numbers read from the model text.
    struct Handle
    {
        Kind kind;
        std::map<std::string, int> values;
    };

    // --- what tests script ---
    std::atomic<bool> holdTimingLoads { false }; ///< loads wait in createTimingModel until released
    // Shares its release flag with holdTimingLoads: releaseTimingLoads lets both go, and since
    // nothing resets the flag, a later hold no longer blocks.
    std::atomic<bool> holdSegments { false };    ///< pre-computations wait in makeSegments until released
    // Zero means no override, so a count of zero comes only from an empty note sequence.
    std::atomic<int> segmentCountOverride { 0 }; ///< non-zero: countSegments returns it
    std::atomic<int> metadataFailsAt { -1 };     ///< decoder group index whose metadata fails
    std::atomic<int> renderLatency { 0 };        ///< what every rendering engine reports as its latency

    // --- what tests read ---
    mutable std::atomic<int> live[kindCount] {};
    mutable std::atomic<int> timingLoadsStarted { 0 };
    // Also counts refused texts, for which createTimingModel returns null.
    mutable std::atomic<int> timingLoadsFinished { 0 };
    mutable std::atomic<int> segmentCallsStarted { 0 };
    mutable std::atomic<int> made[kindCount] {};        ///< handles created, by kind
    mutable std::atomic<int> pitchFrameCalls { 0 }, timbreFrameCalls { 0 };

    struct Call
    {
        std::vector<TvkNote> notes;
        std::vector<Core::PhonemeSegment> segments;
        int timingSinger = 0;
    };

    std::vector<Call> segmentCalls() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return calls;
    }

    /** Phonemes of the segments the last pitch call was given. */
    std::vector<std::string> lastPitchPhonemes() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return pitchPhonemes;
    }

    // Entry i here and entry i of destroyThreads describe the same destruction, because destroy
    // appends to both under one lock.
    std::vector<std::string> destroyOrder() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return destroyed;
    }

    std::vector<std::thread::id> destroyThreads() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return destroyThreadIds;
    }

    int liveHandles() const
    {
        int total = 0;
        for (const auto& n : live)
            total += n.load();
        return total;
    }

    // The flag is set under the mutex so that a waiter cannot check it, miss the change and then
    // sleep through the notification. Notifying all wakes held timing loads and held makeSegments
    // calls alike.
    void releaseTimingLoads()
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            released = true;
        }
        wake.notify_all();
    }

    // Counts calls that have begun. One that is still held satisfies it, although segmentCalls
    // lists a call only once its segments are written.
    bool waitForSegmentCalls (int count) const
    {
        return waitUntil ([&] { return segmentCallsStarted.load() >= count; });
    }

    bool waitForTimingLoads (int count) const
    {
        return waitUntil ([&] { return timingLoadsStarted.load() >= count; });
    }

    // --- the seam ---
    Tvk::TimingModel* createTimingModel (const void* data, std::int32_t length) const override
    {
        // The count goes up before the hold so that waitForTimingLoads can see a load that is
        // still blocked.
        ++timingLoadsStarted;
        if (holdTimingLoads.load())
        {
            std::unique_lock<std::mutex> g (lock);
            wake.wait (g, [this] { return released; });
        }
        auto* model = make<Tvk::TimingModel> (timing, "TIMING", data, length);
        ++timingLoadsFinished;
        return model;
    }
    void destroyTimingModel (Tvk::TimingModel* h) const override { destroy (h, "timing"); }

    std::int32_t countSegments (Tvk::TimingModel*, const Core::NoteSequence& notes) const override
    {
        if (segmentCountOverride.load() != 0)
            return segmentCountOverride.load();
        return notes.count;
    }

    std::int32_t makeSegments (Tvk::TimingModel*, const Core::NoteSequence& notes, Core::SegmentSequence& out) const override
    {
        ++segmentCallsStarted;
        if (holdSegments.load())
        {
            std::unique_lock<std::mutex> g (lock);
            wake.wait (g, [this] { return released; });
        }
        Call call;
        call.notes.assign (notes.notes, notes.notes + notes.count);
        call.timingSinger = notes.timingSinger;
        // out.count comes in as the room in out.items and leaves as the number written. Taking the
        // smaller count keeps both arrays in bounds: with segmentCountOverride at 5 and 3 notes, a
        // buffer of 5 gets 3 segments.
        const auto n = std::min (out.count, notes.count);
        for (int i = 0; i < n; ++i)
        {
            const auto& note = notes.notes[i];
            auto& s = out.items[i];
            s = {};
            s.startSec = note.beginTime;
            s.endSec = note.endTime;
            s.pitchCents = note.isRest != 0 ? -10000.0f : note.pitch;
            // A rest, or a note without phonemes, becomes SIL, ended by the zeros written above;
            // any other note gives its first phoneme. All 8 bytes are copied, so a phoneme of that
            // length has no terminator.
            if (note.isRest != 0 || note.phonemeCount <= 0)
                std::memcpy (s.phoneme, "SIL", 3);
            else
                std::memcpy (s.phoneme, note.phonemes[0], 8);
        }
        out.count = n;
        const std::lock_guard<std::mutex> g (lock);
        calls.push_back (std::move (call));
        return 0;
    }

    Tvk::PitchModel* createPitchModel (const void* data, std::int32_t length) const override { return make<Tvk::PitchModel> (pitch, "PITCH", data, length); }
    void destroyPitchModel (Tvk::PitchModel* h) const override { destroy (h, "pitch"); }

    std::int32_t getPitchModelInfo (Tvk::PitchModel* h, Core::PitchModelInfo& info) const override
    {
        const auto& v = values (h);
        // Absent keys fall back to these numbers: "PITCH rate=48000" reports rate 48000, hop 160,
        // dim 4 and 2 singers. The last two fields are fixed.
        info = { get (v, "rate", 32000), get (v, "hop", 160), get (v, "dim", 4), get (v, "singers", 2), 2, 0 };
        return 0;
    }

    std::int32_t pitchSingerNameLength (Tvk::PitchModel* h, std::int32_t k) const override { return nameLength (values (h), k); }
    std::int32_t pitchSingerName (Tvk::PitchModel* h, std::int32_t k, char* out, std::int32_t n) const override { return name (values (h), "p", k, out, n); }
    std::int32_t countPitchFrames (Tvk::PitchModel*, const Core::SegmentSequence&) const override { return 0; }

    std::int32_t makePitchFrames (Tvk::PitchModel* h, const Core::SegmentSequence& segments, Core::FrameMatrix& out) const override
    {
        ++pitchFrameCalls;
        {
            const std::lock_guard<std::mutex> g (lock);
            pitchPhonemes.clear();
            // strnlen stops at 8 bytes because a phoneme that fills its field has no zero at the
            // end.
            for (int i = 0; i < segments.count; ++i)
                pitchPhonemes.emplace_back (segments.items[i].phoneme, strnlen (segments.items[i].phoneme, 8));
        }
        fillFrames (segments, out, 1.0f);
        // A model text with fail=1 still counts the call and fills the matrix before returning -1,
        // so a caller has to go by the result and not by the data.
        return get (values (h), "fail", 0) != 0 ? -1 : 0;
    }

    Tvk::PitchGenerator* createPitchGenerator (Tvk::PitchModel*, const Core::PitchFrameInput& start) const override
    {
        // Without a start frame the creation is refused and no counter moves. The model pointer is
        // not kept, so the generator's handle does not depend on the model's lifetime.
        if (start.frame == nullptr)
            return nullptr;
        ++live[generator];
        ++made[generator];
        return reinterpret_cast<Tvk::PitchGenerator*> (new Handle { generator, {} });
    }
    void destroyPitchGenerator (Tvk::PitchGenerator* h) const override { destroy (h, "generator"); }

    Tvk::TimbreModel* createTimbreModel (const void* data, std::int32_t length) const override { return make<Tvk::TimbreModel> (timbre, "TIMBRE", data, length); }
    void destroyTimbreModel (Tvk::TimbreModel* h) const override { destroy (h, "timbre"); }

    std::int32_t getTimbreModelInfo (Tvk::TimbreModel* h, Core::TimbreModelInfo& info) const override
    {
        const auto& v = values (h);
        info = { get (v, "rate", 32000), get (v, "hop", 160), get (v, "singers", 2), get (v, "dim", 3), get (v, "lead", 1), get (v, "engine", 1) };
        return 0;
    }

    std::int32_t timbreSingerNameLength (Tvk::TimbreModel* h, std::int32_t k) const override { return nameLength (values (h), k); }
    std::int32_t timbreSingerName (Tvk::TimbreModel* h, std::int32_t k, char* out, std::int32_t n) const override { return name (values (h), "t", k, out, n); }

    std::int32_t metadataLength (Tvk::TimbreModel*, const Core::MetadataQuery& q) const override
    {
        if (q.index == metadataFailsAt.load())
            return -1;
        return std::strcmp (q.name, "decoder_group_icon") == 0 ? (std::int32_t) icon.size() : 8;
    }

    std::int32_t metadataValue (Tvk::TimbreModel*, const Core::MetadataQuery& q, Core::MetadataBuffer& out) const override
    {
        if (q.index == metadataFailsAt.load())
            return -1;
        if (std::strcmp (q.name, "decoder_group_icon") == 0)
        {
            if (out.length < (std::int32_t) icon.size())
                return -1;
            std::strncpy (static_cast<char*> (out.data), icon.c_str(), (size_t) out.length);
            return 0;
        }
        if (out.length < 8)
            return -1;
        // The value carries the group index, so a mixed-up index shows: group 3 gives 300.0 for
        // decoder_group_pitch_mean and 13.0 for any other name that gets this far.
        const double value = std::strcmp (q.name, "decoder_group_pitch_mean") == 0 ? 100.0 * q.index : 10.0 + q.index;
        std::memcpy (out.data, &value, 8);
        out.length = 8;
        return 0;
    }

    std::int32_t countTimbreFrames (Tvk::TimbreModel*, const Core::SegmentSequence&) const override { return 0; }

    std::int32_t makeTimbreFrames (Tvk::TimbreModel*, const Core::SegmentSequence& segments, Core::FrameMatrix& out) const override
    {
        ++timbreFrameCalls;
        fillFrames (segments, out, 0.5f);
        return 0;
    }

    Tvk::VocoderHandle* createVocoder (const void* data, std::int32_t length) const override { return make<Tvk::VocoderHandle> (vocoder, "VOCODER", data, length); }
    void destroyVocoder (Tvk::VocoderHandle* h) const override
    {
        // Null is let through here, while the other destroy calls have it reported as a test
        // failure by destroy.
        if (h != nullptr)
            destroy (h, "vocoder");
    }

    Tvk::RenderEngine* createRenderEngine (Tvk::TimbreModel* t, Tvk::VocoderHandle* const* v, const Core::RenderFrameInput& start) const override
    {
        // Engine types 1 and 2 need a vocoder, given as a pointer to a non-null handle; other
        // types are made without one. The start frame is needed for all types.
        const auto type = get (values (t), "engine", 1);
        if (start.frame == nullptr || ((type == 1 || type == 2) && (v == nullptr || *v == nullptr)))
            return nullptr;
        ++live[engine];
        ++made[engine];
        // hop is copied from the timbre model, so renderFrame does not need that model again.
        return reinterpret_cast<Tvk::RenderEngine*> (new Handle { engine, { { "hop", get (values (t), "hop", 160) } } });
    }
    void destroyRenderEngine (Tvk::RenderEngine* h) const override { destroy (h, "engine"); }
    std::int32_t renderEngineLatency (Tvk::RenderEngine* h) const override { return h != nullptr ? renderLatency.load() : -1; }

    // The per-frame calls sing through the script: a sine at the pitch each render call is given.
    std::int32_t pitchGeneratorDelay (Tvk::PitchGenerator* h) const override { return h != nullptr ? singing.delayFrames : -1; }
    std::int32_t pitchGeneratorStep (Tvk::PitchGenerator* h, const Core::PitchFrameInput& in, Core::PitchFrameOutput& out) const override
    {
        return h != nullptr ? singing.pitchStep (in, out) : -1;
    }
    std::int32_t renderFrame (Tvk::RenderEngine* h, const Core::RenderFrameInput& in, float* out) const override
    {
        return h != nullptr ? singing.render (in, out, get (values (h), "hop", 160)) : -1;
    }

    /** What the per-frame calls do and what they saw. */
    mutable SingingCoreScript singing { 1 << 14 };

    /** Base64 text of the decoder icons (a PNG written by the test, or anything). */
    std::string icon = "AAAA";

private:
    // The first word has to equal the tag, or the result is null; null data counts as empty text
    // and is refused the same way. Words without an equals sign are skipped, and the last value of
    // a repeated key wins: "TIMBRE dim=3 dim=5" stores 5. Values have to begin with a number,
    // since std::stoi throws otherwise.
    template <typename T>
    T* make (Kind kind, const char* tag, const void* data, std::int32_t length) const
    {
        const std::string text (static_cast<const char*> (data), data != nullptr ? (size_t) length : 0);
        std::istringstream in (text);
        std::string word;
        in >> word;
        if (word != tag)
            return nullptr;
        auto* h = new Handle { kind, {} };
        while (in >> word)
            if (const auto eq = word.find ('='); eq != std::string::npos)
                h->values[word.substr (0, eq)] = std::stoi (word.substr (eq + 1));
        ++live[kind];
        ++made[kind];
        return reinterpret_cast<T*> (h);
    }

    // A null handle is recorded as a failure and the test goes on. The live counter is lowered
    // before the delete because the kind is stored in the handle itself.
    template <typename T>
    void destroy (T* handle, const char* what) const
    {
        auto* h = reinterpret_cast<Handle*> (handle);
        EXPECT_NE (h, nullptr) << what;
        if (h == nullptr)
            return;
        --live[h->kind];
        delete h;
        const std::lock_guard<std::mutex> g (lock);
        destroyed.push_back (what);
        destroyThreadIds.push_back (std::this_thread::get_id());
    }

    // Reads the pointer as a Handle without a check, so it must be a live one made by this class.
    template <typename T>
    static const std::map<std::string, int>& values (T* handle) { return reinterpret_cast<Handle*> (handle)->values; }

    static int get (const std::map<std::string, int>& v, const char* key, int fallback)
    {
        const auto found = v.find (key);
        return found != v.end() ? found->second : fallback;
    }

    static std::int32_t nameLength (const std::map<std::string, int>& v, std::int32_t k)
    {
        // A name is one prefix letter and the index, such as p1, so 2 is right for indexes 0 to 9.
        // A text with unnamed=1 makes the name of singer 1 fail, both here and in name.
        return k == get (v, "unnamed", -1) ? -1 : 2;
    }

    static std::int32_t name (const std::map<std::string, int>& v, const char* prefix, std::int32_t k, char* out, std::int32_t n)
    {
        if (k == get (v, "unnamed", -1))
            return -1;
        const std::string text = prefix + std::to_string (k);
        std::strncpy (out, text.c_str(), (size_t) n);
        return 0;
    }

    /** Row f: segment pitch times scale, plus the column, plus a ramp over frames since the segment began. */
    static void fillFrames (const Core::SegmentSequence& segments, Core::FrameMatrix& out, float scale)
    {
        // Rows that no segment covers are left as the caller handed them in.
        for (int f = 0; f < out.frames; ++f)
        {
            for (int s = 0; s < segments.count; ++s)
            {
                const auto& seg = segments.items[s];
                // Times become rows at 200 per second. Rounding keeps an edge such as 0.015 s on
                // row 3 even if the product comes out slightly off.
                const auto first = std::llround (seg.startSec * 200.0);
                const auto end = std::llround (seg.endSec * 200.0);
                // The range leaves out its end row, so segments that touch do not share one. Where
                // segments overlap, the first in the sequence wins.
                if (f >= first && f < end)
                {
                    // For a segment starting at 0.5 s with pitch 6000 and scale 0.5, first is 100,
                    // so row 110 holds 3000 + 2 + 0.01 = 3002.01 in column 2.
                    for (int c = 0; c < out.dim; ++c)
                        out.data[(size_t) f * (size_t) out.dim + (size_t) c] = seg.pitchCents * scale + (float) c + 0.001f * (float) (f - first);
                    break;
                }
            }
        }
    }

    // Guards released and the four lists below; the atomics are used without it.
    mutable std::mutex lock;
    mutable std::condition_variable wake;
    mutable bool released = false;
    mutable std::vector<Call> calls;
    mutable std::vector<std::string> destroyed;
    mutable std::vector<std::string> pitchPhonemes;
    mutable std::vector<std::thread::id> destroyThreadIds;
};

/** A host note on the 5 ms grid; rest when pitch is NaN-free but isRest is set. */
inline TvkNote makeNote (double begin, double end, float pitch, bool rest = false, const char* phoneme = "a")
{
    TvkNote n {};
    n.beginTime = begin;
    n.endTime = end;
    n.pitch = pitch;
    n.timeSignatureNumerator = 4;
    n.timeSignatureDenominator = 4;
    n.isRest = rest ? 1 : 0;
    if (! rest)
    {
        n.phonemeCount = 1;
        // A phoneme of 8 characters fills the field and has no terminator, which makeSegments and
        // makePitchFrames allow for.
        std::strncpy (n.phonemes[0], phoneme, 8);
    }
    return n;
}
} // namespace LiravaTest
