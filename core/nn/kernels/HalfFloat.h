#pragma once
#include <cstdint>
#include <cstring>

namespace Tvk::HalfFloat
{
inline float fromBits (std::uint32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

inline std::uint32_t toBits (float f) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

/** The portable binary16 to float conversion of tiers 1 and 3. Exponent field 31
    is widened like any other, so binary16 infinities and NaNs come out finite
    (65536 * (1 + fraction / 1024)); zeros and subnormals are exact. */
inline float halfToFloatPortable (std::uint16_t h) noexcept
{
    const std::uint32_t sign = static_cast<std::uint32_t> (h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    const std::uint32_t fraction = h & 0x3FFu;

    if (exponent != 0)
        return fromBits (sign | ((exponent + 112u) << 23) | (fraction << 13));

    const float magnitude = static_cast<float> (fraction) * fromBits (0x33800000u); // 2^-24
    return sign != 0 ? -magnitude : magnitude;
}

/** IEEE float to binary16, round to nearest with ties to even; overflow gives
    infinity and NaN stays NaN. The same result as the F16C instruction. */
inline std::uint16_t floatToHalfPortable (float f) noexcept
{
    const std::uint32_t bits = toBits (f);
    const auto sign = static_cast<std::uint16_t> ((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t fraction = bits & 0x7FFFFFu;

    if (exponent == 0xFFu) // infinity or NaN (keep NaN quiet and non-zero)
        return static_cast<std::uint16_t> (sign | 0x7C00u | (fraction != 0 ? (0x200u | (fraction >> 13)) : 0u));

    const int e = static_cast<int> (exponent) - 127 + 15;
    if (e >= 31)
        return static_cast<std::uint16_t> (sign | 0x7C00u);

    if (e <= 0)
    {
        if (e < -10)
            return sign; // below half the smallest subnormal
        fraction |= 0x800000u;
        const int shift = 14 - e;
        const std::uint32_t mantissa = fraction >> shift;
        const std::uint32_t rest = fraction & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        std::uint32_t rounded = mantissa;
        if (rest > halfway || (rest == halfway && (mantissa & 1u)))
            ++rounded;
        return static_cast<std::uint16_t> (sign | rounded);
    }

    std::uint32_t value = (static_cast<std::uint32_t> (e) << 10) | (fraction >> 13);
    const std::uint32_t rest = fraction & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (value & 1u)))
        ++value; // a carry into the exponent is the right answer, up to infinity
    return static_cast<std::uint16_t> (sign | value);
}

} // namespace Tvk::HalfFloat
