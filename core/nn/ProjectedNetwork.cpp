/*
 * Loads two dense layers and the network behind them from one parsed section into a shared arena.
 * The header sizes are read first, since they set the shapes in which the weights and biases are
 * then loaded.
 */
#include "core/nn/ProjectedNetwork.h"

#include "core/nn/JsonMembers.h"
#include "core/nn/RecurrentBlock.h"

namespace Tvk
{
namespace
{
// Accepts 0 to 1048576 inclusive, and reports anything else under the member's label before it can
// size a buffer.
std::int32_t size (const picojson::object& header, const Member& member)
{
    const auto value = requireInt (header, member);
    if (value < 0 || value > (1 << 20))
        failMember (member.label, "size " + std::to_string (value) + " out of range");
    return value;
}
} // namespace

// Fills p step by step, so a failure part way leaves it partly loaded. outputSize is stored but
// shapes nothing here.
void ProjectedLayers::load (ProjectedLayers& p, const picojson::object& section, bool clipActivations, Arena& arena)
{
    KernelTable::selectForCpu (p.kernels);
    const auto& header = requireObject (section, LIRAVA_MEMBER (ProjectedNetworkKeys, header));
    p.inputSize = size (header, LIRAVA_MEMBER (ProjectedNetworkKeys, inputSize));
    p.outputSize = size (header, LIRAVA_MEMBER (ProjectedNetworkKeys, outputSize));
    p.hiddenSize = size (header, LIRAVA_MEMBER (ProjectedNetworkKeys, hiddenSize));
    p.projectionSize = size (header, LIRAVA_MEMBER (ProjectedNetworkKeys, projectionSize));

    const auto hiddenWeights = LIRAVA_MEMBER (ProjectedNetworkKeys, hiddenWeights);
    const auto hiddenBias = LIRAVA_MEMBER (ProjectedNetworkKeys, hiddenBias);
    // The hidden size is the output count here and the input count of the projection, which ties
    // the two layers together.
    loadDenseWeight (requireMember (section, hiddenWeights), p.inputSize, p.hiddenSize, p.hiddenWeights, arena,
                     hiddenWeights.label);
    // A bias is a table with one column and a row per output.
    loadDenseBias (requireMember (section, hiddenBias), 1, p.hiddenSize, p.hiddenBias, arena, hiddenBias.label);

    const auto projectionWeights = LIRAVA_MEMBER (ProjectedNetworkKeys, projectionWeights);
    const auto projectionBias = LIRAVA_MEMBER (ProjectedNetworkKeys, projectionBias);
    loadDenseWeight (requireMember (section, projectionWeights), p.hiddenSize, p.projectionSize, p.projectionWeights,
                     arena, projectionWeights.label);
    loadDenseBias (requireMember (section, projectionBias), 1, p.projectionSize, p.projectionBias, arena,
                   projectionBias.label);

    Network::load (p.network, requireObject (section, LIRAVA_MEMBER (ProjectedNetworkKeys, network)), arena,
                   clipActivations);
}
} // namespace Tvk
