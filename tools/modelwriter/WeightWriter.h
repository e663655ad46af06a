#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

namespace Tvk::Writer
{
/** How a numeric array is stored in a model file. */
enum class Encoding
{
    array, ///< plain JSON number array
    f32,   ///< "*F32" + base64 binary32
    f16,   ///< "*F16" + base64 binary16 (rounded to nearest even)
    s32    ///< "*S32" + base64 int32 (integer lists)
};

const char* encodingName (Encoding encoding);
bool parseEncoding (const std::string& text, Encoding& encoding);

/** RFC 4648 base64 with '=' padding. */
std::string base64Encode (const std::uint8_t* bytes, std::size_t length);

/** IEEE binary16 of a float, rounded to nearest even; overflow gives infinity, NaN stays NaN. */
std::uint16_t floatToHalf (float value) noexcept;

/** The float a binary16 pattern stands for (exact). */
float halfToFloat (std::uint16_t bits) noexcept;

/** The encoding of a float-only member (read as binary32 whatever its tag): binary16 becomes
    binary32, everything else stays. */
constexpr Encoding floatOnly (Encoding encoding) noexcept { return encoding == Encoding::f16 ? Encoding::f32 : encoding; }

/** Floats as a JSON value in the given encoding (s32 truncates toward zero). */
picojson::value encodeFloats (const std::vector<float>& values, Encoding encoding);

/** Integers as a number array or "*S32" text (any other encoding stores them as floats). */
picojson::value encodeInts (const std::vector<std::int32_t>& values, Encoding encoding);

/** What fills generated weights. */
enum class Fill
{
    zero,     ///< every weight and bias 0
    biasOnly, ///< weights 0, biases seeded random
    random    ///< weights and biases seeded random
};

const char* fillName (Fill fill);
bool parseFill (const std::string& text, Fill& fill);

/** Deterministic weight values: the same seed and sizes give the same file. */
class WeightSource
{
public:
    WeightSource (Fill fillKind, std::uint32_t seed) noexcept : fill (fillKind), state (seed == 0 ? 0x9e3779b9u : seed) {}

    std::vector<float> weights (std::size_t count);
    std::vector<float> biases (std::size_t count);

private:
    std::vector<float> random (std::size_t count);

    Fill fill;
    std::uint32_t state;
};
} // namespace Tvk::Writer
