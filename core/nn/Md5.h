#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Tvk
{
/**
    An MD5 digest (RFC 1321) as four words: w[0] holds digest bytes 0 to 3 with
    byte 0 as its most significant byte, w[1] bytes 4 to 7, and so on. Printed
    word by word it gives the usual hexadecimal text of the 16 bytes in order.
*/
struct Digest
{
    std::uint32_t w[4] {};

    constexpr bool operator== (const Digest& other) const noexcept
    {
        return w[0] == other.w[0] && w[1] == other.w[1] && w[2] == other.w[2] && w[3] == other.w[3];
    }
};

namespace md5detail
{
constexpr std::uint32_t rotl (std::uint32_t x, int c) noexcept { return (x << c) | (x >> (32 - c)); }

constexpr std::uint32_t byteSwap (std::uint32_t x) noexcept
{
    return (x >> 24) | ((x >> 8) & 0xff00u) | ((x << 8) & 0xff0000u) | (x << 24);
}

constexpr std::uint32_t sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391
};

constexpr int shifts[16] = { 7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21 };

constexpr std::size_t length (const char* s) noexcept
{
    std::size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

/** Message made of two byte runs back to back, so keys can be hashed at compile time. */
struct TwoPart
{
    const char* first;
    std::size_t firstLength;
    const char* second;
    std::size_t secondLength;

    constexpr std::size_t size() const noexcept { return firstLength + secondLength; }

    constexpr std::uint8_t operator[] (std::size_t i) const noexcept
    {
        return static_cast<std::uint8_t> (i < firstLength ? first[i] : second[i - firstLength]);
    }
};

constexpr Digest compute (const TwoPart& message) noexcept
{
    std::uint32_t a0 = 0x67452301u, b0 = 0xefcdab89u, c0 = 0x98badcfeu, d0 = 0x10325476u;

    const std::uint64_t size = message.size();
    // Padding: 0x80, zeros up to 56 mod 64, then the bit length, little-endian.
    const std::uint64_t padded = ((size + 8) / 64 + 1) * 64;
    const std::uint64_t bitLength = size * 8;

    for (std::uint64_t chunk = 0; chunk < padded; chunk += 64)
    {
        std::uint32_t m[16] {};
        for (int i = 0; i < 64; ++i)
        {
            const std::uint64_t pos = chunk + static_cast<std::uint64_t> (i);
            std::uint32_t byte = 0;
            if (pos < size)
                byte = message[static_cast<std::size_t> (pos)];
            else if (pos == size)
                byte = 0x80;
            else if (pos >= padded - 8)
                byte = static_cast<std::uint32_t> ((bitLength >> (8 * (pos - (padded - 8)))) & 0xffu);
            m[i / 4] |= byte << (8 * (i % 4));
        }

        std::uint32_t a = a0, b = b0, c = c0, d = d0;
        for (int i = 0; i < 64; ++i)
        {
            std::uint32_t f = 0;
            int g = 0;
            if (i < 16)      { f = (b & c) | (~b & d); g = i; }
            else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
            else if (i < 48) { f = b ^ c ^ d;          g = (3 * i + 5) % 16; }
            else             { f = c ^ (b | ~d);       g = (7 * i) % 16; }

            f = f + a + sine[i] + m[g];
            a = d;
            d = c;
            c = b;
            b = b + rotl (f, shifts[(i / 16) * 4 + i % 4]);
        }
        a0 += a; b0 += b; c0 += c; d0 += d;
    }

    return Digest { { byteSwap (a0), byteSwap (b0), byteSwap (c0), byteSwap (d0) } };
}
} // namespace md5detail

/** MD5 over the bytes of text up to its first zero byte. */
Digest md5 (const std::string& text);

/** MD5 of a name followed by a suffix, usable at compile time. */
constexpr Digest md5Of (const char* name, const char* suffix) noexcept
{
    return md5detail::compute ({ name, md5detail::length (name), suffix, md5detail::length (suffix) });
}

/** Writes the 32 lower-case hexadecimal digits of a digest. */
void writeDigestHex (std::ostream& out, const Digest& digest);

std::string digestHex (const Digest& digest);

} // namespace Tvk
