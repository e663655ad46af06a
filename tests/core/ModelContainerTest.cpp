/*
 * Tests how a model file is unwrapped. A scrambled file has a 16-byte header, made of a
 * four-letter tag, eight filler bytes and a seed with its low byte first, followed by a payload
 * XORed with a keystream started from that seed. Input with an unknown tag is returned whole, and
 * input shorter than 16 bytes gives nothing. The tests go from the generator through hand-built
 * files to round trips with the writer and the C function that fills a caller's buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/nn/ModelContainer.h"
#include "lirava_core.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes header (const char* tag, std::uint32_t seed, std::uint8_t filler = 0)
{
    // Takes exactly four bytes without looking for a terminator, so tag must point to at least
    // four readable ones.
    Bytes h (tag, tag + 4);
    h.insert (h.end(), 8, filler);
    // Seed 0xdeadbeef is stored as ef, be, ad, de.
    for (int b = 0; b < 4; ++b)
        h.push_back (static_cast<std::uint8_t> (seed >> (8 * b)));
    return h;
}

Bytes unwrap (const Bytes& file)
{
    return Tvk::unwrapModelContainer (file.data(), file.size());
}

// Keystream outputs for the configured constants, computed by a separate
// implementation of the generator.
constexpr std::uint32_t seedOneOutputs[] = { 0x05491b93u, 0xc2bb53a2u, 0x4cfa17d3u };
constexpr std::uint32_t seedBeefOutputs[] = { 0xb6a08fb3u, 0x7152d1ffu, 0xff1383f3u };
} // namespace

TEST (Keystream, MatchesIndependentlyComputedOutputs)
{
    auto one = Tvk::Keystream::forModelFile (1);
    // The two generators are stepped in turn below, which also shows that neither disturbs the
    // state of the other.
    auto beef = Tvk::Keystream::forModelFile (0xdeadbeefu);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (one.next(), seedOneOutputs[i]) << i;
        EXPECT_EQ (beef.next(), seedBeefOutputs[i]) << i;
    }
}

TEST (ModelContainer, ShortInputsGiveNothingWhateverTheyHold)
{
    const Bytes tagged = header ("VTMB", 7);
    // 15 is the longest length that still cuts into the header. The length is judged before the
    // content, so tagged and plain input both give nothing.
    for (std::size_t n = 0; n <= 15; ++n)
    {
        EXPECT_TRUE (unwrap (Bytes (tagged.begin(), tagged.begin() + static_cast<long> (n))).empty()) << n;
        EXPECT_TRUE (unwrap (Bytes (n, '{')).empty()) << n;
    }
    EXPECT_TRUE (Tvk::unwrapModelContainer (nullptr, 100).empty());
}

TEST (ModelContainer, EveryTagUnwrapsAndOtherTextIsCopied)
{
    // The header is complete but no payload follows, so the empty result is the correct content
    // here and not a refusal.
    for (const char* tag : { "VTMB", "VTBR", "VTMG", "VPIT", "VHNV", "VPNV" })
        EXPECT_TRUE (unwrap (header (tag, 99)).empty()) << tag;

    // All four bytes have to match, including their case. In "VTM\0" the zero byte is itself the
    // fourth character.
    for (const char* notTag : { "VPXX", "VTMA", "vTMB", "VTM\0", "{\"a\"" })
    {
        auto file = header (notTag, 99);
        file.push_back ('x');
        // The 16 leading bytes come back as well, because without a known tag they are content and
        // not a header.
        EXPECT_EQ (unwrap (file), file) << notTag;
    }

    // 16 bytes is the shortest untagged input that is returned; one less gives nothing.
    const Bytes plain (16, '{');
    EXPECT_EQ (unwrap (plain), plain);
}

TEST (ModelContainer, PayloadTailsUseTheLowBytesOfTheNextOutput)
{
    // Zero payloads expose the keystream itself, lowest byte first.
    for (std::size_t length = 1; length <= 5; ++length)
    {
        auto file = header ("VPIT", 0xdeadbeefu);
        file.insert (file.end(), length, 0);
        const auto out = unwrap (file);
        ASSERT_EQ (out.size(), length);
        for (std::size_t i = 0; i < length; ++i)
        {
            // i / 4 picks the word and i % 4 the byte within it. For i = 4 that is the lowest byte
            // of 0x7152d1ff, which is 0xff.
            const auto word = seedBeefOutputs[i / 4];
            EXPECT_EQ (out[i], static_cast<std::uint8_t> (word >> (8 * (i % 4)))) << length << " byte " << i;
        }
    }
}

TEST (ModelContainer, DescramblesAKnownPayload)
{
    // '{"a":[1,2]}' under seed 0xdeadbeef, scrambled by a separate implementation.
    const Bytes scrambled = { 0xc8, 0xad, 0xc1, 0x94, 0xc5, 0x8a, 0x63, 0x5d, 0xc1, 0xde, 0x6e };
    // The first keystream word 0xb6a08fb3 supplies b3 first, and 0xc8 XOR 0xb3 is 0x7b, the
    // opening brace.
    auto file = header ("VHNV", 0xdeadbeefu);
    file.insert (file.end(), scrambled.begin(), scrambled.end());
    const auto out = unwrap (file);
    EXPECT_EQ (std::string (out.begin(), out.end()), "{\"a\":[1,2]}");
}

TEST (ModelContainer, FillerBytesDoNotMatterAndScramblingIsItsOwnInverse)
{
    const std::string json = "{\"k\":\"some longer text to cover many words\"}";
    const auto a = Tvk::Writer::wrapContainer (json, Tvk::Writer::ContainerKind::TBR, 12345, 0x00);
    const auto b = Tvk::Writer::wrapContainer (json, Tvk::Writer::ContainerKind::TBR, 12345, 0xff);
    // The two files differ only in their filler bytes, which take no part in the keystream.
    EXPECT_NE (a, b);
    EXPECT_EQ (unwrap (a), unwrap (b));
    const auto text = unwrap (a);
    EXPECT_EQ (std::string (text.begin(), text.end()), json);

    // Unwrapping the unwrapped payload under the same header restores the scrambled bytes.
    auto again = Bytes (a.begin(), a.begin() + 16);
    const auto plain = unwrap (a);
    again.insert (again.end(), plain.begin(), plain.end());
    // XOR with the same keystream twice cancels out. The seed sits in the copied header, so both
    // passes produce the same stream.
    EXPECT_EQ (unwrap (again), Bytes (a.begin() + 16, a.end()));
}

TEST (ModelContainer, WriterRoundTripsEveryKindAndSeed)
{
    using Tvk::Writer::ContainerKind;
    // At 23 bytes the text is above the 16-byte minimum, so it can also be unwrapped when it
    // carries no tag.
    const std::string json = "{\"x\":[1,2,3],\"y\":\"abc\"}";
    for (auto kind : { ContainerKind::plain, ContainerKind::TMB, ContainerKind::TBR, ContainerKind::TMG,
                       ContainerKind::PIT, ContainerKind::HNV, ContainerKind::PNV })
        for (std::uint32_t seed : { 0u, 1u, 0x80000000u, 0xffffffffu })
        {
            const auto file = Tvk::Writer::wrapContainer (json, kind, seed);
            const auto out = unwrap (file);
            EXPECT_EQ (std::string (out.begin(), out.end()), json) << Tvk::Writer::containerName (kind) << " " << seed;
            // Guards against a writer that leaves the payload clear, which the round trip alone
            // would not notice. The plain kind is left out because it is not scrambled.
            if (kind != ContainerKind::plain)
                EXPECT_NE (Bytes (file.begin() + 16, file.end()), Bytes (json.begin(), json.end()));
        }
}

TEST (ModelContainer, CInterfaceUnwrapsIntoTheCallersBuffer)
{
    const std::string json = "{\"a\":[1,2]}";
    const auto file = Tvk::Writer::wrapContainer (json, Tvk::Writer::ContainerKind::PNV, 5);
    const auto length = static_cast<int64_t> (file.size());

    // With no buffer and a capacity of 0 the call only reports the size needed, here 11 bytes.
    EXPECT_EQ (Func_7b2b3a13 (file.data(), length, nullptr, 0), static_cast<int64_t> (json.size()));

    std::string small (4, '-');
    // The return value is again the full size, so a caller has to compare it with the capacity to
    // learn whether anything was written.
    EXPECT_EQ (Func_7b2b3a13 (file.data(), length, small.data(), 4), static_cast<int64_t> (json.size()));
    EXPECT_EQ (small, "----") << "too small a buffer is left alone";

    // A capacity of exactly 11 is enough, so no extra room for a terminating zero has to be
    // counted.
    std::string out (json.size(), '-');
    EXPECT_EQ (Func_7b2b3a13 (file.data(), length, out.data(), static_cast<int64_t> (out.size())), static_cast<int64_t> (json.size()));
    EXPECT_EQ (out, json);

    // Input that is too short is an empty result, 0. A negative length, a null file or a negative
    // capacity is a wrong call and gives -1.
    EXPECT_EQ (Func_7b2b3a13 (file.data(), 15, out.data(), 100), 0);
    EXPECT_EQ (Func_7b2b3a13 (file.data(), -1, out.data(), 100), -1);
    EXPECT_EQ (Func_7b2b3a13 (nullptr, 20, out.data(), 100), -1);
    EXPECT_EQ (Func_7b2b3a13 (file.data(), length, out.data(), -1), -1);
}
