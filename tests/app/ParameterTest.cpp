/*
 * Pins down the public and private plugin parameter lists: their order, ids, ranges, defaults,
 * texts and snapping. Each test builds a fresh list, and the two table tests hand theirs to
 * expectTable, which compares it row by row. The other tests pick a parameter with find and go
 * between plain units, such as semitones, and the 0 to 1 scale used by hosts. A change to a
 * parameter's definition therefore needs the matching row or text case changed here too.
 */
#include <gtest/gtest.h>
#include "plugin/PluginParameters.h"
#include "AppTestSupport.h"

using namespace Zel::lrva;

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultPlain;
    const char* label;
    const char* defaultText;
    int numSteps; ///< -1: not checked
};

// Compares by position, so a reordered list fails even when its content is the same. The size is
// asserted first because a mismatch would let the loop index past the end of the list; that
// assertion leaves this helper only, not the calling test.
void expectTable (const PluginParameter_v2::ParameterList& list, const std::vector<ParameterRow>& rows)
{
    ASSERT_EQ (list.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& p = *list[i];
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (p.getParameterID(), juce::String (row.id));
        EXPECT_EQ (p.getName (100), juce::String (row.name));
        EXPECT_EQ (p.getLabel(), juce::String (row.label));
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, row.minimum);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, row.maximum);
        // getDefaultValue is on the 0 to 1 scale, so it is converted back before the comparison:
        // 0.5 on a 0 to 100 range gives 50.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), row.defaultPlain);
        EXPECT_EQ (p.getCurrentValueAsText(), juce::String (row.defaultText));
        if (row.numSteps > 0) // floats keep JUCE's own step count
        {
            EXPECT_EQ (p.getNumSteps(), row.numSteps);
        }
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isMetaParameter());
        EXPECT_EQ (p.getVersionHint(), 1);
    }
}

// Takes a plain value because getText expects a normalised one. convertTo0to1 also snaps and
// clamps to the range, so the text describes the nearest legal value. A maximumLength of 0 means
// no limit.
juce::String textAt (juce::RangedAudioParameter& p, float plain, int maximumLength = 0)
{
    return p.getText (p.convertTo0to1 (plain), maximumLength);
}

// The result refers to the object held through the list, so the list must stay alive while it is
// used. An unknown id throws, which GoogleTest reports as a failure of the running test.
juce::RangedAudioParameter& find (const PluginParameter_v2::ParameterList& list, const char* id)
{
    for (auto& p : list)
        if (p->getParameterID() == id)
            return *p;
    throw std::runtime_error (std::string ("no parameter ") + id);
}
} // namespace

TEST (PublicParameters, MatchTheHostTableInOrder)
{
    const auto list = PluginParameter_v2::createPublicParameterList();
    // For rows that move in whole steps the count is maximum - minimum + 1, both ends included:
    // Transpose has 12 + 12 + 1 = 25. Output moves in tenths and passes -1, which skips the check.
    expectTable (list, {
        { "SingingStyle",   "Singing Style",   0, 127, 0, "", "0", 128 },
        { "Formant",        "Formant",         0, 100, 50, "%", "50", 101 },
        { "Attack",         "Attack",          0, 100, 50, "%", "50", 101 },
        { "Air",            "Air",             0, 100, 50, "%", "50", 101 },
        { "Transpose",      "Transpose",     -12, 12, 0, "semitones", "0", 25 },
        { "FineTune",       "Fine Tune",    -100, 100, 0, "cents", "0", 201 },
        { "PitchbendRange", "Pitchbend Range", 0, 12, 2, "", "2", 13 },
        { "Power",          "Power",           0, 100, 65, "%", "65", 101 },
        { "Vibrato Auto",   "Vibrato Auto",    0, 100, 50, "%", "50", 101 },
        { "Vibrato Manual", "Vibrato Manual",  0, 100, 0, "%", "0", 101 },
        { "Presence",       "Presence",        0, 100, 10, "%", "10", 101 },
        { "Output",         "Output",        -12, 12, 0, "dB", "0.0", -1 },
        { "GuideTone",      "Guide Tone",      0, 1, 1, "", "On", 2 },
    });
}

TEST (PublicParameters, ValueTextsFollowEachParameterKind)
{
    const auto list = PluginParameter_v2::createPublicParameterList();
    struct Case { const char* id; float plain; int maximumLength; const char* text; };
    // Transpose and FineTune put a plus before positive values but not before 0. The length limit
    // acts differently by kind: FineTune 100 with limit 2 still gives "+100", while Output -12
    // with limit 3 is cut from "-12.0" to "-12". Output 0.04 snaps to 0 and reads "0.0".
    const Case cases[] = {
        { "Transpose", 5, 0, "+5" },      { "Transpose", 0, 0, "0" },     { "Transpose", -12, 0, "-12" },
        { "Transpose", 7, 0, "+7" },      { "FineTune", 100, 0, "+100" }, { "FineTune", 100, 2, "+100" },
        { "FineTune", -3, 0, "-3" },
        { "Output", 12, 0, "12.0" },      { "Output", -12, 3, "-12" },    { "Output", -12, 0, "-12.0" },
        { "Output", 3.5f, 0, "3.5" },     { "Output", 0.04f, 0, "0.0" },
        { "Power", 65, 0, "65" },         { "Power", 100, 0, "100" },     { "Power", 0, 0, "0" },
        { "SingingStyle", 127, 0, "127" }, { "PitchbendRange", 12, 0, "12" },
        { "GuideTone", 0, 0, "Off" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.plain));
        EXPECT_EQ (textAt (find (list, c.id), c.plain, c.maximumLength), juce::String (c.text));
    }
}

TEST (PublicParameters, OutputSnapsToTenthsAndStyleHasNoItemPast127)
{
    const auto list = PluginParameter_v2::createPublicParameterList();
    auto& output = find (list, "Output");
    EXPECT_NEAR (output.convertFrom0to1 (output.convertTo0to1 (3.14f)), 3.1f, 1e-5f);
    // A value beyond the range is clamped to its end, so 40 becomes 12.
    EXPECT_NEAR (output.convertFrom0to1 (output.convertTo0to1 (40.0f)), 12.0f, 1e-5f);

    auto& style = find (list, "SingingStyle");
    // The top of the normalised scale must land on the last index, 127, not on 128, which would be
    // one past the 128 choices.
    EXPECT_FLOAT_EQ (style.convertFrom0to1 (1.0f), 127.0f);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (style).choices.size(), 128);
}

TEST (PublicParameters, TwoListsShareNoObject)
{
    const auto first = PluginParameter_v2::createPublicParameterList();
    const auto second = PluginParameter_v2::createPublicParameterList();
    auto& formant = find (first, "Formant");
    // The setter takes a normalised value, so 90 is converted first. The second list must still
    // read its default of 50, which it would not if both lists pointed at the same object.
    formant.setValueNotifyingHost (formant.convertTo0to1 (90.0f));
    EXPECT_FLOAT_EQ (find (second, "Formant").convertFrom0to1 (find (second, "Formant").getValue()), 50.0f);
}

TEST (PrivateParameters, MatchTheirTable)
{
    const auto list = PluginParameter_v2::createPrivateParameterList();
    expectTable (list, {
        { "PitchShift",  "Pitch Shift",  -2400, 2400, 0, "", "0", -1 },
        { "Kero",        "Kero",             0, 100, 0, "%", "0", 101 },
        { "Fuzzy",       "Fuzzy",            0, 100, 15, "%", "15", 101 },
        { "Timing",      "Timing",        -250, 250, 0, "ms", "0", -1 },
        { "KeepVoicing", "Keep Voicing",     0, 1, 0, "", "Off", 2 },
        { "Voice",       "Voice",            0, 255, 0, "", "0", 256 },
        { "Style",       "Style",            0, 255, 0, "", "0", 256 },
    });
}

TEST (PrivateParameters, RoundedTextsAndLeadingNumberParser)
{
    const auto list = PluginParameter_v2::createPrivateParameterList();
    auto& shift = find (list, "PitchShift");
    struct Case { float plain; int maximumLength; const char* text; };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and -0.4 gives "0" without a
    // minus sign. Here the length limit does cut digits: -2400 limited to 3 characters becomes
    // "-24".
    for (const auto& c : { Case { 1234.5f, 0, "1235" }, Case { 0.4f, 0, "0" }, Case { -0.4f, 0, "0" },
                           Case { -2.5f, 0, "-3" }, Case { 2.5f, 0, "3" }, Case { -2400, 0, "-2400" },
                           Case { -2400, 3, "-24" } })
    {
        SCOPED_TRACE (c.plain);
        EXPECT_EQ (PluginParameter_v2::roundedIntegerText (c.plain, c.maximumLength), juce::String (c.text));
    }
    EXPECT_EQ (textAt (shift, -2.5f), "-3");

    // Parsing reads the number at the front of the text and ignores what follows; text with no
    // leading number counts as 0.
    EXPECT_FLOAT_EQ (shift.convertFrom0to1 (shift.getValueForText ("12.5 cents")), 12.5f);
    EXPECT_FLOAT_EQ (shift.convertFrom0to1 (shift.getValueForText ("cents")), 0.0f);

    auto& timing = find (list, "Timing");
    // The result fits a grid of 5 counted from -250: 7.4 lies 257.4 above the start, 257.4 / 5 =
    // 51.48 rounds to 51, and -250 + 255 = 5.
    const auto snapped = timing.convertFrom0to1 (timing.convertTo0to1 (7.4f));
    EXPECT_FLOAT_EQ (snapped, 5.0f);
    EXPECT_EQ (textAt (timing, snapped), "5");
}
