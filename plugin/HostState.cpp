/*
 * Packs three binary blocks into one JSON text for the host and reads them back. Saving encodes
 * each block as text and stores it under its member name; loading parses the bytes, fetches a
 * member's text and decodes it, each as a separate call. A missing member comes back as empty
 * text, which the decoder refuses because it holds no dot.
 */
#include "plugin/HostState.h"
#include "util/ParserInputGuard.h"
#include <limits>

namespace Zel::lrva::HostState
{
namespace
{

int sixBitValue (juce::juce_wchar c) noexcept
{
    if (c == '.')             return 0;
    if (c >= 'A' && c <= 'Z') return 1 + (int) (c - 'A');
    if (c >= 'a' && c <= 'z') return 27 + (int) (c - 'a');
    if (c >= '0' && c <= '9') return 53 + (int) (c - '0');
    if (c == '+')             return 63;
    return -1;
}
} // namespace

juce::String encodeBlock (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

bool decodeBlock (const juce::String& text, juce::MemoryBlock& dest)
{
    dest.reset();

    const auto dot = text.indexOfChar ('.');
    // The largest int, 2147483647, has ten digits, so a longer size field cannot be valid.
    if (dot <= 0 || dot > 10)
        return false;

    const auto sizeText = text.substring (0, dot);
    if (! sizeText.containsOnly ("0123456789"))
        return false;

    const auto stated = sizeText.getLargeIntValue();
    if (stated < 0 || stated > std::numeric_limits<int>::max())
        return false;

    const auto chars = text.substring (dot + 1);
    juce::int64 usable = 0;
    for (auto p = chars.getCharPointer(); ! p.isEmpty(); ++p)
        if (sixBitValue (*p) >= 0)
            ++usable;

    // Each character carries six bits: four carry 24, so "3.ABCD" passes and "4.ABCD" is refused
    // before memory is set aside.
    if (stated > usable * 6 / 8)
        return false;

    const auto size = (size_t) stated;
    // The bytes must start as zero because the loop below only ever sets bits.
    dest.setSize (size, true);
    auto* bytes = static_cast<juce::uint8*> (dest.getData());
    size_t bit = 0;
    const size_t totalBits = size * 8;

    for (auto p = chars.getCharPointer(); ! p.isEmpty() && bit < totalBits; ++p)
    {
        const auto v = sixBitValue (*p);
        if (v < 0)
            continue;

        // Bits fill each byte from the lowest up. In "1.AC", A is 1 and sets bit 0, then the two
        // low bits of C, which is 3, set bits 6 and 7, giving 193.
        for (int i = 0; i < 6 && bit < totalBits; ++i, ++bit)
            if ((v >> i) & 1)
                bytes[bit >> 3] |= (juce::uint8) (1u << (bit & 7));
    }

    return true;
}

juce::String createText (const juce::MemoryBlock& parameters, const juce::MemoryBlock& editorState,
                         const juce::MemoryBlock& voicebankState)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (parametersMember, encodeBlock (parameters));
    object->setProperty (editorStateMember, encodeBlock (editorState));
    object->setProperty (voicebankStateMember, encodeBlock (voicebankState));
    // The var takes over ownership of the released object.
    return juce::JSON::toString (juce::var (object.release()), false);
}

bool parse (const void* data, int sizeInBytes, juce::var& parsed)
{
    parsed = juce::var();
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    // Text too long or nested too deep never reaches JUCE's parser (a crash there takes the host).
    juce::String text;
    if (Zel::Utility::ParserInputGuard::jsonTextFromBytes (data, (size_t) sizeInBytes, text, "The host state").failed())
        return false;

    if (juce::JSON::parse (text, parsed).wasOk())
        return true;

    // A bare number, string or boolean is JSON too, just not an object.
    const auto scalar = juce::JSON::fromString (text.trim());
    // A bare null also reads as void, so it is reported as a failure just like broken text.
    if (! scalar.isVoid() && ! scalar.isObject() && ! scalar.isArray())
    {
        parsed = scalar;
        return true;
    }

    parsed = juce::var();
    return false;
}

juce::String getMemberText (const juce::var& parsed, const char* member)
{
    if (! parsed.isObject())
        return {};

    return parsed.getProperty (member, juce::String()).toString();
}

} // namespace Zel::lrva::HostState
