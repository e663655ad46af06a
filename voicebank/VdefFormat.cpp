/*
 * Turns a definition file into checked JSON text. readDefinition() tests the magic, the version
 * byte and the place of the payload, loads the payload, passes it to the decoder for that version,
 * then parses the decoded text to validate its members before handing it out. Version 1 puts the
 * whole payload through the key transform; version 2 uses the key only on a stored digest and
 * takes a keystream off the body. The overloads without keys fetch them from the build settings.
 */
#include "voicebank/VdefFormat.h"

#include "util/RegularFileInputStream.h"
#include "voicebank/VdefKeyTransform.h"
#include "voicebank/VoiceBankConfig.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>
#include <memory>

namespace Zel::VoiceBank::VdefFormat
{
// Built during static initialisation, so Keys::fromBuildSettings() must not be called from another
// file's static initialisers, where this string may not exist yet.
const juce::String publicKeyText { Config::vdefPublicKey };

Keys Keys::fromBuildSettings()
{
    // The namespace name is needed here, because inside Keys a plain publicKeyText means the
    // member.
    return { VdefFormat::publicKeyText, { Config::vdefSeed0, Config::vdefSeed1, Config::vdefSeed2, Config::vdefSeed3 } };
}

namespace Messages
{
const char* const openFailed = "The voicebank definition file could not be opened.";
// Payloads that cannot be decoded or parsed end here too, so to the caller a missing key reads the
// same as a damaged file.
const char* const badFormat = "The voicebank definition file is damaged or not in a known format.";
const char* const badVersion = "The voicebank definition file has an unsupported format version.";
const char* const badDocument = "The voicebank definition document is incomplete or of an unknown schema.";
} // namespace Messages

namespace
{
juce::uint32 readLittleEndian32 (const juce::uint8* p) noexcept
{
    // Each byte is widened before its shift, which keeps the top byte out of the sign bit of an
    // int. Bytes 01 02 00 00 give 0x0201 whatever the byte order of the host.
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

/** Key transform of a digest or payload block; false for an empty key or a transform failure. */
bool decodeKeyed (const void* data, size_t size, const Keys& keys, juce::MemoryBlock& decoded)
{
    // For version 1 this limits the whole payload, for version 2 only the digest; the body there
    // may be as long as the file limit allows.
    if (keys.publicKeyText.isEmpty() || size > maxKeyedBlockBytes)
        return false;

    return applyKey (keys.publicKeyText, data, size, decoded);
}
} // namespace


// Version 1 carries no digest, so true means only that the transform ran; whether the text makes
// sense is left to the JSON checks in readDefinition().
bool decodePayloadV1 (const juce::MemoryBlock& payload, juce::String& text, const Keys& keys)
{
    try
    {
        juce::MemoryBlock decoded;

        if (! decodeKeyed (payload.getData(), payload.getSize(), keys, decoded))
            return false;

        text = juce::String::fromUTF8 (static_cast<const char*> (decoded.getData()), (int) decoded.getSize());
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The layout is a digest length D, D digest bytes, a body length B and B body bytes, both lengths
// being 32-bit little-endian. With D = 16 and B = 100 the body starts at byte 24 and the payload
// needs at least 124 bytes; bytes after the body are ignored.
bool decodePayloadV2 (const juce::MemoryBlock& payload, juce::String& text, const Keys& keys)
{
    try
    {
        if (keys.publicKeyText.isEmpty() || payload.getSize() < 4)
            return false;

        const auto* bytes = static_cast<const juce::uint8*> (payload.getData());
        const auto size = (juce::uint64) payload.getSize();

        // Lengths are held in 64 bits so that the sums cannot wrap: 0xffffffff + 4 stays above the
        // payload size, where 32-bit arithmetic would give 3 and pass the check.
        const auto digestLength = (juce::uint64) readLittleEndian32 (bytes);
        if (4 + digestLength > size)
            return false;

        const juce::MemoryBlock digestBlock (bytes + 4, (size_t) digestLength);

        // The second length field must lie inside the payload before it is read.
        if (8 + digestLength > size)
            return false;

        const auto bodyLength = (juce::uint64) readLittleEndian32 (bytes + 4 + digestLength);
        if (8 + digestLength + bodyLength > size)
            return false;

        // A copy, because the keystream is taken off in place and the payload is const.
        juce::MemoryBlock body (bytes + 8 + digestLength, (size_t) bodyLength);

        // The digest covers the body as stored, so it has to be taken before unscramblePayload()
        // changes the bytes.
        const juce::MD5 bodyDigest (body.getData(), body.getSize());

        juce::MemoryBlock decoded;
        if (! decodeKeyed (digestBlock.getData(), digestBlock.getSize(), keys, decoded))
            return false;

        // In integer form the digest loses its high zero bytes, so it is compared with
        // those bytes put back rather than by its decoded length. Bytes past 16 are ignored.
        juce::uint8 expected[16] {};
        // A digest ending in a single 00 byte decodes to 15 bytes, and the sixteenth keeps the 0
        // it was initialised with.
        std::memcpy (expected, decoded.getData(), juce::jmin ((size_t) 16, decoded.getSize()));

        if (std::memcmp (expected, bodyDigest.getChecksumDataArray(), 16) != 0)
            return false;

        unscramblePayload (body.getData(), body.getSize(), keys.seeds);
        text = juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool decodePayloadV1 (const juce::MemoryBlock& payload, juce::String& text)
{
    return decodePayloadV1 (payload, text, Keys::fromBuildSettings());
}

bool decodePayloadV2 (const juce::MemoryBlock& payload, juce::String& text)
{
    return decodePayloadV2 (payload, text, Keys::fromBuildSettings());
}

void unscramblePayload (void* data, size_t numBytes, const std::array<std::uint32_t, 4>& seeds)
{
    // The state is local, so each call starts the keystream afresh; data split over two calls
    // would not decode as one run.
    std::uint32_t x = seeds[0], y = seeds[1], z = seeds[2], w = seeds[3];

    auto next = [&]() noexcept
    {
        // Seeds 1, 0, 0, 0 give t = 0x801 and a first word of 0x801 ^ 0x8 = 0x809.
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    };

    auto* bytes = static_cast<juce::uint8*> (data);
    size_t i = 0;

    for (; i + 4 <= numBytes; i += 4)
    {
        // Words are read and written back low byte first, so the keystream meets the same bytes on
        // any host.
        const auto word = readLittleEndian32 (bytes + i) ^ next();
        bytes[i] = (juce::uint8) word;
        bytes[i + 1] = (juce::uint8) (word >> 8);
        bytes[i + 2] = (juce::uint8) (word >> 16);
        bytes[i + 3] = (juce::uint8) (word >> 24);
    }

    if (i < numBytes)
    {
        // One to three bytes left over use the low end of one more word: of 10 bytes, the last two
        // take bits 0 to 7 and 8 to 15 of the third word.
        const auto word = next();
        for (size_t k = 0; i + k < numBytes; ++k)
            bytes[i + k] ^= (juce::uint8) (word >> (8 * k));
    }
}

void unscramblePayload (void* data, size_t numBytes)
{
    unscramblePayload (data, numBytes, Keys::fromBuildSettings().seeds);
}

juce::Result validateDefinition (const juce::var& document)
{
    const auto fail = [] { return juce::Result::fail (Messages::badDocument); };
    auto* object = document.getDynamicObject();

    if (object == nullptr || ! object->hasProperty ("schema_version"))
        return fail();

    // Compared as exact text, so "1.0" is refused.
    if (object->getProperty ("schema_version").toString() != "1.0.0")
        return fail();

    // Only the presence of each member is tested, not its type, so code that reads the values must
    // still cope with unexpected ones.
    for (const char* member : { "singer_styles", "timbre_model", "pitch_model", "timing_model", "name", "version",
                                "tvkapi_version", "image_path", "thumbnail_path", "text", "guid" })
        if (! object->hasProperty (member))
            return fail();

    return juce::Result::ok();
}

juce::Result readDefinition (const juce::File& file, juce::String& definitionText, const Keys& keys)
{
    using namespace InternalSpecs;
    const auto formatFailure = [] { return juce::Result::fail (Messages::badFormat); };

    auto stream = Utility::RegularFileInputStream::open (file);

    if (stream == nullptr)
        return juce::Result::fail (Messages::openFailed);

    const auto fileSize = stream->getTotalLength();

    char magic[4] {};
    if (stream->read (magic, 4) != 4 || std::memcmp (magic, "VDEF", 4) != 0)
        return formatFailure();

    std::unique_ptr<Header_origin> header;
    // A file that ends right after the magic reads as version 0 and gets badVersion.
    const auto version = (std::uint8_t) stream->readByte();

    if (version == Header_v1::formatVersion)
        header = std::make_unique<Header_v1>();
    else if (version == Header_v2::formatVersion)
        header = std::make_unique<Header_v2>();
    else
        return juce::Result::fail (Messages::badVersion);

    // A field that cannot be read in full reads as 0, as juce::InputStream does it.
    header->payloadOffset = (std::uint32_t) stream->readInt();
    header->payloadLength = (std::uint32_t) stream->readInt();

    const auto offset = (juce::int64) header->payloadOffset;

    // The payload must run exactly to the end of the file: with 1013 bytes and offset 13 the
    // length has to be 1000. Testing the offset first keeps the difference from going negative.
    if (offset > fileSize || fileSize - offset != (juce::int64) header->payloadLength)
        return formatFailure();

    // Tested before the allocation, and it also keeps the payload size within the int casts below.
    if (fileSize > maxDefinitionFileBytes)
        return formatFailure();

    juce::MemoryBlock payload;

    try
    {
        // Running out of memory becomes an ordinary failure result instead of an exception leaving
        // this function.
        payload.setSize ((size_t) header->payloadLength);
    }
    catch (const std::bad_alloc&)
    {
        return formatFailure();
    }

    if (! stream->setPosition (offset)
        || (payload.getSize() > 0 && stream->read (payload.getData(), (int) payload.getSize()) != (int) payload.getSize()))
        return formatFailure();

    juce::String text;
    // The decoders' return values are not needed, since text starts empty and stays so on failure,
    // which the isEmpty() test below catches. Header_v2 derives from Header_v1, so only asV2()
    // tells the two apart.
    if (header->asV2() != nullptr)
        decodePayloadV2 (payload, text, keys);
    else
        decodePayloadV1 (payload, text, keys);

    juce::var document;
    // The guard has to come first, because JUCE's JSON parser is recursive and the nesting must be
    // bounded before it runs.
    if (text.isEmpty() || Zel::Utility::ParserInputGuard::checkJson (text, "The voicebank definition", definitionTextLimits).failed()
        || juce::JSON::parse (text, document).failed() || document.isVoid())
        return formatFailure();

    // Well-formed JSON whose top level is an array, such as [1, 2], gets badDocument rather than
    // badFormat.
    if (document.getDynamicObject() == nullptr)
        return juce::Result::fail (Messages::badDocument);

    if (auto valid = validateDefinition (document); valid.failed())
        return valid;

    definitionText = text;
    return juce::Result::ok();
}

juce::Result readDefinition (const juce::File& file, juce::String& definitionText)
{
    return readDefinition (file, definitionText, Keys::fromBuildSettings());
}
} // namespace Zel::VoiceBank::VdefFormat
