#pragma once
// The per-row steps the streaming network's one-frame and batched paths share, so that both
// compute every value the same way.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/nn/DenseMatrix.h"
#include "core/nn/FastMath.h"
#include "core/nn/Network.h"
#include "core/nn/NetworkActivations.h"
#include "core/nn/kernels/KernelTable.h"

namespace Tvk
{
/** The layer's activation over n values in place: tanh, or the (clipped) leaky ReLU. */
inline void activateRow (const KernelTable& kernels, float* v, std::int32_t n, std::int32_t code, bool clip) noexcept
{
    if (code == Network::tanh)
        (kernels.tier == 0 ? tanhValuesTier0 : tanhValuesPortable) (v, n);
    else
        for (std::int32_t i = 0; i < n; ++i)
            v[i] = leakyRelu (v[i], clip);
}

/** v[i] += bias[i] for i < n; nothing when the layer has no bias. */
inline void addBiasRow (float* v, const DenseMatrix& bias, std::int32_t n) noexcept
{
    if (bias.cols == 0)
        return;
    for (std::int32_t i = 0; i < n; ++i)
        v[i] += bias.data[i];
}
/**
    The per-frame conditioning row every layer reads: the frame's conditioning values, then the
    embedding row a (or a and b mixed by mix, held to 0..1).
*/
inline void fillConditionRow (const Network& net, float* condition, const float* cond, float mix, std::int32_t a,
                              std::int32_t b) noexcept
{
    if (net.conditioningWidth > 0)
        std::memcpy (condition, cond, static_cast<std::size_t> (net.conditioningWidth) * sizeof (float));
    if (net.embeddingWidth <= 0)
        return;
    const float* first = net.embeddings.data + static_cast<std::size_t> (a) * net.embeddings.stride;
    float* target = condition + net.conditioningWidth;
    if (b < 0)
    {
        std::memcpy (target, first, static_cast<std::size_t> (net.embeddingWidth) * sizeof (float));
        return;
    }
    const float w = std::min (1.0f, std::max (0.0f, mix));
    const float* second = net.embeddings.data + static_cast<std::size_t> (b) * net.embeddings.stride;
    for (std::int32_t e = 0; e < net.embeddingWidth; ++e)
        target[e] = first[e] * (1.0f - w) + second[e] * w;
}
} // namespace Tvk
