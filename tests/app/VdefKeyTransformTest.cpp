// The definition key transform against JUCE's own RSAKey::applyToValue.
#include "tools/demovoice/DemoKey.h"
#include "tools/voicebankwriter/VdefWriter.h"
#include "voicebank/VdefFormat.h"
#include "voicebank/VdefKeyTransform.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

namespace
{
using namespace Zel::VoiceBank;

// Group size 0 leaves out spaces. Comparing hex text instead of blocks makes a mismatch readable
// in the test output.
juce::String hex (const juce::MemoryBlock& block)
{
    return juce::String::toHexString (block.getData(), (int) block.getSize(), 0);
}

// The reference result. applyToValue changes its argument in place, so it works on a copy, and
// `ok` reports whether JUCE accepted the key and value. The block from toMemoryBlock has its
// lowest byte first and no high zero bytes.
juce::MemoryBlock juceTransform (const juce::String& keyText, const juce::BigInteger& value, bool& ok)
{
    auto v = value;
    ok = juce::RSAKey (keyText).applyToValue (v);
    return v.toMemoryBlock();
}

juce::BigInteger randomBelow (juce::Random& random, const juce::BigInteger& limit)
{
    return random.nextLargeNumber (limit);
}

/** A value whose base-modulus digits are given, lowest first. */
juce::BigInteger fromDigits (const std::vector<juce::BigInteger>& digits, const juce::BigInteger& modulus)
{
    // Starts at the highest digit and multiplies up: digits 2, 0, 1 with modulus 10 give (1 * 10 +
    // 0) * 10 + 2 = 102. The digits must lie below the modulus, otherwise they carry into the next
    // place.
    juce::BigInteger value;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
    {
        value *= modulus;
        value += *it;
    }
    return value;
}

// Runs one value through both transforms. They must agree on whether it is accepted, and the
// output is compared just when it is. A failed ASSERT leaves this helper only, so the calling test
// goes on with its next value.
void expectSameAsJuce (const juce::String& keyText, const juce::BigInteger& value)
{
    bool juceOk = false;
    const auto expected = juceTransform (keyText, value, juceOk);

    const auto input = value.toMemoryBlock();
    juce::MemoryBlock actual;
    const bool ok = VdefFormat::applyKey (keyText, input.getData(), input.getSize(), actual);

    ASSERT_EQ (ok, juceOk) << keyText << " " << value.toString (16);
    if (ok)
    {
        EXPECT_EQ (hex (actual), hex (expected)) << keyText << " value " << value.toString (16);
    }
}

struct KeyCase
{
    const char* label;
    // Exponent and modulus in hex, separated by a comma.
    juce::String keyText;
};

// The keys differ in modulus width, parity and size of the exponent, as these are where two
// implementations of modular powers can part ways. Keys whose exponent reaches or passes the
// modulus show what happens if it is reduced first: 0x1f is 31 and leaves 3 modulo 7, while 0xe is
// 14 and leaves 0.
std::vector<KeyCase> keyCases()
{
    std::vector<KeyCase> cases;
    cases.push_back ({ "16-bit modulus", "3,c5d1" });
    cases.push_back ({ "32-bit modulus (JUCE's plain path)", "10001,f1e2d3c5" });
    cases.push_back ({ "exponent above the modulus", "1f,7" });
    cases.push_back ({ "exponent a multiple of the modulus", "e,7" });
    cases.push_back ({ "40-bit odd modulus equal to its exponent", "b3c4d5e6f7,b3c4d5e6f7" });
    cases.push_back ({ "even 48-bit modulus", "5,a1b2c3d4e5f6" });

    for (int seed : { 1, 2, 3 })
    {
        const auto pair = Writer::generateKeyPair (seed, 64);
        cases.push_back ({ "generated 64-bit public key", pair.publicKeyText });
        cases.push_back ({ "generated 64-bit private key", pair.privateKeyText });
    }
    // This modulus is just below 2^64, so even the sum of two remainders can exceed 64 bits.
    cases.push_back ({ "full 64-bit modulus", "3,ffffffffffffffc5" });
    cases.push_back ({ "128-bit key (JUCE fallback)", Writer::generateKeyPair (9, 128).publicKeyText });
    return cases;
}
} // namespace

TEST (VdefKeyTransform, MatchesJuceOnRandomValues)
{
    // The fixed seed repeats the same values on each run.
    juce::Random random (42);

    for (const auto& key : keyCases())
    {
        SCOPED_TRACE (key.label);
        const auto modulus = VdefFormat::parseKeyText (key.keyText).modulus;

        for (int trial = 0; trial < 40; ++trial)
        {
            juce::BigInteger limit;
            // Sets a single bit between 8 and 207, so the values range from one byte to 26 bytes
            // and take differing numbers of digits.
            limit.setBit (8 + random.nextInt (200));
            auto value = randomBelow (random, limit);
            // Zero is a value that gets refused; the next test covers it.
            if (value.isZero())
                value = 1;
            expectSameAsJuce (key.keyText, value);
        }

        // Zero digits at the bottom, in the middle and directly below the top.
        const juce::BigInteger one (1), zero;
        // The largest possible digit. With modulus 7, the digits big, zero, zero, one stand for
        // 343 + 6 = 349. The transform reverses the digits, so zeros at the bottom of the input
        // matter most: they end up on top of the result, where they can disappear.
        auto big = modulus - 1;
        expectSameAsJuce (key.keyText, fromDigits ({ zero, one }, modulus));
        expectSameAsJuce (key.keyText, fromDigits ({ big, zero, zero, one }, modulus));
        expectSameAsJuce (key.keyText, fromDigits ({ one, big, zero, big }, modulus));
        expectSameAsJuce (key.keyText, fromDigits ({ zero, zero, zero, big }, modulus));
        expectSameAsJuce (key.keyText, modulus);
        expectSameAsJuce (key.keyText, one);
    }
}

// Covers bad values and bad keys. Each call must return false and leave the output block as it
// was.
TEST (VdefKeyTransform, RefusesWhatJuceRefusesAndTheKeysJuceCannotFinish)
{
    const juce::uint8 someBytes[] = { 1, 2, 3 };
    const juce::uint8 zeroBytes[] = { 0, 0, 0, 0 };

    struct Case
    {
        const char* label;
        juce::String key;
        const juce::uint8* data;
        size_t size;
    };
    const Case cases[] = {
        { "zero value", "3,c5d1", zeroBytes, sizeof (zeroBytes) },
        { "empty value", "3,c5d1", someBytes, 0 },
        { "zero exponent", "0,c5d1", someBytes, sizeof (someBytes) },
        { "zero modulus", "3,0", someBytes, sizeof (someBytes) },
        { "no comma", "3c5d1", someBytes, sizeof (someBytes) },
        { "empty key", "", someBytes, sizeof (someBytes) },
        // JUCE loops forever on a modulus of 1 (dividing by it never reaches zero).
        { "modulus one", "3,1", someBytes, sizeof (someBytes) },
    };

    for (const auto& c : cases)
    {
        // Filled beforehand, so that a transform which clears or resizes its output before it
        // refuses is caught.
        juce::MemoryBlock out ("untouched", 9);
        EXPECT_FALSE (VdefFormat::applyKey (c.key, c.data, c.size, out)) << c.label;
        EXPECT_EQ (out, juce::MemoryBlock ("untouched", 9)) << c.label;
    }
}

// Bytes are read lowest first, so 12 34 56 is the number 0x563412 and zeros after it add nothing.
// Both inputs must give the same output although their sizes differ.
TEST (VdefKeyTransform, HighZeroBytesOfTheInputDoNotMatter)
{
    const juce::uint8 plain[] = { 0x12, 0x34, 0x56 };
    const juce::uint8 padded[] = { 0x12, 0x34, 0x56, 0, 0, 0, 0, 0, 0, 0 };
    juce::MemoryBlock a, b;
    ASSERT_TRUE (VdefFormat::applyKey ("3,ffffffffffffffc5", plain, sizeof (plain), a));
    ASSERT_TRUE (VdefFormat::applyKey ("3,ffffffffffffffc5", padded, sizeof (padded), b));
    EXPECT_EQ (hex (a), hex (b));
}

TEST (VdefKeyTransform, WriterRoundTripsThroughPrivateAndPublicKeys)
{
    // Small enough for JUCE's slow division: its encoding must decode with the fast transform, and back.
    Writer::VdefWriter juceWriter (Writer::generateKeyPair (5));
    juceWriter.setUseJuceTransform (true);
    // Takes over the same key pair, so any difference between the two payloads comes from the
    // transform and not from the key.
    Writer::VdefWriter fastWriter (juceWriter.keyPair());

    const juce::String text { "{\"name\":\"Ünïcødé voice\",\"n\":[1,2,3]}" };
    const auto viaJuce = juceWriter.encodePayloadV1 (text);
    // Equal bytes from both encoders mean that a payload from either one can stand for the other
    // in the decoding check that follows.
    EXPECT_EQ (hex (viaJuce), hex (fastWriter.encodePayloadV1 (text)));

    juce::String decoded;
    ASSERT_TRUE (VdefFormat::decodePayloadV1 (viaJuce, decoded, juceWriter.readerKeys()));
    EXPECT_EQ (decoded, text);
}

TEST (VdefKeyTransform, DecodesAnEightKilobytePayload)
{
    // JUCE's bit-by-bit division needs tens of seconds for this; the word loop is quick.
    juce::String text { "{\"text\":\"" };
    juce::Random random (7);
    // Counts bytes with the opening part included; the closing quote and brace come after the
    // loop, so the finished text is slightly longer than 8192 bytes and is still valid JSON.
    while (text.getNumBytesAsUTF8() < 8 * 1024)
        text << juce::String::charToString ((juce::juce_wchar) ('a' + random.nextInt (26)));
    text << "\"}";

    Writer::VdefWriter writer (Writer::generateKeyPair (11));
    const auto payload = writer.encodePayloadV1 (text);
    EXPECT_GT (payload.getSize(), (size_t) 8 * 1024);

    juce::String decoded;
    ASSERT_TRUE (VdefFormat::decodePayloadV1 (payload, decoded, writer.readerKeys()));
    EXPECT_EQ (decoded, text);
}

TEST (VdefKeyGenerator, MakesTheEighteenCharacterKeyTextWithABlockThatSurvives)
{
    // A one-digit exponent, a comma, a modulus of exactly 64 bits; the demo key is one of them.
    std::vector<std::pair<juce::String, Writer::VdefKeyPair>> pairs;
    for (int seed : { 1, 2, 3, 77, 2026 })
        pairs.emplace_back ("seed " + juce::String (seed), Writer::generateKeyPair (seed));
    // The demo key is held as fixed texts, so it is checked here against the same shape as freshly
    // generated pairs.
    pairs.emplace_back ("the demo key", Writer::VdefKeyPair { Lirava::Demo::demoPublicKey, Lirava::Demo::demoPrivateKey });

    for (const auto& [label, pair] : pairs)
    {
        SCOPED_TRACE (label + ": " + pair.publicKeyText);
        const auto& text = pair.publicKeyText;
        // One exponent digit, the comma and sixteen modulus digits. A modulus with a leading zero
        // digit left out would make the text shorter.
        ASSERT_EQ (text.length(), 18);
        EXPECT_TRUE (text.substring (0, 1).containsOnly ("0123456789abcdef"));
        EXPECT_EQ (text[1], ',');
        EXPECT_TRUE (text.substring (2).containsOnly ("0123456789abcdef"));
        // Bit 63 being set means the first modulus digit is 8 or higher, which the length check
        // alone does not show.
        EXPECT_EQ (VdefFormat::parseKeyText (text).modulus.getHighestBit(), 63);
        // Both halves of a pair share one modulus; they differ in the exponent before the comma.
        EXPECT_EQ (pair.privateKeyText.fromFirstOccurrenceOf (",", false, false), text.substring (2));

        // A block with every byte set (close to the modulus in each digit) goes there and back.
        juce::MemoryBlock block (64), encoded, decoded;
        block.fillWith (0xff);
        // Encoding uses the private key and decoding the public one, the same direction as writer
        // and reader.
        ASSERT_TRUE (VdefFormat::applyKey (pair.privateKeyText, block.getData(), block.getSize(), encoded));
        ASSERT_TRUE (VdefFormat::applyKey (text, encoded.getData(), encoded.getSize(), decoded));
        EXPECT_EQ (hex (decoded), hex (block));
    }

    EXPECT_NE (Writer::generateKeyPair (1).publicKeyText, Writer::generateKeyPair (2).publicKeyText);
    // The same seed must give the same pair: tests with fixed seeds rely on this to be repeatable.
    EXPECT_EQ (Writer::generateKeyPair (5).privateKeyText, Writer::generateKeyPair (5).privateKeyText);
}
