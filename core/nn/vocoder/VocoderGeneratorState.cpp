// What a generator carries from one call to the next, for keeping it aside at a rest.
#include "core/nn/vocoder/VocoderGenerator.h"

#include <cstddef>

namespace NVGen
{
namespace
{
    void addRing (Tvk::StateSnapshot& snapshot, Tvk::FrameRing& ring)
    {
        // Past rows are read back by the next call's convolutions; the ring's shape never changes.
        snapshot.add (ring.data, static_cast<std::size_t> (ring.depth) * static_cast<std::size_t> (ring.stride) * sizeof (float));
    }
} // namespace

void Generator::nameState (Generator& g, Tvk::StateSnapshot& snapshot)
{
    Context& ctx = g.context;
    addRing (snapshot, ctx.conditioningInput);
    addRing (snapshot, ctx.conditioningOutput);
    addRing (snapshot, ctx.excitation);
    addRing (snapshot, ctx.sourceFeatures);
    for (auto& ring : ctx.branches)
        addRing (snapshot, ring);
    for (std::int32_t s = 0; s < Model::stageCount; ++s)
    {
        addRing (snapshot, ctx.stageOutputs[s]);
        for (std::int32_t j = 0; j < Model::unitsPerStage; ++j)
        {
            addRing (snapshot, ctx.unitIntermediate[s][j]);
            addRing (snapshot, ctx.unitOutputs[s][j]);
        }
        // Leaked copies of a stage's rings are read back as the rings themselves are.
        if (ctx.leakedCopies[s])
        {
            addRing (snapshot, ctx.leakedStageOutputs[s]);
            for (auto& ring : ctx.leakedUnitOutputs[s])
                addRing (snapshot, ring);
        }
    }
    snapshot.addValue (ctx.inputCursor);
    snapshot.addValue (ctx.conditioningCursor);
    snapshot.addValue (ctx.stridedCursors);
    snapshot.addValue (ctx.upsampleCursors);
    snapshot.addValue (ctx.firstCursors);
    snapshot.addValue (ctx.secondCursors);
    snapshot.addValue (ctx.framesDone);

    // The block noise draws from the lanes, the single-sample path from the scalar state.
    snapshot.add (g.noise.lanes, static_cast<std::size_t> (Tvk::NormalNoise::laneCount) * sizeof (std::uint32_t));
    snapshot.addValue (g.noise.scalar);

    // The harmonic rows are written and read within one call; only the phase and the counters carry.
    snapshot.addValue (g.harmonics.phase);
    snapshot.addValue (g.harmonicWrite);
    snapshot.addValue (g.harmonicRead);
    snapshot.addValue (g.previousF0);

    // Each call's first network frame is the previous call's last conditioning frame.
    snapshot.add (g.lastConditioning, static_cast<std::size_t> (g.modelPtr->conditioningSize) * sizeof (float));

    snapshot.addValue (g.x1);
    snapshot.addValue (g.x2);
    snapshot.addValue (g.y1);
    snapshot.addValue (g.y2);
}
} // namespace NVGen
