/*
 * Applies an RSA-style key to a large integer held as an array of 64-bit words. applyKey() parses
 * the key, refuses degenerate ones and chooses a route: when both parts fit in 64 bits it loops
 * over divideInPlace(), powMod() and multiplyAdd(), otherwise it hands the value to juce::RSAKey.
 * Word arrays run from the lowest word up, and trim() drops high zero words, so an empty array
 * stands for zero.
 */
#include "voicebank/VdefKeyTransform.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdint>
#include <vector>

namespace Zel::VoiceBank::VdefFormat
{
namespace
{
using u64 = std::uint64_t;
// Products of two 64-bit words need 128 bits. The type is an extension of compilers such as GCC
// and Clang, and __extension__ keeps their pedantic warnings quiet.
__extension__ typedef unsigned __int128 u128;

bool fitsIn64Bits (const juce::BigInteger& v) { return ! v.isNegative() && v.getHighestBit() < 64; }

u64 lowWord (const juce::BigInteger& v)
{
    // getBitRangeAsInt() gives at most 32 bits at a time, hence the two halves.
    return (u64) v.getBitRangeAsInt (0, 32) | ((u64) v.getBitRangeAsInt (32, 32) << 32);
}

u64 mulMod (u64 a, u64 b, u64 m) { return (u64) (((u128) a * b) % m); }

/** juce::BigInteger::exponentModulo for one digit: the exponent is first reduced by the
    modulus (not by its totient), and an exponent that becomes 0 leaves the digit as it is. */
u64 powMod (u64 digit, u64 exponent, u64 modulus)
{
    const u64 base = digit % modulus;
    const u64 e = exponent % modulus;

    if (e == 0)
        return base;

    int top = 63;
    // Ends because e is not 0 here.
    while (((e >> top) & 1u) == 0)
        --top;

    // Square and multiply from the top bit down; r starts as base, which accounts for the highest
    // set bit. Digit 5, exponent 3 and modulus 33 give 5 * 5 = 25, then 25 * 5 = 125, which leaves
    // 26.
    u64 r = base;
    for (int bit = top - 1; bit >= 0; --bit)
    {
        r = mulMod (r, r, modulus);
        if ((e >> bit) & 1u)
            r = mulMod (r, base, modulus);
    }
    return r;
}

void trim (std::vector<u64>& words)
{
    while (! words.empty() && words.back() == 0)
        words.pop_back();
}

std::vector<u64> loadWords (const void* data, size_t numBytes)
{
    // Rounded up, so 9 bytes take two words, the second only partly filled.
    std::vector<u64> words ((numBytes + 7) / 8, 0);
    const auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < numBytes; ++i)
        words[i / 8] |= (u64) bytes[i] << (8 * (i % 8));

    trim (words);
    return words;
}

/** Divides the little-endian word array by m in place and returns the remainder. */
u64 divideInPlace (std::vector<u64>& words, u64 m)
{
    u128 rem = 0;
    for (size_t i = words.size(); i-- > 0;)
    {
        // Long division from the highest word down. rem is below m, so cur / m fits in one word.
        const u128 cur = (rem << 64) | words[i];
        words[i] = (u64) (cur / m);
        rem = cur % m;
    }
    trim (words);
    return (u64) rem;
}

/** words = words * m + add. */
void multiplyAdd (std::vector<u64>& words, u64 m, u64 add)
{
    u128 carry = add;
    for (auto& w : words)
    {
        // Cannot overflow: even with w, m and carry all at 2^64 - 1 the sum stays below 2^128.
        const u128 cur = (u128) w * m + carry;
        w = (u64) cur;
        carry = cur >> 64;
    }
    // On an empty array the loop does nothing, and this is how the first digit gets in.
    if (carry != 0)
        words.push_back ((u64) carry);
}

void storeWords (const std::vector<u64>& words, juce::MemoryBlock& out)
{
    // Looks for the highest byte that is not zero, so the block has no zero bytes at its end.
    size_t numBytes = words.size() * 8;
    while (numBytes > 0 && ((words[(numBytes - 1) / 8] >> (8 * ((numBytes - 1) % 8))) & 0xffu) == 0)
        --numBytes;

    juce::MemoryBlock block (numBytes);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    for (size_t i = 0; i < numBytes; ++i)
        bytes[i] = (juce::uint8) (words[i / 8] >> (8 * (i % 8)));

    out = std::move (block);
}

bool applyWithJuce (const juce::String& keyText, const void* value, size_t numBytes, juce::MemoryBlock& result)
{
    juce::BigInteger v;
    v.loadFromMemoryBlock (juce::MemoryBlock (value, numBytes));

    if (! juce::RSAKey (keyText).applyToValue (v))
        return false;

    result = v.toMemoryBlock();
    return true;
}
} // namespace

KeyParts parseKeyText (const juce::String& keyText)
{
    KeyParts parts;

    // Without a comma both parts stay zero, which applyKey() refuses.
    if (keyText.containsChar (','))
    {
        parts.exponent.parseString (keyText.upToFirstOccurrenceOf (",", false, false), 16);
        parts.modulus.parseString (keyText.fromFirstOccurrenceOf (",", false, false), 16);
    }

    return parts;
}

bool applyKey (const juce::String& keyText, const void* value, size_t numBytes, juce::MemoryBlock& result)
{
    const auto parts = parseKeyText (keyText);

    if (parts.exponent.isZero() || parts.modulus.isZero() || parts.modulus.isOne()
        || parts.exponent.isNegative() || parts.modulus.isNegative())
        return false;

    if (! fitsIn64Bits (parts.exponent) || ! fitsIn64Bits (parts.modulus))
    {
        // Gives a zero value the same answer on this route as on the word route below.
        if (loadWords (value, numBytes).empty())
            return false;
        return applyWithJuce (keyText, value, numBytes, result);
    }

    const u64 e = lowWord (parts.exponent);
    const u64 n = lowWord (parts.modulus);

    auto remaining = loadWords (value, numBytes);
    if (remaining.empty())
        return false;

    // JUCE builds its result by Horner's rule while it peels digits off the bottom of the
    // value, so the lowest input digit ends up as the highest output digit.
    std::vector<u64> out;
    out.reserve (remaining.size() + 1);

    // With exponent 3 and modulus 33, the value 38 splits into the digits 5 and 1; they become 26
    // and 1, and out goes from 26 to 26 * 33 + 1 = 859, stored as 5B 03. The loop ends because n
    // is at least 2, so each division makes remaining smaller.
    while (! remaining.empty())
    {
        const u64 digit = divideInPlace (remaining, n);
        multiplyAdd (out, n, powMod (digit, e, n));
        trim (out);
    }

    storeWords (out, result);
    return true;
}
} // namespace Zel::VoiceBank::VdefFormat
