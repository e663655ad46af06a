// The timbre model's query entry points: singer names, metadata elements and
// frame counts with their copy rules, and the create call's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/nn/MemberKeys.h"
#include "core/render/TimbreModel.h"
#include "tests/core/TimbreTestSupport.h"

namespace
{
using namespace TimbreTest;
namespace W = Tvk::Writer;

// Builds and loads a type 1 model with the given singers. Leaving the metadata argument out
// doesn't give a model without metadata: the icon test below still reads values from such a model,
// and withMetadata = false is what removes the member.
ModelPtr modelWithSingers (std::map<std::string, std::int32_t> singers, std::optional<W::Metadata> metadata = std::nullopt)
{
    auto spec = W::consistentTimbreModel (1);
    spec.singers = std::move (singers);
    spec.metadata = std::move (metadata);
    return load (spec);
}

// Lays segments end to end, each starting where the one before ended. The result points into
// storage, so storage has to outlive it and must not be resized while it is in use. An end earlier
// than the one before is passed through unchanged, which the frame-count test relies on.
TvkSegmentSequence sequenceEnding (std::vector<TvkPhonemeSegment>& storage, std::vector<double> ends)
{
    storage.assign (ends.size(), TvkPhonemeSegment {});
    double start = 0.0;
    for (std::size_t i = 0; i < ends.size(); ++i)
    {
        storage[i].startSec = start;
        storage[i].endSec = ends[i];
        storage[i].phoneme[0] = 'a';
        start = ends[i];
    }
    return { storage.data(), static_cast<std::int32_t> (storage.size()) };
}
} // namespace

TEST (TimbreModelApi, SingerNamesFollowTheBoundedCopyRules)
{
    const auto model = modelWithSingers ({ { "tenor", 0 }, { "alto", 0 }, { "bass", 2 } });
    ASSERT_NE (model, nullptr);
    // Counts names and not distinct ids: two of the three names share id 0, and id 1 has none. A
    // loop from 0 to this count can therefore meet ids without a name.
    EXPECT_EQ (info (model.get()).singerCount, 3);
    // Two names share id 0: the one that sorts first answers.
    EXPECT_EQ (Func_31c06042 (model.get(), 0), 4);
    // The result is the name's length without a terminator, or -1 when no name has the id. The 4
    // for id 0 above is "alto", since "tenor" would give 5.
    EXPECT_EQ (Func_31c06042 (model.get(), 1), -1);
    EXPECT_EQ (Func_31c06042 (model.get(), 2), 4);
    EXPECT_EQ (Func_31c06042 (model.get(), -1), -1);

    struct Case
    {
        std::int32_t id;
        std::int32_t capacity;
        std::int32_t result;
        std::string bytes; // the buffer's first 6 bytes afterwards ('#' untouched)
    };
    // A capacity equal to the length succeeds but leaves the text unterminated, so a caller who
    // wants a C string passes the length plus one. A capacity that is too small fails without
    // writing a shortened name.
    const Case cases[] = {
        { 0, 5, 0, std::string ("alto\0#", 6) },     // length + 1: the terminator fits
        { 2, 4, 0, std::string ("bass##", 6) },      // exactly the length: no terminator
        { 0, 6, 0, std::string ("alto\0\0", 6) },    // the rest is zero-filled
        { 0, 3, -1, "######" },                       // too small: nothing written
        { 0, -1, -1, "######" },
        { 1, 6, -1, "######" },                       // no name has the id
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "id " << c.id << " capacity " << c.capacity);
        // Two bytes more than the largest capacity used, and filled with '#', so bytes the call
        // leaves alone can be told from the zeros it writes.
        char buffer[8];
        std::memset (buffer, '#', sizeof buffer);
        EXPECT_EQ (Func_3be9b737 (model.get(), c.id, buffer, c.capacity), c.result);
        // The count is given explicitly because a string built from the pointer alone would stop
        // at the first zero byte and miss the padding.
        EXPECT_EQ (std::string (buffer, 6), c.bytes);
        EXPECT_EQ (buffer[6], '#');
    }
    EXPECT_EQ (Func_3be9b737 (model.get(), 0, nullptr, 5), -1);
    EXPECT_EQ (Func_3be9b737 (nullptr, 0, nullptr, 5), -1);
    EXPECT_EQ (Func_31c06042 (nullptr, 0), -1);
}

TEST (TimbreModelApi, MetadataQueries)
{
    // Starts from valid metadata for two singers and adds an array of mixed types and a member
    // that is no array, to separate a wrong element from a wrong container.
    W::Metadata metadata = W::defaultMetadata (2);
    metadata["text"] = picojson::value (picojson::array { picojson::value (std::string ("hello")),
                                                         picojson::value (true), picojson::value (picojson::object {}) });
    metadata["not_an_array"] = picojson::value (3.0);
    const auto model = modelWithSingers ({ { "alto", 0 }, { "tenor", 1 } }, metadata);
    ASSERT_NE (model, nullptr);

    struct Case
    {
        const char* name;
        std::int32_t index;
        std::int32_t size;
    };
    // A number reports 8, the bytes of a float64, and a string its length without a terminator:
    // "hello" gives 5. Other element types, indexes outside the array and names that are missing
    // or hold no array give -1.
    const Case sizes[] = {
        { "decoder_group_pitch_mean", 0, 8 }, { "decoder_group_pitch_std", 1, 8 }, { "text", 0, 5 },
        { "text", 1, -1 },                      // a boolean
        { "text", 2, -1 },                      // an object
        { "text", 3, -1 },                      // past the end
        { "text", -1, -1 },                     // negative, compared as unsigned
        { "not_an_array", 0, -1 }, { "missing", 0, -1 },
    };
    for (const auto& c : sizes)
    {
        const TvkMetadataQuery query { c.name, c.index };
        EXPECT_EQ (Func_b8d5dd29 (model.get(), &query), c.size) << c.name << " " << c.index;
    }

    // Numbers: 8 bytes of float64 when there is room for them.
    const TvkMetadataQuery mean { "decoder_group_pitch_mean", 1 };
    // Seven bytes are one short of a float64, and a negative room must not be taken for a huge
    // unsigned one. After a refusal both the value and the length still hold what the caller put
    // there.
    for (const std::int32_t room : { -1, 4, 7 })
    {
        double value = 7.0;
        TvkMetadataBuffer buffer { &value, room };
        EXPECT_EQ (Func_e7f8fafc (model.get(), &mean, &buffer), -1) << room;
        EXPECT_EQ (buffer.length, room);
        EXPECT_EQ (value, 7.0);
    }
    // Room for two doubles shows that a number takes 8 bytes however much is offered: the length
    // comes back as 8 and the second element keeps its 5.0.
    double wide[2] = { 0.0, 5.0 };
    TvkMetadataBuffer buffer { wide, 16 };
    EXPECT_EQ (Func_e7f8fafc (model.get(), &mean, &buffer), 0);
    EXPECT_EQ (buffer.length, 8);
    EXPECT_EQ (wide[0], -1100.0);
    EXPECT_EQ (wide[1], 5.0);

    // Strings: a terminator only when the room exceeds the length; the length is left as it was.
    const TvkMetadataQuery text { "text", 0 };
    struct Copy
    {
        std::int32_t room;
        std::int32_t result;
        std::string bytes;
    };
    // Room 5 holds "hello" exactly and gets no terminator, 6 adds one, and with 7 the byte after
    // it is zeroed as well. Room 4 fails and leaves the buffer as it was.
    const Copy copies[] = {
        { 5, 0, std::string ("hello##", 7) },
        { 6, 0, std::string ("hello\0#", 7) },
        { 7, 0, std::string ("hello\0\0", 7) },
        { 4, -1, "#######" },
        { -1, -1, "#######" },
    };
    for (const auto& c : copies)
    {
        char bytes[8];
        std::memset (bytes, '#', sizeof bytes);
        TvkMetadataBuffer b { bytes, c.room };
        EXPECT_EQ (Func_e7f8fafc (model.get(), &text, &b), c.result) << c.room;
        EXPECT_EQ (std::string (bytes, 7), c.bytes) << c.room;
        // A string copy doesn't report its size through the length as a number does, so the caller
        // has to ask for the size beforehand.
        EXPECT_EQ (b.length, c.room);
    }

    const TvkMetadataQuery flag { "text", 1 };
    char bytes[16] = {};
    TvkMetadataBuffer b { bytes, 16 };
    // There is plenty of room here, so the refusal comes from the element being a boolean.
    EXPECT_EQ (Func_e7f8fafc (model.get(), &flag, &b), -1);
    const TvkMetadataQuery unnamed { nullptr, 0 };
    EXPECT_EQ (Func_b8d5dd29 (model.get(), &unnamed), -1);
    EXPECT_EQ (Func_e7f8fafc (model.get(), &mean, nullptr), -1);
    EXPECT_EQ (Func_b8d5dd29 (model.get(), nullptr), -1);
    EXPECT_EQ (Func_b8d5dd29 (nullptr, &mean), -1);
}

// Follows the sequence a caller needs for text of unknown size: ask for the size, allocate one
// byte more, then copy. The singer's number serves as the index into each metadata array.
TEST (TimbreModelApi, EngineReadsEverySingersMetadataIncludingAPngIcon)
{
    const auto model = modelWithSingers ({ { "alto", 0 }, { "tenor", 1 } });
    ASSERT_NE (model, nullptr);
    for (std::int32_t singer = 0; singer < info (model.get()).singerCount; ++singer)
    {
        SCOPED_TRACE (singer);
        for (const char* name : { "decoder_group_pitch_mean", "decoder_group_pitch_std" })
        {
            double value = 0.0;
            const TvkMetadataQuery query { name, singer };
            TvkMetadataBuffer buffer { &value, 8 };
            EXPECT_EQ (Func_e7f8fafc (model.get(), &query, &buffer), 0);
            // The value started at 0, so a call that reported success without writing would be
            // noticed.
            EXPECT_NE (value, 0.0);
        }
        const TvkMetadataQuery icon { "decoder_group_icon", singer };
        const auto size = Func_b8d5dd29 (model.get(), &icon);
        ASSERT_GT (size, 0);
        // The extra byte makes the room larger than the length, which is the condition for getting
        // a terminator; the C string functions below depend on it.
        std::vector<char> text (static_cast<std::size_t> (size) + 1, '\0');
        TvkMetadataBuffer buffer { text.data(), size + 1 };
        ASSERT_EQ (Func_e7f8fafc (model.get(), &icon, &buffer), 0);
        // Base64 of a PNG file starts with the encoded signature.
        EXPECT_EQ (std::string (text.data()).rfind ("iVBORw0KGgo", 0), 0u);
        // Equal lengths show that the terminator directly follows the text and that the text has
        // no zero byte inside.
        EXPECT_EQ (std::strlen (text.data()), static_cast<std::size_t> (size));
    }

    // Without the metadata member every query reports -1.
    auto spec = W::consistentTimbreModel (0);
    spec.withMetadata = false;
    const auto bare = load (spec);
    ASSERT_NE (bare, nullptr);
    const TvkMetadataQuery query { "decoder_group_pitch_mean", 0 };
    double value = 0.0;
    TvkMetadataBuffer buffer { &value, 8 };
    EXPECT_EQ (Func_b8d5dd29 (bare.get(), &query), -1);
    EXPECT_EQ (Func_e7f8fafc (bare.get(), &query, &buffer), -1);
}

TEST (TimbreModelApi, FrameCountIsTheLastEndOverTheFramePeriod)
{
    const auto model = modelWithSingers ({ { "alto", 0 } });
    ASSERT_NE (model, nullptr);
    struct Case
    {
        std::vector<double> ends;
        std::int32_t frames;
    };
    // Only the last segment's end counts, divided by 0.005 s: 1.0 gives 200, and 0.5124 is 102.48
    // periods and gives 102. A last end of -1.0 gives 0 although the segment before it ends at
    // 0.5, and an end far beyond the range stops at the largest 32-bit integer instead of
    // overflowing.
    const Case cases[] = {
        { {}, 0 }, { { 1.0 }, 200 }, { { 0.1, 0.5, 0.5124 }, 102 }, { { 0.5, -1.0 }, 0 }, { { 1.0e300 }, 2147483647 },
    };
    for (const auto& c : cases)
    {
        std::vector<TvkPhonemeSegment> storage;
        auto sequence = sequenceEnding (storage, c.ends);
        EXPECT_EQ (Func_b2d96da8 (model.get(), &sequence), c.frames) << c.ends.size();
    }
    // Null arguments count as zero frames here, the same answer as for an empty sequence, while
    // the info call below reports them as -1.
    EXPECT_EQ (Func_b2d96da8 (model.get(), nullptr), 0);
    EXPECT_EQ (Func_b2d96da8 (nullptr, nullptr), 0);
    TvkTimbreModelInfo out {};
    EXPECT_EQ (Func_34c88d60 (nullptr, &out), -1);
    EXPECT_EQ (Func_34c88d60 (model.get(), nullptr), -1);
    // Freeing null has to return quietly, so callers may release a model that failed to load.
    Func_2c6cd280 (nullptr);
}

TEST (TimbreModelApi, DamagedFilesOfEveryTypeGiveNull)
{
    for (const std::int32_t type : { 0, 1, 2 })
    {
        auto spec = W::consistentTimbreModel (type);
        spec.withEncoder = type == 1;
        // Runs after the encoder flag has been set, and the result has to load intact on the next
        // line. Otherwise a null from the damaged variants would prove nothing about the damage.
        W::fitSequenceWidths (spec);
        ASSERT_NE (load (spec), nullptr) << type;
        const auto damaged = W::damagedTimbreModels (spec);
        // The loop below would pass on an empty list, so a minimum number of variants is required
        // first.
        EXPECT_GT (damaged.size(), 30u);
        for (const auto& variant : damaged)
            EXPECT_EQ (loadBytes (variant.file), nullptr) << "type " << type << ": " << variant.label;
    }
    const std::uint8_t nothing[1] = {};
    // Empty, null and negative-sized input must be refused. The null pointer with size 20 shows
    // that a plausible size alone doesn't get it read.
    EXPECT_EQ (Func_47a12a73 (nothing, 0), nullptr);
    EXPECT_EQ (Func_47a12a73 (nullptr, 0), nullptr);
    EXPECT_EQ (Func_47a12a73 (nullptr, 20), nullptr);
    EXPECT_EQ (Func_47a12a73 (nothing, -1), nullptr);
}

TEST (TimbreModelApi, TextAfterTheFirstJsonValueIsIgnored)
{
    auto file = W::modelFile (W::timbreModel (W::consistentTimbreModel (1)), W::ContainerKind::plain, 0);
    // The tail is an unfinished JSON text, so a reader that parsed on, or insisted on reaching the
    // end of the input, would refuse the file.
    const std::string tail = " {\"broken";
    file.insert (file.end(), tail.begin(), tail.end());
    EXPECT_NE (loadBytes (file), nullptr);
}

TEST (TimbreModelApi, ModelsTooBigForTheirArenasGiveNull)
{
    // A matrix of one row pads every column to eight floats: a million columns overflow 32 MiB from a few MB of file.
    constexpr std::int32_t columns = 1100000;
    auto decoder = W::consistentTimbreModel (2);
    decoder.decoder.matrixRows = 1;
    decoder.decoder.flowConditioning = 1;
    decoder.decoder.matrixColumns = columns;
    EXPECT_EQ (load (decoder), nullptr);
    // The same specification with two columns loads, so the refusal above comes from the size and
    // not from the other two settings.
    decoder.decoder.matrixColumns = 2;
    EXPECT_NE (load (decoder), nullptr);

    // Takes a type 1 model past the limit through its embedding table, one value wide and
    // 1,100,000 entries long.
    auto vocoder = W::consistentTimbreModel (1, W::Fill::random, 1, W::Encoding::f16);
    vocoder.secondStage.embeddingWidth = 1;
    vocoder.secondStage.embeddingCount = columns;
    EXPECT_EQ (load (vocoder), nullptr);

    // The same through the record with small arenas: the arena's own message.
    for (const std::int32_t type : { 0, 1, 2 })
    {
        const auto file = W::modelFile (W::timbreModel (W::consistentTimbreModel (type)), W::ContainerKind::plain, 0);
        const bool decoderArena = type == 2;
        // For type 2 the first arena keeps its full capacity, so the failure has to come from the
        // 4096-byte second one. Types 0 and 1 already get a small first arena.
        Tvk::TimbreModel small (decoderArena ? Tvk::TimbreModel::arenaCapacity : 4096, decoderArena ? 4096 : 4096);
        try
        {
            // Loading through the record throws where the exported call returns null, which lets
            // the test see the reason. ADD_FAILURE records a failure without throwing, so the
            // handler below doesn't swallow it.
            small.load (file.data(), file.size());
            ADD_FAILURE() << "type " << type << " loaded into 4 KiB";
        }
        catch (const std::exception& e)
        {
            EXPECT_STREQ (e.what(), "Failed to alloc memory.") << type;
        }
    }
}
