/*
 * Turns JSON weight data into dense column-major matrices in the arena. Each loader decodes its
 * source, has checkCount confirm that it holds enough values, and then lets fillColumns allocate
 * and copy, so a source that is too short throws before arena memory is taken. The source is
 * tightly packed while the matrix columns are spaced by its stride.
 */
#include "core/render/DecoderMatrix.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/nn/Base64.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"
#include "core/nn/WeightEncoding.h"

namespace Tvk
{
namespace
{
void checkCount (std::size_t have, std::int32_t cols, std::int32_t rows, const char* label)
{
    // A negative size counts as zero, and the 64-bit product cannot overflow. Surplus values pass:
    // 15 values satisfy a 3 x 4 matrix.
    const auto need = static_cast<std::uint64_t> (cols < 0 ? 0 : cols) * static_cast<std::uint64_t> (rows < 0 ? 0 : rows);
    if (have < need)
        throw LoadError (std::string (label) + ": " + std::to_string (have) + " values for a " + std::to_string (rows)
                         + " x " + std::to_string (cols) + " matrix");
}

/** Fills the matrix column by column from a reader of value i. */
template <typename Read>
void fillColumns (DenseMatrix& matrix, std::int32_t cols, std::int32_t rows, Arena& arena, Read read)
{
    allocateDense (matrix, rows, cols, arena);
    // With 3 rows and a stride of 8, source value 4 (column 1, row 1) lands in float 9.
    for (std::int32_t c = 0; c < cols; ++c)
        for (std::int32_t r = 0; r < rows; ++r)
            matrix.data[static_cast<std::size_t> (c) * matrix.stride + r] = read (static_cast<std::size_t> (c) * rows + r);
}

std::vector<std::uint8_t> decodePayload (const std::string& text)
{
    try
    {
        return decodeBase64 (text, 4);
    }
    catch (const std::exception& e)
    {
        throw LoadError (std::string ("decoder matrix: ") + e.what());
    }
}
} // namespace

void loadLinear (const picojson::value& value, std::int32_t cols, std::int32_t rows, DenseMatrix& matrix, Arena& arena)
{
    const auto values = decodeFloatArray (value, "linear weights");
    checkCount (values.size(), cols, rows, "linear weights");
    fillColumns (matrix, cols, rows, arena, [&] (std::size_t i) { return values[i]; });
}

void loadDecoderMatrix (const picojson::value& value, std::int32_t cols, std::int32_t rows, DenseMatrix& matrix,
                        const KernelTable& kernels, Arena& arena)
{
    // Clears the result first, so the early return for other JSON types and an unmatched tag leave
    // an empty matrix, not old contents.
    matrix = DenseMatrix {};
    if (value.is<picojson::array>())
    {
        const auto& array = value.get<picojson::array>();
        checkCount (array.size(), cols, rows, "decoder matrix");
        // Checks surplus elements too, before allocation, so the fill can read doubles directly.
        for (const auto& element : array)
            getAs<double> (element, "decoder matrix");
        fillColumns (matrix, cols, rows, arena,
                     [&] (std::size_t i) { return static_cast<float> (array[i].get<double>()); });
        return;
    }
    if (! value.is<std::string>())
        return;
    const auto& text = value.get<std::string>();
    if (text.compare (0, 4, "*F32") == 0)
    {
        const auto bytes = decodePayload (text);
        // Integer division ignores an incomplete last value: 14 bytes count as 3.
        checkCount (bytes.size() / 4, cols, rows, "decoder matrix");
        fillColumns (matrix, cols, rows, arena, [&] (std::size_t i) {
            // Shifts assemble little-endian bytes on any host: 00 00 80 3F becomes 0x3F800000,
            // which is 1.0.
            std::uint32_t bits = static_cast<std::uint32_t> (bytes[4 * i]) | static_cast<std::uint32_t> (bytes[4 * i + 1]) << 8
                                 | static_cast<std::uint32_t> (bytes[4 * i + 2]) << 16
                                 | static_cast<std::uint32_t> (bytes[4 * i + 3]) << 24;
            float f;
            std::memcpy (&f, &bits, sizeof f);
            return f;
        });
    }
    else if (text.compare (0, 4, "*F16") == 0)
    {
        const auto bytes = decodePayload (text);
        checkCount (bytes.size() / 2, cols, rows, "decoder matrix");
        fillColumns (matrix, cols, rows, arena, [&] (std::size_t i) {
            const auto half = static_cast<Half> (bytes[2 * i] | bytes[2 * i + 1] << 8);
            return kernels.halfToFloat (half);
        });
    }
}
} // namespace Tvk
