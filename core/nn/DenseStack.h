#pragma once
#include <cstdint>
#include <string>

#include <picojson.h>

#include "core/nn/DenseMatrix.h"

namespace Tvk
{
class Arena;

/** A layer's weights as one matrix per kernel tap plus a bias (cols = 1); all in the arena. */
struct DenseStack
{
    DenseMatrix* taps = nullptr;
    DenseMatrix* bias = nullptr;
};

/**
    Reads the layer called name from a weights object: weightKey (name) holds
    rows x cols x taps values (outputs outermost, then inputs, then taps; tap t
    of the file becomes matrix t) and biasKey (name) holds rows values, each a
    number array or "*F32" text. A missing member, a wrong length or a negative
    size is a load error naming the layer.
*/
void loadDenseStack (const picojson::object& weights, const std::string& name, std::int32_t cols, std::int32_t rows,
                     std::int32_t taps, DenseStack& target, Arena& arena);
} // namespace Tvk
