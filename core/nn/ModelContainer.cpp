/*
 * Turns the bytes of a model file into readable payload bytes. Data with a known tag loses its
 * header and has the rest XORed with a keystream seeded from that header, while untagged data is
 * copied through. The length check comes first, since the tag, the seed and the payload offset all
 * rely on a whole header being there.
 */
#include "core/nn/ModelContainer.h"

#include <cstring>

#include "CoreConfig.h"

namespace Tvk
{
Keystream Keystream::forModelFile (std::uint32_t seed) noexcept
{
    return Keystream (seed, Config::keystreamY, Config::keystreamZ, Config::keystreamW);
}

// XOR undoes itself, so the same call from the same starting state scrambles and restores. The
// state moves on with each word, so a repeat needs a fresh Keystream.
void Keystream::apply (const std::uint8_t* in, std::uint8_t* out, std::size_t length) noexcept
{
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        const std::uint32_t word = static_cast<std::uint32_t> (in[i]) | (static_cast<std::uint32_t> (in[i + 1]) << 8)
                                 | (static_cast<std::uint32_t> (in[i + 2]) << 16) | (static_cast<std::uint32_t> (in[i + 3]) << 24);
        const std::uint32_t mixed = word ^ next();
        for (int b = 0; b < 4; ++b)
            out[i + static_cast<std::size_t> (b)] = static_cast<std::uint8_t> (mixed >> (8 * b));
    }

    if (i < length)
    {
        // With 6 bytes, the loop above takes 0 to 3 and this tail packs 4 and 5 into the low 16
        // bits.
        std::uint32_t word = 0;
        for (std::size_t b = 0; i + b < length; ++b)
            word |= static_cast<std::uint32_t> (in[i + b]) << (8 * b);
        const std::uint32_t mixed = word ^ next();
        for (std::size_t b = 0; i + b < length; ++b)
            out[i + b] = static_cast<std::uint8_t> (mixed >> (8 * b));
    }
}

bool hasModelContainerTag (const std::uint8_t* data, std::size_t length) noexcept
{
    static const char* const tags[] = { "VTMB", "VTBR", "VTMG", "VPIT", "VHNV", "VPNV" };
    if (data == nullptr || length < 4)
        return false;
    for (const auto* tag : tags)
        if (std::memcmp (data, tag, 4) == 0)
            return true;
    return false;
}

std::vector<std::uint8_t> unwrapModelContainer (const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < modelContainerHeaderSize)
        return {};

    if (! hasModelContainerTag (data, length))
        return std::vector<std::uint8_t> (data, data + length);

    const std::uint32_t seed = static_cast<std::uint32_t> (data[12]) | (static_cast<std::uint32_t> (data[13]) << 8)
                             | (static_cast<std::uint32_t> (data[14]) << 16) | (static_cast<std::uint32_t> (data[15]) << 24);

    // A tagged file of exactly 16 bytes gives an empty payload.
    std::vector<std::uint8_t> payload (length - modelContainerHeaderSize);
    auto stream = Keystream::forModelFile (seed);
    stream.apply (data + modelContainerHeaderSize, payload.data(), payload.size());
    return payload;
}
} // namespace Tvk
