#pragma once
#include <cstdint>

#include <picojson.h>

#include "core/nn/DenseMatrix.h"
#include "core/nn/Network.h"
#include "core/nn/kernels/KernelTable.h"

namespace Tvk
{
class Arena;

/** Two dense layers in front of a Network: input -> hidden -> projection; the owner feeds the projection on. */
struct ProjectedLayers
{
    std::int32_t inputSize = 0;
    std::int32_t outputSize = 0;
    std::int32_t hiddenSize = 0;
    std::int32_t projectionSize = 0;
    DenseMatrix hiddenWeights;
    DenseMatrix hiddenBias;
    DenseMatrix projectionWeights;
    DenseMatrix projectionBias;
    Network network;
    KernelTable kernels;

    /** Everything but the owner's settings; failures throw with the member named. */
    static void load (ProjectedLayers& projected, const picojson::object& section, bool clipActivations, Arena& arena);
};

/** The projected network with a whole copy of its owner's settings record (only the owner reads it). */
template <typename Settings>
struct ProjectedNetwork : ProjectedLayers
{
    Settings settings {};

    static void load (ProjectedNetwork& projected, const picojson::object& section, const Settings& ownerSettings,
                      bool clipActivations, Arena& arena)
    {
        ProjectedLayers::load (projected, section, clipActivations, arena);
        projected.settings = ownerSettings;
    }
};
} // namespace Tvk
