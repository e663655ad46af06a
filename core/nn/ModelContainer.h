#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tvk
{
/** xorshift128 keystream; the scrambler of model files and definition files. */
class Keystream
{
public:
    Keystream (std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) noexcept
        : x (x), y (y), z (z), w (w) {}

    /** Model files: the seed word from the file, the other three from the build settings. */
    static Keystream forModelFile (std::uint32_t seed) noexcept;

    std::uint32_t next() noexcept
    {
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    /** XORs bytes with the stream, one output per little-endian 32-bit word (a short tail uses the low bytes). */
    void apply (const std::uint8_t* in, std::uint8_t* out, std::size_t length) noexcept;

private:
    std::uint32_t x, y, z, w;
};

/** Size of the tagged container's header; the payload follows it. */
constexpr std::size_t modelContainerHeaderSize = 16;

/** True when data starts with one of the six container tags ("VTMB", "VTBR", "VTMG", "VPIT", "VHNV", "VPNV"). */
bool hasModelContainerTag (const std::uint8_t* data, std::size_t length) noexcept;

/**
    The JSON text of a model file. 15 bytes or fewer give nothing; a tagged
    container gives its descrambled payload; anything else is copied as it is.
    Never fails except on memory exhaustion.
*/
std::vector<std::uint8_t> unwrapModelContainer (const std::uint8_t* data, std::size_t length);
} // namespace Tvk
