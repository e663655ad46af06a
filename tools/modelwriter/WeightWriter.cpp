/*
 * Turns numbers into the JSON forms a model file can hold, and supplies the seeded numbers that
 * fill generated weights. Tagged arrays are built in two steps: values become little-endian bytes,
 * and the bytes become base64 text behind a four-character tag. The binary16 conversions work on
 * bit patterns and arithmetic alone, so they need no half-float support from the hardware.
 * WeightSource carries its generator state from call to call, so equal results need equal seeds,
 * fills and call order.
 */
#include "tools/modelwriter/WeightWriter.h"

#include <cmath>
#include <cstring>

namespace Tvk::Writer
{
const char* encodingName (Encoding encoding)
{
    switch (encoding)
    {
        case Encoding::array: return "array";
        case Encoding::f32: return "f32";
        case Encoding::f16: return "f16";
        case Encoding::s32: return "s32";
    }
    return "?";
}

bool parseEncoding (const std::string& text, Encoding& encoding)
{
    // Compares with encodingName, so the two can't disagree on spelling, but a new encoding must
    // be added to this list too. On failure the caller's value stays as it was.
    for (auto e : { Encoding::array, Encoding::f32, Encoding::f16, Encoding::s32 })
        if (text == encodingName (e))
        {
            encoding = e;
            return true;
        }
    return false;
}

std::string base64Encode (const std::uint8_t* bytes, std::size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve ((length + 2) / 3 * 4);
    for (std::size_t i = 0; i < length; i += 3)
    {
        // The last group may hold 1 or 2 bytes; absent ones count as zero bits and show up as '='.
        // The single byte 0x4D gives "TQ==".
        const std::size_t n = length - i < 3 ? length - i : 3;
        std::uint32_t group = static_cast<std::uint32_t> (bytes[i]) << 16;
        if (n > 1) group |= static_cast<std::uint32_t> (bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += n > 1 ? alphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? alphabet[group & 63] : '=';
    }
    return out;
}

std::uint16_t floatToHalf (float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;

    // Infinity keeps a zero mantissa. For NaN, bit 0x200 is set because the shift could drop all
    // the payload bits and leave infinity.
    if (exponent == 0xff)
        return static_cast<std::uint16_t> (sign | 0x7c00u | (mantissa != 0 ? 0x200u | (mantissa >> 13) : 0u));

    // Moves the exponent from binary32's bias of 127 to binary16's 15, so 1.0 gives e = 15 and the
    // result 0x3c00.
    const int e = static_cast<int> (exponent) - 127 + 15;
    if (e >= 31)
        return static_cast<std::uint16_t> (sign | 0x7c00u);

    if (e <= 0)
    {
        // Subnormal half (or zero): shift the full significand into place, round to nearest even.
        if (e < -10)
            return static_cast<std::uint16_t> (sign);
        mantissa |= 0x800000u;
        // With e = 0 the shift is 14, so 2^-15 becomes 0x200, or 512 steps of 2^-24. Rounding up
        // from 0x3ff gives 0x400, which is rightly the smallest normal value.
        const int shift = 14 - e;
        const std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t midpoint = 1u << (shift - 1);
        const std::uint32_t rounded = half + ((rest > midpoint || (rest == midpoint && (half & 1u))) ? 1u : 0u);
        return static_cast<std::uint16_t> (sign | rounded);
    }

    const std::uint32_t half = (static_cast<std::uint32_t> (e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    // A carry out of the mantissa bumps the exponent, up to infinity: still the right answer.
    const std::uint32_t rounded = half + ((rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ? 1u : 0u);
    return static_cast<std::uint16_t> (sign | rounded);
}

float halfToFloat (std::uint16_t bits) noexcept
{
    const float sign = (bits & 0x8000u) != 0 ? -1.0f : 1.0f;
    const int exponent = (bits >> 10) & 0x1f;
    const int mantissa = bits & 0x3ff;
    if (exponent == 0)
        return sign * std::ldexp (static_cast<float> (mantissa), -24);
    if (exponent == 31)
        return mantissa == 0 ? sign * INFINITY : NAN;
    // Adds the implicit leading bit as 1024 and scales to suit: 0x3c00 has exponent 15, giving
    // 1024 * 2^-10 = 1.
    return sign * std::ldexp (static_cast<float> (mantissa + 1024), exponent - 25);
}

namespace
{
// Shifting instead of copying memory gives the same byte order on any host. Word should be
// unsigned, so that the shifts bring in zeros.
template <typename Word>
void appendLittleEndian (std::vector<std::uint8_t>& out, Word word)
{
    for (std::size_t b = 0; b < sizeof (Word); ++b)
        out.push_back (static_cast<std::uint8_t> (word >> (8 * b)));
}

picojson::value tagged (const char* tag, const std::vector<std::uint8_t>& bytes)
{
    return picojson::value (std::string (tag) + base64Encode (bytes.data(), bytes.size()));
}
} // namespace

picojson::value encodeFloats (const std::vector<float>& values, Encoding encoding)
{
    std::vector<std::uint8_t> bytes;
    switch (encoding)
    {
        case Encoding::array:
        {
            picojson::array array;
            for (auto v : values)
                array.emplace_back (static_cast<double> (v));
            return picojson::value (array);
        }
        case Encoding::f32:
            for (auto v : values)
            {
                std::uint32_t word = 0;
                std::memcpy (&word, &v, sizeof word);
                appendLittleEndian (bytes, word);
            }
            return tagged ("*F32", bytes);
        case Encoding::f16:
            for (auto v : values)
                appendLittleEndian (bytes, floatToHalf (v));
            return tagged ("*F16", bytes);
        case Encoding::s32:
            // The signed cast drops the fraction, so -2.7 is stored as -2; values have to fit in
            // 32 bits.
            for (auto v : values)
                appendLittleEndian (bytes, static_cast<std::uint32_t> (static_cast<std::int32_t> (v)));
            return tagged ("*S32", bytes);
    }
    return {};
}

picojson::value encodeInts (const std::vector<std::int32_t>& values, Encoding encoding)
{
    if (encoding == Encoding::s32)
    {
        std::vector<std::uint8_t> bytes;
        for (auto v : values)
            appendLittleEndian (bytes, static_cast<std::uint32_t> (v));
        return tagged ("*S32", bytes);
    }
    if (encoding == Encoding::array)
    {
        picojson::array array;
        for (auto v : values)
            array.emplace_back (static_cast<std::int64_t> (v));
        return picojson::value (array);
    }
    // Going through float is exact only up to a point: f32 holds every integer up to 2^24, f16 up
    // to 2048, so 2049 is stored as 2048 in f16.
    return encodeFloats (std::vector<float> (values.begin(), values.end()), encoding);
}

const char* fillName (Fill fill)
{
    switch (fill)
    {
        case Fill::zero: return "zero";
        case Fill::biasOnly: return "bias-only";
        case Fill::random: return "random";
    }
    return "?";
}

bool parseFill (const std::string& text, Fill& fill)
{
    for (auto f : { Fill::zero, Fill::biasOnly, Fill::random })
        if (text == fillName (f))
        {
            fill = f;
            return true;
        }
    return false;
}

std::vector<float> WeightSource::random (std::size_t count)
{
    std::vector<float> out (count);
    for (auto& v : out)
    {
        // xorshift32; values in [-0.5, 0.5) on a 1/4096 grid, exact in binary16 and binary32.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = static_cast<float> (static_cast<int> (state >> 20) - 2048) / 4096.0f;
    }
    return out;
}

std::vector<float> WeightSource::weights (std::size_t count)
{
    // Zeros are returned without advancing the state. With biasOnly, the first biases therefore
    // get the numbers that random would give to the first weights.
    return fill == Fill::random ? random (count) : std::vector<float> (count, 0.0f);
}

std::vector<float> WeightSource::biases (std::size_t count)
{
    return fill == Fill::zero ? std::vector<float> (count, 0.0f) : random (count);
}
} // namespace Tvk::Writer
