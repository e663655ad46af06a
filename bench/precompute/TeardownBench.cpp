// How long destroying an instance's builder takes while it pre-computes a long
// part (the host waits for it on its UI thread): parts of 5 minutes, 40 minutes
// and 2 hours, destroyed while the timing model runs, inside the pitch frames
// and inside the timbre frames (a kind-2 timbre model). The build runs through
// the real core on the builder's own pool thread, as in the plug-in. Then the
// same parts finished, held by the engine's render-resource road as an instance
// singing them holds them, and destroyed.
//
// With each destruction, what the module's unload would wait for at that moment:
// the release thread's remaining work (its end joins it after that work).
//
//   lirava_teardown_bench [repetitions] [--one-call | --finished]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/precompute/PreComputeModels.h"
#include "engine/BackgroundRelease.h"
#include "engine/RenderResourceBuilder.h"
#include "engine/RenderResourceHandOver.h"

namespace
{
using namespace PreComputeBench;
using Clock = std::chrono::steady_clock;

enum Stage : int
{
    timing = 1,
    pitch = 2,
    timbre = 3
};

/** Marks a stage begun for its scope, and ended after it (last: ends only once the stage is over). */
struct InStage
{
    std::atomic<int>& ended;
    int bit;
    bool last;
    InStage (std::atomic<int>& b, std::atomic<int>& e, int stage, bool lastCall = true) : ended (e), bit (1 << stage), last (lastCall) { b |= bit; }
    ~InStage()
    {
        if (last)
            ended |= bit;
    }
};

/** The bench core, telling which predictions the build is in and how many of their slices have run. */
class StageCore final : public ICoreModelCalls
{
public:
    explicit StageCore (const BenchCore& c) : inner (c) {}

    const BenchCore& inner;
    // The stages begun and ended, one bit each: the pitch and timbre frames may be made side by side.
    mutable std::atomic<int> begun { 0 }, ended { 0 };
    mutable std::atomic<int> slices[4] {};
    bool during (int stage) const { return (begun.load() & (1 << stage)) != 0 && (ended.load() & (1 << stage)) == 0; }
    bool over (int stage) const { return (ended.load() & (1 << stage)) != 0; }
    void reset()
    {
        begun = 0;
        ended = 0;
        for (auto& n : slices)
            n = 0;
    }
    /** Each prediction in one call, as the builds ran before they were sliced. */
    bool oneCall = false;

    Tvk::TimingModel* createTimingModel (const void* d, std::int32_t n) const override { return inner.createTimingModel (d, n); }
    void destroyTimingModel (Tvk::TimingModel* h) const override { inner.destroyTimingModel (h); }
    std::int32_t countSegments (Tvk::TimingModel* h, const Core::NoteSequence& s) const override { return inner.countSegments (h, s); }
    std::int32_t makeSegments (Tvk::TimingModel* h, const Core::NoteSequence& s, Core::SegmentSequence& o) const override
    {
        const InStage in (begun, ended, timing);
        return inner.makeSegments (h, s, o);
    }
    std::int32_t countSegmentsInSlices (Tvk::TimingModel* h, const Core::NoteSequence& s, std::int32_t n, const BetweenSlices& b) const override
    {
        const InStage in (begun, ended, timing, false);
        return oneCall ? inner.countSegments (h, s) : inner.countSegmentsInSlices (h, s, n, b);
    }
    std::int32_t makeSegmentsInSlices (Tvk::TimingModel* h, const Core::NoteSequence& s, Core::SegmentSequence& o, std::int32_t n,
                                       const BetweenSlices& b) const override
    {
        const InStage in (begun, ended, timing);
        return oneCall ? inner.makeSegments (h, s, o) : inner.makeSegmentsInSlices (h, s, o, n, b);
    }
    Tvk::PitchModel* createPitchModel (const void* d, std::int32_t n) const override { return inner.createPitchModel (d, n); }
    void destroyPitchModel (Tvk::PitchModel* h) const override { inner.destroyPitchModel (h); }
    std::int32_t getPitchModelInfo (Tvk::PitchModel* h, Core::PitchModelInfo& i) const override { return inner.getPitchModelInfo (h, i); }
    std::int32_t pitchSingerNameLength (Tvk::PitchModel* h, std::int32_t k) const override { return inner.pitchSingerNameLength (h, k); }
    std::int32_t pitchSingerName (Tvk::PitchModel* h, std::int32_t k, char* o, std::int32_t n) const override { return inner.pitchSingerName (h, k, o, n); }
    std::int32_t countPitchFrames (Tvk::PitchModel* h, const Core::SegmentSequence& s) const override { return inner.countPitchFrames (h, s); }
    std::int32_t makePitchFrames (Tvk::PitchModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o) const override
    {
        const InStage in (begun, ended, pitch);
        return inner.makePitchFrames (h, s, o);
    }
    std::int32_t makePitchFramesInSlices (Tvk::PitchModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t n,
                                          const BetweenSlices& between) const override
    {
        slices[pitch] = 0;
        const InStage in (begun, ended, pitch);
        if (oneCall)
            return inner.makePitchFrames (h, s, o);
        return inner.makePitchFramesInSlices (h, s, o, n, [&] { ++slices[pitch]; between(); });
    }
    Tvk::PitchGenerator* createPitchGenerator (Tvk::PitchModel* h, const Core::PitchFrameInput& i) const override { return inner.createPitchGenerator (h, i); }
    void destroyPitchGenerator (Tvk::PitchGenerator* h) const override { inner.destroyPitchGenerator (h); }
    Tvk::TimbreModel* createTimbreModel (const void* d, std::int32_t n) const override { return inner.createTimbreModel (d, n); }
    void destroyTimbreModel (Tvk::TimbreModel* h) const override { inner.destroyTimbreModel (h); }
    std::int32_t getTimbreModelInfo (Tvk::TimbreModel* h, Core::TimbreModelInfo& i) const override { return inner.getTimbreModelInfo (h, i); }
    std::int32_t timbreSingerNameLength (Tvk::TimbreModel* h, std::int32_t k) const override { return inner.timbreSingerNameLength (h, k); }
    std::int32_t timbreSingerName (Tvk::TimbreModel* h, std::int32_t k, char* o, std::int32_t n) const override { return inner.timbreSingerName (h, k, o, n); }
    std::int32_t metadataLength (Tvk::TimbreModel* h, const Core::MetadataQuery& q) const override { return inner.metadataLength (h, q); }
    std::int32_t metadataValue (Tvk::TimbreModel* h, const Core::MetadataQuery& q, Core::MetadataBuffer& b) const override { return inner.metadataValue (h, q, b); }
    std::int32_t countTimbreFrames (Tvk::TimbreModel* h, const Core::SegmentSequence& s) const override { return inner.countTimbreFrames (h, s); }
    std::int32_t makeTimbreFrames (Tvk::TimbreModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o) const override
    {
        const InStage in (begun, ended, timbre);
        return inner.makeTimbreFrames (h, s, o);
    }
    std::int32_t makeTimbreFramesInSlices (Tvk::TimbreModel* h, const Core::SegmentSequence& s, Core::FrameMatrix& o, std::int32_t n,
                                           const BetweenSlices& between) const override
    {
        slices[timbre] = 0;
        const InStage in (begun, ended, timbre);
        if (oneCall)
            return inner.makeTimbreFrames (h, s, o);
        return inner.makeTimbreFramesInSlices (h, s, o, n, [&] { ++slices[timbre]; between(); });
    }
    Tvk::VocoderHandle* createVocoder (const void* d, std::int32_t n) const override { return inner.createVocoder (d, n); }
    void destroyVocoder (Tvk::VocoderHandle* h) const override { inner.destroyVocoder (h); }
    Tvk::RenderEngine* createRenderEngine (Tvk::TimbreModel*, Tvk::VocoderHandle* const*, const Core::RenderFrameInput&) const override { return nullptr; }
    void destroyRenderEngine (Tvk::RenderEngine*) const override {}
};

struct Sample
{
    double destroyMs = -1.0;
    double releaseMs = -1.0; ///< the release thread's work left after the destruction: what an unload then waits for
    bool reached = false;   ///< the build was in the stage when destroyed
    bool published = false; ///< the build had ended: the sample does not count
};

/** Starts a build of the part, waits until it is in the stage (a few slices in), destroys the builder and times that. */
Sample destroyDuring (StageCore& core, const std::shared_ptr<ModelData>& data, const Zel::lrva::Sequence& sequence,
                      Stage stage, int repetition)
{
    using namespace Zel::SynthRT;
    core.reset();
    auto ring = std::make_shared<RenderResourceTransporter>();
    auto builder = std::make_unique<RenderResourceBuilder> (ring, core);
    BuildRequest request;
    request.modelData = data;
    request.sequence = sequence;
    request.notes = sequence.notes;
    builder->addBuildJob (request);

    Sample sample;
    const auto deadline = Clock::now() + std::chrono::minutes (10);
    // Land at a different point of the stage each time: after 3 to 3 + 8 x repetition slices.
    const int slicesIn = 3 + 8 * (repetition % 5);
    Clock::time_point entered;
    while (Clock::now() < deadline && builder->getNumJobs() > 0)
    {
        const bool now = core.during (stage);
        if (now && entered == Clock::time_point())
            entered = Clock::now();
        // One call has no slices: wait a little into it instead.
        const bool into = stage == timing
                          || (core.oneCall ? Clock::now() - entered > std::chrono::milliseconds (10 * slicesIn) : core.slices[stage].load() >= slicesIn);
        if (core.over (stage) || (now && into))
            break;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    sample.reached = core.during (stage);
    const auto start = Clock::now();
    builder.reset();
    sample.destroyMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    // What the stopped build held goes back to the system on the release thread; the next sample
    // starts once it has.
    Zel::SynthRT::Resource::BackgroundRelease::waitUntilIdle();
    sample.releaseMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count() - sample.destroyMs;
    sample.published = ring->getNumReady() > 0;
    return sample;
}

/** Always lets the audio side adopt; keeps the frame records the message side publishes, as the engine's frontend does. */
struct HoldingListener final : Zel::SynthRT::RenderResourceHandOver::Listener
{
    bool isRenderResourceSwapAllowed() const override { return true; }
    void publishFrameInfos (std::shared_ptr<const std::vector<Zel::SynthRT::View::SynthRTFrameInfo>> infos) override { published = std::move (infos); }
    std::shared_ptr<const std::vector<Zel::SynthRT::View::SynthRTFrameInfo>> published;
};

/** Builds the whole part through the engine's road, has the audio side adopt it and the message
    side take it over, then times the road's destruction and the published records' with it. */
Sample destroyFinished (StageCore& core, const std::shared_ptr<ModelData>& data, const Zel::lrva::Sequence& sequence, double& megabytes)
{
    using namespace Zel::SynthRT;
    core.reset();
    std::recursive_timed_mutex engineLock;
    HoldingListener listener;
    auto road = std::make_unique<RenderResourceHandOver> (engineLock, listener, [] {}, core);
    auto current = std::make_shared<RenderResource>();
    current->modelData = data;
    road->requestRenderResource (current, {}, sequence, sequence.notes);
    current.reset();

    Sample sample;
    const auto deadline = Clock::now() + std::chrono::minutes (10);
    bool adopted = false;
    while (Clock::now() < deadline && ! adopted)
    {
        const bool ended = road->getBuilder().getNumJobs() == 0;
        adopted = road->adoptNewRenderResource();
        if (ended && ! adopted)
            break; // the build published nothing
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    road->handleAsyncUpdate();
    {
        const auto held = road->getMessageThreadResource();
        sample.published = adopted && held != nullptr && held->preComputeData != nullptr && ! held->preComputeData->pitchFrames.empty();
        if (! sample.published)
            return sample;
        const auto& frames = *held->preComputeData;
        megabytes = (double) sizeof (float) * (double) (frames.pitchFrames.size() + frames.timbreFrames.size() + frames.smoothedTimbreFrames.size()
                                                        + frames.firstPitchColumn.size() + frames.secondPitchColumn.size())
                    / (1024.0 * 1024.0);
    }
    Resource::BackgroundRelease::waitUntilIdle();

    const auto start = Clock::now();
    road.reset();
    listener.published.reset();
    sample.destroyMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    Resource::BackgroundRelease::waitUntilIdle();
    sample.releaseMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count() - sample.destroyMs;
    return sample;
}

void printRow (const char* part, const char* during, std::vector<double> times, const char* unit = "ms")
{
    std::sort (times.begin(), times.end());
    std::printf ("| %s | %s | %.1f %s | %.1f %s | %.1f %s |", part, during, times.front(), unit, times[times.size() / 2], unit, times.back(), unit);
}
} // namespace

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    const bool oneCall = argc > 2 && std::string (argv[2]) == "--one-call";
    const bool finishedOnly = argc > 2 && std::string (argv[2]) == "--finished";
    Models models (true, 2);
    if (const auto* problem = models.missing())
    {
        std::fprintf (stderr, "%s\n", problem);
        return 1;
    }
    // The builder shares the model data with its resources; the models outlive every builder.
    const std::shared_ptr<ModelData> data (&models.data, [] (ModelData*) {});
    StageCore core (models.core);
    core.oneCall = oneCall;
    data->core = &core;

    std::printf ("| part | destroyed during | best | median | worst | release thread after it (median) | samples |\n"
                 "|---|---|---|---|---|---|---|\n");
    for (const double minutes : { 5.0, 40.0, 120.0 })
    {
        if (finishedOnly)
            break;
        const auto sequence = hostSequence (phrasedPart (minutes * 60.0));
        for (const auto stage : { timing, pitch, timbre })
        {
            std::vector<double> times, releases;
            int missed = 0;
            for (int r = 0; r < repetitions; ++r)
            {
                const auto s = destroyDuring (core, data, sequence, stage, r);
                if (! s.reached || s.published)
                    ++missed;
                else
                {
                    times.push_back (s.destroyMs);
                    releases.push_back (s.releaseMs);
                }
            }
            const char* names[] = { "", "timing model", "pitch frames", "timbre frames" };
            const auto part = juce::String (minutes, 0) + " min";
            if (times.empty())
            {
                std::printf ("| %s | %s | - | - | - | - | 0 (%d missed) |\n", part.toRawUTF8(), names[stage], missed);
                continue;
            }
            printRow (part.toRawUTF8(), names[stage], times);
            std::sort (releases.begin(), releases.end());
            std::printf (" %.1f ms | %zu%s |\n", releases[releases.size() / 2], times.size(), missed > 0 ? " (some missed)" : "");
            std::fflush (stdout);
        }
    }
    // Finished parts: each repetition builds the whole part once.
    for (const double minutes : { 5.0, 40.0, 120.0 })
    {
        if (oneCall)
            break;
        const auto sequence = hostSequence (phrasedPart (minutes * 60.0));
        std::vector<double> times, releases;
        double megabytes = 0.0;
        for (int r = 0; r < std::min (repetitions, 3); ++r)
            if (const auto s = destroyFinished (core, data, sequence, megabytes); s.published)
            {
                times.push_back (s.destroyMs);
                releases.push_back (s.releaseMs);
            }
        const auto part = juce::String (minutes, 0) + " min";
        const auto during = "finished (" + juce::String (megabytes, 0) + " MB of frames)";
        if (times.empty())
        {
            std::printf ("| %s | finished | - | - | - | - | 0 (never published) |\n", part.toRawUTF8());
            continue;
        }
        printRow (part.toRawUTF8(), during.toRawUTF8(), times);
        std::sort (releases.begin(), releases.end());
        std::printf (" %.1f ms | %zu |\n", releases[releases.size() / 2], times.size());
        std::fflush (stdout);
    }
    data->core = &models.core;
    return 0;
}
