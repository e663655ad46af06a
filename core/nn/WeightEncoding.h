#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/DenseMatrix.h"

namespace Tvk
{
class Arena;

/** binary16 bit pattern to float; supplied by the owner's kernel table. */
using HalfToFloat = float (*) (std::uint16_t);

/**
    Floats from any JSON value: a number array, or a string whose first four
    characters (not examined) are followed by base64 little-endian binary32.
    Other JSON types give an empty vector; a string shorter than four
    characters throws std::length_error; trailing bytes of a partial element
    are ignored.
*/
std::vector<float> decodeFloatArray (const picojson::value& value, const std::string& label = "float array");

/**
    Integers from the dilation list of a network header: a number array
    (truncated toward zero) or "*S32" base64; another tag or JSON type gives an
    empty vector. An absent member is a load error.
*/
std::vector<std::int32_t> decodeIntArray (const picojson::object& header);

/** Decoded elements of one weight member: floats, or raw binary16 patterns. */
struct WeightPayload
{
    bool half = false;
    std::vector<float> floats;
    std::vector<std::uint16_t> halves;

    std::size_t size() const noexcept { return half ? halves.size() : floats.size(); }
    float at (std::size_t i, HalfToFloat halfToFloat) const { return half ? halfToFloat (halves[i]) : floats[i]; }
};

/**
    Reads a weight member that must hold at least count elements: a number
    array, "*F32" or (when allowHalf) "*F16"; elements past count are ignored.
    Any other form, and a shorter payload or array, is a load error naming the
    member.
*/
WeightPayload readWeightPayload (const picojson::value& value, std::int64_t count, bool allowHalf, const std::string& label);

/** A table of rows x cols stored column after column: column j takes elements j * rows .. j * rows + rows - 1. */
void loadDenseTable (const picojson::value& value, std::int32_t rows, std::int32_t cols, DenseMatrix& target,
                     Arena& arena, HalfToFloat halfToFloat, const std::string& label);

/** Linear weights of outputs x inputs, row-major: element (o, i) lands in column i, row o. */
void loadDenseWeights (const picojson::value& value, std::int32_t inputs, std::int32_t outputs, DenseMatrix& target,
                       Arena& arena, HalfToFloat halfToFloat, const std::string& label);

/**
    Walks the elements of a convolution weight of outputs x inputs x taps in
    file order and hands each to sink (matrix, output, input, payload index),
    where matrix = taps - 1 - t: the file's last tap becomes matrix 0, the one
    applied to the newest frame.
*/
template <typename Sink>
void forEachTapElement (std::int32_t outputs, std::int32_t inputs, std::int32_t taps, Sink&& sink)
{
    if (outputs <= 0 || inputs <= 0 || taps <= 0)
        return;
    std::size_t index = 0;
    for (std::int32_t o = 0; o < outputs; ++o)
        for (std::int32_t i = 0; i < inputs; ++i)
            for (std::int32_t t = 0; t < taps; ++t)
                sink (taps - 1 - t, o, i, index++);
}
} // namespace Tvk
