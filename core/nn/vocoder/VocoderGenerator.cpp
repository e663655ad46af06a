/*
 * Turns pitch and conditioning frames into audio, 160 samples per frame, as one continuous signal
 * across calls. create sizes the rings from the loaded model and fills the arena. synthesize then
 * builds the excitation frame by frame, runs the network over it and cleans, mutes or filters the
 * result. Layers pass rows to one another through rings addressed by running row numbers, so a
 * convolution finds its past rows where an earlier call left them. That works only while the rings
 * are as deep as allocateRings makes them and framesDone moves on after the last layer has run.
 */
#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/nn/vocoder/HarmonicSums.h"
#include "core/nn/vocoder/RowOps.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cstring>
#include <memory>

namespace NVGen
{
namespace
{
    // Rows are found by masking a row number, so depth must be a power of two; the callers here
    // get it from depthAbove or copy it from such a ring.
    void makeRing (Tvk::FrameRing& ring, std::int32_t width, std::int32_t depth, Arena& arena)
    {
        ring.width = width;
        // Rounds the row length up to a multiple of 8 floats: a width of 1 takes 8, a width of 16
        // stays 16.
        ring.stride = (width + 7) / 8 * 8;
        ring.counter = 0;
        ring.depth = depth;
        ring.mask = depth - 1;
        const std::int64_t floats = static_cast<std::int64_t> (depth) * ring.stride;
        ring.data = arena.allocateArray<float> (floats);
        // The first call reads rows from before the signal began, and these must be zero.
        std::memset (ring.data, 0, static_cast<std::size_t> (floats) * sizeof (float));
    }

    /** The smallest power of two greater than value. */
    std::int32_t depthAbove (std::int64_t value)
    {
        // Strictly greater, so 21 gives 32 but 32 gives 64. Callers pass one less than the rows
        // they need.
        std::int64_t depth = 1;
        while (depth <= value)
            depth *= 2;
        // More than 2^24 rows counts as a failed allocation; this is tested before the depth is
        // narrowed to 32 bits.
        if (depth > (std::int64_t { 1 } << 24))
            Arena::failAllocation();
        return static_cast<std::int32_t> (depth);
    }

    // Rows a centred kernel reaches to one side. The halving truncates first: kernel 7 with
    // dilation 3 gives 3 x 3 = 9.
    std::int32_t halfSpan (const ConvLayer& layer) { return layer.kernelSize / 2 * layer.dilation; }
} // namespace

// Prepares the ring of cosine rows, one row per sample. Its stride is the bare width, without the
// rounding makeRing does, so buildExcitation tests the stride before it picks the vector sum.
void HarmonicSource::init (HarmonicSource& source, std::int32_t width, std::int32_t depth, Arena& arena, float rate)
{
    Tvk::KernelTable::selectForCpu (source.kernels);
    source.sampleRate = rate;
    source.phase = 0.0;
    // Here a depth that is already a power of two is kept: 160 becomes 256, 256 stays 256.
    std::int32_t rows = 1;
    while (rows < depth)
        rows *= 2;
    source.rows.width = width;
    source.rows.stride = width;
    source.rows.counter = 0;
    source.rows.depth = rows;
    source.rows.mask = rows - 1;
    const std::int64_t floats = static_cast<std::int64_t> (rows) * width;
    source.rows.data = arena.allocateArray<float> (floats);
    std::memset (source.rows.data, 0, static_cast<std::size_t> (floats) * sizeof (float));
}

// Detaches the rings from their arena memory and drops the leaked flags. Cursors, scratch pointers
// and framesDone keep their values, so the context needs allocateRings again before it can run.
void Context::reset (Context& context) noexcept
{
    auto clear = [] (Tvk::FrameRing& ring) { ring = Tvk::FrameRing {}; };
    clear (context.conditioningInput);
    clear (context.conditioningOutput);
    clear (context.excitation);
    clear (context.sourceFeatures);
    for (auto& ring : context.branches)
        clear (ring);
    for (std::int32_t s = 0; s < Model::stageCount; ++s)
    {
        clear (context.stageOutputs[s]);
        clear (context.leakedStageOutputs[s]);
        for (std::int32_t j = 0; j < Model::unitsPerStage; ++j)
        {
            clear (context.unitIntermediate[s][j]);
            clear (context.unitOutputs[s][j]);
            // A stage has one leaked copy fewer than it has units, since the last unit stores its
            // own rows leaked instead.
            if (j + 1 < Model::unitsPerStage)
                clear (context.leakedUnitOutputs[s][j]);
        }
    }
    context.leakedLastUnits = false;
    for (auto& copies : context.leakedCopies)
        copies = false;
}

// Gives each ring room for the rows one call writes plus the older rows its readers still need.
// The depths hold for up to maximumFrames frames per call; with more, new rows would overwrite
// ones not yet read.
void Generator::allocateRings (const Model& m, Context& ctx, std::int32_t maximumFrames, Arena& arena)
{
    const std::int64_t N = maximumFrames;
    const std::int32_t K = m.kernelSize;
    const std::int32_t H = m.hiddenChannels;
    const std::int32_t hop = 160;

    std::int64_t rate[Model::stageCount];
    // Rows per frame after each stage, as a running product. Factors 5, 4, 4, 2 give 5, 20, 80,
    // 160.
    std::int64_t r = 1;
    for (std::int32_t s = 0; s < Model::stageCount; ++s)
        rate[s] = (r *= m.upsampleFactors[static_cast<std::size_t> (s)]);

    // How many rows the up-sampling of stage s trails the newest input at its output rate. The
    // branch row it adds is that old, so the branch ring must keep it that long.
    auto stageLead = [&] (std::int32_t s) {
        const auto& up = m.upsampleLayers[s];
        return static_cast<std::int64_t> (m.upsampleFactors[static_cast<std::size_t> (s)]) * up.sourceLag + up.offset;
    };

    // N new rows and K - 1 past ones. With K = 7 and N = 16 the value is 21, which gives 32 rows
    // where 22 are needed.
    makeRing (ctx.conditioningInput, m.conditioningChannels, depthAbove (K + N - 2), arena);
    makeRing (ctx.conditioningOutput, H, depthAbove (N), arena);
    makeRing (ctx.excitation, 1, depthAbove (K + hop * N - 2), arena);
    // This ring has two readers, the first strided layer and the up-sampling of the last stage, so
    // the depth covers both the kernel and the lead.
    makeRing (ctx.sourceFeatures, Model::featureChannels,
              depthAbove (hop * N + stageLead (3) + m.stridedLayers[0].kernelSize - 2 + K), arena);
    makeRing (ctx.branches[0], H / 8, depthAbove (rate[2] * N + stageLead (2) + m.stridedLayers[1].kernelSize - 2), arena);
    makeRing (ctx.branches[1], H / 4, depthAbove (rate[1] * N + stageLead (1) + m.stridedLayers[2].kernelSize - 2), arena);
    // Nothing convolves the last branch; it is only added in stage 0, so no kernel size enters its
    // depth.
    makeRing (ctx.branches[2], H / 2, depthAbove (rate[0] * N + stageLead (0) - 1), arena);

    // Starts from what the output stage of runNetwork gathers: K + 160 N rows of feature channels.
    std::int64_t gather = static_cast<std::int64_t> (K + hop * N) * Model::featureChannels;
    std::int64_t output = 0;
    // The layers run one after another and share the two scratch buffers, so the largest demand
    // decides, not the sum.
    auto need = [&] (const ConvLayer& layer, std::int64_t inputFrames) {
        gather = std::max (gather, static_cast<std::int64_t> (layer.gatherRows (static_cast<std::int32_t> (inputFrames))) * layer.inChannels);
        output = std::max (output, inputFrames / layer.stride * layer.outChannels);
    };
    need (m.conditioningConv, N);
    need (m.inputConv, hop * N);
    need (m.stridedLayers[0], hop * N);
    need (m.stridedLayers[1], rate[2] * N);
    need (m.stridedLayers[2], rate[1] * N);

    for (std::int32_t s = 0; s < Model::stageCount; ++s)
    {
        const std::int64_t M = rate[s] * N;
        const std::int32_t width = H >> (s + 1);
        // Unit 0 reads what the up-sampling wrote, so its span starts from that kernel; the later
        // units start from 1.
        std::int64_t spanIn = m.upsampleKernelSizes[static_cast<std::size_t> (s)] - 1;
        for (std::int32_t j = 0; j < Model::unitsPerStage; ++j)
        {
            const auto& unit = m.residualUnits[s][j];
            // The unit's output trails its input by this many rows, which is how far back the
            // residual addition reads. With kernels of 7 and dilation 5 it is 15 + 3 = 18, while
            // the first convolution spans 6 x 5 + 1 = 31, so 31 decides.
            const std::int64_t unitSpan = halfSpan (unit.firstConv) + (unit.hasSecond ? halfSpan (unit.secondConv) : 0);
            // Whatever feeds unit j is read back by its first convolution and its residual addition.
            spanIn = std::max ({ spanIn, static_cast<std::int64_t> (K - 1) * unit.firstConv.dilation + 1, unitSpan + 1 });
            // The ring made here is the one unit j reads, so for later units it is the output of
            // the unit before.
            if (j == 0)
                makeRing (ctx.stageOutputs[s], width, depthAbove (M + spanIn - 1), arena);
            else
                makeRing (ctx.unitOutputs[s][j - 1], width, depthAbove (M + spanIn - 1), arena);
            if (unit.hasSecond)
                makeRing (ctx.unitIntermediate[s][j], width, depthAbove (M + unit.secondConv.kernelSize - 2), arena);
            need (unit.firstConv, M);
            if (unit.hasSecond)
                need (unit.secondConv, M);
            spanIn = 1;
        }
        // The last unit feeds the next stage, or the output convolution.
        const std::int64_t lastSpan = s + 1 < Model::stageCount ? 2 : K + 1;
        // The output convolution walks K + 160 n rows in one call, which K + 1 leaves room for; a
        // following up-sampling needs a span of 2.
        makeRing (ctx.unitOutputs[s][Model::unitsPerStage - 1], width, depthAbove (M + lastSpan - 1), arena);
    }


    ctx.gatherScratch = arena.allocateArray<float> (gather);
    ctx.outputScratch = arena.allocateArray<float> (std::max<std::int64_t> (output, 1));
    ctx.gatherScratchFloats = gather;
    ctx.outputScratchFloats = output;

    // Fused weights on the first residual convolution switch the last unit of each stage to leaked
    // rows, and the output stage to reading its ring directly.
    ctx.leakedLastUnits = m.residualUnits[0][0].firstConv.fused.weights != nullptr;
    for (auto& copies : ctx.leakedCopies)
        copies = false;

    ctx.inputCursor = {};
    ctx.conditioningCursor = {};
    for (auto& c : ctx.stridedCursors)
        c = {};
    for (std::int32_t s = 0; s < Model::stageCount; ++s)
    {
        // The up-sampling writes its first rows before row 0, by the layer's offset, and its
        // cursor has to start there. The other cursors start from their defaults.
        ctx.upsampleCursors[s] = LayerCursor { 0, -m.upsampleLayers[s].offset };
        for (std::int32_t j = 0; j < Model::unitsPerStage; ++j)
        {
            ctx.firstCursors[s][j] = {};
            ctx.secondCursors[s][j] = {};
        }
    }
    ctx.framesDone = 0;
}

void Generator::allocateLeakedCopies (Context& ctx, Arena& arena)
{
    // Only where the arena has room left: the copies save a gather, nothing more.
    for (std::int32_t s = 0; s < Model::stageCount; ++s)
    {
        ctx.leakedCopies[s] = false;
        if (! ctx.leakedLastUnits)
            continue;
        // Four bytes per float and 64 to spare per ring: 4096 rows of 16 floats count as 262208
        // bytes.
        auto bytesOf = [] (const Tvk::FrameRing& ring) { return static_cast<std::int64_t> (ring.depth) * ring.stride * 4 + 64; };
        std::int64_t need = bytesOf (ctx.stageOutputs[s]);
        for (std::int32_t j = 0; j + 1 < Model::unitsPerStage; ++j)
            need += bytesOf (ctx.unitOutputs[s][j]);
        // A stage gets all its copies or none, because runNetwork asks one flag per stage. A stage
        // that does not fit is skipped and the next one still tried.
        if (arena.capacity() - arena.used() < need)
            continue;
        // Same width and depth as the source ring, so a row number leads to the same slot in both.
        makeRing (ctx.leakedStageOutputs[s], ctx.stageOutputs[s].width, ctx.stageOutputs[s].depth, arena);
        for (std::int32_t j = 0; j + 1 < Model::unitsPerStage; ++j)
            makeRing (ctx.leakedUnitOutputs[s][j], ctx.unitOutputs[s][j].width, ctx.unitOutputs[s][j].depth, arena);
        ctx.leakedCopies[s] = true;
    }
}

// Expects n between 1 and the maximumFrames given to allocateRings. The strided layers must run
// before the stages, which add their rows.
void Generator::runNetwork (const Model& m, Context& ctx, std::int32_t n, const float* excitation,
                            const float* conditioning, float* samples) noexcept
{
    const std::int32_t F = ctx.framesDone;
    const std::int32_t C = m.conditioningChannels;
    const std::int32_t K = m.kernelSize;
    const std::int32_t hop = 160;
    float* gather = ctx.gatherScratch;
    float* out = ctx.outputScratch;

    // Copied row by row because the new rows may wrap round the end of the ring.
    for (std::int32_t i = 0; i < n; ++i)
        std::memcpy (ringRow (ctx.conditioningInput, F + i), conditioning + static_cast<std::ptrdiff_t> (i) * C,
                     static_cast<std::size_t> (C) * sizeof (float));
    ConvLayer::process (m.conditioningConv, ctx.conditioningCursor, gather, out, ctx.conditioningInput,
                        ctx.conditioningOutput, n);

    for (std::int32_t i = 0; i < hop * n; ++i)
        ringRow (ctx.excitation, hop * F + i)[0] = excitation[i];
    ConvLayer::process (m.inputConv, ctx.inputCursor, gather, out, ctx.excitation, ctx.sourceFeatures, hop * n);

    std::int32_t rate[Model::stageCount];
    std::int32_t r = 1;
    for (std::int32_t s = 0; s < Model::stageCount; ++s)
        rate[s] = (r *= m.upsampleFactors[static_cast<std::size_t> (s)]);

    // The last argument counts input rows. With factors 5, 4, 4, 2 and one frame, these layers
    // take 160, 80 and 20 rows and leave 80, 20 and 5.
    ConvLayer::process (m.stridedLayers[0], ctx.stridedCursors[0], gather, out, ctx.sourceFeatures, ctx.branches[0], hop * n);
    ConvLayer::process (m.stridedLayers[1], ctx.stridedCursors[1], gather, out, ctx.branches[0], ctx.branches[1], rate[2] * n);
    ConvLayer::process (m.stridedLayers[2], ctx.stridedCursors[2], gather, out, ctx.branches[1], ctx.branches[2], rate[1] * n);

    // Branches pair with stages in reverse: the slowest and widest one belongs to stage 0, the
    // full-rate features to the last stage.
    const Tvk::FrameRing* branchFor[Model::stageCount] = { &ctx.branches[2], &ctx.branches[1], &ctx.branches[0],
                                                           &ctx.sourceFeatures };
    for (std::int32_t s = 0; s < Model::stageCount; ++s)
    {
        const std::int32_t M = rate[s] * n;
        const ConvLayer& up = m.upsampleLayers[s];
        Tvk::FrameRing& source = s == 0 ? ctx.conditioningOutput : ctx.unitOutputs[s - 1][Model::unitsPerStage - 1];
        // Each row the up-sampling writes (rate[s] F - factor x sourceLag - offset on) adds the branch's row.
        const bool copies = ctx.leakedCopies[s];
        StepExtras upExtras;
        upExtras.residual = branchFor[s];
        upExtras.leakedCopy = copies ? &ctx.leakedStageOutputs[s] : nullptr;
        // The copy is read by the first convolution of unit 0, so it must be leaked with that
        // layer's slope.
        upExtras.copySlope = m.residualUnits[s][0].firstConv.slope;
        // Stage 0 reads the conditioning output, which is stored as it is; later stages read a
        // last unit, whose rows may be leaked already.
        upExtras.inputLeaked = ctx.leakedLastUnits && s > 0;
        ConvLayer::processTransposed (up, ctx.upsampleCursors[s], source, ctx.stageOutputs[s], s == 0 ? n : rate[s - 1] * n,
                                      upExtras);

        for (std::int32_t j = 0; j < Model::unitsPerStage; ++j)
        {
            const ResidualUnit& unit = m.residualUnits[s][j];
            const bool lastUnit = j + 1 == Model::unitsPerStage;
            Tvk::FrameRing& unitIn = j == 0 ? ctx.stageOutputs[s] : ctx.unitOutputs[s][j - 1];
            Tvk::FrameRing& unitOut = ctx.unitOutputs[s][j];
            // The convolution takes the leaked copy where there is one, while the residual
            // addition below keeps to the plain rows of unitIn.
            const Tvk::FrameRing& firstIn = ! copies ? unitIn : j == 0 ? ctx.leakedStageOutputs[s] : ctx.leakedUnitOutputs[s][j - 1];
            StepExtras firstExtras;
            firstExtras.inputLeaked = copies;
            // The unit's last convolution adds the unit's input to each row it writes, and stores
            // the leaked rows the next leaky-input step reads.
            StepExtras lastExtras;
            lastExtras.residual = &unitIn;
            // These rows are not added as a residual anywhere, so they can be leaked in place. The
            // slope is the next reader's: 0.01 matches the output stage below.
            if (lastUnit && ctx.leakedLastUnits)
            {
                lastExtras.leakedCopy = &unitOut;
                lastExtras.copySlope = s + 1 < Model::stageCount ? 0.1f : 0.01f;
            }
            else if (! lastUnit && copies)
            {
                lastExtras.leakedCopy = &ctx.leakedUnitOutputs[s][j];
                lastExtras.copySlope = m.residualUnits[s][j + 1].firstConv.slope;
            }
            if (unit.hasSecond)
            {
                ConvLayer::process (unit.firstConv, ctx.firstCursors[s][j], gather, out, firstIn, ctx.unitIntermediate[s][j], M,
                                    firstExtras);
                ConvLayer::process (unit.secondConv, ctx.secondCursors[s][j], gather, out, ctx.unitIntermediate[s][j], unitOut,
                                    M, lastExtras);
            }
            else
            {
                // With a single convolution the same step reads the unit's input and writes its
                // output, so it carries both sets of extras.
                lastExtras.inputLeaked = copies;
                ConvLayer::process (unit.firstConv, ctx.firstCursors[s][j], gather, out, firstIn, unitOut, M, lastExtras);
            }
        }
    }

    // Output stage: leaky slope 0.01, then the 16-channel convolution to one sample and tanh.
    const Tvk::FrameRing& last = ctx.unitOutputs[Model::stageCount - 1][Model::unitsPerStage - 1];
    const std::int32_t rows = K + hop * n;
    // Ring row of the oldest tap of the first sample. With K = 7, sample j reads rows first + j to
    // first + j + 6, centred on row 160 F + j - latency.
    const std::int32_t first = hop * F - m.latency - K / 2;
    constexpr std::int32_t w = Model::featureChannels;
    if (! ctx.leakedLastUnits)
        for (std::int32_t q = 0; q < rows; ++q)
        {
            const float* src = ringRow (last, first + q);
            RowOps::leakyCopy (gather + static_cast<std::ptrdiff_t> (q) * w, src, w, 0.01f);
        }

    const std::int32_t count = hop * n;
    const float bias = m.outputConv.bias.data[0];
    // The tap products below are added on top, so the samples must hold the bias first.
    for (std::int32_t j = 0; j < count; ++j)
        samples[j] = bias;
    const bool half = Tvk::KernelTable::usesHalfWeights (m.kernels.tier);
    for (std::int32_t tap = 0; tap < K; ++tap)
    {
        // Taps are stored in reverse of row age: with K = 7 the oldest rows, tap 0, meet matrix 6
        // and the newest meet matrix 0.
        const std::int32_t row = K - 1 - tap;
        if (ctx.leakedLastUnits) // the last unit stored its rows leaked: read the ring itself
            m.kernels.ringDotF16 (m.outputTapsHalf + static_cast<std::ptrdiff_t> (row) * w, last.data, first + tap,
                                  last.stride, last.mask, samples, 1, count);
        else if (half)
            m.kernels.ringDotF16 (m.outputTapsHalf + static_cast<std::ptrdiff_t> (row) * w, gather, tap, w, -1, samples, 1, count);
        else
            m.kernels.ringDotF32 (m.outputTaps.data + static_cast<std::ptrdiff_t> (row & m.outputTaps.mask) * w, gather, tap,
                                  w, -1, samples, 1, count);
    }
    for (std::int32_t j = 0; j < count; ++j)
        samples[j] = std::tanh (samples[j]);

    // Moved on last, since the row numbers above are counted from the value at the start of the
    // call.
    ctx.framesDone += n;
}

Generator::Generator() = default;

Generator::~Generator()
{
    Context::reset (context);
}

// Second-order Butterworth high-pass by the bilinear transform, W being tan (pi x 20 / rate). At
// 32000 Hz W is about 0.00196 and g about 0.997. The first three values sum to zero, which removes
// a constant offset; the last two carry their sign already, so the filter adds all five products.
void Generator::highPassCoefficients (float rate, float out[5]) noexcept
{
    const float twentyPi = static_cast<float> (20.0 * 3.14159265358979323846);
    const float W = static_cast<float> (std::tan (static_cast<double> (twentyPi) / static_cast<double> (rate)));
    const float g = 1.0f / (1.0f + 1.4142135f * W + W * W);
    out[0] = g;
    out[1] = -2.0f * g;
    out[2] = g;
    out[3] = 2.0f * (1.0f - W * W) * g;
    out[4] = -(1.0f - 1.4142135f * W + W * W) * g;
}

// Keeps a pointer to the model without owning it, so the model must outlive the generator. If an
// allocation throws, the half-built generator is freed on the way out.
Generator* Generator::create (const Model* model)
{
    if (model == nullptr)
        throw std::invalid_argument ("vocoder generator: no model");
    std::unique_ptr<Generator> g (new Generator());
    Tvk::NormalNoise::init (g->noise);
    g->modelPtr = model;
    allocateRings (*model, g->context, maxFrames, g->arena);
    g->sampleRate = static_cast<float> (model->sampleRate);
    g->hopSize = model->hopSize;
    g->previousF0 = 220.0f;
    g->harmonicWrite = g->harmonicRead = 0;
    HarmonicSource::init (g->harmonics, harmonicWidth, g->hopSize, g->excitationArena, g->sampleRate);

    const std::int32_t cs = model->conditioningSize;
    g->excitation = g->arena.allocateArray<float> (static_cast<std::int64_t> (maxFrames) * g->hopSize);
    g->conditioningInput = g->arena.allocateArray<float> (static_cast<std::int64_t> (maxFrames) * cs);
    g->lastConditioning = g->arena.allocateArray<float> (std::max (cs, 1));
    g->harmonicCounts = g->arena.allocateArray<std::int32_t> (std::max (g->hopSize, 1));
    std::memset (g->excitation, 0, sizeof (float) * static_cast<std::size_t> (maxFrames * g->hopSize));
    std::memset (g->conditioningInput, 0, sizeof (float) * static_cast<std::size_t> (maxFrames * cs));
    // The first network frame is this zero frame, which in normalised values is the mean.
    std::memset (g->lastConditioning, 0, sizeof (float) * static_cast<std::size_t> (std::max (cs, 1)));
    allocateLeakedCopies (g->context, g->arena); // last: into whatever room is left

    float k[5];
    highPassCoefficients (g->sampleRate, k);
    g->b0 = k[0];
    g->b1 = k[1];
    g->b2 = k[2];
    g->c1 = k[3];
    g->c2 = k[4];
    return g.release();
}

void Generator::destroy (Generator* generator) noexcept
{
    delete generator;
}

// Writes one frame of excitation: faint noise with a sum of cosines added. The pitch glides from
// the previous frame's value to x, and the phase runs on, so frames join without a step.
void Generator::buildExcitation (float x, float* out) noexcept
{
    const std::int32_t h = hopSize;
    const float p = previousF0;
    const float fs = sampleRate;
    // The noise overwrites the buffer and the harmonic sum adds to it, so this order must stay.
    Tvk::NormalNoise::fill (noise, out, h);
    for (std::int32_t i = 0; i < h; ++i)
        out[i] *= 0.003f;

    if (x < 0.001f)
        x = p;

    Tvk::FrameRing& rows = harmonics.rows;
    for (std::int32_t i = 0; i < h; ++i)
    {
        // From 200 to 216 Hz over 160 samples the step is 0.1 Hz: the last sample has 215.9, and
        // the next frame starts at 216.
        const float f = (x - p) * (static_cast<float> (i) / static_cast<float> (h)) + p;
        // Harmonics below half the sample rate in eighths, plus one for the remainder. 200 Hz at
        // 32000 Hz has 80, hence 11 groups.
        std::int32_t groups = static_cast<std::int32_t> (fs * 0.5f / f * 0.125f + 1.0f);
        if (groups > 24)
            groups = 24;
        float* row = rows.data + static_cast<std::ptrdiff_t> (harmonicWrite & rows.mask) * rows.stride;
        harmonics.kernels.harmonicCosines (row, groups, static_cast<float> (harmonics.phase));
        // Phase counts cycles: 200 Hz at 32000 Hz adds 0.00625. With the pitch held to 8000 Hz a
        // step is at most a quarter cycle, so one subtraction is enough to wrap it.
        harmonics.phase += static_cast<double> (f) / static_cast<double> (fs);
        if (harmonics.phase > 1.0)
            harmonics.phase -= 1.0;
        ++harmonicWrite;
    }

    for (std::int32_t j = 0; j < h; ++j)
    {
        const float f = (x - p) * (static_cast<float> (j) / static_cast<float> (h)) + p;
        // The same glide as above, so the count fits the row of that sample: 80 at 200 Hz, and 320
        // cut to 256 at 50 Hz.
        const std::int32_t m = static_cast<std::int32_t> (fs * 0.5f / f);
        harmonicCounts[j] = m > harmonicWidth ? harmonicWidth : m;
    }
    if (harmonics.kernels.tier == 0 && rows.stride % 8 == 0)
        HarmonicSums::addTier0 (out, rows.data, harmonicRead, rows.mask, rows.stride, harmonicCounts, h, 1.0f / 256.0f);
    else
        HarmonicSums::addScalar (out, rows.data, harmonicRead, rows.mask, rows.stride, harmonicCounts, h, 1.0f / 256.0f);
    // Both counters advance by one frame here, so reading begins next time at the first row then
    // written.
    harmonicRead += h;
    previousF0 = x;
}

void Generator::synthesize (Generator& g, const FrameBlock& in, SampleBlock& out) noexcept
{
    const std::int32_t n = in.frameCount;
    // A frame count out of range leaves the samples, the sample count and the carried state as
    // they were.
    if (n < 1 || n > maxFrames)
        return;
    const std::int32_t hop = g.hopSize;
    for (std::int32_t i = 0; i < n; ++i)
    {
        float f = in.f0[i];
        f = f < 20.0f ? 20.0f : (f > 8000.0f ? 8000.0f : f);
        // Not-a-number fails both comparisons of the clamp and comes through unchanged, so it is
        // caught here.
        if (! (f == f))
            f = 20.0f;
        g.buildExcitation (f, g.excitation + static_cast<std::ptrdiff_t> (i) * hop);
    }

    const std::int32_t cs = g.modelPtr->conditioningSize;
    const std::size_t frameBytes = static_cast<std::size_t> (cs) * sizeof (float);
    // The network sees conditioning one frame late: for three frames it gets the saved one, then
    // the first and second, and the third is saved. The saved frame must be read before it is
    // replaced.
    std::memcpy (g.conditioningInput, g.lastConditioning, frameBytes);
    if (n > 1)
        std::memcpy (g.conditioningInput + cs, in.conditioning, frameBytes * static_cast<std::size_t> (n - 1));
    std::memcpy (g.lastConditioning, in.conditioning + static_cast<std::ptrdiff_t> (n - 1) * cs, frameBytes);

    runNetwork (*g.modelPtr, g.context, n, g.excitation, g.conditioningInput, out.samples);

    // Never past what the network wrote, whatever the caller claims.
    const std::int32_t S = std::min (std::max (out.sampleCount, 0), n * hop);
    float* y = out.samples;
    double energy = 0.0;
    for (std::int32_t i = 0; i < S; ++i)
    {
        // Must come before the filter, whose feedback would otherwise carry a not-a-number into
        // every later sample.
        if (! std::isfinite (y[i]))
            y[i] = 0.0f;
    }
    if (S >= 1)
    {
        float sum = 0.0f;
        for (std::int32_t i = 0; i < S; ++i)
            sum += y[i] * y[i];
        energy = sum / static_cast<float> (S);
        // The limit is a mean square of about -6 dB, or an RMS near 0.5. Above it the whole block
        // is silenced, and the filter still runs over the zeros so its memory decays.
        if (energy > overloadMeanSquare)
            std::memset (y, 0, static_cast<std::size_t> (S) * sizeof (float));

        for (std::int32_t i = 0; i < S; ++i)
        {
            const float x = y[i];
            // The four memory values last from call to call. The older ones must be shifted before
            // the newer ones are replaced.
            const float v = g.b0 * x + g.b1 * g.x1 + g.b2 * g.x2 + g.c1 * g.y1 + g.c2 * g.y2;
            g.x2 = g.x1;
            g.x1 = x;
            g.y2 = g.y1;
            g.y1 = v;
            y[i] = v;
        }
    }
    out.sampleCount = n * hop;
}
} // namespace NVGen
