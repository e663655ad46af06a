// Timbre model files of the three engine types through the create call and
// the model record: what each type reads, container and plain files alike,
// and refusal of damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/nn/MemberKeys.h"
#include "core/nn/NetworkState.h"
#include "core/render/TimbreModel.h"
#include "tests/core/TimbreTestSupport.h"

namespace
{
using namespace TimbreTest;
namespace W = Tvk::Writer;

// Writes timbre model files in memory, loads them through the C entry point and compares the
// resulting model record with the spec it was written from. A test adjusts a spec, has the writer
// turn it into a JSON root, may edit single members of that root, then loads it and reads the
// handle's fields directly. Because the spec supplies both the file and most expected values, a
// change on the writer's side can fail these tests just as a change in the loader can. Refusal
// shows as a null handle, so tests that go on to read the model assert on the handle first.
const W::Encoding kEncodings[] = { W::Encoding::array, W::Encoding::f32, W::Encoding::f16 };

/** The root with one member of the section (root for types 0 and 1) replaced or added. */
picojson::value withSectionMember (const W::TimbreModelSpec& spec, const std::string& key, const picojson::value& value)
{
    // The path begins at the section the engine type reads from, so the same call works whether
    // the member sits in the root or deeper. The spec is only read; the edit applies to the
    // freshly written root.
    auto path = W::timbreSectionPath (spec.engineType);
    path.push_back (key);
    return W::withMember (W::timbreModel (spec), path, value);
}

picojson::value withoutSectionMember (const W::TimbreModelSpec& spec, const std::string& key)
{
    // Uses the same section path as withSectionMember, so both helpers address the same member for
    // a given type and key.
    auto path = W::timbreSectionPath (spec.engineType);
    path.push_back (key);
    return W::withoutMember (W::timbreModel (spec), path);
}

std::vector<float> column (const Tvk::DenseMatrix& m, std::int32_t c)
{
    // Columns lie stride floats apart and only the first rows of each belong to the matrix. With
    // rows 5 and stride 8, column 2 is elements 16 to 20. Copying just those keeps the gap behind
    // each column out of comparisons.
    return std::vector<float> (m.data + static_cast<std::size_t> (c) * static_cast<std::size_t> (m.stride),
                               m.data + static_cast<std::size_t> (c) * static_cast<std::size_t> (m.stride) + m.rows);
}

std::vector<float> bias (const NVGen::ConvLayer& layer)
{
    // A layer has one bias value per output channel, so outChannels is the length of the copy.
    return std::vector<float> (layer.bias.data, layer.bias.data + layer.outChannels);
}
} // namespace

TEST (TimbreModelFile, EachEngineTypeLoadsAndReportsItsInfo)
{
    // Nine loads in all, three types times three weight encodings. Nothing below depends on the
    // encoding, so the same expectations hold for array, f32 and f16 weights.
    for (const std::int32_t type : { 0, 1, 2 })
        for (const auto encoding : kEncodings)
        {
            SCOPED_TRACE (::testing::Message() << "type " << type << ", " << W::encodingName (encoding));
            const auto spec = W::consistentTimbreModel (type, W::Fill::random, 3, encoding);
            const auto model = load (spec);
            ASSERT_NE (model, nullptr);
            const auto i = info (model.get());
            EXPECT_EQ (i.sampleRate, 32000);
            EXPECT_EQ (i.hop, 160);
            EXPECT_EQ (i.singerCount, 2);
            EXPECT_EQ (i.leadColumns, 7);
            EXPECT_EQ (i.engineType, type);
            // Only type 2 adds the outer network's output width to the row. The expected dim is
            // the 7 lead columns plus the spec's feature count, plus this width, which is 0 for
            // types 0 and 1.
            const std::int32_t w = type == 2 ? spec.decoder.outerOutput : 0;
            EXPECT_EQ (i.dim, 7 + spec.featureCount + w);

            const auto& m = *model;
            EXPECT_EQ (m.featureRanges.size(), spec.rangeWidths.size());
            EXPECT_EQ (m.analysisVectorFirst, std::vector<float> (8, -100.0f));
            EXPECT_EQ (m.analysisVectorSecond, std::vector<float> (8, 0.0f));
            EXPECT_EQ (m.spectralPairFirst.first, std::vector<float> (4, 0.25f));
            EXPECT_EQ (m.spectralPairSecond.second, std::vector<float> (2, 0.5f));
            EXPECT_EQ (m.analysisMel.bandCount, 8);
            EXPECT_EQ (m.defaultMel.bandCount, 80);
            EXPECT_EQ (m.defaultMel.hop, 160);
            EXPECT_EQ (m.metadata.size(), 3u);
            EXPECT_EQ (m.sequenceNetwork.frameShift, 0.005f);
            // Spectral-synthesizer models clip their networks' leaky outputs, the others do not.
            EXPECT_EQ (m.analysisNetwork.clipActivations, type == 0);
            EXPECT_EQ (m.sequenceNetwork.decoder.clipActivations, type == 0);
            EXPECT_EQ (m.hasFirstStageNetwork, type == 2 ? 0 : 1);
            // The next four checks pair each engine type with the data that only it owns: one
            // synthesis mel for type 0, two layout blocks for type 1, and the matrix with its own
            // arena for type 2. For the other types these must stay empty.
            EXPECT_EQ (m.synthesisMels.size(), type == 0 ? 1u : 0u);
            EXPECT_EQ (m.featureLayout.size(), type == 1 ? 2u : 0u);
            EXPECT_EQ (m.decoderMatrix.data != nullptr, type == 2);
            // A zero fill level shows that types 0 and 1 place nothing in the decoder arena.
            EXPECT_EQ (m.decoderArena.used() > 0, type == 2);
        }
}

TEST (TimbreModelFile, ZeroAndBiasOnlyWeightsLoad)
{
    // Neither fill has any weight other than 0, so a loader that treated all-zero weight data as
    // missing would fail here.
    for (const std::int32_t type : { 0, 1, 2 })
        for (const auto fill : { W::Fill::zero, W::Fill::biasOnly })
        {
            SCOPED_TRACE (::testing::Message() << "type " << type << ", " << W::fillName (fill));
            const auto model = load (W::consistentTimbreModel (type, fill));
            ASSERT_NE (model, nullptr);
            // One head bias is enough to tell the fills apart: it must be all zeros for the zero
            // fill and hold at least one other value for the bias-only fill.
            const auto& head = model->sequenceNetwork.decoder.headBiases[0];
            const bool anyBias = std::any_of (head.data, head.data + head.rows, [] (float v) { return v != 0.0f; });
            EXPECT_EQ (anyBias, fill == W::Fill::biasOnly);
        }
}

TEST (TimbreModelFile, SequenceNetworkOfTheWrittenModelRuns)
{
    struct Case { std::int32_t type; bool encoder; bool recurrent; };
    // The cases cover no extra network, the encoder alone, the recurrent part alone and both
    // together, and each engine type occurs at least once.
    const Case cases[] = { { 0, false, false }, { 1, true, false }, { 2, false, true }, { 0, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "type " << c.type << " encoder " << c.encoder << " recurrent " << c.recurrent);
        auto spec = W::consistentTimbreModel (c.type);
        spec.withEncoder = c.encoder;
        spec.withRecurrent = c.recurrent;
        // The widths are fitted after both switches are set, because the function works on the
        // spec as it stands at the call. Changing a switch later would leave widths that belong to
        // another network shape.
        W::fitSequenceWidths (spec);
        const auto model = load (spec);
        ASSERT_NE (model, nullptr);
        const auto& seq = model->sequenceNetwork;
        EXPECT_EQ (model->hasAuxSection, c.encoder ? 1 : 0);
        EXPECT_EQ (model->hasRecurrentSection, c.recurrent ? 1 : 0);
        EXPECT_EQ (seq.useEncoder, c.encoder);
        EXPECT_EQ (seq.useRecurrent, c.recurrent);
        EXPECT_EQ (seq.phonemeCount, 6);

        // The two spans cover 0.2 s. At the frame shift of 0.005 s this gives the 40 frames
        // expected below.
        const Tvk::PhonemeSpan spans[] = { { 0.0, 0.1, "pau", -1 }, { 0.1, 0.2, "a", -1 } };
        // Slot 0 holds the encoder's state and slot 1 the decoder's. The decoder keeps slot 1 when
        // there is no encoder, and slot 0 then stays default-constructed.
        Tvk::NetworkState states[2];
        Tvk::Arena scratch (1 << 19);
        if (seq.useEncoder)
            seq.encoder.createState (states[0], scratch);
        seq.decoder.createState (states[1], scratch);
        std::int32_t frames = 0;
        const auto rows = seq.run (spans, 2, frames, 0, states);
        EXPECT_EQ (frames, 40);
        // The result is one flat vector with featureCount values per frame, so its size is 40
        // times the feature count.
        EXPECT_EQ (rows.size(), static_cast<std::size_t> (frames) * static_cast<std::size_t> (spec.featureCount));
    }
}

TEST (TimbreModelFile, PlainAndContainerFilesLoadToEqualModels)
{
    for (const std::int32_t type : { 0, 1, 2 })
    {
        SCOPED_TRACE (type);
        // Random weights make the equality checks meaningful; with a zero fill, two wrongly read
        // models could still agree.
        auto spec = W::consistentTimbreModel (type, W::Fill::random, 9, W::Encoding::f16);
        spec.withRecurrent = true;
        W::fitSequenceWidths (spec);
        const auto root = W::timbreModel (spec);
        const auto plain = load (root);
        // Both loads take the same root, so the container around it and its seed are the only
        // difference between the two files.
        const auto tagged = load (root, W::ContainerKind::TBR, 0x1234abcd);
        ASSERT_NE (plain, nullptr);
        ASSERT_NE (tagged, nullptr);
        const auto& a = *plain;
        const auto& b = *tagged;
        const auto ia = info (plain.get());
        const auto ib = info (tagged.get());
        // The comparison covers the whole record at once. Since info() starts from a zeroed
        // record, a field that the call leaves alone is zero on both sides.
        EXPECT_EQ (std::memcmp (&ia, &ib, sizeof ia), 0);
        // Equal fill levels mean that both loads took the same amount of memory from each arena,
        // which catches an extra or missing allocation that the value checks would not touch.
        EXPECT_EQ (a.arena.used(), b.arena.used());
        EXPECT_EQ (a.decoderArena.used(), b.decoderArena.used());
        EXPECT_EQ (a.singerIds, b.singerIds);
        EXPECT_EQ (a.vowelFlags, b.vowelFlags);
        EXPECT_EQ (a.analysisVectorFirst, b.analysisVectorFirst);
        ASSERT_EQ (a.featureRanges.size(), b.featureRanges.size());
        for (std::size_t r = 0; r < a.featureRanges.size(); ++r)
            EXPECT_EQ (a.featureRanges[r].second, b.featureRanges[r].second);
        ASSERT_EQ (a.metadata.size(), b.metadata.size());
        // The sizes are already known to match, so finding each name of one map in the other
        // proves the key sets equal. A missing name makes at() throw, which fails the test.
        for (const auto& [name, value] : a.metadata)
            EXPECT_EQ (value.serialize(), b.metadata.at (name).serialize()) << name;
        // Only the first four input biases are sampled, as a cheap probe of the weights in the
        // main arena.
        EXPECT_EQ (std::vector<float> (a.sequenceNetwork.decoder.inputBias.data, a.sequenceNetwork.decoder.inputBias.data + 4),
                   std::vector<float> (b.sequenceNetwork.decoder.inputBias.data, b.sequenceNetwork.decoder.inputBias.data + 4));
        EXPECT_EQ (a.sequenceNetwork.recurrent.hiddenSize, b.sequenceNetwork.recurrent.hiddenSize);
        if (type == 2)
        {
            // The columns are compared one at a time because the data is not contiguous when the
            // stride exceeds the row count.
            for (std::int32_t c = 0; c < a.decoderMatrix.cols; ++c)
                EXPECT_EQ (column (a.decoderMatrix, c), column (b.decoderMatrix, c));
            EXPECT_EQ (bias (a.waveNet.stacks[0].network.outputConv), bias (b.waveNet.stacks[0].network.outputConv));
            EXPECT_EQ (bias (a.outerNet.outputConv), bias (b.outerNet.outputConv));
        }
    }
}

TEST (TimbreModelFile, EngineKindMemberDecidesTheType)
{
    std::string upper = Tvk::TimbreKindValues::engineVocoder();
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (auto& ch : upper)
        ch = static_cast<char> (std::toupper (static_cast<unsigned char> (ch)));
    struct Case
    {
        const char* label;
        std::optional<picojson::value> kind; // nullopt: member absent
        std::int32_t expected;               // -1: no model
    };
    // The kind is matched exactly, letter case included. A string that does not match falls back
    // to type 0, just as an absent member does, while a value that is not a string refuses the
    // file.
    const Case cases[] = {
        { "absent", std::nullopt, 0 },
        { "first kind key", picojson::value (Tvk::TimbreKindValues::engineVocoder()), 1 },
        { "first kind key in upper-case hex", picojson::value (upper), 0 },
        { "some other key", picojson::value (Tvk::memberKey ("granular")), 0 },
        { "a number", picojson::value (1.0), -1 },
        { "a boolean", picojson::value (true), -1 },
    };
    // A type-0 file holds every member a type-1 file needs, so the kind alone decides.
    auto base = W::timbreModel (W::consistentTimbreModel (0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case edits its own copy, so a kind set by one case cannot reach the next. The
        // absent case loads the base unchanged.
        auto root = base;
        if (c.kind)
            root.get<picojson::object>()[Tvk::TimbreFileKeys::engineKind()] = *c.kind;
        const auto model = load (root);
        if (c.expected < 0)
        {
            EXPECT_EQ (model, nullptr);
            continue;
        }
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (info (model.get()).engineType, c.expected);
    }
}

TEST (TimbreModelFile, VocoderTypeHeader)
{
    using Layout = std::vector<std::pair<std::string, double>>;
    struct Case
    {
        const char* label;
        // An unset optional leaves the member out of the file, which is different from writing an
        // empty layout.
        std::optional<Layout> layout;
        std::optional<double> division;
        std::optional<double> gain;
        std::vector<Tvk::FeatureBlock> blocks;
        std::int32_t stepDivision;
        float gainDb;
    };
    // A missing layout yields the two default blocks of 16 and 4, while an empty one stays empty.
    // Fractions are cut off, not rounded: width 24.9 becomes 24 and division 2.7 becomes 2. The
    // unknown name keeps its place and its width of 2 but gets kind 0, so the blocks after it
    // would not shift.
    const Case cases[] = {
        { "defaults", std::nullopt, std::nullopt, std::nullopt, { { 1, 16 }, { 3, 4 } }, 4, 0.0f },
        { "empty layout", Layout {}, 8.0, -6.5, {}, 8, -6.5f },
        { "every kind name and an unknown one",
          Layout { { "cepstrum", 24.9 }, { "log_spectrum", 3 }, { "aperiodicity", 5 }, { "formant", 2 } }, 2.7, 3.0,
          { { 1, 24 }, { 2, 3 }, { 3, 5 }, { 0, 2 } }, 2, 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto spec = W::consistentTimbreModel (1);
        spec.featureLayout = c.layout;
        spec.stepDivision = c.division;
        spec.gainDb = c.gain;
        const auto model = load (spec);
        ASSERT_NE (model, nullptr);
        // The size must match before the loop indexes the model's layout by the expected block
        // count.
        ASSERT_EQ (model->featureLayout.size(), c.blocks.size());
        for (std::size_t b = 0; b < c.blocks.size(); ++b)
        {
            EXPECT_EQ (model->featureLayout[b].kind, c.blocks[b].kind) << b;
            EXPECT_EQ (model->featureLayout[b].width, c.blocks[b].width) << b;
        }
        EXPECT_EQ (model->stepDivision, c.stepDivision);
        EXPECT_EQ (model->gainDb, c.gainDb);
    }

    // The gain of a decoder-type model comes from the root although its other members come from its section.
    auto decoder = W::consistentTimbreModel (2);
    decoder.gainDb = 4.25;
    const auto model = load (decoder);
    ASSERT_NE (model, nullptr);
    // 4.25 has an exact float form, so the exact comparison holds after the conversion from
    // double.
    EXPECT_EQ (model->gainDb, 4.25f);
    // With no division set in the spec, the type 2 model shows 4, the same value as the vocoder
    // type's defaults case.
    EXPECT_EQ (model->stepDivision, 4);
    // A spectral-synthesizer model reads no gain at all.
    auto spectral = W::consistentTimbreModel (0);
    spectral.gainDb = 4.25;
    EXPECT_EQ (load (spectral)->gainDb, 0.0f);
}

TEST (TimbreModelFile, SpectralSynthesizerMembers)
{
    struct Case
    {
        const char* label;
        // This counts the array entries. The single-object case sets it to 0 and still expects one
        // mel, so the count has no effect when asObject is set.
        std::int32_t melCount;
        bool asObject;
        std::optional<double> setting;
        std::optional<bool> enabled;
        std::size_t mels;
        float expectedSetting;
        bool expectedEnabled;
    };
    // An empty array is accepted and gives no mels. The last case also shows that the setting is
    // read, negative sign included, while its flag is false.
    const Case cases[] = {
        { "one object", 0, true, std::nullopt, std::nullopt, 1, 0.0f, false },
        { "two in an array", 2, false, 0.375, true, 2, 0.375f, true },
        { "an empty array", 0, false, -2.0, false, 0, -2.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto spec = W::consistentTimbreModel (0);
        spec.synthesisMelCount = c.melCount;
        spec.synthesisMelAsObject = c.asObject;
        spec.spectralSetting = c.setting;
        spec.spectralSettingEnabled = c.enabled;
        // The two values are written through different maps of the spec, yet both arrive in the
        // one synthParameters record: envelope size 32 and ramp length 12.
        spec.synthParameters = { { "envelope_size", picojson::value (32.0) } };
        spec.synthOptions = { { "ramp_length", picojson::value (12.0) } };
        const auto model = load (spec);
        ASSERT_NE (model, nullptr);
        ASSERT_EQ (model->synthesisMels.size(), c.mels);
        // Only the two-mel case has an index 1 to look at. Its band count of 64 shows that the
        // second entry was read as well.
        if (c.mels == 2)
            EXPECT_EQ (model->synthesisMels[1].bandCount, 64);
        EXPECT_EQ (model->spectralSetting, c.expectedSetting);
        EXPECT_EQ (model->spectralSettingEnabled, c.expectedEnabled);
        EXPECT_EQ (model->synthParameters.envelopeSize, 32);
        EXPECT_EQ (model->synthParameters.rampLength, 12);
    }

    auto spec = W::consistentTimbreModel (0);
    const auto options = Tvk::SynthesizerKeys::options();
    // The options object is replaced as a whole, so the badly typed member is its only content. A
    // string where a number belongs, or a number where a boolean belongs, refuses the entire model
    // and does not fall back to the default.
    picojson::object badSetting;
    badSetting[Tvk::TimbreFileKeys::spectralSetting()] = picojson::value (std::string ("high"));
    EXPECT_EQ (load (withSectionMember (spec, options, picojson::value (badSetting))), nullptr);
    picojson::object badFlag;
    badFlag[Tvk::TimbreFileKeys::spectralSettingEnabled()] = picojson::value (1.0);
    EXPECT_EQ (load (withSectionMember (spec, options, picojson::value (badFlag))), nullptr);
}

TEST (TimbreModelFile, FeatureRangesTakeTheLowerListsLength)
{
    auto spec = W::consistentTimbreModel (1);
    // Each number is the length of one range's vectors, so the checks below can recognise a pair
    // by its size.
    spec.rangeWidths = { 2, 3, 1, 4, 5 };
    auto root = W::timbreModel (spec);
    // Three lower bounds, five upper bounds: three pairs.
    auto& ranges = root.get<picojson::object>()[Tvk::TimbreFileKeys::featureRanges()].get<picojson::array>();
    // The reference points into root, so the resize changes the file that is about to be written.
    // Entry 0 is the list of lower bounds; the upper bounds keep all five entries.
    ranges[0].get<picojson::array>().resize (3);
    const auto model = load (root);
    ASSERT_NE (model, nullptr);
    ASSERT_EQ (model->featureRanges.size(), 3u);
    // Index 1 has width 3 and lower bounds of -1, index 2 has width 1 and an upper bound of 1.
    // This shows that the surviving pairs are the first three and still belong together.
    EXPECT_EQ (model->featureRanges[1].first, std::vector<float> (3, -1.0f));
    EXPECT_EQ (model->featureRanges[2].second, std::vector<float> (1, 1.0f));
}

TEST (TimbreModelFile, OptionalMembersKeepTheirDefaults)
{
    for (const std::int32_t type : { 0, 1, 2 })
    {
        SCOPED_TRACE (type);
        // The spec is complete except for the four switched-off parts, so a refusal would come
        // from one of those being absent.
        auto spec = W::consistentTimbreModel (type);
        spec.withMetadata = false;
        spec.withSpectralPairs = false;
        spec.withFirstStage = false;
        spec.withSingers = false;
        const auto model = load (spec);
        ASSERT_NE (model, nullptr);
        EXPECT_TRUE (model->metadata.empty());
        EXPECT_TRUE (model->spectralPairFirst.first.empty());
        EXPECT_TRUE (model->spectralPairSecond.second.empty());
        EXPECT_EQ (model->hasFirstStageNetwork, 0);
        // Without a singer table the count is 0, not an error. The same spec with its table
        // reports 2.
        EXPECT_EQ (info (model.get()).singerCount, 0);
        // The other flag checks expect only 0 or 1, so a sum of 0 stands for all three being off.
        EXPECT_EQ (model->decoderFlags[0] + model->decoderFlags[1] + model->decoderFlags[2], 0);
    }
}

TEST (TimbreModelFile, PhonemeAndSingerTables)
{
    struct Case
    {
        const char* label;
        std::map<std::string, std::int32_t> units;
        std::map<std::string, std::int32_t> singers;
        // This table has one flag per phoneme entry and is indexed by id, so its length follows
        // the number of names, whereas unitCount follows the highest id.
        std::vector<std::int32_t> vowelFlags;
        std::int32_t unitCount;
        std::int32_t singerCount;
    };
    // In the second case the three names give three flags, but the highest id 7 makes the unit
    // count 7 + 1 = 8. The vowel "a" has id 7, past the table, and marks nothing; "y" with id 1
    // does. Singer counts follow the same pattern: ids 0 and 5 give 6, two names sharing id 1 give
    // 2, and a lone -3 gives 0. With no units at all the unit count is still 1.
    const Case cases[] = {
        { "split finals are vowels, the unsplit one is not",
          { { "pau", 0 }, { "ia+0", 1 }, { "ia+1", 2 }, { "ia", 3 }, { "SIL", 4 } }, { { "alto", 0 }, { "bass", 5 } },
          { 0, 1, 1, 0, 0 }, 5, 6 },
        { "names compare case included; an id outside the table marks nothing",
          { { "A", 0 }, { "a", 7 }, { "y", 1 } }, { { "alto", -3 } }, { 0, 1, 0 }, 8, 0 },
        { "an empty unit table", {}, { { "alto", 1 }, { "bass", 1 } }, {}, 1, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto spec = W::consistentTimbreModel (0);
        spec.phonemes = c.units;
        spec.singers = c.singers;
        const auto model = load (spec);
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->vowelFlags, c.vowelFlags);
        EXPECT_EQ (model->sequenceNetwork.phonemeCount, c.unitCount);
        // The id map holds each name once, whatever its id, so it is compared with the number of
        // names and not with unitCount.
        EXPECT_EQ (model->sequenceNetwork.phonemeIds.size(), c.units.size());
        EXPECT_EQ (info (model.get()).singerCount, c.singerCount);
    }
}

TEST (TimbreModelFile, TwoHandlesFromTheSameBytesAreIndependent)
{
    const auto file = W::modelFile (W::timbreModel (W::consistentTimbreModel (2)), W::ContainerKind::TMG, 3);
    auto first = loadBytes (file);
    const auto second = loadBytes (file);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Distinct arena bases show that each handle has its own storage for the weights.
    EXPECT_NE (first->arena.base(), second->arena.base());
    // The first model is released before the second is queried, so anything shared between the two
    // would already be gone when the checks below read it.
    first.reset();
    const auto i = info (second.get());
    EXPECT_EQ (i.engineType, 2);
    EXPECT_EQ (Func_31c06042 (second.get(), 1), 5);
    EXPECT_EQ (second->waveNet.stacks[1].network.config.blockCount, 2);
}

TEST (TimbreModelFile, DecoderSectionFillsTheDecoderNetworks)
{
    const auto spec = W::consistentTimbreModel (2);
    const auto model = load (spec);
    ASSERT_NE (model, nullptr);
    const auto& d = spec.decoder;
    const auto& m = *model;

    const auto& dc = m.dilatedNet.config;
    EXPECT_EQ (dc.inputChannels, d.dilatedInput);
    EXPECT_EQ (dc.outputChannels, d.dilatedOutput);
    EXPECT_EQ (dc.hiddenChannels, d.dilatedHidden);
    EXPECT_EQ (dc.layerCount, d.dilatedLayers);
    EXPECT_EQ (dc.dilationCycle, d.dilatedCycle);
    EXPECT_EQ (dc.singerCount, d.embeddingSingers);
    EXPECT_EQ (dc.embeddingSize, d.embeddingSize);

    const auto& oc = m.outerNet.config;
    EXPECT_EQ (oc.inputChannels, d.outerInput);
    EXPECT_EQ (oc.outputChannels, d.outerOutput);
    EXPECT_EQ (oc.hiddenChannels, d.outerHidden);
    EXPECT_EQ (oc.innerChannels, d.outerInner);
    EXPECT_EQ (oc.innerBlockCount, d.outerBlocks);

    const auto& fc = m.waveNet.config;
    EXPECT_EQ (fc.channels, d.flowChannels);
    EXPECT_EQ (fc.residualChannels, d.flowResidual);
    EXPECT_EQ (fc.kernelSize, d.flowKernel);
    EXPECT_EQ (fc.stackCount, d.flowStacks);
    EXPECT_EQ (fc.blocksPerStack, d.flowBlocks);
    EXPECT_EQ (fc.conditioningChannels, d.flowConditioning);
    // Each block looks ahead by half its kernel, with integer division. Two stacks of two blocks
    // with a kernel of 3 would give 2 * 2 * 1 = 4.
    EXPECT_EQ (m.waveNet.totalLookAhead(), d.flowStacks * d.flowBlocks * (d.flowKernel / 2));

    EXPECT_EQ (m.blockNetFirst.config.inputChannels, d.blockFirst.inputChannels);
    EXPECT_EQ (m.blockNetFirst.config.outputChannels, d.blockFirst.outputChannels);
    // The two block networks differ here: the first takes two conditioning channels, the second
    // takes none and must still load.
    EXPECT_EQ (m.blockNetFirst.config.conditioningChannels, 2);
    EXPECT_EQ (m.blockNetSecond.config.inputChannels, d.blockSecond.inputChannels);
    EXPECT_EQ (m.blockNetSecond.config.conditioningChannels, 0);

    EXPECT_EQ (m.decoderMatrixRows, d.matrixRows);
    EXPECT_EQ (m.decoderMatrix.rows, d.matrixRows);
    EXPECT_EQ (m.decoderMatrix.cols, d.matrixColumns);
    // A group count of 0 marks the two stage networks as unused; a decoder-type model leaves both
    // empty.
    EXPECT_EQ (m.firstStageNetwork.groupCount, 0);
    EXPECT_EQ (m.secondStageNetwork.groupCount, 0);
    // Everything of the decoder path lies in the decoder arena, nothing else does.
    const auto* base = m.decoderArena.base();
    for (const void* p : { static_cast<const void*> (m.decoderMatrix.data), static_cast<const void*> (m.waveNet.stacks),
                           static_cast<const void*> (m.blockNetSecond.blocks) })
        EXPECT_TRUE (p >= base && p < base + m.decoderArena.used());
    // The counter-check: the sequence network's data lies in the main arena even for a
    // decoder-type model.
    const void* sequence = m.sequenceNetwork.decoder.headWidths;
    EXPECT_TRUE (sequence >= m.arena.base() && sequence < m.arena.base() + m.arena.used());
}

TEST (TimbreModelFile, DecoderMatrixEncodingsAndSwitches)
{
    auto spec = W::consistentTimbreModel (2, W::Fill::random, 21);
    // The reference comes from the plain array form. Spec and seed stay the same for every case,
    // so only the matrix encoding and the switches vary.
    spec.decoder.matrixEncoding = W::Encoding::array;
    const auto reference = load (spec);
    ASSERT_NE (reference, nullptr);
    struct Case
    {
        W::Encoding encoding;
        std::array<std::optional<bool>, 3> flags;
        std::array<int, 3> expected;
    };
    // An absent switch and an explicit false both load as 0; only an explicit true gives 1.
    // Between them the cases try all three states.
    const Case cases[] = {
        { W::Encoding::f32, { true, std::nullopt, false }, { 1, 0, 0 } },
        { W::Encoding::f16, { false, true, true }, { 0, 1, 1 } },
        { W::Encoding::array, { std::nullopt, std::nullopt, true }, { 0, 0, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (W::encodingName (c.encoding));
        spec.decoder.matrixEncoding = c.encoding;
        spec.decoder.flags = c.flags;
        const auto model = load (spec);
        ASSERT_NE (model, nullptr);
        // The comparison has no tolerance, so for f16 it holds only when the matrix values have an
        // exact half-precision form.
        for (std::int32_t col = 0; col < reference->decoderMatrix.cols; ++col)
            EXPECT_EQ (column (model->decoderMatrix, col), column (reference->decoderMatrix, col)) << col;
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ (model->decoderFlags[f], c.expected[static_cast<std::size_t> (f)]) << f;
    }
    // A switch that is present must be a boolean.
    spec.decoder.flags = { true, std::nullopt, std::nullopt };
    auto root = W::timbreModel (spec);
    // The number 1.0 replaces the switch and is not taken for true, so the load must fail.
    root = W::withMember (root, { Tvk::TimbreDecoderKeys::hyperParameters(), Tvk::TimbreDecoderKeys::appendSingerColumn() },
                          picojson::value (1.0));
    EXPECT_EQ (load (root), nullptr);
}

TEST (TimbreModelFile, EncoderSectionNeedsItsSettingsObject)
{
    auto spec = W::consistentTimbreModel (0);
    spec.withEncoder = true;
    W::fitSequenceWidths (spec);
    auto root = W::timbreModel (spec);
    // The untouched root has to load first. Only then do the two refusals below come from the
    // changed settings member and nothing else.
    ASSERT_NE (load (root), nullptr);
    const W::MemberPath settings { Tvk::ModelSectionKeys::phonemeEncoder(), Tvk::TimbreFileKeys::encoderSettings() };
    // A settings member of the wrong type and a missing one are treated alike: an encoder section
    // without its settings object refuses the file, with no defaults to fall back on.
    EXPECT_EQ (load (W::withMember (root, settings, picojson::value (2.0))), nullptr);
    EXPECT_EQ (load (W::withoutMember (root, settings)), nullptr);
}
