/*
 * Loads one layer's weights and bias from JSON into per-tap matrices in the arena. Sizes are
 * checked and both arrays decoded first, and only then is arena space taken, so a missing or short
 * member fails before target is touched. The weights are reordered on the way, from the file's
 * row-by-row order to the padded columns of DenseMatrix.
 */
#include "core/nn/DenseStack.h"

#include <vector>

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"
#include "core/nn/WeightEncoding.h"

namespace Tvk
{
namespace
{
// Files may carry more values than the layer uses; only a shortfall is an error.
std::vector<float> decodeAtLeast (const picojson::object& weights, const Member& member, std::int64_t count)
{
    auto values = decodeFloatArray (requireMember (weights, member), member.label);
    if (static_cast<std::int64_t> (values.size()) < count)
        failMember (member.label, std::to_string (values.size()) + " values, expected at least " + std::to_string (count));
    // Cuts any surplus, so callers get exactly count values.
    values.resize (static_cast<std::size_t> (count));
    return values;
}
} // namespace

void loadDenseStack (const picojson::object& weights, const std::string& name, std::int32_t cols, std::int32_t rows,
                     std::int32_t taps, DenseStack& target, Arena& arena)
{
    const Member weight { weightKey (name), "\"" + name + ".weight\"" };
    const Member bias { biasKey (name), "\"" + name + ".bias\"" };

    if (rows < 0 || cols < 0 || taps < 0)
        failMember (weight.label, "negative layer size");

    // Checked before anything is placed, so a damaged file cannot size the arena requests.
    const auto perTap = static_cast<std::int64_t> (rows) * cols;
    // Compares by division because the product itself could overflow. perTap cannot, being two
    // non-negative 32-bit sizes multiplied in 64 bits, and the zero test keeps the division
    // defined.
    if (perTap != 0 && taps > INT64_MAX / perTap)
        failMember (weight.label, "layer size too large");
    const auto count = perTap * taps;
    const auto w = decodeAtLeast (weights, weight, count);
    const auto b = decodeAtLeast (weights, bias, rows);

    target.taps = arena.allocateArray<DenseMatrix> (taps);
    for (std::int32_t t = 0; t < taps; ++t)
    {
        target.taps[t] = DenseMatrix {};
        allocateDense (target.taps[t], rows, cols, arena);
    }

    // index follows the file's order, so the nesting of the loops must stay as it is. With 2 rows,
    // 3 cols and 2 taps, w[11] belongs to i = 1, j = 2, t = 1 and lands in taps[1].data[2 * 8 +
    // 1]. The padding below each column is not written here.
    std::size_t index = 0;
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < cols; ++j)
            for (std::int32_t t = 0; t < taps; ++t)
            {
                auto& tap = target.taps[t];
                tap.data[static_cast<std::size_t> (j) * static_cast<std::size_t> (tap.stride) + static_cast<std::size_t> (i)] = w[index++];
            }

    target.bias = arena.allocateArray<DenseMatrix> (1);
    *target.bias = DenseMatrix {};
    // With a single column the stride plays no part, and row i is simply data[i].
    allocateDense (*target.bias, rows, 1, arena);
    for (std::int32_t i = 0; i < rows; ++i)
        target.bias->data[i] = b[static_cast<std::size_t> (i)];
}
} // namespace Tvk
