#pragma once
#include "voicebank/VdefFormat.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace Zel::VoiceBank::Writer
{
/** Both halves of a definition key, each as "exponent,modulus" in hexadecimal. */
struct VdefKeyPair
{
    juce::String publicKeyText;
    juce::String privateKeyText;
};

/** A fresh key pair, the same for the same seed. At 64 bits (the definition key) the public text is
    18 characters: a one-digit hexadecimal exponent, a comma and a modulus of 16 hexadecimal digits
    with its top bit set. Other sizes (tests of the reader's edges only) come from juce::RSAKey. */
VdefKeyPair generateKeyPair (int seed = 1, int numBits = 64);

/** The seeds the product is built with. */
std::array<std::uint32_t, 4> buildSettingSeeds();

/** How the container around a payload is laid out; the defaults make a well-formed file. */
struct ContainerOptions
{
    juce::String magic { "VDEF" };            ///< written as its first four bytes (fewer when shorter)
    std::optional<std::uint8_t> version;      ///< the version byte; defaults to the payload's version
    size_t gapBytes = 0;                      ///< unused bytes between the 13-byte header and the payload
    std::optional<std::uint32_t> payloadOffset;
    std::optional<std::uint32_t> payloadLength;
    juce::MemoryBlock trailingBytes;          ///< appended after the payload (not counted in the length)
    std::optional<size_t> truncateTo;         ///< cut the finished file to this many bytes
};

/** What goes into a version-2 payload; the defaults make a well-formed payload. */
struct PayloadV2Options
{
    juce::MemoryBlock extraAfterBody;                 ///< bytes after the body, outside the digest
    std::optional<juce::MemoryBlock> digestOverride;  ///< plain digest bytes to encode instead of the body's MD5
    std::optional<std::uint32_t> digestLengthField;
    std::optional<std::uint32_t> bodyLengthField;
    bool flipBodyByteAfterDigest = false;             ///< damage the stored body after its digest was taken
};

/** Makes definition files as the voicebank maker's tool does: version 1 (the whole text through
    the private key) and version 2 (a keyed digest of a scrambled body). */
class VdefWriter
{
public:
    VdefWriter (VdefKeyPair keyPair, std::array<std::uint32_t, 4> seeds = buildSettingSeeds());

    /** The keys a reader needs for files of this writer. */
    VdefFormat::Keys readerKeys() const;
    const VdefKeyPair& keyPair() const noexcept { return keys; }

    /** Encodes with JUCE's own RSAKey instead of the product's transform (slow; small texts only). */
    void setUseJuceTransform (bool shouldUseJuce) noexcept { useJuce = shouldUseJuce; }

    /** The text encoded with the private key. A text whose lowest key digit is 0 would lose that
        digit in integer form, so such a text gets a trailing space (harmless in JSON) until it
        round-trips. */
    juce::MemoryBlock encodePayloadV1 (const juce::String& text) const;
    juce::MemoryBlock encodePayloadV2 (const juce::String& text, const PayloadV2Options& options = {}) const;

    /** A private-key encoding of raw bytes; false when the bytes would not survive the round trip. */
    bool encodeBlock (const void* data, size_t size, juce::MemoryBlock& encoded) const;

    static juce::MemoryBlock makeContainer (std::uint8_t version, const juce::MemoryBlock& payload,
                                            const ContainerOptions& options = {});

    /** A whole well-formed file of version 1 or 2. */
    juce::MemoryBlock makeDefinitionFile (const juce::String& text, int version) const;
    bool writeDefinitionFile (const juce::File& file, const juce::String& text, int version) const;

private:
    VdefKeyPair keys;
    std::array<std::uint32_t, 4> seeds;
    bool useJuce = false;
};
} // namespace Zel::VoiceBank::Writer
