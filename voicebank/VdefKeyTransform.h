#pragma once
#include <juce_core/juce_core.h>

namespace Zel::VoiceBank::VdefFormat
{
/** The key transform of definition files, with the same results as juce::RSAKey::applyToValue.

    The value is split into base-modulus digits, lowest first; each digit is raised to the
    exponent modulo the modulus and the results are put together in reverse digit order.
    JUCE does this with a bit-by-bit big-integer division that needs tens of seconds for a
    payload of a few kilobytes; for keys whose parts fit in 64 bits this works on machine
    words instead (quadratic in the payload, milliseconds for 8 KB). Larger keys go through JUCE.

    keyText is "exponent,modulus" in hexadecimal, as juce::RSAKey reads it. `value` holds a
    little-endian unsigned integer (byte 0 least significant, high zero bytes allowed).
    Returns false, leaving `result` untouched, when a key part is zero, the modulus is 1
    (which never terminates in JUCE), or the value is zero. `result` is little-endian with as
    many bytes as its highest set bit needs, as juce::BigInteger::toMemoryBlock makes it. */
bool applyKey (const juce::String& keyText, const void* value, size_t numBytes, juce::MemoryBlock& result);

/** Both parts of a key text as juce::RSAKey parses them. */
struct KeyParts
{
    juce::BigInteger exponent, modulus;
};

KeyParts parseKeyText (const juce::String& keyText);
} // namespace Zel::VoiceBank::VdefFormat
