/*
 * Gives engine tests a core wrapper that forwards the engine's calls and records some of them, a
 * temporary folder of models to load through it, and notes to sing. A test makes a
 * RealModelFolder, loads model data from its selection() through MixedSynthesisCore, and builds
 * frames from phrasedPart(). The timbre side and the timbre file are chosen together: the scripted
 * side goes with the text file "voice.vtbr", the real core with the file from writeRealTimbre().
 * The model data has to be released before the wrapper goes, because its handles are destroyed
 * through the wrapper and only then does the live count return to zero.
 */
#pragma once
// The process's synthesis core behind the engine's seam, with real model files
// from our writers. The timbre side is the scripted core's or the real one's;
// a rendering engine the core does not give is a stand-in handle, so model data
// can be complete. Every handle of either side is counted, so tests see leaks.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/RenderResource.h"
#include "tests/app/FakeSynthesisCore.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"
#include "tools/modelwriter/VocoderWriter.h"
#include "tools/voicebankwriter/KindVoiceBank.h"

namespace LiravaTest
{
// Timing, pitch and vocoder calls go to the process's core, timbre and rendering calls to the side
// given at construction. The interface's methods are const, so the counters and records they
// change are mutable.
class MixedSynthesisCore final : public Zel::SynthRT::Resource::ICoreModelCalls
{
public:
    // Only a reference to timbreCalls is kept, so that object must outlive this one. Passing the
    // core that getSynthesisCore() returns makes both sides one object, which createRenderEngine
    // recognises by its address.
    explicit MixedSynthesisCore (const ICoreModelCalls& timbreCalls) : real (Zel::SynthRT::Resource::getSynthesisCore()), timbreSide (timbreCalls) {}

    // Handles given out and not yet destroyed, over all kinds together. A create that returns null
    // adds nothing, and destroying null takes nothing away.
    mutable std::atomic<int> live { 0 };
    // Calls that make segments, sliced or whole; calls that only count them are left out. A build
    // stopped between counting and making therefore leaves this unchanged. forgetTimingCalls()
    // does not reset it.
    mutable std::atomic<int> segmentCalls { 0 };
    /** The frame predictions in one call each instead of in slices. */
    bool oneCall = false;

    /** Note counts of every timing call, in order. */
    std::vector<int> timedNoteCounts() const
    {
        // The list is copied under the lock, so the caller's copy stays as it is while later
        // timing calls append to the original.
        const std::lock_guard<std::mutex> g (lock);
        return noteCounts;
    }
    /** True for a rendering engine this class made up because the core gave none. */
    bool isStandIn (Tvk::RenderEngine* engine) const
    {
        const std::lock_guard<std::mutex> g (lock);
        return standIns.count (engine) != 0;
    }

    void forgetTimingCalls() const
    {
        const std::lock_guard<std::mutex> g (lock);
        noteCounts.clear();
    }

    // Each create passes its result through counted() and each destroy calls uncount() first. This
    // pairing holds for every handle type here, and a new type needs the same or live no longer
    // balances.
    Tvk::TimingModel* createTimingModel (const void* d, std::int32_t n) const override { return counted (real.createTimingModel (d, n)); }
    void destroyTimingModel (Tvk::TimingModel* h) const override { uncount (h); real.destroyTimingModel (h); }
    std::int32_t timingSingerCount (Tvk::TimingModel* h) const override { return real.timingSingerCount (h); }
    std::int32_t countSegments (Tvk::TimingModel* h, const Core::NoteSequence& notes) const override
    {
        {
            // The inner block releases the lock before the model runs, so a long prediction does
            // not hold up other threads that read or add records.
            const std::lock_guard<std::mutex> g (lock);
            noteCounts.push_back (notes.count);
        }
        return real.countSegments (h, notes);
    }
    std::int32_t makeSegments (Tvk::TimingModel* h, const Core::NoteSequence& notes, Core::SegmentSequence& out) const override
    {
        ++segmentCalls;
        return real.makeSegments (h, notes, out);
    }
    std::int32_t countSegmentsInSlices (Tvk::TimingModel* h, const Core::NoteSequence& notes, std::int32_t n,
                                        const BetweenSlices& between) const override
    {
        // Handing over to countSegments() before recording keeps it to one entry per call, since
        // that method adds the note count itself. The between callback is not asked on this path.
        if (oneCall)
            return countSegments (h, notes);
        {
            const std::lock_guard<std::mutex> g (lock);
            noteCounts.push_back (notes.count);
        }
        return real.countSegmentsInSlices (h, notes, n, between);
    }
    std::int32_t makeSegmentsInSlices (Tvk::TimingModel* h, const Core::NoteSequence& notes, Core::SegmentSequence& out, std::int32_t n,
                                       const BetweenSlices& between) const override
    {
        // Returns before the increment below because makeSegments() counts the call itself;
        // otherwise a whole call would count twice.
        if (oneCall)
            return makeSegments (h, notes, out);
        ++segmentCalls;
        return real.makeSegmentsInSlices (h, notes, out, n, between);
    }

    Tvk::PitchModel* createPitchModel (const void* d, std::int32_t n) const override { return counted (real.createPitchModel (d, n)); }
    void destroyPitchModel (Tvk::PitchModel* h) const override { uncount (h); real.destroyPitchModel (h); }
    std::int32_t getPitchModelInfo (Tvk::PitchModel* h, Core::PitchModelInfo& i) const override { return real.getPitchModelInfo (h, i); }
    std::int32_t pitchSingerNameLength (Tvk::PitchModel* h, std::int32_t k) const override { return real.pitchSingerNameLength (h, k); }
    std::int32_t pitchSingerName (Tvk::PitchModel* h, std::int32_t k, char* o, std::int32_t n) const override { return real.pitchSingerName (h, k, o, n); }
    std::int32_t countPitchFrames (Tvk::PitchModel* h, const Core::SegmentSequence& s) const override { return real.countPitchFrames (h, s); }
    std::int32_t makePitchFrames (Tvk::PitchModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o) const override { return real.makePitchFrames (h, s, o); }
    std::int32_t makePitchFramesInSlices (Tvk::PitchModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t n,
                                          const BetweenSlices& between) const override
    {
        // With oneCall set, n and between go unused, so no stop check comes from inside the
        // prediction. Comparing the number of checks with and without the flag shows how many the
        // slices add.
        return oneCall ? real.makePitchFrames (h, s, o) : real.makePitchFramesInSlices (h, s, o, n, between);
    }
    std::int32_t makePitchFramesSideBySide (Tvk::PitchModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t n,
                                            const BetweenSlices& between, const Core::TaskRunner& tasks) const override
    {
        // With oneCall set the task runner is left out too, so the whole matrix comes from one
        // plain call with no tasks handed to a helper.
        return oneCall ? real.makePitchFrames (h, s, o) : real.makePitchFramesSideBySide (h, s, o, n, between, tasks);
    }
    Tvk::PitchGenerator* createPitchGenerator (Tvk::PitchModel* h, const Core::PitchFrameInput& i) const override { return counted (real.createPitchGenerator (h, i)); }
    void destroyPitchGenerator (Tvk::PitchGenerator* h) const override { uncount (h); real.destroyPitchGenerator (h); }
    std::int32_t pitchGeneratorDelay (Tvk::PitchGenerator* h) const override { return real.pitchGeneratorDelay (h); }
    std::int32_t pitchGeneratorStep (Tvk::PitchGenerator* h, const Core::PitchFrameInput& i, Core::PitchFrameOutput& o) const override
    {
        return real.pitchGeneratorStep (h, i, o);
    }
    std::int32_t pitchGeneratorState (Tvk::PitchGenerator* h, bool restore) const override { return real.pitchGeneratorState (h, restore); }

    Tvk::TimbreModel* createTimbreModel (const void* d, std::int32_t n) const override { return counted (timbreSide.createTimbreModel (d, n)); }
    void destroyTimbreModel (Tvk::TimbreModel* h) const override { uncount (h); timbreSide.destroyTimbreModel (h); }
    std::int32_t getTimbreModelInfo (Tvk::TimbreModel* h, Core::TimbreModelInfo& i) const override { return timbreSide.getTimbreModelInfo (h, i); }
    std::int32_t timbreSingerNameLength (Tvk::TimbreModel* h, std::int32_t k) const override { return timbreSide.timbreSingerNameLength (h, k); }
    std::int32_t timbreSingerName (Tvk::TimbreModel* h, std::int32_t k, char* o, std::int32_t n) const override { return timbreSide.timbreSingerName (h, k, o, n); }
    std::int32_t metadataLength (Tvk::TimbreModel* h, const Core::MetadataQuery& q) const override { return timbreSide.metadataLength (h, q); }
    std::int32_t metadataValue (Tvk::TimbreModel* h, const Core::MetadataQuery& q, Core::MetadataBuffer& b) const override { return timbreSide.metadataValue (h, q, b); }
    std::int32_t countTimbreFrames (Tvk::TimbreModel* h, const Core::SegmentSequence& s) const override { return timbreSide.countTimbreFrames (h, s); }
    std::int32_t makeTimbreFrames (Tvk::TimbreModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o) const override { return timbreSide.makeTimbreFrames (h, s, o); }
    std::int32_t makeTimbreFramesInSlices (Tvk::TimbreModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t n,
                                           const BetweenSlices& between) const override
    {
        return oneCall ? timbreSide.makeTimbreFrames (h, s, o) : timbreSide.makeTimbreFramesInSlices (h, s, o, n, between);
    }
    std::int32_t makeTimbreFrameRangeInSlices (Tvk::TimbreModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t first,
                                               std::int32_t end, std::int32_t n, const BetweenSlices& between) const override
    {
        // With oneCall set, first and end are ignored and the call asks for the frames of the
        // whole sequence, not just the range.
        return oneCall ? timbreSide.makeTimbreFrames (h, s, o) : timbreSide.makeTimbreFrameRangeInSlices (h, s, o, first, end, n, between);
    }

    Tvk::VocoderHandle* createVocoder (const void* d, std::int32_t n) const override { return counted (real.createVocoder (d, n)); }
    void destroyVocoder (Tvk::VocoderHandle* h) const override { uncount (h); real.destroyVocoder (h); }
    Tvk::RenderEngine* createRenderEngine (Tvk::TimbreModel* t, Tvk::VocoderHandle* const* v, const Core::RenderFrameInput& i) const override
    {
        // The timbre side is asked first, so a made-up handle appears only when it returns null.
        if (auto* made = timbreSide.createRenderEngine (t, v, i))
            return counted (made);
        // Null is passed on when the timbre side is a different core, or when there is no timbre
        // model to render from. Only the real core with a valid model goes on to the made-up
        // handle.
        if (&timbreSide != &real || t == nullptr)
            return nullptr;
        // The core gives no rendering engine yet: a stand-in the core never sees.
        const std::lock_guard<std::mutex> g (lock);
        // A one-byte allocation gives an address that no other live object has. It is never used
        // as an engine: the render calls look it up in standIns first, and destroyRenderEngine()
        // deletes it as the char it is.
        auto* standIn = reinterpret_cast<Tvk::RenderEngine*> (new char (0));
        standIns.insert (standIn);
        return counted (standIn);
    }
    void destroyRenderEngine (Tvk::RenderEngine* h) const override
    {
        uncount (h);
        {
            const std::lock_guard<std::mutex> g (lock);
            // Erasing and deleting under one lock matters because the freed address may be handed
            // out again; a stale entry would make a real engine look made up. The return keeps the
            // handle from reaching the timbre side.
            if (standIns.erase (h) != 0)
            {
                delete reinterpret_cast<char*> (h);
                return;
            }
        }
        timbreSide.destroyRenderEngine (h);
    }
    std::int32_t renderFrame (Tvk::RenderEngine* h, const Core::RenderFrameInput& i, float* out) const override
    {
        // isStandIn() takes the lock and releases it before the core is called, so rendering
        // itself runs unlocked. A made-up handle gets -1 and out is left untouched.
        return isStandIn (h) ? -1 : timbreSide.renderFrame (h, i, out);
    }
    std::int32_t renderEngineState (Tvk::RenderEngine* h, bool restore) const override
    {
        return isStandIn (h) ? -1 : timbreSide.renderEngineState (h, restore);
    }
    bool silencesNextFrame (const float* frame) const override { return timbreSide.silencesNextFrame (frame); }
    std::int32_t renderEngineLatency (Tvk::RenderEngine* h) const override
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            if (standIns.count (h) != 0)
                return 0;
        }
        return timbreSide.renderEngineLatency (h);
    }

private:
    // Passes the handle through unchanged, so a create can wrap its call in this. It touches only
    // the atomic counter, which is why createRenderEngine may call it while holding the lock.
    template <typename T>
    T* counted (T* handle) const
    {
        if (handle != nullptr)
            ++live;
        return handle;
    }
    template <typename T>
    void uncount (T* handle) const
    {
        if (handle != nullptr)
            --live;
    }

    const ICoreModelCalls& real;
    const ICoreModelCalls& timbreSide;
    // Guards noteCounts and standIns, and is not held during calls into either core. The counters
    // are atomic and need no lock; oneCall is a plain flag, so change it only while no build is
    // running.
    mutable std::mutex lock;
    mutable std::vector<int> noteCounts;
    mutable std::set<Tvk::RenderEngine*> standIns;
};

/** Which pitch model a folder holds. */
enum class PitchKind
{
    ruleBased,
    network
};

/** A folder of real timing and pitch model files (and a vocoder), with the scripted timbre model beside them. */
struct RealModelFolder
{
    static constexpr int timingSingers = 2;

    // The random identifier in the folder name keeps tests that run at the same time out of each
    // other's files. The models are written at once, so selection() can be used as soon as the
    // object exists.
    explicit RealModelFolder (PitchKind pitch = PitchKind::network, std::int32_t timingHidden = 32)
    {
        namespace W = Tvk::Writer;
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lirava-real-models-" + juce::Uuid().toString());
        folder.createDirectory();
        write ("voice.vtmg", W::modelFile (W::usableTimingModel (W::Fill::random, timingHidden, timingSingers, 7), W::ContainerKind::TMG, 11));
        write ("voice.vpit", W::modelFile (pitchModel (pitch), W::ContainerKind::PIT, 12));
        write ("voice.vhnv", W::modelFile (W::vocoderModel (W::smallVocoderSpec()), W::ContainerKind::HNV, 13));
        writeText ("voice.vtbr", "TIMBRE dim=3 engine=0");
    }

    /** Writes a real timbre model file of the engine type as "real.vtbr" and returns its name. */
    juce::String writeRealTimbre (int engineType) const
    {
        namespace W = Tvk::Writer;
        // Every engine type is written under this one name, so a folder holds one real timbre
        // model at a time.
        write ("real.vtbr", W::modelFile (W::timbreModel (realTimbreSpec (engineType)), W::ContainerKind::TBR, 8));
        return "real.vtbr";
    }

    /** A timbre model of the engine type whose every network fits the frames the render path
        hands it, so that the core's rendering engine renders from it (random weights). */
    static Tvk::Writer::TimbreModelSpec realTimbreSpec (int engineType)
    {
        namespace W = Tvk::Writer;
        if (engineType != 0)
            return Zel::VoiceBank::Writer::KindVoiceBank::vocoderTimbreSpec (engineType);
        auto spec = W::consistentTimbreModel (engineType, W::Fill::random, 3);
        // The spectral synthesizer's frame network: 80 band levels fed back, the features with
        // pitch and control as conditioning; envelope (40), aperiodicity (20) and 8 shapes out.
        spec.config.kind = "band_split";
        spec.config.optional["synth_kind_width"] = picojson::value (200.0);
        // The range width and the second stage's input group describe the same 80 fed-back values,
        // so the two have to change together.
        spec.rangeWidths = { 80 };
        spec.withFirstStage = false;
        spec.secondStage.inputGroupWidths = { 80 };
        spec.secondStage.conditioningWidth = spec.featureCount + 3;
        spec.secondStage.embeddingWidth = 0;
        spec.secondStage.embeddingCount = 0;
        // One head with 40 + 20 + 8 = 68 outputs, the three parts side by side in a frame.
        spec.secondStage.headWidths = { 40 + 20 + 8 };
        spec.secondStage.outputActivation = "tanh";
        return spec;
    }

    // Deletes the files with the object, so paths taken from path() or selection() are good only
    // while the folder object lives.
    ~RealModelFolder() { folder.deleteRecursively(); }

    static picojson::value pitchModel (PitchKind kind)
    {
        namespace W = Tvk::Writer;
        if (kind == PitchKind::ruleBased)
        {
            // Two singers from the same default settings; only the second is given a name here,
            // the first keeps the default one.
            W::HeuristicSingerSpec alto, tenor;
            tenor.name = "tenor";
            return W::heuristicPitchModel ({ alto, tenor });
        }
        return W::networkPitchModel (W::consistentPitchNetworks (W::Fill::random, 9, 4));
    }

    void write (const juce::String& name, const Tvk::Writer::Bytes& bytes) const { Tvk::Writer::writeFile (path (name).toStdString(), bytes); }
    void writeText (const juce::String& name, const juce::String& text) const { folder.getChildFile (name).replaceWithText (text); }
    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    /** A selection as the loading client makes it, naming this folder's models. */
    Zel::SynthRT::VoicebankSelection selection (const juce::String& timbre = "voice.vtbr", const juce::String& vocoder = {},
                                                int timingSinger = 1) const
    {
        // DynamicObject is reference counted and the juce::var below takes hold of it, so it needs
        // no delete.
        auto* config = new juce::DynamicObject();
        config->setProperty ("TIMBRE_MODEL", path (timbre));
        config->setProperty ("DEFAULT_SINGER_ID", 0);
        config->setProperty ("PITCH_MODEL", path ("voice.vpit"));
        config->setProperty ("DEFAULT_PITCH_SINGER_ID", 0);
        config->setProperty ("TIMING_MOODEL", path ("voice.vtmg"));
        config->setProperty ("TIMING_SINGER", timingSinger);
        // An empty name is stored as an empty string, because path() of an empty name would give
        // the folder itself.
        config->setProperty ("VOCODER_MODEL", vocoder.isEmpty() ? juce::String() : path (vocoder));
        config->setProperty ("USE_PITCH_MODEL_ENCODER", true);

        Zel::SynthRT::VoicebankSelection s;
        s.modelConfiguration = juce::var (config);
        s.singerStyleName = "Style";
        s.voicebankIdentifier = "real-bank";
        s.singerStyleIndex = 0;
        s.styleEntries = { { 0, 0, 0, 1 } };
        return s;
    }

    juce::File folder;
};

/**
    A sung part of phrases: four notes on syllables the timing model knows, then
    a rest. Each phrase lasts phraseSeconds; pitches vary by phrase and note.
*/
inline std::vector<TvkNote> phrasedPart (int phrases, double phraseSeconds = 3.0)
{
    // Unused phoneme places are empty strings, which the copying loop skips: the first syllable
    // gives two phonemes, the second three.
    static const char* const syllables[][3] = { { "k", "a", "" }, { "s", "a", "n" }, { "m", "a", "" }, { "t", "a", "" } };
    std::vector<TvkNote> notes;
    // One second of each phrase is its closing rest and four equal notes share the remainder, so
    // phraseSeconds must be above 1. The default 3.0 gives (3 - 1) / 4 = 0.5 s a note, which
    // binary floating point adds up without rounding.
    const double noteSeconds = (phraseSeconds - 1.0) / 4.0;
    double t = 0.0;
    // The opening rest shifts everything by half a second and one index. With default lengths
    // phrase p starts at 0.5 + 3p seconds and index 1 + 5p, so the third note of phrase 30 is
    // index 153 and starts at 0.5 + 90 + 1 = 91.5 s.
    notes.push_back (makeNote (0.0, 0.5, 0.0f, true));
    t = 0.5;
    for (int p = 0; p < phrases; ++p)
    {
        for (int k = 0; k < 4; ++k, t += noteSeconds)
        {
            // Pitches step through -200, -100, 0, 100 and 200. Pitch repeats every 5 steps of k +
            // p and syllables every 4, so a phrase's notes recur only 20 phrases later.
            auto note = makeNote (t, t + noteSeconds, (float) (100 * ((k + p) % 5) - 200));
            // Starts the list afresh, so only the phonemes copied below count, whatever makeNote()
            // set.
            note.phonemeCount = 0;
            for (const auto* phoneme : syllables[(k + p) % 4])
                if (*phoneme != 0)
                    std::strncpy (note.phonemes[note.phonemeCount++], phoneme, 8);
            notes.push_back (note);
        }
        notes.push_back (makeNote (t, t + 1.0, 0.0f, true));
        t += 1.0;
    }
    return notes;
}
} // namespace LiravaTest
