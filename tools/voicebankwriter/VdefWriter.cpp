#include "tools/voicebankwriter/VdefWriter.h"

#include "voicebank/VdefKeyTransform.h"
#include "voicebank/VoiceBankConfig.h"

#include <juce_cryptography/juce_cryptography.h>

#include <stdexcept>

namespace Zel::VoiceBank::Writer
{
namespace
{
constexpr int maxPaddingAttempts = 16;

void appendLittleEndian32 (juce::MemoryOutputStream& out, std::uint32_t value)
{
    out.writeInt ((int) value); // MemoryOutputStream writes little-endian
}

bool applyJuce (const juce::String& keyText, const void* data, size_t size, juce::MemoryBlock& out)
{
    juce::BigInteger value;
    value.loadFromMemoryBlock (juce::MemoryBlock (data, size));
    if (! juce::RSAKey (keyText).applyToValue (value))
        return false;
    out = value.toMemoryBlock();
    return true;
}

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

VdefKeyPair generateKeyPair (int seed, int numBits)
{
    const int seeds[] = { seed * 7919 + 1, seed * 104729 + 3, seed ^ 0x5bd1e995, seed * 31 + 17 };
    juce::RSAKey publicKey, privateKey;
    juce::RSAKey::createKeyPair (publicKey, privateKey, numBits, seeds, (int) std::size (seeds));
    return { publicKey.toString(), privateKey.toString() };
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
        VdefFormat::unscramblePayload (body.getData(), body.getSize(), seeds);

        const juce::MD5 md5 (body.getData(), body.getSize());
        const auto plainDigest = options.digestOverride.value_or (juce::MemoryBlock (md5.getChecksumDataArray(), 16));

        juce::MemoryBlock digest;
        if (! encodeBlock (plainDigest.getData(), plainDigest.getSize(), digest))
        {
            padded << " ";
            continue;
        }

        if (options.flipBodyByteAfterDigest && body.getSize() > 0)
            static_cast<juce::uint8*> (body.getData())[body.getSize() / 2] ^= 0x01;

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
    out.write (options.magic.toRawUTF8(), juce::jmin ((size_t) 4, options.magic.getNumBytesAsUTF8()));
    for (auto i = options.magic.getNumBytesAsUTF8(); i < 4; ++i)
        out.writeByte (0);

    out.writeByte ((char) options.version.value_or (version));
    appendLittleEndian32 (out, options.payloadOffset.value_or ((std::uint32_t) (13 + options.gapBytes)));
    appendLittleEndian32 (out, options.payloadLength.value_or ((std::uint32_t) payload.getSize()));

    for (size_t i = 0; i < options.gapBytes; ++i)
        out.writeByte ((char) 0xa5);

    out.write (payload.getData(), payload.getSize());
    out.write (options.trailingBytes.getData(), options.trailingBytes.getSize());

    auto file = out.getMemoryBlock();
    if (options.truncateTo.has_value() && *options.truncateTo < file.getSize())
        file.setSize (*options.truncateTo);
    return file;
}

juce::MemoryBlock VdefWriter::makeDefinitionFile (const juce::String& text, int version) const
{
    if (version == 1)
        return makeContainer (1, encodePayloadV1 (text));
    return makeContainer (2, encodePayloadV2 (text));
}

bool VdefWriter::writeDefinitionFile (const juce::File& file, const juce::String& text, int version) const
{
    const auto data = makeDefinitionFile (text, version);
    return file.getParentDirectory().createDirectory() && file.replaceWithData (data.getData(), data.getSize());
}
} // namespace Zel::VoiceBank::Writer
