/*
 * Tests the functions that take a parsed model object apart: the config record, the two name-to-id
 * tables and copies of the network sections. Models come from the writer's SequenceModelSpec,
 * which uses clear names, while the finished object holds hashed keys. A test sets up a spec,
 * builds the object, damages it where needed and then calls the reader. Optional parts that are
 * absent give defaults or an empty result, whereas missing required parts and wrong types throw an
 * error, and the message checks expect it to name the key getter concerned.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/ModelSections.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace
{
using namespace Tvk::Writer;
namespace Sections = Tvk::ModelSections;

picojson::object model (const SequenceModelSpec& spec = {}) { return sequenceModelObject (spec); }

// Takes the clear member name, such as "band_branch", and adds it to an otherwise default model.
picojson::object withConfigMember (const std::string& name, const picojson::value& value)
{
    SequenceModelSpec spec;
    spec.config.optional[name] = value;
    return model (spec);
}

// Choices such as "relative" are stored as hashed text too, so this builds a member's value and
// not its name.
picojson::value key (const std::string& valueName) { return picojson::value (Tvk::memberKey (valueName)); }

std::string upper (std::string text)
{
    // toupper is undefined for negative arguments, hence the step through unsigned char.
    for (auto& c : text)
        c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
    return text;
}

template <typename Call>
std::string errorOf (Call&& call)
{
    try { call(); }
    catch (const std::exception& e) { return e.what(); }
    // A visible marker instead of an empty string, so a failed search for a member name shows that
    // nothing was thrown.
    return "(no error)";
}
} // namespace

TEST (ModelConfig, RequiredMembersOnlyGiveTheDefaults)
{
    // The default spec sets no optional members, so the optional fields checked below show what
    // readConfig fills in by itself.
    const auto c = Sections::readConfig (model());
    EXPECT_EQ (c.pitchRangeLow, -2400.0f);
    EXPECT_EQ (c.pitchRangeHigh, 1200.0f);
    EXPECT_EQ (c.minDuration, 0.01f);
    EXPECT_EQ (c.maxDuration, 2.0f);
    EXPECT_EQ (c.hopSize, 160);
    EXPECT_EQ (c.sampleRate, 32000.0f);
    // The period is hop size over sample rate, 160 / 32000 = 0.005 seconds. The quotient is
    // rounded, so the comparison allows a few units in the last place.
    EXPECT_FLOAT_EQ (c.framePeriod(), 0.005f);
    EXPECT_EQ (c.kind, 1);
    EXPECT_EQ (c.kindWidth, 0);
    EXPECT_EQ (c.branchEnabled, 1);
    EXPECT_EQ (c.outputStep, 1);
    EXPECT_EQ (c.firstPitchInputMode, 0);
    EXPECT_EQ (c.secondPitchInputMode, 2);
    EXPECT_EQ (c.spareIntA, 0);
    EXPECT_EQ (c.spareIntB, 1);
    EXPECT_EQ (c.relativeInputCountA + c.relativeInputCountB + c.precedingContext + c.followingContext + c.trailingOutputs + c.valueClasses, 0);
    EXPECT_FALSE (c.extraInput || c.phaseInput || c.withMarkFlag || c.blockLayout || c.reservedFlag);
    EXPECT_TRUE (c.synthTable.empty());
    EXPECT_EQ (c.slopeScale, 0.0f);
}

TEST (ModelConfig, KindAndModeValueNames)
{
    struct Case { std::string kindText; int kind; };
    const Case cases[] = {
        { Tvk::memberKey ("source_filter"), 1 },
        { Tvk::memberKey ("band_split"), 2 },
        { Tvk::memberKey ("band_split_wide"), 2 },
        { upper (Tvk::memberKey ("band_split_narrow")), 2 }, // hex case is forgiven
        { "band_split", 0 },                                  // clear text is not a key
        { Tvk::memberKey ("unknown"), 0 },
    };
    for (const auto& c : cases)
    {
        SequenceModelSpec spec;
        // The spec expects a clear kind name, but these cases need their text stored as it stands,
        // in upper case or unhashed. It is therefore written into the finished object below.
        spec.config.kind = "";
        auto m = model (spec);
        // A reference into m, so the two assignments change the model that readConfig sees.
        auto& config = m[Tvk::ModelSectionKeys::config()].get<picojson::object>();
        config[Tvk::ModelConfigKeys::kind()] = picojson::value (c.kindText);
        config[Tvk::ModelConfigKeys::kindWidth()] = picojson::value (64.7);
        const auto read = Sections::readConfig (m);
        EXPECT_EQ (read.kind, c.kind) << c.kindText;
        // The width counts only for kind 2, where 64.7 is cut to 64. For the other kinds it is
        // ignored and stays 0.
        EXPECT_EQ (read.kindWidth, c.kind == 2 ? 64 : 0) << c.kindText;
    }

    // Kind 2 needs its width.
    SequenceModelSpec spec;
    spec.config.kind = "band_split";
    // The message has to name the getter, since the hashed key would tell a reader nothing.
    EXPECT_NE (errorOf ([&] { Sections::readConfig (model (spec)); }).find ("ModelConfigKeys::kindWidth"), std::string::npos);

    // The same hashed names serve a second member with another result: "band_split" turns the
    // branch off, and "source_filter" gives 1, the same as leaving the member out.
    EXPECT_EQ (Sections::readConfig (withConfigMember ("band_branch", key ("band_split"))).branchEnabled, 0);
    EXPECT_EQ (Sections::readConfig (withConfigMember ("band_branch", key ("source_filter"))).branchEnabled, 1);

    struct Mode { const char* name; int value; };
    // Both pitch members share one set of names, although their defaults differ: 0 for the first
    // and 2 for the second.
    for (auto m : { Mode { "absolute", 0 }, Mode { "relative", 1 }, Mode { "none", 2 } })
    {
        EXPECT_EQ (Sections::readConfig (withConfigMember ("pitch_input_mode_1", key (m.name))).firstPitchInputMode, m.value);
        EXPECT_EQ (Sections::readConfig (withConfigMember ("pitch_input_mode_2", key (m.name))).secondPitchInputMode, m.value);
    }
    // An unknown name is not an error here; the field ends up at 2, its default.
    EXPECT_EQ (Sections::readConfig (withConfigMember ("pitch_input_mode_2", key ("sideways"))).secondPitchInputMode, 2);
}

TEST (ModelConfig, OptionalMembersAndConversions)
{
    SequenceModelSpec spec;
    // Refers into spec, so all members have to be set before model (spec) is called further down.
    auto& o = spec.config.optional;
    o["phase_input"] = picojson::value (true);
    // Conversion cuts toward zero on both sides, giving 3 for 3.9 and -3 for -3.9.
    o["relative_inputs_a"] = picojson::value (3.9);
    o["relative_inputs_b"] = picojson::value (-3.9);
    // picojson keeps a 64-bit integer under a type of its own, so this checks that such a number
    // is read like a double.
    o["output_step"] = picojson::value (static_cast<std::int64_t> (4));
    o["preceding_context"] = picojson::value (2.0);
    o["following_context"] = picojson::value (1.0);
    o["trailing_outputs"] = picojson::value (5.0);
    o["with_mark"] = picojson::value (true);
    o["block_layout"] = picojson::value (true);
    o["reserved_flag"] = picojson::value (true);
    o["synth_table"] = picojson::value (picojson::array { picojson::value (1.0), picojson::value (2.5) });
    o["slope_scale"] = picojson::value (0.25);
    o["value_classes"] = picojson::value (7.0);
    // 16777217 is 2^24 + 1, the smallest positive integer that float cannot hold. It rounds to
    // 16777216, which is how the check below can tell that the value went through float.
    o["spare_int_a"] = picojson::value (16777217.0);
    o["spare_int_b"] = picojson::value (-2.5);
    const auto c = Sections::readConfig (model (spec));
    EXPECT_TRUE (c.phaseInput && c.withMarkFlag && c.blockLayout && c.reservedFlag);
    EXPECT_EQ (c.relativeInputCountA, 3);
    EXPECT_EQ (c.relativeInputCountB, -3);
    EXPECT_EQ (c.outputStep, 4);
    EXPECT_EQ (c.precedingContext, 2);
    EXPECT_EQ (c.followingContext, 1);
    EXPECT_EQ (c.trailingOutputs, 5);
    EXPECT_EQ (c.synthTable, (std::vector<float> { 1.0f, 2.5f }));
    EXPECT_EQ (c.slopeScale, 0.25f);
    EXPECT_EQ (c.valueClasses, 7);
    EXPECT_EQ (c.spareIntA, 16777216); // passes through float
    EXPECT_EQ (c.spareIntB, -2);
}

TEST (ModelConfig, MissingAndMistypedMembersAreNamed)
{
    // The text that a failed type check begins with. The type name follows it, so only this common
    // part is compared.
    const std::string mismatch = "\"type mismatch! call is<type>() before get<type>()\" && is<";
    // The path uses clear names from the root down. With remove set the member is taken out and
    // value is not used; otherwise value replaces it.
    struct Case { MemberPath path; picojson::value value; bool remove; std::string mentions; };
    const Case cases[] = {
        { { "config" }, {}, true, "ModelSectionKeys::config" },
        { { "config" }, picojson::value (1.0), false, "ModelSectionKeys::config" },
        { { "config", "hop_size" }, {}, true, "ModelConfigKeys::hopSize" },
        { { "config", "sample_rate" }, picojson::value ("32000"), false, "ModelConfigKeys::sampleRate" },
        { { "config", "synth_kind" }, {}, true, "ModelConfigKeys::kind" },
        { { "config", "synth_kind" }, picojson::value (1.0), false, "ModelConfigKeys::kind" },
        { { "config", "extra_input" }, {}, true, "ModelConfigKeys::extraInput" },
        { { "config", "extra_input" }, picojson::value (1.0), false, "ModelConfigKeys::extraInput" },
        { { "config", "phase_input" }, picojson::value ("yes"), false, "ModelConfigKeys::phaseInput" },
        { { "config", "band_branch" }, picojson::value (false), false, "ModelConfigKeys::branchEnabled" },
        { { "config", "pitch_input_mode_1" }, picojson::value (0.0), false, "ModelConfigKeys::firstPitchInputMode" },
        { { "config", "synth_table" }, picojson::value (1.0), false, "ModelConfigKeys::synthTable" },
        { { "config", "synth_table" }, picojson::value (picojson::array { picojson::value ("x") }), false, "ModelConfigKeys::synthTable" },
        { { "config", "output_step" }, picojson::value (1e10), false, "ModelConfigKeys::outputStep" },
        { { "config", "spare_int_b" }, picojson::value (true), false, "ModelConfigKeys::spareIntB" },
    };
    for (const auto& c : cases)
    {
        SequenceModelSpec spec;
        // Each optional member that a case damages is first given a valid value, so the damage is
        // the only reason left for readConfig to fail.
        spec.config.optional["phase_input"] = picojson::value (false);
        spec.config.optional["band_branch"] = key ("none");
        spec.config.optional["pitch_input_mode_1"] = key ("none");
        spec.config.optional["synth_table"] = picojson::value (picojson::array {});
        spec.config.optional["output_step"] = picojson::value (1.0);
        spec.config.optional["spare_int_b"] = picojson::value (1.0);
        const picojson::value root (model (spec));
        // root stays as it was; the damaged model is a separate value.
        const auto damaged = c.remove ? withoutMember (root, c.path) : withMember (root, c.path, c.value);
        const auto error = errorOf ([&] { Sections::readConfig (damaged.get<picojson::object>()); });
        EXPECT_NE (error.find (c.mentions), std::string::npos) << c.path.back() << ": " << error;
        // A removed member has no type to mismatch, and 1e10 is a proper number that merely does
        // not fit an int, so those errors start differently. rfind with position 0 tests for a
        // prefix.
        if (! c.remove && c.path.back() != "output_step")
            EXPECT_EQ (error.rfind (mismatch, 0), 0u) << error;
    }
}

TEST (ModelSections, NameTablesAndCounts)
{
    SequenceModelSpec spec;
    spec.singers = { { "a", 0 }, { "b", 5 } };
    spec.phonemes = { { "x", 2 }, { "y", -2 } };
    auto m = model (spec);
    const auto singers = Sections::readFirstIdTable (m);
    // The count is one more than the highest id, and the second argument is the lowest value that
    // maximum can take. Ids 0 and 5 give 6, and the gap between them is counted as well.
    EXPECT_EQ (Sections::idCount (singers, -1), 6);
    const auto phonemes = Sections::readSecondIdTable (m);
    EXPECT_EQ (phonemes.at ("y"), -2);
    // The highest of 2, -2 and the floor 0 is 2, so the count is 3. Negative ids stay in the table
    // but do not add to it.
    EXPECT_EQ (Sections::idCount (phonemes, 0), 3);

    // Without entries the floor alone decides: -1 gives 0 and 0 gives 1.
    EXPECT_EQ (Sections::idCount ({}, -1), 0);
    EXPECT_EQ (Sections::idCount ({}, 0), 1);
    // -3 lies below the floor of -1, so the result is 0 and not -2.
    EXPECT_EQ (Sections::idCount ({ { "only", -3 } }, -1), 0);

    // A missing singer table is allowed and reads as empty, unlike the phoneme table, whose
    // absence throws at the end of this test.
    spec.withSingers = false;
    EXPECT_TRUE (Sections::readFirstIdTable (model (spec)).empty());

    // Works on a copy, so the replaced table does not touch m.
    auto fractional = m;
    fractional[Tvk::ModelSectionKeys::phonemeTable()] = picojson::value (picojson::object { { "p", picojson::value (2.9) }, { "q", picojson::value (-2.9) } });
    const auto table = Sections::readSecondIdTable (fractional);
    EXPECT_EQ (table.at ("p"), 2);
    EXPECT_EQ (table.at ("q"), -2);

    fractional[Tvk::ModelSectionKeys::phonemeTable()] = picojson::value (picojson::object { { "p", picojson::value ("1") } });
    EXPECT_THROW (Sections::readSecondIdTable (fractional), Tvk::LoadError);
    fractional.erase (Tvk::ModelSectionKeys::phonemeTable());
    EXPECT_NE (errorOf ([&] { Sections::readSecondIdTable (fractional); }).find ("phonemeTable"), std::string::npos);
}

TEST (ModelSections, OptionalSectionsAndCopies)
{
    SequenceModelSpec spec;
    auto plain = model (spec);
    EXPECT_FALSE (Sections::hasFirstOptional (plain));
    EXPECT_FALSE (Sections::hasSecondOptional (plain));
    // The network copy is the content of the decoder section, so its header is found at the top
    // level of the result.
    EXPECT_EQ (Sections::copyNetwork (plain).count (Tvk::NetworkKeys::header()), 1u);

    spec.withRecurrentBlock = true;
    spec.withPhonemeEncoder = true;
    // Declared outside the block on purpose: full is destroyed at the closing brace and header is
    // read after it.
    Sections::SectionCopy header;
    {
        auto full = model (spec);
        EXPECT_TRUE (Sections::hasFirstOptional (full));
        EXPECT_TRUE (Sections::hasSecondOptional (full));
        EXPECT_EQ (Sections::copyFirstOptional (full).size(), 1u);
        EXPECT_EQ (Sections::copySecondOptional (full).size(), 1u);
        header = Sections::copyFirstOptionalChild (full);
    }
    // The copy outlives the document it came from.
    EXPECT_EQ (header.at (Tvk::RecurrentBlockKeys::hiddenSize()).get<double>(), 4.0);

    auto odd = plain;
    odd[Tvk::ModelSectionKeys::recurrentBlock()] = picojson::value (3.0);
    // The has functions ask only whether the member is present. A number in its place still
    // counts, and the wrong type comes to light when the section is copied.
    EXPECT_TRUE (Sections::hasFirstOptional (odd));
    EXPECT_THROW (Sections::copyFirstOptional (odd), Tvk::LoadError);

    // Now the section has the right type but lacks its child, so the error has to name the child's
    // key.
    odd[Tvk::ModelSectionKeys::recurrentBlock()] = picojson::value (picojson::object {});
    EXPECT_NE (errorOf ([&] { Sections::copyFirstOptionalChild (odd); }).find ("recurrentHeader"), std::string::npos);

    auto noDecoder = plain;
    noDecoder.erase (Tvk::ModelSectionKeys::decoder());
    EXPECT_THROW (Sections::copyNetwork (noDecoder), Tvk::LoadError);

    // Only the exact key text matches a member name.
    auto shouted = plain;
    // Member names are looked up as map keys, so case matters here, unlike in the kind values
    // above. Inserting into the map leaves its other entries in place, so the old entry can be
    // copied in the same statement and erased afterwards.
    shouted[upper (Tvk::ModelSectionKeys::decoder())] = shouted[Tvk::ModelSectionKeys::decoder()];
    shouted.erase (Tvk::ModelSectionKeys::decoder());
    EXPECT_THROW (Sections::copyNetwork (shouted), Tvk::LoadError);
}
