#pragma once
#include <cstdint>

#include <picojson.h>

#include "core/nn/DenseMatrix.h"
#include "core/nn/kernels/KernelTable.h"

namespace Tvk
{
class Arena;

/**
    A float array (number array or tagged base64 binary32) into a column-major
    matrix of cols columns of rows values in the arena. An array shorter than
    rows x cols throws LoadError rather than reading past its end.
*/
void loadLinear (const picojson::value& value, std::int32_t cols, std::int32_t rows, DenseMatrix& matrix, Arena& arena);

/**
    The singer embedding matrix: "*F32" or "*F16" base64 text or a number array.
    Another tag or JSON type leaves the matrix empty (no rows, columns or data);
    invalid base64 or too few values throws LoadError.
*/
void loadDecoderMatrix (const picojson::value& value, std::int32_t cols, std::int32_t rows, DenseMatrix& matrix,
                        const KernelTable& kernels, Arena& arena);
} // namespace Tvk
