/*
 * Turns definition text into file bytes: a payload that depends on a private key, placed behind a
 * 13-byte header. Version 1 sends the whole text through the key, while version 2 stores a
 * scrambled body and sends just that body's MD5 through the key. Both check that the public key
 * brings the value back and retry with a longer text when it does not. Key pairs come from a prime
 * search seeded by the caller. Options can replace single header fields or alter finished data,
 * which gives malformed files on purpose.
 */
#include "tools/voicebankwriter/VdefWriter.h"

#include "voicebank/VdefKeyTransform.h"
#include "voicebank/VoiceBankConfig.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdint>
#include <stdexcept>
#include <tuple>

namespace Zel::VoiceBank::Writer
{
namespace
{
constexpr int maxPaddingAttempts = 16;

void appendLittleEndian32 (juce::MemoryOutputStream& out, std::uint32_t value)
{
    out.writeInt ((int) value); // MemoryOutputStream writes little-endian
}

// The first byte is the lowest one of the integer. The result has just as many bytes as the
// integer needs, so high zero bytes are dropped and its size can differ from the input's.
bool applyJuce (const juce::String& keyText, const void* data, size_t size, juce::MemoryBlock& out)
{
    juce::BigInteger value;
    value.loadFromMemoryBlock (juce::MemoryBlock (data, size));
    if (! juce::RSAKey (keyText).applyToValue (value))
        return false;
    out = value.toMemoryBlock();
    return true;
}

// A block that came back shorter still matches if the missing bytes were zero: { 5, 0 } equals { 5
// }, but { 0, 5 } does not.
bool sameValue (const void* a, size_t sizeA, const juce::MemoryBlock& b)
{
    // Compare as integers: high zero bytes do not count.
    const auto* pa = static_cast<const juce::uint8*> (a);
    const auto* pb = static_cast<const juce::uint8*> (b.getData());
    const size_t n = juce::jmax (sizeA, b.getSize());
    for (size_t i = 0; i < n; ++i)
        if ((i < sizeA ? pa[i] : 0) != (i < b.getSize() ? pb[i] : 0))
            return false;
    return true;
}
} // namespace

namespace
{
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 s128;

// The product of two 64-bit values needs up to 128 bits, so it is widened before the remainder is
// taken.
u64 mulMod (u64 a, u64 b, u64 m) { return (u64) (((u128) a * b) % m); }

// Square and multiply, one exponent bit per round. For 3^5 mod 7 the base runs 3, 2, 4 and the
// result takes bits 0 and 2: 3, then 3 * 4 mod 7 = 5. Needs m > 0; 1 % m makes the result 0 for m
// = 1.
u64 powMod (u64 base, u64 exponent, u64 m)
{
    u64 result = 1 % m;
    for (base %= m; exponent != 0; exponent >>= 1, base = mulMod (base, base, m))
        if (exponent & 1u)
            result = mulMod (result, base, m);
    return result;
}

/** Miller-Rabin with the bases 2, 7 and 61, which decide every number below 2^32. */
bool isPrime32 (u64 n)
{
    if (n < 2 || n % 2 == 0)
        return n == 2;

    // Splits n - 1 into d * 2^s with d odd. For n = 13 that is 3 * 2^2; base 2 gives 2^3 = 8, and
    // squaring once gives 64 mod 13 = 12 = n - 1, so 13 passes this base.
    u64 d = n - 1;
    int s = 0;
    for (; d % 2 == 0; d /= 2)
        ++s;

    for (const u64 a : { 2u, 7u, 61u })
    {
        // A base that is a multiple of n gives 0 and would reject the primes 7 and 61 themselves.
        if (a % n == 0)
            continue;

        auto x = powMod (a, d, n);
        if (x == 1 || x == n - 1)
            continue;

        bool composite = true;
        for (int r = 1; r < s && composite; ++r)
            composite = (x = mulMod (x, x, n)) != n - 1;

        if (composite)
            return false;
    }
    return true;
}

/** A prime of 32 bits whose square has 64: p * q of two such primes always has its top bit set. */
u64 randomPrime (juce::Random& random)
{
    constexpr u64 low = 3037000500u; // ceil (sqrt (2^63))
    for (;;)
    {
        // The cast to 32 unsigned bits keeps a negative nextInt from being sign-extended. The
        // candidate lies between low and 2^32 - 1, and setting its lowest bit below cannot push it
        // past that.
        const auto candidate = low + (u64) (juce::uint32) random.nextInt() % ((1ull << 32) - low);
        if (isPrime32 (candidate | 1u))
            return candidate | 1u;
    }
}

/** e^-1 mod m, or 0 when e and m share a factor. */
u64 inverseModulo (u64 e, u64 m)
{
    // Extended Euclid, keeping t0 * e equal to r0 modulo m, and likewise t1 and r1. For e = 3, m =
    // 10 it ends with r0 = 1 and t0 = -3, which becomes 7: 3 * 7 = 21 = 1 mod 10. The coefficients
    // go negative, hence the signed 128-bit type.
    s128 r0 = m, r1 = e, t0 = 0, t1 = 1;
    while (r1 != 0)
    {
        const auto q = r0 / r1;
        std::tie (r0, r1) = std::make_tuple (r1, r0 - q * r1);
        std::tie (t0, t1) = std::make_tuple (t1, t0 - q * t1);
    }
    if (r0 != 1)
        return 0;
    return (u64) (t0 < 0 ? t0 + (s128) m : t0);
}

juce::String hex (u64 value) { return juce::String::toHexString ((juce::int64) value); }
} // namespace

VdefKeyPair generateKeyPair (int seed, int numBits)
{
    if (numBits != 64)
    {
        // Other sizes only for tests of the reader's edges; JUCE makes them.
        const int seeds[] = { seed * 7919 + 1, seed * 104729 + 3, seed ^ 0x5bd1e995, seed * 31 + 17 };
        juce::RSAKey publicKey, privateKey;
        juce::RSAKey::createKeyPair (publicKey, privateKey, numBits, seeds, (int) std::size (seeds));
        return { publicKey.toString(), privateKey.toString() };
    }

    // The key text of a definition: a one-digit exponent and a modulus of exactly 64 bits.
    juce::Random random ((juce::int64) ((u64) (juce::int64) seed * (u64) 6364136223846793005ull + (u64) 1442695040888963407ull));
    for (;;)
    {
        const auto p = randomPrime (random);
        const auto q = randomPrime (random);
        // With equal primes, (p - 1) * (q - 1) would not be the totient of the modulus.
        if (p == q)
            continue;

        const u64 modulus = p * q;
        const u64 totient = (p - 1) * (q - 1);

        // Each exponent is one hexadecimal digit, 13 being "d". One that shares a factor with the
        // totient yields 0 and is passed over; if none fits, two new primes are drawn.
        for (const u64 exponent : { 3u, 5u, 7u, 11u, 13u })
            if (const auto privateExponent = inverseModulo (exponent, totient); privateExponent > 1)
                return { hex (exponent) + "," + hex (modulus), hex (privateExponent) + "," + hex (modulus) };
    }
}

std::array<std::uint32_t, 4> buildSettingSeeds()
{
    return { Config::vdefSeed0, Config::vdefSeed1, Config::vdefSeed2, Config::vdefSeed3 };
}

VdefWriter::VdefWriter (VdefKeyPair keyPair, std::array<std::uint32_t, 4> seedWords)
    : keys (std::move (keyPair)), seeds (seedWords)
{
}

VdefFormat::Keys VdefWriter::readerKeys() const
{
    return { keys.publicKeyText, seeds };
}

// Encodes with the private key, decodes with the public key and compares. The output block is
// assigned after the comparison succeeds, so a failure leaves it as it was.
bool VdefWriter::encodeBlock (const void* data, size_t size, juce::MemoryBlock& encoded) const
{
    const auto transform = [this] (const juce::String& key, const void* d, size_t s, juce::MemoryBlock& out)
    { return useJuce ? applyJuce (key, d, s, out) : VdefFormat::applyKey (key, d, s, out); };

    juce::MemoryBlock candidate, back;
    if (! transform (keys.privateKeyText, data, size, candidate)
        || ! transform (keys.publicKeyText, candidate.getData(), candidate.getSize(), back)
        || ! sameValue (data, size, back))
        return false;

    encoded = std::move (candidate);
    return true;
}

juce::MemoryBlock VdefWriter::encodePayloadV1 (const juce::String& text) const
{
    auto padded = text;

    // The first attempt uses the text unchanged and the last one adds 15 spaces.
    for (int attempt = 0; attempt < maxPaddingAttempts; ++attempt)
    {
        juce::MemoryBlock plain (padded.toRawUTF8(), padded.getNumBytesAsUTF8());
        juce::MemoryBlock encoded;
        if (encodeBlock (plain.getData(), plain.getSize(), encoded))
            return encoded;
        padded << " ";
    }

    throw std::runtime_error ("The definition key cannot encode this text.");
}

juce::MemoryBlock VdefWriter::encodePayloadV2 (const juce::String& text, const PayloadV2Options& options) const
{
    auto padded = text;

    for (int attempt = 0; attempt < maxPaddingAttempts; ++attempt)
    {
        juce::MemoryBlock body (padded.toRawUTF8(), padded.getNumBytesAsUTF8());
        // The format's unscramble step runs in place on the plain text and its result is stored,
        // which relies on the step being its own inverse.
        VdefFormat::unscramblePayload (body.getData(), body.getSize(), seeds);

        // The digest covers the scrambled bytes, not the readable text.
        const juce::MD5 md5 (body.getData(), body.getSize());
        const auto plainDigest = options.digestOverride.value_or (juce::MemoryBlock (md5.getChecksumDataArray(), 16));

        juce::MemoryBlock digest;
        // A space changes the body and with it the MD5, giving the key a new value to try. An
        // overridden digest stays the same, so one that fails here ends in the exception.
        if (! encodeBlock (plainDigest.getData(), plainDigest.getSize(), digest))
        {
            padded << " ";
            continue;
        }

        if (options.flipBodyByteAfterDigest && body.getSize() > 0)
            static_cast<juce::uint8*> (body.getData())[body.getSize() / 2] ^= 0x01;

        // Layout: digest length, digest, body length, body, extra bytes. The encoded digest's size
        // is stored because it need not be 16. Overridden lengths change the stated number, not
        // the bytes written.
        juce::MemoryOutputStream out;
        appendLittleEndian32 (out, options.digestLengthField.value_or ((std::uint32_t) digest.getSize()));
        out.write (digest.getData(), digest.getSize());
        appendLittleEndian32 (out, options.bodyLengthField.value_or ((std::uint32_t) body.getSize()));
        out.write (body.getData(), body.getSize());
        out.write (options.extraAfterBody.getData(), options.extraAfterBody.getSize());
        return out.getMemoryBlock();
    }

    throw std::runtime_error ("The definition key cannot encode this digest.");
}

juce::MemoryBlock VdefWriter::makeContainer (std::uint8_t version, const juce::MemoryBlock& payload,
                                             const ContainerOptions& options)
{
    juce::MemoryOutputStream out;
    // The magic fills four bytes whatever its length: a longer one is cut, and "AB" is followed by
    // two zero bytes.
    out.write (options.magic.toRawUTF8(), juce::jmin ((size_t) 4, options.magic.getNumBytesAsUTF8()));
    for (auto i = options.magic.getNumBytesAsUTF8(); i < 4; ++i)
        out.writeByte (0);

    out.writeByte ((char) options.version.value_or (version));
    // The header is 4 magic bytes, 1 version byte and two 4-byte fields, 13 in total; a gap of 3
    // puts the payload at offset 16.
    appendLittleEndian32 (out, options.payloadOffset.value_or ((std::uint32_t) (13 + options.gapBytes)));
    appendLittleEndian32 (out, options.payloadLength.value_or ((std::uint32_t) payload.getSize()));

    for (size_t i = 0; i < options.gapBytes; ++i)
        out.writeByte ((char) 0xa5);

    out.write (payload.getData(), payload.getSize());
    out.write (options.trailingBytes.getData(), options.trailingBytes.getSize());

    auto file = out.getMemoryBlock();
    // Cuts but does not extend: a limit at or above the file's size has no effect.
    if (options.truncateTo.has_value() && *options.truncateTo < file.getSize())
        file.setSize (*options.truncateTo);
    return file;
}

juce::MemoryBlock VdefWriter::makeDefinitionFile (const juce::String& text, int version) const
{
    // A version other than 1 is written as version 2, header byte included.
    if (version == 1)
        return makeContainer (1, encodePayloadV1 (text));
    return makeContainer (2, encodePayloadV2 (text));
}

bool VdefWriter::writeDefinitionFile (const juce::File& file, const juce::String& text, int version) const
{
    // Encoding comes first and may throw before the disk is touched; a folder or write failure
    // returns false instead.
    const auto data = makeDefinitionFile (text, version);
    return file.getParentDirectory().createDirectory() && file.replaceWithData (data.getData(), data.getSize());
}
} // namespace Zel::VoiceBank::Writer
