/*
 * Checks how saved parameter state is brought up to the current version on restore and tidied
 * before saving. The tests build small ValueTrees with makeTree, pass them with a
 * ParameterVersionTable to restoreParameterState or cleanParameterStateForSave, and read the same
 * tree afterwards, since both functions edit it in place. Restoring applies version steps, limits
 * values to their ranges, fills in missing parameters, sorts the children and stamps the version.
 * The table's persistence entries can override which value wins.
 */
#include <gtest/gtest.h>
#include "engine/ParameterIds.h"
#include "plugin/ParameterVersionTable.h"

using namespace Zel::lrva;

namespace
{
// A void var means absent: without a version the tree has no version property, and a child with a
// void value carries only its id. Tests use this to imitate incomplete saved state.
juce::ValueTree makeTree (std::initializer_list<std::pair<const char*, juce::var>> children, juce::var version = {})
{
    juce::ValueTree tree (ParamTree::publicStateType);
    if (! version.isVoid())
        tree.setProperty (ParamTree::version, version, nullptr);
    for (const auto& [id, value] : children)
    {
        juce::ValueTree child (ParamTree::PARAM);
        child.setProperty (ParamTree::id, id, nullptr);
        if (! value.isVoid())
            child.setProperty (ParamTree::value, value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// Gives an invalid tree when no child has the id, which is how tests check that a parameter is
// gone.
juce::ValueTree child (const juce::ValueTree& tree, const char* id)
{
    return tree.getChildWithProperty (ParamTree::id, juce::String (id));
}

// A missing child or value reads as 0.0, because an invalid tree returns a void var.
double valueOf (const juce::ValueTree& tree, const char* id)
{
    return (double) child (tree, id).getProperty (ParamTree::value);
}

juce::StringArray idsInOrder (const juce::ValueTree& tree)
{
    juce::StringArray ids;
    for (const auto& c : tree)
        ids.add (c.getProperty (ParamTree::id).toString());
    return ids;
}

// The 13 public ids in the order the sort leaves them, which differs from the order of the host's
// parameter list.
const juce::StringArray sortedPublicIds { "Air", "Attack", "FineTune", "Formant", "GuideTone", "Output", "PitchbendRange",
                                          "Power", "Presence", "SingingStyle", "Transpose", "Vibrato Auto", "Vibrato Manual" };

// GoogleTest builds a new fixture for each test, so a test may change policies or add steps in the
// table without affecting the others. The current tree stands for the state in use before a
// restore and starts without children.
class VersionTableTest : public ::testing::Test
{
protected:
    std::unique_ptr<ParameterVersionTable> table = ParameterVersionTable::createCurrent();
    juce::ValueTree current = makeTree ({});
};
} // namespace

TEST_F (VersionTableTest, HoldsTheCurrentBuildsContent)
{
    EXPECT_EQ (table->versions, (std::vector<int> { 1, 2 }));
    // Version 1 has an entry with no steps, as at() would throw if the key were absent. The rename
    // sits under version 2, the version that introduced it.
    EXPECT_TRUE (table->stepsByVersion.at (1).empty());
    ASSERT_EQ (table->stepsByVersion.at (2).size(), 1u);
    const auto& step = *table->stepsByVersion.at (2).front();
    EXPECT_EQ (step.kind, ParameterVersionStep::IdChanged);
    EXPECT_EQ (step.oldParameter->getParameterID(), "Vibrato");
    EXPECT_EQ (step.newParameter->getParameterID(), "Vibrato Auto");
    // No converter is set, so the rename carries the value over unchanged.
    EXPECT_FALSE (step.forward);
    EXPECT_EQ (table->persistence.size(), 13u);
    EXPECT_EQ (table->referenceParameters.size(), 13u);
}

TEST_F (VersionTableTest, EarlierVersionsRenameVibratoAndKeepItsValue)
{
    // A missing version, 0, 1 and the string "1" all count as older than 2, so the Vibrato rename
    // runs for each of them.
    for (const auto& version : { juce::var(), juce::var (0), juce::var (1), juce::var ("1") })
    {
        SCOPED_TRACE (version.toString());
        auto restored = makeTree ({ { "Vibrato", 30 } }, version);
        restoreParameterState (*table, restored, current);
        EXPECT_DOUBLE_EQ (valueOf (restored, "Vibrato Auto"), 30.0);
        EXPECT_FALSE (child (restored, "Vibrato").isValid());
        EXPECT_EQ (idsInOrder (restored), sortedPublicIds);
        EXPECT_EQ ((int) restored.getProperty (ParamTree::version), 2);
    }
}

TEST_F (VersionTableTest, CurrentNewerAndNegativeVersionsApplyNoStep)
{
    // With no step applied, Vibrato stays as an unknown id and Vibrato Auto is filled with its
    // default of 50, giving 13 public children plus 1. Even a tree saved as version 5 is stamped 2
    // afterwards. -1 is not treated as old, unlike 0.
    for (const int version : { 2, 5, -1 })
    {
        SCOPED_TRACE (version);
        auto restored = makeTree ({ { "Vibrato", 30 }, { "Formant", 150 } }, version);
        restoreParameterState (*table, restored, current);
        EXPECT_DOUBLE_EQ (valueOf (restored, "Vibrato"), 30.0) << "an unknown id is carried along";
        EXPECT_DOUBLE_EQ (valueOf (restored, "Vibrato Auto"), 50.0);
        EXPECT_DOUBLE_EQ (valueOf (restored, "Formant"), 100.0);
        EXPECT_EQ ((int) restored.getProperty (ParamTree::version), 2);
        EXPECT_EQ (restored.getNumChildren(), 14);
    }
}

TEST_F (VersionTableTest, ValuesAreLegalisedAgainstTheirRanges)
{
    struct Case { const char* id; juce::var saved; double expected; };
    // Numbers are clamped to the range and snapped to the step: 150 becomes 100, 49.6 becomes 50
    // and 3.14 becomes 3.1. Text that isn't a number ends as 0 rather than the default, which for
    // Formant would be 50, and "inf" ends at the maximum.
    const Case cases[] = {
        { "Formant", 150, 100 },        { "Formant", 49.6, 50 },      { "Formant", -3, 0 },
        { "Output", 3.14, 3.1 },        { "Output", -40, -12 },       { "Transpose", 12.4, 12 },
        { "SingingStyle", 200, 127 },   { "PitchbendRange", 2.6, 3 }, { "GuideTone", 0.2, 0 },
        { "Formant", "not a number", 0 }, { "Output", "nan", 0 },     { "Power", "inf", 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.saved.toString());
        auto restored = makeTree ({ { c.id, c.saved } }, 2);
        restoreParameterState (*table, restored, current);
        EXPECT_NEAR (valueOf (restored, c.id), c.expected, 1e-5);
    }
}

TEST_F (VersionTableTest, MissingChildrenAndValuesGetDefaults)
{
    // Formant is present without a value and most others are absent altogether; both cases must
    // end at the default, while the saved Power of 10 survives.
    auto restored = makeTree ({ { "Formant", juce::var() }, { "Power", 10 } }, 2);
    restoreParameterState (*table, restored, current);
    EXPECT_DOUBLE_EQ (valueOf (restored, "Formant"), 50.0);
    EXPECT_DOUBLE_EQ (valueOf (restored, "GuideTone"), 1.0);
    EXPECT_DOUBLE_EQ (valueOf (restored, "PitchbendRange"), 2.0);
    EXPECT_DOUBLE_EQ (valueOf (restored, "Power"), 10.0);
    EXPECT_EQ (idsInOrder (restored), sortedPublicIds);
}

TEST_F (VersionTableTest, RestorePoliciesKeepOrResetValues)
{
    // KeepCurrent takes Formant's 12 from the current tree instead of the saved 80, and
    // ResetToDefault ignores Air's saved 80 in favour of 50. Attack keeps the table's own policy
    // and shows that an ordinary value is still restored.
    table->persistence["Formant"].restorePolicy = ParameterPersistence::KeepCurrent;
    table->persistence["Air"].restorePolicy = ParameterPersistence::ResetToDefault;
    current = makeTree ({ { "Formant", 12 } }, 2);

    auto restored = makeTree ({ { "Formant", 80 }, { "Air", 80 }, { "Attack", 80 } }, 2);
    restoreParameterState (*table, restored, current);
    EXPECT_DOUBLE_EQ (valueOf (restored, "Formant"), 12.0);
    EXPECT_DOUBLE_EQ (valueOf (restored, "Air"), 50.0);
    EXPECT_DOUBLE_EQ (valueOf (restored, "Attack"), 80.0);
}

TEST_F (VersionTableTest, OnlyTheExactTreeTypeIsUpdated)
{
    // A tree of another type must be left alone: no children are added and its version stays 1.
    juce::ValueTree lowerCase ("parameters");
    lowerCase.setProperty (ParamTree::version, 1, nullptr);
    restoreParameterState (*table, lowerCase, current);
    EXPECT_EQ (lowerCase.getNumChildren(), 0);
    EXPECT_EQ ((int) lowerCase.getProperty (ParamTree::version), 1);

    // A default-constructed ValueTree has no type or storage, so the call must accept it and leave
    // it invalid.
    juce::ValueTree invalid;
    restoreParameterState (*table, invalid, current);
    EXPECT_FALSE (invalid.isValid());
}

TEST_F (VersionTableTest, StepKindsApplyBothWays)
{
    auto converted = std::make_unique<ParameterVersionStep>();
    converted->kind = ParameterVersionStep::Converted;
    converted->oldParameter = PluginParameter_v2::createLegacyVibratoParameter();
    converted->newParameter = PluginParameter_v2::createLegacyVibratoParameter();
    // The factor of 2 makes the direction visible: a saved 20 would become 40 going forward and
    // becomes 10 going backward.
    converted->forward = [] (double v) { return v * 2.0; };
    converted->backward = [] (double v) { return v / 2.0; };
    table->versions.push_back (3);
    table->stepsByVersion[3].push_back (std::move (converted));
    // A null entry next to the real step checks that the walk over version 3 skips it.
    table->stepsByVersion[3].push_back (nullptr);

    auto older = makeTree ({ { "Vibrato", 20 } }, 2);
    restoreParameterState (*table, older, current); // version 2 is current: nothing from version 3 applies
    EXPECT_DOUBLE_EQ (valueOf (older, "Vibrato"), 20.0);

    auto newer = makeTree ({ { "Vibrato", 20 } }, 3);
    restoreParameterState (*table, newer, current); // a downgrade from 3 runs the backward converter
    EXPECT_DOUBLE_EQ (valueOf (newer, "Vibrato"), 10.0);
}

TEST_F (VersionTableTest, SaveCleanUpSetsVersionFillsLegalisesAndSorts)
{
    // Covers four kinds of child at once: an ordinary value, a missing value, one above its range
    // and an id the table doesn't know. The version is old on purpose, so that stamping it shows.
    auto tree = makeTree ({ { "Vibrato Manual", 5 }, { "Air", juce::var() }, { "Output", 99 }, { "Legacy", 7 } }, 1);
    table->persistence["Presence"].savePolicy = ParameterPersistence::Omit;
    table->persistence["Vibrato Manual"].savePolicy = ParameterPersistence::WriteDefault;
    // The copy is needed because a ValueTree child can have only one parent, and this one still
    // belongs to the temporary tree.
    tree.appendChild (makeTree ({ { "Presence", 40 } }).getChild (0).createCopy(), nullptr);

    cleanParameterStateForSave (*table, tree);
    EXPECT_EQ ((int) tree.getProperty (ParamTree::version), 2);
    // Omit removes Presence, and the unknown Legacy child is kept and sorted with the rest. Unlike
    // a restore, saving adds no children for absent parameters, so four remain.
    EXPECT_EQ (idsInOrder (tree), juce::StringArray ({ "Air", "Legacy", "Output", "Vibrato Manual" }));
    EXPECT_DOUBLE_EQ (valueOf (tree, "Air"), 50.0);
    EXPECT_DOUBLE_EQ (valueOf (tree, "Output"), 12.0);
    // WriteDefault replaces the live value of 5 with the default of 0.
    EXPECT_DOUBLE_EQ (valueOf (tree, "Vibrato Manual"), 0.0);
    EXPECT_DOUBLE_EQ (valueOf (tree, "Legacy"), 7.0);
}

TEST (ChildPropertyComparator, OrdersNaturallyIgnoringCase)
{
    // Digit runs compare as numbers, so B2 comes before b10, where a plain text sort would put 10
    // before 2.
    auto tree = makeTree ({ { "b10", 0 }, { "B2", 0 }, { "a", 0 }, { "Vibrato Manual", 0 }, { "Vibrato Auto", 0 } });
    sortParameterStateChildren (tree, { "id", ParamTree::id, 1 });
    EXPECT_EQ (idsInOrder (tree), juce::StringArray ({ "a", "B2", "b10", "Vibrato Auto", "Vibrato Manual" }));
    // A direction of -1 reverses the order, so the last id becomes the first.
    sortParameterStateChildren (tree, { "id", ParamTree::id, -1 });
    EXPECT_EQ (idsInOrder (tree)[0], "Vibrato Manual");
}
