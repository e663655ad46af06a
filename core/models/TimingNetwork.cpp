/*
 * Evaluates the timing network row by row: two tanh layers, three gated blocks that look at
 * neighbouring rows, and a linear layer with three outputs per row. start sets up a Run with two
 * row buffers that the layers fill in turn, and advance continues from the layer and row stored
 * there until its budget is used up. Each gated block loses one row at both ends, so only rows 3
 * to n - 4 receive outputs. The input and output pointers are borrowed and must stay valid until
 * advance returns true.
 */
#include "core/models/TimingNetwork.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/models/TimingModel.h"

namespace Tvk::TimingNetwork
{
namespace
{
using AlignedFloats = std::unique_ptr<float[], FreeDeleter>;

// Work buffers start on 64-byte boundaries for the wide kernels.
AlignedFloats alignedFloats (std::size_t count)
{
    // std::aligned_alloc expects a size that is a multiple of the alignment: 10 floats, 40 bytes,
    // become 64. An empty request still gets 64 bytes, so null can only mean failure.
    const std::size_t bytes = ((count * sizeof (float) + 63) / 64) * 64;
    auto* p = static_cast<float*> (std::aligned_alloc (64, bytes == 0 ? 64 : bytes));
    if (p == nullptr)
        throw std::bad_alloc();
    return AlignedFloats (p);
}

float sigmoid (float v)
{
    return 1.0f / (1.0f + std::exp (-v));
}

// y = W x over every output of a one-tap matrix (no bias), accumulate or overwrite.
void product (const KernelTable& kernels, const DenseMatrix& w, const float* x, float* y, bool accumulate)
{
    // The kernels produce 64 outputs per call, so they serve only row counts divisible by 64: 128
    // rows take two calls, at offsets 0 and 64. Other sizes, such as the three outputs of the
    // linear layer, use the plain loop.
    if (w.rows % 64 == 0 && w.rows > 0)
    {
        const auto kernel = accumulate ? kernels.mulAddF32x64 : kernels.mulF32x64;
        for (std::int32_t block = 0; block < w.rows; block += 64)
            kernel (w.data + block, x, y + block, w.cols, w.stride);
        return;
    }
    for (std::int32_t o = 0; o < w.rows; ++o)
    {
        float acc = accumulate ? y[o] : 0.0f;
        // Weights are stored by input: all outputs of input i lie together, starting at i *
        // stride.
        for (std::int32_t i = 0; i < w.cols; ++i)
            acc = acc + w.data[static_cast<std::size_t> (i) * static_cast<std::size_t> (w.stride) + static_cast<std::size_t> (o)] * x[i];
        y[o] = acc;
    }
}

void denseTanhRow (const TimingModel& model, const DenseStack& layer, const float* in, std::int32_t inWidth, float* out,
                   std::int32_t r)
{
    const auto& w = layer.taps[0];
    const auto h = static_cast<std::size_t> (w.rows);
    float* y = out + static_cast<std::size_t> (r) * h;
    // inWidth is separate from h because the first layer reads feature rows while the second reads
    // rows of the hidden size.
    product (model.kernels, w, in + static_cast<std::size_t> (r) * static_cast<std::size_t> (inWidth), y, false);
    for (std::size_t o = 0; o < h; ++o)
        y[o] = std::tanh (y[o] + layer.bias->data[o]);
}

void gatedRow (const TimingModel& model, const float* in, std::int32_t r, std::int32_t singer, const DenseStack& conv,
               const DenseStack& cond, float* out, float* scratch)
{
    const auto h = static_cast<std::size_t> (model.hiddenSize);
    const auto& condMatrix = cond.taps[0];
    // Multiplying by a vector with a single 1 at the singer would just pick this column, so no
    // product is needed. singer must be a valid column.
    const float* condColumn = condMatrix.data + static_cast<std::size_t> (singer) * static_cast<std::size_t> (condMatrix.stride);
    // The taps always read the neighbouring rows, whatever the block.
    product (model.kernels, conv.taps[0], in + static_cast<std::size_t> (r - 1) * h, scratch, false);
    // The first tap overwrote scratch and the next two add to it, so the overwriting call has to
    // stay first.
    product (model.kernels, conv.taps[1], in + static_cast<std::size_t> (r) * h, scratch, true);
    product (model.kernels, conv.taps[2], in + static_cast<std::size_t> (r + 1) * h, scratch, true);
    for (std::size_t j = 0; j < 2 * h; ++j)
        scratch[j] = scratch[j] + conv.bias->data[j] + condColumn[j] + cond.bias->data[j];

    float* y = out + static_cast<std::size_t> (r) * h;
    // The lower half of scratch is the gate and the upper half the signal: a gate input of 0 gives
    // 0.5 and halves the tanh value.
    for (std::size_t j = 0; j < h; ++j)
        y[j] = std::tanh (scratch[h + j]) * sigmoid (scratch[j]);
}

void linearRow (const TimingModel& model, const float* in, std::int32_t r, float* out)
{
    const auto h = static_cast<std::size_t> (model.hiddenSize);
    const auto& linear = model.layers[TimingModel::Layer::linear];
    float* y = out + static_cast<std::size_t> (r) * 3;
    product (model.kernels, linear.taps[0], in + static_cast<std::size_t> (r) * h, y, false);
    for (int o = 0; o < 3; ++o)
        y[o] = y[o] + linear.bias->data[o];
}

} // namespace

// b is the number of rows left out at each end, at least 1 because row r - 1 is read. For n = 10
// and b = 2, rows 2 to 7 are written.
void gatedBlock (const TimingModel& model, const float* in, std::int32_t n, std::int32_t b, std::int32_t singer,
                 const DenseStack& conv, const DenseStack& cond, float* out, float* scratch)
{
    for (std::int32_t r = b; r <= n - 1 - b; ++r)
        gatedRow (model, in, r, singer, conv, cond, out, scratch);
}

void start (const TimingModel& model, const float* rows, std::int32_t n, std::int32_t singer, float* out, Run& r)
{
    const auto h = static_cast<std::size_t> (model.hiddenSize);
    const auto rowCount = static_cast<std::size_t> (std::max (n, 0));
    r.rows = rows;
    r.out = out;
    r.n = n;
    r.singer = singer;
    r.a = alignedFloats (rowCount * h);
    r.b = alignedFloats (rowCount * h);
    r.scratch = alignedFloats (2 * h);
    // Rows a block leaves unwritten are never read for the notes, but stay defined.
    std::fill (r.a.get(), r.a.get() + rowCount * h, 0.0f);
    std::fill (r.b.get(), r.b.get() + rowCount * h, 0.0f);
    r.layer = 0;
    // -1 means the current layer has not begun; advance then sets its first row.
    r.row = -1;
}

bool advance (const TimingModel& model, Run& r, std::int64_t rowSteps)
{
    using L = TimingModel::Layer;
    const auto n = r.n;
    float* a = r.a.get();
    float* b = r.b.get();
    for (std::int64_t done = 0; r.layer < 6 && done < rowSteps;)
    {
        // Rows of each layer: all for the dense ones, b .. n - 1 - b for gated block b, 3 .. n - 4 for the linear one.
        const std::int32_t first = r.layer <= 1 ? 0 : r.layer <= 4 ? r.layer - 1 : 3;
        // For n = 10 the gated blocks cover rows 1..8, 2..7 and 3..6, and the linear layer 3..6.
        // Below 7 rows the linear range is empty and out is left untouched.
        const std::int32_t last = r.layer <= 1 ? n - 1 : r.layer <= 4 ? n - r.layer : n - 4;
        if (r.row < 0)
            r.row = first;
        // Row and budget move together, so a pause in the middle of a layer resumes at the next
        // unwritten row.
        for (; r.row <= last && done < rowSteps; ++r.row, ++done)
        {
            // Each layer reads the buffer the previous one completed and writes the other. Reusing
            // a buffer is possible because a layer runs to its last row before the next begins,
            // and neighbours are read only from rows that layer wrote.
            switch (r.layer)
            {
                case 0: denseTanhRow (model, model.layers[L::pre1], r.rows, model.inputSize, a, r.row); break;
                case 1: denseTanhRow (model, model.layers[L::pre2], a, model.hiddenSize, b, r.row); break;
                case 2: gatedRow (model, b, r.row, r.singer, model.layers[L::conv1], model.layers[L::cond1], a, r.scratch.get()); break;
                case 3: gatedRow (model, a, r.row, r.singer, model.layers[L::conv2], model.layers[L::cond2], b, r.scratch.get()); break;
                case 4: gatedRow (model, b, r.row, r.singer, model.layers[L::conv3], model.layers[L::cond3], a, r.scratch.get()); break;
                default: linearRow (model, a, r.row, r.out); break;
            }
        }
        // An empty range also ends up here without using budget, so short inputs still reach the
        // end.
        if (r.row > last)
        {
            ++r.layer;
            r.row = -1;
        }
    }
    return r.layer >= 6;
}

void run (const TimingModel& model, const float* rows, std::int32_t n, std::int32_t singer, float* out)
{
    Run r;
    start (model, rows, n, singer, out, r);
    // The budget exceeds any possible row count, so one call completes the run.
    advance (model, r, INT64_MAX);
}
} // namespace Tvk::TimingNetwork
