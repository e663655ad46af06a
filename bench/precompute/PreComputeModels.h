/*
 * Prepares what the pre-computation benchmarks need before they start timing: loaded model handles
 * and a note sequence. The writer functions produce model bytes, Models turns them into handles
 * through BenchCore, and callers check missing() before handing Models::data to the build.
 * BenchCore passes calls on to the real core, but answers by itself for rendering engines and,
 * with withTimbre off, for timbre info and frames. That flag is set before any handle is made and
 * read again at destruction, so it must not change in between. The notes follow a fixed pattern,
 * so runs work on the same part.
 */
#pragma once
// The pre-computation benchmarks' models and parts: the real core behind the seam (but for the
// rendering engine), seeded random model files of sizes we take as realistic, phrased parts.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/PreCompute.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"

namespace PreComputeBench
{
using namespace Zel::SynthRT::Resource;
namespace W = Tvk::Writer;

/**
    The real core, but for the rendering engine: the build needs one to count
    the models as complete, and pre-computation never calls it. Without a timbre
    model (timing and pitch alone) the timbre side answers with empty rows.
*/
class BenchCore final : public ICoreModelCalls
{
public:
    const ICoreModelCalls& real = getSynthesisCore();
    // When false, the timbre handle in Models is only the address of an int, so the timbre info
    // and frame calls below must answer without passing it to the real core.
    bool withTimbre = true;

    // Plain forwarding from here to the pitch generator calls: the work measured is the real
    // core's, plus one virtual call for each call made.
    Tvk::TimingModel* createTimingModel (const void* d, std::int32_t n) const override { return real.createTimingModel (d, n); }
    void destroyTimingModel (Tvk::TimingModel* h) const override { real.destroyTimingModel (h); }
    std::int32_t countSegments (Tvk::TimingModel* h, const Core::NoteSequence& s) const override { return real.countSegments (h, s); }
    std::int32_t makeSegments (Tvk::TimingModel* h, const Core::NoteSequence& s, Core::SegmentSequence& o) const override { return real.makeSegments (h, s, o); }
    std::int32_t countSegmentsInSlices (Tvk::TimingModel* h, const Core::NoteSequence& s, std::int32_t n, const BetweenSlices& b) const override
    {
        return real.countSegmentsInSlices (h, s, n, b);
    }
    std::int32_t makeSegmentsInSlices (Tvk::TimingModel* h, const Core::NoteSequence& s, Core::SegmentSequence& o, std::int32_t n,
                                       const BetweenSlices& b) const override
    {
        return real.makeSegmentsInSlices (h, s, o, n, b);
    }
    Tvk::PitchModel* createPitchModel (const void* d, std::int32_t n) const override { return real.createPitchModel (d, n); }
    void destroyPitchModel (Tvk::PitchModel* h) const override { real.destroyPitchModel (h); }
    std::int32_t getPitchModelInfo (Tvk::PitchModel* h, Core::PitchModelInfo& i) const override { return real.getPitchModelInfo (h, i); }
    std::int32_t pitchSingerNameLength (Tvk::PitchModel* h, std::int32_t k) const override { return real.pitchSingerNameLength (h, k); }
    std::int32_t pitchSingerName (Tvk::PitchModel* h, std::int32_t k, char* o, std::int32_t n) const override { return real.pitchSingerName (h, k, o, n); }
    std::int32_t countPitchFrames (Tvk::PitchModel* h, const Core::SegmentSequence& s) const override { return real.countPitchFrames (h, s); }
    std::int32_t makePitchFrames (Tvk::PitchModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o) const override { return real.makePitchFrames (h, s, o); }
    std::int32_t makePitchFramesInSlices (Tvk::PitchModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t n,
                                          const BetweenSlices& between) const override
    {
        return real.makePitchFramesInSlices (h, s, o, n, between);
    }
    // The task runner is handed on untouched, so whether tasks run on helper threads is decided by
    // whoever calls the build, not here.
    std::int32_t makePitchFramesSideBySide (Tvk::PitchModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t n,
                                            const BetweenSlices& between, const Core::TaskRunner& tasks) const override
    {
        return real.makePitchFramesSideBySide (h, s, o, n, between, tasks);
    }
    Tvk::PitchGenerator* createPitchGenerator (Tvk::PitchModel* h, const Core::PitchFrameInput& i) const override { return real.createPitchGenerator (h, i); }
    void destroyPitchGenerator (Tvk::PitchGenerator* h) const override { real.destroyPitchGenerator (h); }

    Tvk::TimbreModel* createTimbreModel (const void* d, std::int32_t n) const override { return real.createTimbreModel (d, n); }
    void destroyTimbreModel (Tvk::TimbreModel* h) const override { real.destroyTimbreModel (h); }
    std::int32_t getTimbreModelInfo (Tvk::TimbreModel* h, Core::TimbreModelInfo& info) const override
    {
        // Without a timbre model the info is filled with fixed values and h is not looked at. The
        // fourth value is 7 + 80 = 87, written as a sum because the 7 appears again as the fifth.
        if (withTimbre)
            return real.getTimbreModelInfo (h, info);
        info = { 32000, 160, 2, 7 + 80, 7, 1 };
        return 0;
    }
    std::int32_t timbreSingerNameLength (Tvk::TimbreModel* h, std::int32_t k) const override { return real.timbreSingerNameLength (h, k); }
    std::int32_t timbreSingerName (Tvk::TimbreModel* h, std::int32_t k, char* o, std::int32_t n) const override { return real.timbreSingerName (h, k, o, n); }
    std::int32_t metadataLength (Tvk::TimbreModel* h, const Core::MetadataQuery& q) const override { return real.metadataLength (h, q); }
    std::int32_t metadataValue (Tvk::TimbreModel* h, const Core::MetadataQuery& q, Core::MetadataBuffer& b) const override { return real.metadataValue (h, q, b); }
    // The count and the three make functions below have to agree: with no timbre model all of them
    // give 0, and the output matrix is left untouched.
    std::int32_t countTimbreFrames (Tvk::TimbreModel* h, const Core::SegmentSequence& s) const override { return withTimbre ? real.countTimbreFrames (h, s) : 0; }
    std::int32_t makeTimbreFrames (Tvk::TimbreModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o) const override
    {
        return withTimbre ? real.makeTimbreFrames (h, s, o) : 0;
    }
    std::int32_t makeTimbreFramesInSlices (Tvk::TimbreModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t n,
                                           const BetweenSlices& between) const override
    {
        return withTimbre ? real.makeTimbreFramesInSlices (h, s, o, n, between) : 0;
    }
    std::int32_t makeTimbreFrameRangeInSlices (Tvk::TimbreModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t first,
                                               std::int32_t end, std::int32_t n, const BetweenSlices& between) const override
    {
        return withTimbre ? real.makeTimbreFrameRangeInSlices (h, s, o, first, end, n, between) : 0;
    }
    Tvk::VocoderHandle* createVocoder (const void* d, std::int32_t n) const override { return real.createVocoder (d, n); }
    void destroyVocoder (Tvk::VocoderHandle* h) const override { real.destroyVocoder (h); }
    // No engine is ever created here, so the destroy call below has nothing to release and may
    // ignore its argument.
    Tvk::RenderEngine* createRenderEngine (Tvk::TimbreModel*, Tvk::VocoderHandle* const*, const Core::RenderFrameInput&) const override { return nullptr; }
    void destroyRenderEngine (Tvk::RenderEngine*) const override {}
};

/** A network pitch model of production-like width: 64 channels, twelve dilated layers. */
inline W::Bytes realisticPitchModel()
{
    auto spec = W::consistentPitchNetworks (W::Fill::random, 5, 16);
    // The loop goes through pointers so that it edits the three networks inside spec; looping over
    // values would change copies and leave the writer's default sizes in place.
    for (auto* net : { &spec.sequenceDecoder, &spec.decoder.network, &spec.streaming })
    {
        net->channels = 64;
        net->skipWidth = net->denseWidth = 64;
        // Two rounds of 1 to 32 add up to 126, so twelve layers with kernel size k span 126 * (k -
        // 1) + 1 frames. The list's length sets the number of layers, and with it much of the cost
        // per frame.
        net->dilations = { 1, 2, 4, 8, 16, 32, 1, 2, 4, 8, 16, 32 };
    }
    spec.decoder.hiddenSize = 64;
    spec.decoder.projectionSize = 16;
    // Has to follow the size changes above and precede the writing, so that widths depending on
    // the new sizes are brought into line first.
    W::fitPitchNetworks (spec);
    return W::modelFile (W::networkPitchModel (spec), W::ContainerKind::PIT, 2);
}

/** A kind-2 timbre model: the writer's decoder sections around a main network of 64 channels. */
inline W::Bytes kindTwoTimbreModel()
{
    auto spec = W::consistentTimbreModel (2, W::Fill::random, 7);
    // Only the main network's inner sizes change here. The feature count and range widths stay as
    // the writer chose them, which is why fitSequenceWidths is not called as it is in
    // realisticTimbreModel.
    spec.mainNetwork.channels = 64;
    spec.mainNetwork.skipWidth = spec.mainNetwork.denseWidth = 64;
    spec.mainNetwork.dilations = { 1, 2, 4, 8, 16, 1, 2, 4, 8, 16 };
    return W::modelFile (W::timbreModel (spec), W::ContainerKind::TBR, 3);
}

/** A timbre model driving the neural vocoder: 80 features per frame, 64 channels, ten dilated layers. */
inline W::Bytes realisticTimbreModel()
{
    auto spec = W::consistentTimbreModel (1, W::Fill::random, 7);
    spec.featureCount = 80;
    // A single range of 80 covers all 80 features; the two values have to be changed together.
    spec.rangeWidths = { 80 };
    spec.mainNetwork.channels = 64;
    spec.mainNetwork.skipWidth = spec.mainNetwork.denseWidth = 64;
    spec.mainNetwork.dilations = { 1, 2, 4, 8, 16, 1, 2, 4, 8, 16 };
    // Called once the feature count, ranges and network sizes are final, because the sequence
    // widths are fitted to them.
    W::fitSequenceWidths (spec);
    return W::modelFile (W::timbreModel (spec), W::ContainerKind::TBR, 3);
}

/** Timing, pitch and timbre handles and a stand-in rendering engine; released through the core that made them. */
struct Models
{
    // Declared before data so that it is destroyed after it: the handles in data are released
    // through this core. data.core and the addresses of stand point into this object, so a Models
    // must stay where it was built and not be copied.
    BenchCore core;
    ModelData data;

    explicit Models (bool withTimbre, int timbreKind = 1)
    {
        // Set before the first call through core, so that setup, build and release all see the
        // same mode.
        core.withTimbre = withTimbre;
        const auto timing = W::modelFile (W::usableTimingModel (W::Fill::random, 48, 4, 3), W::ContainerKind::TMG, 1);
        const auto pitch = realisticPitchModel();
        data.core = &core;
        data.timingModel = core.createTimingModel (timing.data(), (std::int32_t) timing.size());
        data.pitchModel = core.createPitchModel (pitch.data(), (std::int32_t) pitch.size());
        core.getPitchModelInfo (data.pitchModel, data.pitchInfo);
        // The generator needs a start frame of the model's own width, so the info is read first.
        // start only borrows this buffer, which therefore has to live until createPitchGenerator
        // returns.
        std::vector<float> zero ((size_t) data.pitchInfo.dim, 0.0f);
        Core::PitchFrameInput start;
        start.frame = zero.data();
        data.pitchGenerator = core.createPitchGenerator (data.pitchModel, start);
        if (withTimbre)
        {
            const auto timbre = timbreKind == 2 ? kindTwoTimbreModel() : realisticTimbreModel();
            data.timbreModel = core.createTimbreModel (timbre.data(), (std::int32_t) timbre.size());
        }
        else
        {
            // A non-null address makes the models count as complete and lets missing() pass.
            // Nothing may read through it, which BenchCore ensures for the info and frame calls
            // while withTimbre is false.
            data.timbreModel = reinterpret_cast<Tvk::TimbreModel*> (&stand);
        }
        data.renderingEngine = reinterpret_cast<Tvk::RenderEngine*> (&stand); // pre-computation never renders
        data.config.timingSinger = 1;
    }

    ~Models()
    {
        // This body runs before data is destroyed, so clearing the pointer here keeps the address
        // of stand from reaching destroyTimbreModel, which forwards to the real core. A real
        // timbre handle is left in place for data to release.
        if (! core.withTimbre)
            data.timbreModel = nullptr;
        data.renderingEngine = nullptr;
    }

    /** Empty when every model loaded, else the first that did not. */
    const char* missing() const
    {
        // Checked in the order of creation, so the message names the earliest failure. The texts
        // are literals, which the caller can keep without owning them.
        if (data.timingModel == nullptr)
            return "the timing model did not load";
        if (data.pitchModel == nullptr || data.pitchGenerator == nullptr)
            return "the pitch model did not load";
        if (data.timbreModel == nullptr)
            return "the timbre model did not load";
        return nullptr;
    }

    // Only its address is used; the value is never read.
    int stand = 0;
};

/** Phrases of four half-second notes and a one-second rest, over seconds. */
inline std::vector<TvkNote> phrasedPart (double seconds)
{
    static const char* const syllables[][2] = { { "k", "a" }, { "s", "a" }, { "m", "a" }, { "t", "a" } };
    std::vector<TvkNote> notes;
    // Appends one note. The braces zero the whole struct, so phonemeCount starts at 0 and a rest
    // keeps it there, ignoring syllable; "k", "a" leaves it at 2. strncpy copies at most 8
    // characters and fills the remainder with zeros.
    const auto add = [&notes] (double begin, double end, float pitch, bool rest, int syllable) {
        TvkNote n {};
        n.beginTime = begin;
        n.endTime = end;
        n.pitch = pitch;
        n.timeSignatureNumerator = n.timeSignatureDenominator = 4;
        n.isRest = rest ? 1 : 0;
        if (! rest)
            for (const auto* p : syllables[syllable])
                std::strncpy (n.phonemes[n.phonemeCount++], p, 8);
        notes.push_back (n);
    };
    add (0.0, 0.5, 0.0f, true, 0);
    double t = 0.5;
    // Tested only where a phrase begins, so the last phrase is always whole and may run past
    // seconds. Phrases start every 3 s from 0.5: for 180 s the last of 60 starts at 177.5 and its
    // rest ends at 180.5, giving 1 + 60 * 5 = 301 notes. Steps of 0.5 are exact in binary, so
    // neighbouring times meet without drift.
    for (int p = 0; t < seconds; ++p)
    {
        // Pitch cycles through five values and syllables through four, shifted by one each phrase,
        // so a pairing returns only after 20 steps of k + p. Phrase 0 has pitches -200, -100, 0,
        // 100; phrase 3 has 100, 200, -200, -100.
        for (int k = 0; k < 4; ++k, t += 0.5)
            add (t, t + 0.5, (float) (100 * ((k + p) % 5) - 200), false, (k + p) % 4);
        // The inner loop has already moved t on by 2 s, so the rest starts where the fourth note
        // ends.
        add (t, t + 1.0, 0.0f, true, 0);
        t += 1.0;
    }
    return notes;
}

/** Three minutes of phrases. */
inline std::vector<TvkNote> threeMinutePart() { return phrasedPart (180.0); }

// Copies the notes, so a caller can go on editing its own list and build a second sequence from it
// without changing the first.
inline Zel::lrva::Sequence hostSequence (const std::vector<TvkNote>& notes)
{
    Zel::lrva::Sequence s;
    s.kind = 2;
    s.filePath = s.fileName = "SVS API - bench";
    s.notes = notes;
    return s;
}

} // namespace PreComputeBench
