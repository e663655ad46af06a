#pragma once
#include "util/ParserInputGuard.h"
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>

namespace Zel::VoiceBank::VdefFormat
{
/** Public key the shipped definition files were made with ("exponent,modulus", hexadecimal). */
extern const juce::String publicKeyText;

/** What decoding a definition file needs: the public key and the body keystream seeds.
    The build settings give the product's values; tests pass keys of their own. */
struct Keys
{
    juce::String publicKeyText;
    std::array<std::uint32_t, 4> seeds {};

    static Keys fromBuildSettings();
};

/** Failure texts of readDefinition(). */
namespace Messages
{
extern const char* const openFailed;
extern const char* const badFormat;
extern const char* const badVersion;
extern const char* const badDocument;
} // namespace Messages

namespace InternalSpecs
{
struct Header_v1;
struct Header_v2;

struct Header_origin
{
    virtual ~Header_origin() = default;
    virtual Header_v1* asV1() { return nullptr; }
    virtual Header_v2* asV2() { return nullptr; }

    std::string magic { "VDEF" };
    std::uint8_t version = 0;
    std::uint32_t payloadOffset = 0;
    std::uint32_t payloadLength = 0;
};

struct Header_v1 : Header_origin
{
    static constexpr std::uint8_t formatVersion = 1;
    Header_v1* asV1() override { return this; }
};

struct Header_v2 : Header_v1
{
    static constexpr std::uint8_t formatVersion = 2;
    Header_v2* asV2() override { return this; }
};
} // namespace InternalSpecs

/** Largest definition file that is read at all; anything bigger is not a definition. */
constexpr juce::int64 maxDefinitionFileBytes = 16 * 1024 * 1024;

/** Largest block that goes through the key transform, whose cost grows with the square of its size. */
constexpr size_t maxKeyedBlockBytes = 128 * 1024;

/** Reads and checks a definition file. On success the definition text is written to
    `definitionText`; on failure it is left untouched and the result holds one of the Messages. */
juce::Result readDefinition (const juce::File& file, juce::String& definitionText, const Keys& keys);
juce::Result readDefinition (const juce::File& file, juce::String& definitionText);

/** Payload decoders: write the definition text on success; on failure `text` stays as it was. */
bool decodePayloadV1 (const juce::MemoryBlock& payload, juce::String& text, const Keys& keys);
bool decodePayloadV2 (const juce::MemoryBlock& payload, juce::String& text, const Keys& keys);
bool decodePayloadV1 (const juce::MemoryBlock& payload, juce::String& text);
bool decodePayloadV2 (const juce::MemoryBlock& payload, juce::String& text);

/** XOR with the xorshift128 keystream started from the seeds; applying it twice restores the data. */
void unscramblePayload (void* data, size_t numBytes, const std::array<std::uint32_t, 4>& seeds);
void unscramblePayload (void* data, size_t numBytes);

/** What a definition text may be before JSON parsing: as long as the file limit, 256 levels deep. */
inline constexpr Zel::Utility::ParserInputGuard::Limits definitionTextLimits { 256, maxDefinitionFileBytes };

/** Checks the members every definition document must have. */
juce::Result validateDefinition (const juce::var& document);
} // namespace Zel::VoiceBank::VdefFormat
