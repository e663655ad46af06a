/*
 * Turns JSON weight members into typed arrays and arena-backed matrices. Text members are a
 * four-character tag followed by base64 bytes, which become little-endian elements; number arrays
 * go through double to float. A matrix load chains these steps: readWeightPayload() checks the
 * form and trims to the element count, requireConverter() makes sure binary16 patterns can be
 * read, and then the arena allocation and the element copy follow. Errors carry the member's label
 * so that a failed load can be traced to its place in the model.
 */
#include "core/nn/WeightEncoding.h"

#include <cstring>
#include <stdexcept>

#include "core/nn/Base64.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"

namespace Tvk
{
namespace
{
constexpr std::size_t tagLength = 4;

// The length test comes first so that memcmp never reads past a short text; tag must itself hold
// at least four characters.
bool hasTag (const std::string& text, const char* tag) noexcept
{
    return text.size() >= tagLength && std::memcmp (text.data(), tag, tagLength) == 0;
}

std::vector<std::uint8_t> payloadBytes (const std::string& text, const std::string& label)
{
    try
    {
        return decodeBase64 (text, tagLength);
    }
    catch (const Base64Error& e)
    {
        // Rethrown as the same type, so handlers for Base64Error still match, with the member's
        // label added to the message.
        throw Base64Error (std::string (e.what()) + " (member " + label + ")");
    }
}

template <typename T>
std::vector<T> littleEndianElements (const std::vector<std::uint8_t>& bytes)
{
    // Integer division drops a partial last element: 10 bytes give two floats and the last 2 bytes
    // go unread.
    std::vector<T> out (bytes.size() / sizeof (T));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        std::uint64_t bits = 0;
        // Building the value from shifts keeps the result independent of the host's byte order.
        // Bytes 00 00 80 3F give 0x3F800000, which is 1.0f as binary32.
        for (std::size_t b = 0; b < sizeof (T); ++b)
            bits |= static_cast<std::uint64_t> (bytes[i * sizeof (T) + b]) << (8 * b);
        if constexpr (sizeof (T) == 2)
        {
            out[i] = static_cast<T> (bits);
        }
        else
        {
            // The bit pattern is copied, not cast: a cast to float would convert 0x3F800000 to the
            // number 1065353216 instead of 1.0f.
            const auto word = static_cast<std::uint32_t> (bits);
            std::memcpy (&out[i], &word, sizeof (T));
        }
    }
    return out;
}

std::vector<float> numberArrayAsFloats (const picojson::array& array, const std::string& label)
{
    std::vector<float> out;
    out.reserve (array.size());
    for (const auto& element : array)
        out.push_back (static_cast<float> (getAs<double> (element, label)));
    return out;
}

// Dividing the limit by a tests the product without computing it, as signed overflow is undefined.
// Zero is kept out of the division and gives a count of 0.
std::int64_t checkedCount (std::int64_t a, std::int64_t b, const std::string& label)
{
    if (a < 0 || b < 0)
        failMember (label, "negative matrix size");
    if (a != 0 && b > INT64_MAX / a)
        failMember (label, "matrix size too large");
    return a * b;
}
// WeightPayload::at() calls the converter without a null test, so this has to run before any
// element of a half payload is read. Float payloads pass with a null converter.
void requireConverter (const WeightPayload& payload, HalfToFloat halfToFloat, const std::string& label)
{
    if (payload.half && halfToFloat == nullptr)
        failMember (label, "binary16 weights need a conversion");
}
} // namespace

std::vector<float> decodeFloatArray (const picojson::value& value, const std::string& label)
{
    if (value.is<std::string>())
    {
        const auto& text = value.get<std::string>();
        if (text.size() < tagLength)
            throw std::length_error ("Member " + label + ": encoded array shorter than its tag");
        return littleEndianElements<float> (payloadBytes (text, label));
    }
    if (value.is<picojson::array>())
        return numberArrayAsFloats (value.get<picojson::array>(), label);
    return {};
}

std::vector<std::int32_t> decodeIntArray (const picojson::object& header)
{
    const auto member = LIRAVA_MEMBER (NetworkKeys, dilations);
    const auto& value = requireMember (header, member);

    if (value.is<std::string>())
    {
        const auto& text = value.get<std::string>();
        if (! hasTag (text, "*S32"))
            return {};
        return littleEndianElements<std::int32_t> (payloadBytes (text, member.label));
    }

    std::vector<std::int32_t> out;
    if (value.is<picojson::array>())
        for (const auto& element : value.get<picojson::array>())
            out.push_back (truncateToInt32 (getAs<double> (element, member.label), member.label));
    return out;
}

WeightPayload readWeightPayload (const picojson::value& value, std::int64_t count, bool allowHalf, const std::string& label)
{
    // Must precede the unsigned comparisons below, where a negative count would turn into a huge
    // one.
    if (count < 0)
        failMember (label, "negative matrix size");

    WeightPayload payload;
    if (value.is<std::string>())
    {
        const auto& text = value.get<std::string>();
        const bool isF32 = hasTag (text, "*F32");
        // With allowHalf false, "*F16" text matches neither flag and ends in the same error as an
        // unknown tag.
        const bool isF16 = allowHalf && hasTag (text, "*F16");
        if (! isF32 && ! isF16)
            failMember (label, allowHalf ? "expected a number array, \"*F32\" or \"*F16\" text"
                                         : "expected a number array or \"*F32\" text");

        const auto bytes = payloadBytes (text, label);
        const std::size_t elementSize = isF16 ? 2 : 4;
        // The matrix takes exactly its own element count; anything after it is ignored.
        if (static_cast<std::uint64_t> (bytes.size() / elementSize) < static_cast<std::uint64_t> (count))
            failMember (label, "payload of " + std::to_string (bytes.size()) + " bytes, expected at least "
                                   + std::to_string (count) + " elements of " + std::to_string (elementSize) + " bytes");
        payload.half = isF16;
        if (isF16)
            payload.halves = littleEndianElements<std::uint16_t> (bytes);
        else
            payload.floats = littleEndianElements<float> (bytes);
        // Cuts the vector in use to exactly count and leaves the other empty, so size() equals
        // count whichever form the member had.
        payload.halves.resize (isF16 ? static_cast<std::size_t> (count) : 0);
        payload.floats.resize (isF16 ? 0 : static_cast<std::size_t> (count));
        return payload;
    }

    if (value.is<picojson::array>())
    {
        const auto& array = value.get<picojson::array>();
        if (static_cast<std::uint64_t> (array.size()) < static_cast<std::uint64_t> (count))
            failMember (label, "array of " + std::to_string (array.size()) + " values, expected at least " + std::to_string (count));
        // The whole array is converted before the surplus is dropped, so elements past count go
        // through getAs() as well.
        payload.floats = numberArrayAsFloats (array, label);
        payload.floats.resize (static_cast<std::size_t> (count));
        return payload;
    }

    failMember (label, "expected an encoded weight array");
}

namespace
{
/** Fills a rows x cols matrix; the file holds it row-major (outputs outermost) or column after column. */
void loadDense (const picojson::value& value, std::int32_t rows, std::int32_t cols, bool rowMajor, DenseMatrix& target,
                Arena& arena, HalfToFloat halfToFloat, const std::string& label)
{
    const auto payload = readWeightPayload (value, checkedCount (rows, cols, label), true, label);
    requireConverter (payload, halfToFloat, label);
    // Allocated only once the payload has passed its checks, so a rejected member takes no arena
    // space here.
    allocateDense (target, rows, cols, arena);
    for (std::int32_t j = 0; j < cols; ++j)
        for (std::int32_t i = 0; i < rows; ++i)
        {
            // Maps row i, column j to its place in the payload. For 2 rows and 3 columns, element
            // (1, 0) is payload element 3 when row-major and element 1 when stored by columns. The
            // target is written column after column in both cases, with target.stride, not rows,
            // as the distance between columns.
            const auto index = rowMajor ? static_cast<std::size_t> (i) * static_cast<std::size_t> (cols) + static_cast<std::size_t> (j)
                                        : static_cast<std::size_t> (j) * static_cast<std::size_t> (rows) + static_cast<std::size_t> (i);
            target.data[static_cast<std::size_t> (j) * static_cast<std::size_t> (target.stride) + static_cast<std::size_t> (i)] = payload.at (index, halfToFloat);
        }
}
} // namespace

void loadDenseTable (const picojson::value& value, std::int32_t rows, std::int32_t cols, DenseMatrix& target,
                     Arena& arena, HalfToFloat halfToFloat, const std::string& label)
{
    loadDense (value, rows, cols, false, target, arena, halfToFloat, label);
}

void loadDenseWeights (const picojson::value& value, std::int32_t inputs, std::int32_t outputs, DenseMatrix& target,
                       Arena& arena, HalfToFloat halfToFloat, const std::string& label)
{
    // Outputs become rows and inputs become columns, hence the swapped argument order.
    loadDense (value, outputs, inputs, true, target, arena, halfToFloat, label);
}
} // namespace Tvk
