#include "core/models/TimingNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/models/TimingModel.h"

namespace Tvk::TimingNetwork
{
namespace
{
struct FreeDeleter
{
    void operator() (float* p) const noexcept { std::free (p); }
};

using AlignedFloats = std::unique_ptr<float[], FreeDeleter>;

// Work buffers start on 64-byte boundaries for the wide kernels.
AlignedFloats alignedFloats (std::size_t count)
{
    const std::size_t bytes = ((count * sizeof (float) + 63) / 64) * 64;
    auto* p = static_cast<float*> (std::aligned_alloc (64, bytes == 0 ? 64 : bytes));
    if (p == nullptr)
        throw std::bad_alloc();
    return AlignedFloats (p);
}

// y = W x over every output of a one-tap matrix (no bias), accumulate or overwrite.
void product (const KernelTable& kernels, const DenseMatrix& w, const float* x, float* y, bool accumulate)
{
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
        for (std::int32_t i = 0; i < w.cols; ++i)
            acc = acc + w.data[static_cast<std::size_t> (i) * static_cast<std::size_t> (w.stride) + static_cast<std::size_t> (o)] * x[i];
        y[o] = acc;
    }
}

void denseTanh (const TimingModel& model, const DenseStack& layer, const float* in, std::int32_t inWidth,
                float* out, std::int32_t n)
{
    const auto& w = layer.taps[0];
    const auto h = static_cast<std::size_t> (w.rows);
    for (std::int32_t r = 0; r < n; ++r)
    {
        float* y = out + static_cast<std::size_t> (r) * h;
        product (model.kernels, w, in + static_cast<std::size_t> (r) * static_cast<std::size_t> (inWidth), y, false);
        for (std::size_t o = 0; o < h; ++o)
            y[o] = std::tanh (y[o] + layer.bias->data[o]);
    }
}

float sigmoid (float v)
{
    return 1.0f / (1.0f + std::exp (-v));
}
} // namespace

void gatedBlock (const TimingModel& model, const float* in, std::int32_t n, std::int32_t b, std::int32_t singer,
                 const DenseStack& conv, const DenseStack& cond, float* out, float* scratch)
{
    const auto h = static_cast<std::size_t> (model.hiddenSize);
    const auto& condMatrix = cond.taps[0];
    const float* condColumn = condMatrix.data + static_cast<std::size_t> (singer) * static_cast<std::size_t> (condMatrix.stride);
    for (std::int32_t r = b; r <= n - 1 - b; ++r)
    {
        // The taps always read the neighbouring rows, whatever the block.
        product (model.kernels, conv.taps[0], in + static_cast<std::size_t> (r - 1) * h, scratch, false);
        product (model.kernels, conv.taps[1], in + static_cast<std::size_t> (r) * h, scratch, true);
        product (model.kernels, conv.taps[2], in + static_cast<std::size_t> (r + 1) * h, scratch, true);
        for (std::size_t j = 0; j < 2 * h; ++j)
            scratch[j] = scratch[j] + conv.bias->data[j] + condColumn[j] + cond.bias->data[j];

        float* y = out + static_cast<std::size_t> (r) * h;
        for (std::size_t j = 0; j < h; ++j)
            y[j] = std::tanh (scratch[h + j]) * sigmoid (scratch[j]);
    }
}

void run (const TimingModel& model, const float* rows, std::int32_t n, std::int32_t singer, float* out)
{
    const auto h = static_cast<std::size_t> (model.hiddenSize);
    const auto rowCount = static_cast<std::size_t> (n);
    auto a = alignedFloats (rowCount * h);
    auto b = alignedFloats (rowCount * h);
    auto scratch = alignedFloats (2 * h);
    // Rows a block leaves unwritten are never read for the notes, but stay defined.
    std::fill (a.get(), a.get() + rowCount * h, 0.0f);
    std::fill (b.get(), b.get() + rowCount * h, 0.0f);

    using L = TimingModel::Layer;
    denseTanh (model, model.layers[L::pre1], rows, model.inputSize, a.get(), n);
    denseTanh (model, model.layers[L::pre2], a.get(), model.hiddenSize, b.get(), n);
    gatedBlock (model, b.get(), n, 1, singer, model.layers[L::conv1], model.layers[L::cond1], a.get(), scratch.get());
    gatedBlock (model, a.get(), n, 2, singer, model.layers[L::conv2], model.layers[L::cond2], b.get(), scratch.get());
    gatedBlock (model, b.get(), n, 3, singer, model.layers[L::conv3], model.layers[L::cond3], a.get(), scratch.get());

    const auto& linear = model.layers[L::linear];
    for (std::int32_t r = 3; r <= n - 4; ++r)
    {
        float* y = out + static_cast<std::size_t> (r) * 3;
        product (model.kernels, linear.taps[0], a.get() + static_cast<std::size_t> (r) * h, y, false);
        for (int o = 0; o < 3; ++o)
            y[o] = y[o] + linear.bias->data[o];
    }
}
} // namespace Tvk::TimingNetwork
