// Pitch model files of both kinds through the C entry points: information,
// singer names with their copies, and refusal of damaged files.
#include <gtest/gtest.h>

#include <string>

#include "core/models/PitchModel.h"
#include "core/nn/MemberKeys.h"
#include "tests/core/PitchTestSupport.h"

namespace
{
using namespace PitchTest;
namespace W = Tvk::Writer;

// Writes model files from specs in memory, loads them and checks what can be read back or that
// loading fails. A spec becomes a JSON document through heuristicPitchModel or networkPitchModel
// and then bytes in a container. Information and names are asked for through the C functions,
// while parsed shapes and decoder settings are read straight from a Tvk::PitchModel. The refusal
// cases mostly take a valid document and change one member, so that each failure has a single
// cause.
W::HeuristicSingerSpec singer (const std::string& name)
{
    W::HeuristicSingerSpec s;
    s.name = name;
    return s;
}

TEST (PitchModelFile, RuleBasedInformationAndNames)
{
    struct Case
    {
        std::vector<std::string> names;
        std::vector<std::string> expected; // per id; "" for -1
    };
    // With the repeated name, id 0 loses its name but stays a singer: the count is still 3 and a
    // frame still has 2 + 7 x 3 = 23 columns. The number of distinct names must not be used as the
    // singer count.
    const Case cases[] = {
        { {}, {} },
        { { "alto" }, { "alto" } },
        { { "alto", "bass", "alto" }, { "", "bass", "alto" } }, // a repeated name keeps its last id
    };
    for (const auto& c : cases)
    {
        std::vector<W::HeuristicSingerSpec> singers;
        for (const auto& n : c.names)
            singers.push_back (singer (n));
        // The same document is loaded in both containers, as the wrapping must not alter any of
        // the answers.
        for (const auto kind : { W::ContainerKind::plain, W::ContainerKind::PIT })
        {
            const auto model = load (W::heuristicPitchModel (singers), kind);
            ASSERT_NE (model, nullptr);
            const auto i = info (model.get());
            const auto n = static_cast<std::int32_t> (c.names.size());
            EXPECT_EQ (i.sampleRate, 32000);
            // 160 samples at 32000 Hz make a frame of 5 ms.
            EXPECT_EQ (i.hop, 160);
            EXPECT_EQ (i.dim, 2 + 7 * n);
            EXPECT_EQ (i.singerCount, n);
            EXPECT_EQ (i.leadColumns, 2);
            EXPECT_EQ (i.isHeuristic, 1);
            // Runs one id past either end, so that -1 and n are checked as ids without a name.
            for (std::int32_t id = -1; id <= n; ++id)
            {
                const std::string want = id >= 0 && id < n ? c.expected[static_cast<std::size_t> (id)] : "";
                // The length leaves out the terminator, and -1 stands for no name.
                EXPECT_EQ (Func_24eb46fd (model.get(), id), want.empty() ? -1 : static_cast<std::int32_t> (want.size())) << id;
            }
        }
    }
}

TEST (PitchModelFile, NetworkInformationAndSingerGaps)
{
    auto spec = W::consistentPitchNetworks (W::Fill::random, 3, 5);
    // The count follows the highest id, 3 + 1 = 4, not the three names, and the unused ids 1 and 2
    // have no name. The two names on id 3 differ in length, so the length alone shows which one
    // was kept. The larger one is listed first, so being first is not what decides.
    spec.singers = { { "zeta", 0 }, { "beta", 3 }, { "alpha", 3 } };
    const auto model = load (W::networkPitchModel (spec), W::ContainerKind::PIT);
    ASSERT_NE (model, nullptr);
    const auto i = info (model.get());
    EXPECT_EQ (i.sampleRate, 32000);
    EXPECT_EQ (i.hop, 160);
    EXPECT_EQ (i.dim, 29 + 5);
    EXPECT_EQ (i.singerCount, 4);
    EXPECT_EQ (i.leadColumns, 29);
    EXPECT_EQ (i.isHeuristic, 0);
    EXPECT_EQ (Func_24eb46fd (model.get(), 0), 4);
    EXPECT_EQ (Func_24eb46fd (model.get(), 1), -1);
    EXPECT_EQ (Func_24eb46fd (model.get(), 2), -1);
    EXPECT_EQ (Func_24eb46fd (model.get(), 3), 5); // the smaller of two names carrying one id
    // Five letters and the terminator, the smallest buffer that EXPECT_STREQ can read as a
    // complete string here.
    char name[6] = {};
    EXPECT_EQ (Func_0339b314 (model.get(), 3, name, 6), 0);
    EXPECT_STREQ (name, "alpha");

    // The first model has been loaded already; these changes only affect the bare one.
    spec.withSingers = false;
    spec.sequence.phonemes = {};
    spec.sequenceDecoder.inputGroupWidths = { 1 + 4 }; // an empty unit table still counts one unit
    const auto bare = load (W::networkPitchModel (spec));
    ASSERT_NE (bare, nullptr);
    EXPECT_EQ (info (bare.get()).singerCount, 0);
    EXPECT_EQ (Func_24eb46fd (bare.get(), 0), -1);
    EXPECT_EQ (bare->sequenceNetwork.phonemeCount, 1);
}

TEST (PitchModelFile, NameCopyIsBounded)
{
    const auto model = load (W::heuristicPitchModel ({ singer ("tenor") }));
    ASSERT_NE (model, nullptr);
    struct Case
    {
        std::int32_t capacity;
        std::string expected; // the buffer's bytes up to capacity, then untouched
    };
    const Case cases[] = {
        { 6, std::string ("tenor\0", 6) },
        { 5, "tenor" },                     // no room for a terminator: none written
        { 3, "ten" },
        { 9, std::string ("tenor\0\0\0\0", 9) },
    };
    for (const auto& c : cases)
    {
        // The buffer is longer than the largest capacity of 9, so bytes written beyond the
        // capacity show up as a missing x.
        std::string buffer (12, 'x');
        // A shortened name also returns 0. A caller who needs all of it has to ask for the length
        // first and pass at least one byte more.
        EXPECT_EQ (Func_0339b314 (model.get(), 0, buffer.data(), c.capacity), 0);
        EXPECT_EQ (buffer.substr (0, static_cast<std::size_t> (c.capacity)), c.expected) << c.capacity;
        EXPECT_EQ (buffer.substr (static_cast<std::size_t> (c.capacity)), std::string (12 - static_cast<std::size_t> (c.capacity), 'x'));
    }
    std::string untouched (8, 'x');
    // An unknown id is refused before anything is written; the buffer is compared after both
    // calls.
    EXPECT_EQ (Func_0339b314 (model.get(), 1, untouched.data(), 8), -1);
    EXPECT_EQ (Func_0339b314 (model.get(), -1, untouched.data(), 8), -1);
    EXPECT_EQ (untouched, std::string (8, 'x'));
    // A capacity of 0 is no error: the id is valid, nothing is copied and the result is 0.
    EXPECT_EQ (Func_0339b314 (model.get(), 0, untouched.data(), 0), 0);
    EXPECT_EQ (untouched, std::string (8, 'x'));
}

TEST (PitchModelFile, ShortFormsAndDefaultsAreFilledIn)
{
    auto s = singer ("alto");
    s.shortForm = true;
    s.longShape = { 6.0, 30.0, 0.25, 0.15, 0.05 };
    // Only the first three transition values are given. The other five are expected as 0.2, 120,
    // 60, 0.18 and 4.
    s.transition = { 0.1, 0.3, 1.5 };
    s.unitValuesA = { { "k", 12.0 } };
    auto full = singer ("bass");
    // Each of the last five values differs from its default, so a reader that ignored the file and
    // used the defaults would fail.
    full.transition = { 0.1, 0.3, 1.5, 0.3, 100.0, 50.0, 0.2, 3.0 };
    const auto bytes = W::modelFile (W::heuristicPitchModel ({ s, full }), W::ContainerKind::plain, 1);
    Tvk::PitchModel model;
    model.load (bytes.data(), bytes.size());
    ASSERT_EQ (model.heuristicSingers.size(), 2u);
    const auto& shapes = model.heuristicSingers[0].noteShapes;
    // The order is rate, depth, onset, attack and release. The file's doubles are narrowed to
    // float, so comparing with float literals can be exact.
    EXPECT_EQ (shapes.at ("Long").values, (std::array<float, 5> { 6.0f, 30.0f, 0.25f, 0.15f, 0.05f }));
    EXPECT_EQ (shapes.at ("ShortEnd").values, (std::array<float, 5> { 5.5f, 40.0f, 0.05f, 0.03f, 0.01f }));
    EXPECT_EQ (shapes.at ("Short").values, (std::array<float, 5> { 5.5f, 8.0f, 0.05f, 0.1f, 0.02f }));
    EXPECT_EQ (model.heuristicSingers[0].transition.values,
               (std::array<float, 8> { 0.1f, 0.3f, 1.5f, 0.2f, 120.0f, 60.0f, 0.18f, 4.0f }));
    EXPECT_EQ (model.heuristicSingers[1].transition.values,
               (std::array<float, 8> { 0.1f, 0.3f, 1.5f, 0.3f, 100.0f, 50.0f, 0.2f, 3.0f }));
    EXPECT_EQ (model.heuristicSingers[0].unitValuesA.at ("k"), 12.0f);
    // This singer did not set shortForm and still arrives at the short depth of 8.
    EXPECT_EQ (model.heuristicSingers[1].noteShapes.at ("Short").values[1], 8.0f);
}

TEST (PitchModelFile, NetworkDecoderConfigurationIsRead)
{
    auto spec = W::consistentPitchNetworks (W::Fill::zero);
    spec.config.binCount = 6;
    // The single false in third place reveals a reader that is one flag off.
    spec.config.inputFlags = { true, true, false, true, true };
    spec.config.horizonFrames = 32;
    spec.config.horizonDecaySeconds = 0.5;
    spec.config.finalFlag = true;
    spec.config.extraValues = { 1.0, 2.0, 3.0 };
    // Called after the configuration has been changed, so that the networks are fitted to the new
    // values and not to the old ones.
    W::fitPitchNetworks (spec);
    const auto bytes = W::modelFile (W::networkPitchModel (spec), W::ContainerKind::plain, 1);
    Tvk::PitchModel model;
    model.load (bytes.data(), bytes.size());
    const auto& c = model.decoderConfig;
    EXPECT_EQ (c.binCount, 6);
    // This and the next two values are not set above; they come from consistentPitchNetworks.
    EXPECT_EQ (c.rangeLow, -2400.0f);
    EXPECT_EQ (c.rangeHigh, 1200.0f);
    EXPECT_EQ (c.slopeWindowSeconds, 0.04f);
    EXPECT_EQ (c.extraValues, (std::array<float, 3> { 1.0f, 2.0f, 3.0f }));
    EXPECT_EQ (c.inputFlags, (std::array<bool, 5> { true, true, false, true, true }));
    EXPECT_EQ (c.horizonFrames, 32);
    EXPECT_EQ (c.horizonDecaySeconds, 0.5f);
    EXPECT_TRUE (c.finalFlag);
    EXPECT_EQ (model.decoder.settings.binCount, 6); // the decoder holds its own copy

    // The networks are not fitted again after this. Loading has to accept that, and only the
    // creation of a generator turns down a horizon that is too short.
    spec.config.horizonFrames.reset();
    spec.config.finalFlag.reset();
    const auto defaults = W::modelFile (W::networkPitchModel (spec), W::ContainerKind::plain, 1);
    Tvk::PitchModel other;
    other.load (defaults.data(), defaults.size());
    // Members left out of the file mean one frame and false.
    EXPECT_EQ (other.decoderConfig.horizonFrames, 1);
    EXPECT_FALSE (other.decoderConfig.finalFlag);
}

TEST (PitchModelFile, DamagedFilesAreRefused)
{
    using Tvk::memberKey;
    namespace K = Tvk::PitchModelKeys;
    // Both documents are valid and stay unchanged; every case below works on its own altered copy.
    const auto heuristic = W::heuristicPitchModel ({ singer ("alto") });
    const auto network = W::networkPitchModel (W::consistentPitchNetworks (W::Fill::random));
    // Valid JSON of the wrong type, used to show that values are not converted.
    const picojson::value flag (true);
    const picojson::value text (std::string ("x"));
    // Elements of the singer list are addressed in a path by their index written as text.
    const std::string list = K::singerList(), first = "0";
    const W::MemberPath shapes { K::heuristic(), list, first, K::noteShapes() };

    struct Case
    {
        const char* label;
        W::Bytes file;
    };
    const Case cases[] = {
        { "fifteen bytes", W::tinyFile (15, W::ContainerKind::PIT) },
        { "empty", {} },
        { "not JSON", W::Bytes { '{', 'x', 'y', 'z', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '}' } },
        { "array root", W::modelFile (picojson::value (picojson::array { heuristic, heuristic }), W::ContainerKind::plain, 1) },
        { "heuristic not an object", W::modelFile (W::withMember (heuristic, { K::heuristic() }, flag), W::ContainerKind::plain, 1) },
        { "no singer list", W::modelFile (W::withoutMember (heuristic, { K::heuristic(), list }), W::ContainerKind::plain, 1) },
        { "singer not an object", W::modelFile (W::withMember (heuristic, { K::heuristic(), list, first }, flag), W::ContainerKind::plain, 1) },
        { "no name", W::modelFile (W::withoutMember (heuristic, { K::heuristic(), list, first, K::singerName() }), W::ContainerKind::plain, 1) },
        { "shape number missing", W::modelFile (W::withoutMember (heuristic, { K::heuristic(), list, first, K::noteShapes(), K::shortShape(), K::vibratoRelease() }), W::ContainerKind::plain, 1) },
        { "note kind missing", W::modelFile (W::withoutMember (heuristic, { K::heuristic(), list, first, K::noteShapes(), K::shortEndShape() }), W::ContainerKind::plain, 1) },
        { "boolean shape number", W::modelFile (W::withMember (heuristic, { K::heuristic(), list, first, K::noteShapes(), K::longShape(), K::vibratoRate() }, flag), W::ContainerKind::plain, 1) },
        { "required transition value missing", W::modelFile (W::withoutMember (heuristic, { K::heuristic(), list, first, K::transition(), K::transitionScale() }), W::ContainerKind::plain, 1) },
        { "unit value not a number", W::modelFile (W::withMember (heuristic, { K::heuristic(), list, first, K::unitValuesA() }, picojson::value (picojson::object { { "k", text } })), W::ContainerKind::plain, 1) },
        { "unit values missing", W::modelFile (W::withoutMember (heuristic, { K::heuristic(), list, first, K::unitValuesB() }), W::ContainerKind::plain, 1) },
        { "bin count a boolean", W::modelFile (W::withMember (network, { K::decoderConfig(), Tvk::PitchDecoderConfigKeys::binCount() }, flag), W::ContainerKind::plain, 1) },
        { "flag a number", W::modelFile (W::withMember (network, { K::decoderConfig(), Tvk::PitchDecoderConfigKeys::zeroInput() }, picojson::value (1.0)), W::ContainerKind::plain, 1) },
        { "no decoder configuration", W::modelFile (W::withoutMember (network, { K::decoderConfig() }), W::ContainerKind::plain, 1) },
        { "singer id a string", W::modelFile (W::withMember (network, { Tvk::ModelSectionKeys::singerTable(), "alto" }, text), W::ContainerKind::plain, 1) },
        { "no sequence network", W::modelFile (W::withoutMember (network, { K::sequenceNetwork() }), W::ContainerKind::plain, 1) },
        { "no unit table", W::modelFile (W::withoutMember (network, { K::sequenceNetwork(), Tvk::ModelSectionKeys::phonemeTable() }), W::ContainerKind::plain, 1) },
        { "no decoder", W::modelFile (W::withoutMember (network, { K::decoder() }), W::ContainerKind::plain, 1) },
        { "no streaming network", W::modelFile (W::withoutMember (network, { K::streamingNetwork() }), W::ContainerKind::plain, 1) },
        { "zero hop", W::modelFile (W::withMember (network, { K::sequenceNetwork(), Tvk::ModelSectionKeys::config(), Tvk::ModelConfigKeys::hopSize() }, picojson::value (0.0)), W::ContainerKind::plain, 1) },
    };
    // Damage of every kind gives the same null result, so the label is what identifies a failing
    // case.
    for (const auto& c : cases)
        EXPECT_EQ (Func_5fd62874 (c.file.data(), static_cast<std::int32_t> (c.file.size())), nullptr) << c.label;

    const auto good = W::modelFile (heuristic, W::ContainerKind::plain, 1);
    // The bytes are valid here, so the negative size alone must cause the refusal; in the next
    // call it is the null pointer.
    EXPECT_EQ (Func_5fd62874 (good.data(), -1), nullptr);
    EXPECT_EQ (Func_5fd62874 (nullptr, 40), nullptr);
    // Releasing null has no result to check and only has to return, while the queries on a null
    // model below report -1.
    Func_68617beb (nullptr);
    EXPECT_EQ (Func_95d13855 (nullptr, nullptr), -1);
    EXPECT_EQ (Func_24eb46fd (nullptr, 0), -1);
}
} // namespace
