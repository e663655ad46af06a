/*
 * Decodes base64 in two passes: the first checks the whole text and throws on any defect, the
 * second packs six bits per symbol into bytes. Because nothing is decoded until the checks are
 * through, the packing loop can use symbolValue without testing for -1.
 */
#include "core/nn/Base64.h"

namespace Tvk
{
namespace
{
int symbolValue (unsigned char c) noexcept
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

[[noreturn]] void symbolError (unsigned char c)
{
    throw Base64Error ("parse error: character [" + std::to_string (static_cast<unsigned> (c)) + " '"
                       + std::string (1, static_cast<char> (c)) + "'] out of bounds");
}

[[noreturn]] void paddingError()
{
    throw Base64Error ("parse error: codec expects padded input string but padding was invalid");
}
} // namespace

std::vector<std::uint8_t> decodeBase64 (const char* text, std::size_t length)
{
    // Read as unsigned, so a byte above 127 is reported by its value from 128 to 255.
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    std::size_t symbols = 0;
    while (symbols < length && bytes[symbols] != '=')
    {
        if (symbolValue (bytes[symbols]) < 0)
            symbolError (bytes[symbols]);
        ++symbols;
    }

    // After the first '=' even a valid symbol is an error: "AB=C" fails on the C.
    for (std::size_t i = symbols; i < length; ++i)
        if (bytes[i] != '=')
            symbolError (bytes[i]);

    const std::size_t padding = length - symbols;
    // A single leftover symbol carries six bits, too few for a byte, so no padding could complete
    // it.
    if (symbols % 4 == 1)
        throw Base64Error ("invalid number of symbols in last base64 block: found 1, expected 2 or 3");
    if (length % 4 != 0 || padding > 2 || (padding > 0 && (symbols % 4) + padding != 4))
        paddingError();

    std::vector<std::uint8_t> out;
    out.reserve (symbols / 4 * 3 + 2);

    std::uint32_t group = 0;
    int held = 0;
    for (std::size_t i = 0; i < symbols; ++i)
    {
        // "TWFu" gives 19, 22, 5 and 46, which make 5071214; its three bytes are 77, 97 and 110.
        group = (group << 6) | static_cast<std::uint32_t> (symbolValue (bytes[i]));
        if (++held == 4)
        {
            out.push_back (static_cast<std::uint8_t> (group >> 16));
            out.push_back (static_cast<std::uint8_t> (group >> 8));
            out.push_back (static_cast<std::uint8_t> (group));
            group = 0;
            held = 0;
        }
    }

    // Tail of two or three symbols: one or two more bytes; leftover low bits are dropped.
    if (held == 2)
        out.push_back (static_cast<std::uint8_t> (group >> 4));
    else if (held == 3)
    {
        // Three symbols hold 18 bits: the bytes start at bits 10 and 2, and the low two bits fall
        // away. "TWE=" yields 77 and 97.
        out.push_back (static_cast<std::uint8_t> (group >> 10));
        out.push_back (static_cast<std::uint8_t> (group >> 2));
    }
    return out;
}
} // namespace Tvk
