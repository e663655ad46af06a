#pragma once
// The per-row steps the streaming network's one-frame and batched paths share, so that both
// compute every value the same way.
#include <cstdint>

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
} // namespace Tvk
