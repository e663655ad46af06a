/*
 * Loads the weights of streaming convolution layers from JSON into an arena and runs them step by
 * step over frame rings. A load function fills one block matrix per tap, and on tier 0 a prepare
 * function may add a second copy laid out for a single product over the taps. The step functions
 * take that copy when it exists and otherwise multiply tap by tap. Loading must come before
 * preparing, and both before the first step. Steps leave the layer unchanged and advance the
 * caller's cursor, so several cursors can share one layer.
 */
#include "core/nn/vocoder/ConvLayer.h"

#include <cstring>
#include <limits>

#include "core/nn/JsonMembers.h"
#include "core/nn/WeightEncoding.h"
#include "core/nn/vocoder/RowOps.h"

namespace NVGen
{
namespace
{
    // Both limits apply to transposed layers alone: the factor gives the number of phases, and the
    // kernel size divided by it gives the taps of each phase.
    constexpr std::int32_t maxPhases = 16;
    constexpr std::int32_t maxTapsPerPhase = 2;

    // Throws before anything is allocated, so the sizes used afterwards are at least 1 and the
    // divisions by stride cannot meet a zero.
    void checkShape (std::int32_t inChannels, std::int32_t outChannels, std::int32_t kernelSize, std::int32_t stride,
                     std::int32_t dilation)
    {
        if (inChannels <= 0 || outChannels <= 0 || kernelSize <= 0 || stride <= 0 || dilation <= 0)
            throw Tvk::LoadError ("convolution layer: sizes must be positive (in " + std::to_string (inChannels)
                                  + ", out " + std::to_string (outChannels) + ", kernel " + std::to_string (kernelSize)
                                  + ", stride " + std::to_string (stride) + ", dilation " + std::to_string (dilation) + ")");
        // Widened to 64 bits before multiplying, so an oversized kernel is caught by the
        // comparison instead of overflowing. The limit of a quarter of the int32 range leaves
        // headroom for the 32-bit row arithmetic in gatherRows and the steps.
        const std::int64_t span = static_cast<std::int64_t> (kernelSize - 1) * dilation;
        if (span > std::numeric_limits<std::int32_t>::max() / 4)
            throw Tvk::LoadError ("convolution layer: kernel span too large");
    }

    /** The one-pass copy of a layer is optional: a model whose weights fill its arena loads
        without it and runs the per-tap products. */
    bool roomFor (const Arena& arena, std::int64_t halves, std::int32_t blocks)
    {
        // Two bytes per weight, sixteen 4-byte bias values per block, and alignment slack for the
        // two allocations that follow. For example, 4608 halves in 3 blocks need 9216 + 192 bytes
        // plus the slack.
        const std::int64_t bytes = halves * 2 + static_cast<std::int64_t> (blocks) * 16 * 4 + 2 * Arena::alignment;
        return arena.capacity() - arena.used() >= bytes;
    }

    /** One block of a tap's weights in the one-pass order: each input's outputs side by side,
        the columns past the layer's outputs zero. */
    Tvk::Half* copyTapBlock (Tvk::Half* to, const BlockMatrix& m, std::int32_t block, std::int32_t inChannels,
                             std::int32_t outChannels)
    {
        constexpr std::int32_t width = ConvKernel::Plan::width;
        const auto* elements = static_cast<const Tvk::Half*> (m.data());
        for (std::int32_t i = 0; i < inChannels; ++i)
            for (std::int32_t c = 0; c < width; ++c)
            {
                // With 40 outputs, block 2 covers outputs 32 to 47, and columns 40 to 47 become
                // zero. The source is read through its own index function, so its block width need
                // not match the width written here.
                const std::int32_t o = block * width + c;
                *to++ = o < outChannels ? elements[m.shape().index (o, i)] : Tvk::Half { 0 };
            }
        // The position just past the inputs x width values written, so callers can chain calls and
        // fill one contiguous buffer.
        return to;
    }

    /** A ring's rows from its row first on; none without a ring. */
    template <typename T, typename Ring>
    ConvKernel::RowsOf<T> ringRows (Ring* ring, std::int32_t first) noexcept
    {
        if (ring == nullptr)
            return {};
        // The first row is passed on unmasked and may be negative; the mask travels with it, to be
        // applied when a row is addressed.
        return { ring->data, first, ring->mask, ring->stride };
    }

    float halfToFloat (const Tvk::KernelTable& kernels, Tvk::Half h)
    {
        return Tvk::BlockKernels::toFloat (kernels, h);
    }
} // namespace

// Reads the weight payload once, then spreads its values over one matrix per tap. Throws LoadError
// when a required member is missing. The matrices and the bias live in the arena, which must
// outlive whoever holds the pointers.
void ConvLayer::loadWeights (const picojson::object& object, const std::string& weightKey, const std::string& biasKey,
                             BlockMatrix**& tapsOut, BiasVector* biasOut, std::int32_t inChannels,
                             std::int32_t outChannels, std::int32_t kernelSize, const Tvk::KernelTable& kernels,
                             Arena& arena, bool transposed, std::int32_t blockWidth)
{
    // Stride and dilation do not affect how weights are stored, so 1 stands in for both; load and
    // loadTransposed have already checked the real values.
    checkShape (inChannels, outChannels, kernelSize, 1, 1);

    const auto* weightValue = Tvk::findMember (object, weightKey);
    if (weightValue == nullptr)
        throw Tvk::LoadError ("convolution layer: missing weight member");
    const std::int64_t count = static_cast<std::int64_t> (outChannels) * inChannels * kernelSize;
    const auto payload = Tvk::readWeightPayload (*weightValue, count, true, "convolution weight");
    const bool fromArray = weightValue->is<picojson::array>();

    tapsOut = arena.allocateArray<BlockMatrix*> (kernelSize);
    // Each entry stays null until its matrix is placed, so an exception midway leaves no stray
    // pointers in the table.
    for (std::int32_t t = 0; t < kernelSize; ++t)
        tapsOut[t] = nullptr;
    for (std::int32_t t = 0; t < kernelSize; ++t)
    {
        tapsOut[t] = BlockMatrix::place (arena, kernels);
        tapsOut[t]->init (outChannels, inChannels, arena, fromArray ? BlockMatrix::defaultBlockWidth : blockWidth);
    }

    // File order: (o, i, t) with t fastest, except "*F32" of a transposed layer, which is (i, o, t).
    const bool inputMajor = transposed && ! payload.half && ! fromArray;
    // Runs through the payload in file order. With 2 outputs, 3 inputs and 4 taps, the weight for
    // output 1, input 0, tap 0 is value 12 in output-major order, (1 * 3 + 0) * 4, but value 4 in
    // input-major order, (0 * 2 + 1) * 4.
    std::size_t index = 0;
    const std::int32_t outer = inputMajor ? inChannels : outChannels;
    const std::int32_t inner = inputMajor ? outChannels : inChannels;
    for (std::int32_t a = 0; a < outer; ++a)
        for (std::int32_t b = 0; b < inner; ++b)
            for (std::int32_t t = 0; t < kernelSize; ++t, ++index)
            {
                const std::int32_t o = inputMajor ? b : a;
                const std::int32_t i = inputMajor ? a : b;
                // Taps are stored in reverse: with kernel size 3, file tap 0 goes to matrix 2.
                // Readers index with kernelSize - 1 - k, which undoes this, so both sides must
                // change together.
                BlockMatrix* m = tapsOut[kernelSize - 1 - t];
                if (payload.half)
                    m->setHalfValue (kernels, o, i, payload.halves[index]);
                else
                    m->setValue (kernels, o, i, payload.floats[index]);
            }

    // A caller that passes no bias target is done here, and the bias key is not looked up.
    if (biasOut == nullptr)
        return;

    const auto* biasValue = Tvk::findMember (object, biasKey);
    if (biasValue == nullptr)
        throw Tvk::LoadError ("convolution layer: missing bias member");
    const auto biasPayload = Tvk::readWeightPayload (*biasValue, outChannels, true, "convolution bias");
    biasOut->rows = outChannels;
    biasOut->cols = 1;
    // Rounded up to a multiple of 8, so 20 outputs get 24 floats; the loop below zeroes the last
    // 4.
    biasOut->stride = (outChannels + 7) / 8 * 8;
    biasOut->data = arena.allocateArray<float> (biasOut->stride);
    for (std::int32_t o = 0; o < biasOut->stride; ++o)
        biasOut->data[o] = o < outChannels ? (biasPayload.half ? halfToFloat (kernels, biasPayload.halves[static_cast<std::size_t> (o)])
                                                               : biasPayload.floats[static_cast<std::size_t> (o)])
                                           : 0.0f;
}

void ConvLayer::load (ConvLayer& layer, const picojson::object& object, const std::string& weightKey,
                      const std::string& biasKey, std::int32_t inChannels, std::int32_t outChannels, float slope,
                      std::int32_t kernelSize, std::int32_t stride, std::int32_t dilation, std::int32_t inputMode,
                      const Tvk::KernelTable& kernels, Arena& arena, std::int32_t delay, std::int32_t blockWidth)
{
    checkShape (inChannels, outChannels, kernelSize, stride, dilation);
    layer.inChannels = inChannels;
    layer.outChannels = outChannels;
    layer.kernelSize = kernelSize;
    layer.stride = stride;
    layer.dilation = dilation;
    layer.inputMode = inputMode;
    layer.slope = slope;
    // Only the address is kept, so the kernel table must outlive the layer.
    layer.kernels = &kernels;
    loadWeights (object, weightKey, biasKey, layer.taps, &layer.bias, inChannels, outChannels, kernelSize, kernels,
                 arena, false, blockWidth);
    // A negative delay asks for a centred kernel: size 7 with dilation 3 gives 9, so an output
    // frame sees 9 frames either side. Those later frames must already be in the ring, or inputLag
    // must move the window back. A delay of 18 would read no later frames.
    layer.delay = delay < 0 ? kernelSize / 2 * dilation : delay;
}

void ConvLayer::loadTransposed (ConvLayer& layer, const picojson::object& object, const std::string& weightKey,
                                const std::string& biasKey, std::int32_t inChannels, std::int32_t outChannels,
                                std::int32_t kernelSize, std::int32_t factor, std::int32_t dilation,
                                std::int32_t inputMode, const Tvk::KernelTable& kernels, Arena& arena,
                                std::int32_t offset, std::int32_t blockWidth)
{
    checkShape (inChannels, outChannels, kernelSize, factor, dilation);
    if (factor > maxPhases || kernelSize / factor > maxTapsPerPhase)
        throw Tvk::LoadError ("transposed convolution: at most " + std::to_string (maxPhases) + " phases of "
                              + std::to_string (maxTapsPerPhase) + " taps (factor " + std::to_string (factor)
                              + ", kernel " + std::to_string (kernelSize) + ")");
    layer.inChannels = inChannels;
    layer.outChannels = outChannels;
    layer.kernelSize = kernelSize;
    // The transposed step reads stride as the up-sampling factor, and so as the number of phases.
    layer.stride = factor;
    layer.dilation = dilation;
    layer.inputMode = inputMode;
    layer.slope = 0.1f;
    layer.kernels = &kernels;
    loadWeights (object, weightKey, biasKey, layer.taps, &layer.bias, inChannels, outChannels, kernelSize, kernels,
                 arena, true, blockWidth);
    layer.offset = offset < 0 ? kernelSize / 2 * dilation : offset;
    // Loading resets the lag, so a caller that needs one must set it afterwards.
    layer.sourceLag = 0;
}

// Call after load. When it returns early, fused.weights keeps its null default and process takes
// the per-tap path, so a skipped copy is not an error.
void ConvLayer::prepareFused (ConvLayer& layer, Arena& arena)
{
    if (layer.kernels == nullptr || layer.kernels->tier != 0 || layer.taps == nullptr)
        return;
    ConvKernel::Plan plan;
    plan.inChannels = layer.inChannels;
    plan.outChannels = layer.outChannels;
    plan.taps = layer.kernelSize;
    plan.dilation = layer.dilation;
    plan.stride = layer.stride;
    plan.leakyOutput = layer.inputMode == 2;
    plan.leakyInput = layer.inputMode == 1;
    plan.slope = layer.slope;

    constexpr std::int32_t width = ConvKernel::Plan::width;
    const std::int32_t blocks = plan.blocks();
    // Checked before either allocation, so a nearly full arena is left untouched rather than
    // holding weights without a bias.
    if (! roomFor (arena, blocks * plan.blockHalves(), blocks))
        return;
    auto* weights = arena.allocateArray<Tvk::Half> (blocks * plan.blockHalves());
    auto* bias = arena.allocateArray<float> (static_cast<std::int64_t> (blocks) * width);
    Tvk::Half* to = weights;
    // The order is block, tap, input, output column. With 8 inputs, 3 taps and a width of 16, tap
    // 2 of block 1 starts at (1 * 3 + 2) * 8 * 16 = 640.
    for (std::int32_t b = 0; b < blocks; ++b)
        for (std::int32_t k = 0; k < plan.taps; ++k)
        {
            // Gather order: tap k reads matrix kernelSize - 1 - k, as the per-tap products do.
            to = copyTapBlock (to, *layer.taps[layer.kernelSize - 1 - k], b, plan.inChannels, plan.outChannels);
        }
    // Padded with zeros to whole blocks, to match the zero weight columns past the last output.
    for (std::int32_t o = 0; o < blocks * width; ++o)
        bias[o] = o < plan.outChannels ? layer.bias.data[o] : 0.0f;
    plan.weights = weights;
    plan.bias = bias;
    // Assigned last, once weights and bias are filled, because a non-null fused.weights is what
    // switches the steps to this copy.
    layer.fused = plan;
}

// Splits the kernel into one plan's worth of weights per phase, sharing a single bias. The plan
// sets no leaky input, because processTransposed leaks the input rows in the ring before the
// product.
void ConvLayer::prepareFusedTransposed (ConvLayer& layer, Arena& arena)
{
    if (layer.kernels == nullptr || layer.kernels->tier != 0 || layer.taps == nullptr)
        return;
    const std::int32_t phases = layer.stride;
    ConvKernel::Plan plan;
    plan.inChannels = layer.inChannels;
    plan.outChannels = layer.outChannels;
    plan.taps = layer.kernelSize / phases;
    plan.dilation = -1; // tap j of a phase reads the input j frames back
    plan.stride = 1;
    plan.outputStep = phases;
    // The per-tap path also starts each row from the bias, whereas an ordinary layer adds it after
    // the products; the order matters to float rounding.
    plan.biasFirst = true;

    constexpr std::int32_t width = ConvKernel::Plan::width;
    const std::int32_t blocks = plan.blocks();
    const std::ptrdiff_t phaseHalves = blocks * plan.blockHalves();
    if (! roomFor (arena, phases * phaseHalves, blocks))
        return;
    auto* weights = arena.allocateArray<Tvk::Half> (phases * phaseHalves);
    auto* bias = arena.allocateArray<float> (static_cast<std::int64_t> (blocks) * width);
    Tvk::Half* to = weights;
    // Phase r owns taps r, r + phases and so on. With factor 4 and kernel size 8, phase 1 takes
    // taps 1 and 5, held in matrices 6 and 2.
    for (std::int32_t r = 0; r < phases; ++r)
        for (std::int32_t b = 0; b < blocks; ++b)
            for (std::int32_t j = 0; j < plan.taps; ++j)
                to = copyTapBlock (to, *layer.taps[layer.kernelSize - 1 - (j * phases + r)], b, plan.inChannels,
                                   plan.outChannels);
    for (std::int32_t o = 0; o < blocks * width; ++o)
        bias[o] = o < plan.outChannels ? layer.bias.data[o] : 0.0f;
    plan.weights = weights;
    plan.bias = bias;
    layer.fused = plan;
    layer.phaseHalves = phaseHalves;
}

// The span from the first tap of the first output to the last tap of the last one. Ten frames at
// stride 2 with kernel size 3 and dilation 1 give 5 outputs and 4 * 2 + 2 + 1 = 11 rows. The
// gather scratch needs this many rows of inChannels floats.
std::int32_t ConvLayer::gatherRows (std::int32_t inputFrames) const noexcept
{
    const std::int32_t outFrames = inputFrames / stride;
    if (outFrames <= 0)
        return 0;
    return (outFrames - 1) * stride + (kernelSize - 1) * dilation + 1;
}

// inputFrames should be a multiple of the stride, since the read cursor moves by all of them while
// the output count is rounded down. The output scratch is used by the per-tap path alone and holds
// outFrames rows of outChannels floats.
void ConvLayer::process (const ConvLayer& layer, LayerCursor& cursor, float* gather, float* output,
                         const Tvk::FrameRing& input, Tvk::FrameRing& outputRing, std::int32_t inputFrames,
                         const StepExtras& extras) noexcept
{
    const Tvk::FrameRing* residual = extras.residual;
    Tvk::FrameRing* copy = extras.leakedCopy;
    const Tvk::KernelTable& kernels = *layer.kernels;
    const std::int32_t outFrames = inputFrames / layer.stride;
    const std::int32_t in = layer.inChannels;
    const std::int32_t out = layer.outChannels;

    if (outFrames > 0 && layer.fused.weights != nullptr)
    {
        const std::int32_t start = cursor.read - layer.inputLag - layer.delay;
        const std::int32_t firstOut = cursor.write - layer.outputLag;
        auto x = ringRows<const float> (&input, start);
        if (layer.fused.leakyInput && ! extras.inputLeaked)
        {
            // Each input row is leaked once here, not once per tap and block in the product.
            ConvKernel::leakyGatherTier0 (gather, x, layer.gatherRows (inputFrames), in, layer.slope);
            // A mask of -1 leaves row numbers unchanged, so the scratch is addressed as plain
            // consecutive rows that never wrap.
            x = ConvKernel::Rows { gather, 0, -1, in };
        }
        const auto y = ringRows<float> (&outputRing, firstOut);
        const auto r = ringRows<const float> (residual, firstOut);
        const auto leaked = ringRows<float> (copy, firstOut);
        // Copied because the layer is shared and read-only, while copySlope belongs to this step.
        ConvKernel::Plan plan = layer.fused;
        plan.copySlope = extras.copySlope;
        ConvKernel::runTier0 (plan, x, y, r, leaked, outFrames);
    }
    else if (outFrames > 0)
    {
        const std::int32_t start = cursor.read - layer.inputLag - layer.delay;
        const std::int32_t rows = layer.gatherRows (inputFrames);
        // Unrolls the ring into consecutive rows, so the products can address taps without
        // masking. The ring keeps its unleaked values; the rectifier touches the copy alone.
        for (std::int32_t g = 0; g < rows; ++g)
        {
            const float* src = ringRow (input, start + g);
            float* dst = gather + static_cast<std::ptrdiff_t> (g) * in;
            if (layer.inputMode == 1 && ! extras.inputLeaked)
                RowOps::leakyCopy (dst, src, in, layer.slope);
            else
                std::memcpy (dst, src, static_cast<std::size_t> (in) * sizeof (float));
        }

        // The products add into this scratch, so it must start from zero.
        std::memset (output, 0, static_cast<std::size_t> (outFrames) * static_cast<std::size_t> (out) * sizeof (float));

        // The five-row product needs whole groups of 5 frames and whole blocks of 16 outputs. Ten
        // frames of 32 outputs take 4 calls per tap; other sizes go row by row.
        const bool fiveAtOnce = outFrames % 5 == 0 && out % 16 == 0;
        for (std::int32_t k = 0; k < layer.kernelSize; ++k)
        {
            const BlockMatrix& w = *layer.taps[layer.kernelSize - 1 - k];
            const std::ptrdiff_t tapOffset = static_cast<std::ptrdiff_t> (k) * layer.dilation;
            // Output j reads gathered row j * stride + k * dilation: for j = 2, stride 1, tap 3
            // and dilation 3, that is row 11.
            auto x = [&] (std::int32_t j) {
                return gather + (static_cast<std::ptrdiff_t> (j) * layer.stride + tapOffset) * in;
            };
            auto y = [&] (std::int32_t j) { return output + static_cast<std::ptrdiff_t> (j) * out; };
            if (fiveAtOnce)
            {
                for (std::int32_t column = 0; column < out; column += 16)
                    for (std::int32_t j = 0; j < outFrames; j += 5)
                        w.multiplyAdd5 (kernels, x (j), x (j + 1), x (j + 2), x (j + 3), x (j + 4), y (j) + column,
                                        y (j + 1) + column, y (j + 2) + column, y (j + 3) + column, y (j + 4) + column,
                                        column, 0, in);
            }
            else
            {
                for (std::int32_t j = 0; j < outFrames; ++j)
                    w.multiplyAdd (kernels, x (j), out, in, y (j));
            }
        }

        const float* b = layer.bias.data;
        for (std::int32_t j = 0; j < outFrames; ++j)
        {
            float* dst = ringRow (outputRing, cursor.write + j - layer.outputLag);
            const float* src = output + static_cast<std::ptrdiff_t> (j) * out;
            // The order is fixed: bias, then the optional rectifier, then the residual, which is
            // therefore not rectified here. The leaked copy comes last because it may overwrite
            // this same row.
            RowOps::addRow (dst, src, b, out, layer.inputMode == 2, layer.slope);
            if (residual != nullptr)
                RowOps::addRow (dst, dst, ringRow (*residual, cursor.write + j - layer.outputLag), out, false, 0.0f);
            if (copy != nullptr)
                RowOps::leakyCopy (ringRow (*copy, cursor.write + j - layer.outputLag), dst, out, extras.copySlope);
        }
    }

    cursor.read += inputFrames;
    cursor.write += outFrames;
}

void ConvLayer::processTransposed (const ConvLayer& layer, LayerCursor& cursor, Tvk::FrameRing& input,
                                   Tvk::FrameRing& output, std::int32_t inputFrames,
                                   const StepExtras& extras) noexcept
{
    const Tvk::FrameRing* residual = extras.residual;
    Tvk::FrameRing* copy = extras.leakedCopy;
    const Tvk::KernelTable& kernels = *layer.kernels;
    const std::int32_t n = inputFrames;
    const std::int32_t f = layer.stride;
    const std::int32_t perPhase = layer.kernelSize / f;
    const std::int32_t out = layer.outChannels;
    const std::int32_t in = layer.inChannels;
    const std::int32_t lag = layer.sourceLag;

    // Leaks each new row in place. Later taps look back at rows leaked by earlier steps, so a row
    // must pass through here once; a second pass would scale its negative values again.
    if (! extras.inputLeaked)
        for (std::int32_t i = 0; i < n; ++i)
        {
            float* row = ringRow (input, cursor.read + i - lag);
            RowOps::leakyCopy (row, row, in, 0.1f);
        }

    if (layer.fused.weights != nullptr)
    {
        const auto x = ringRows<const float> (&input, cursor.read - lag);
        for (std::int32_t r = 0; r < f; ++r)
        {
            ConvKernel::Plan phase = layer.fused;
            phase.weights += r * layer.phaseHalves;
            // Each phase writes every f-th row. With factor 4, write cursor 40, lag 1 and phase 2,
            // the rows are 38, 42, 46 and so on, so the phases together fill n * f rows without
            // overlap.
            const std::int32_t first = cursor.write + r - lag * f;
            const auto y = ringRows<float> (&output, first);
            const auto added = ringRows<const float> (residual, first);
            const auto leaked = ringRows<float> (copy, first);
            phase.copySlope = extras.copySlope;
            ConvKernel::runTier0 (phase, x, y, added, leaked, n);
        }
        cursor.read += n;
        cursor.write += n * f;
        return;
    }

    const std::int32_t firstOut = cursor.write - f * lag;
    // Overwrites whatever the ring held with the bias, and the products then accumulate straight
    // into the output rows.
    for (std::int32_t t = 0; t < n * f; ++t)
        std::memcpy (ringRow (output, firstOut + t), layer.bias.data, static_cast<std::size_t> (out) * sizeof (float));

    // The first condition rules out an empty step as well as five frames at factor 1.
    const bool fiveAtOnce = n * f >= 6 && n % 5 == 0 && out % 16 == 0;
    for (std::int32_t r = 0; r < f; ++r)
        for (std::int32_t j = 0; j < perPhase; ++j)
        {
            // Output f * i + r takes input i - j through tap j * f + r. With factor 4, tap 6 is j
            // = 1, r = 2, so input i - 1 lands on output 4 * (i - 1) + 6 = 4 * i + 2.
            const std::int32_t q = j * f + r;
            const BlockMatrix& w = *layer.taps[layer.kernelSize - 1 - q];
            auto x = [&] (std::int32_t i) { return ringRow (input, cursor.read + i - lag - j); };
            auto y = [&] (std::int32_t i) { return ringRow (output, cursor.write + r + (i - lag) * f); };
            if (fiveAtOnce)
            {
                for (std::int32_t column = 0; column < out; column += 16)
                    for (std::int32_t i = 0; i < n; i += 5)
                        w.multiplyAdd5 (kernels, x (i), x (i + 1), x (i + 2), x (i + 3), x (i + 4), y (i) + column,
                                        y (i + 1) + column, y (i + 2) + column, y (i + 3) + column, y (i + 4) + column,
                                        column, 0, in);
            }
            else
            {
                for (std::int32_t i = 0; i < n; ++i)
                    w.multiplyAdd (kernels, x (i), out, in, y (i));
            }
        }

    // Runs after the tap loops, because a row is final only once its phase's taps have all been
    // added; leaking it earlier would rectify a partial sum.
    if (residual != nullptr || copy != nullptr)
        for (std::int32_t t = 0; t < n * f; ++t)
        {
            float* dst = ringRow (output, firstOut + t);
            if (residual != nullptr)
                RowOps::addRow (dst, dst, ringRow (*residual, firstOut + t), out, false, 0.0f);
            if (copy != nullptr)
                RowOps::leakyCopy (ringRow (*copy, firstOut + t), dst, out, extras.copySlope);
        }

    cursor.read += n;
    cursor.write += n * f;
}
} // namespace NVGen
