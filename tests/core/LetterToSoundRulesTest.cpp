// Shape of the letter-to-sound table the core carries.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/models/LetterToSoundRules.h"

namespace
{
using Tvk::LetterRule;
using namespace Tvk::LetterToSound;

TEST (LetterToSoundRules, GroupSizesAndOrder)
{
    // Position g in this string names group g, so the groups must stay in alphabetical order with
    // the apostrophe group last, at index 26.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz'";
    // Runs parallel to letters. The entries add up to the 312 checked after the loop, so adding or
    // dropping a rule means changing both one entry here and that total.
    const int sizes[] = { 33, 6, 11, 10, 35, 2, 9, 6, 28, 1, 2, 5, 2, 10, 48, 5, 3, 2, 23, 27, 15, 3, 12, 1, 11, 1, 1 };
    // Has to be an ASSERT, because g indexes letters and sizes below and both hold only 27
    // entries.
    ASSERT_EQ (kRuleGroups.size(), 27u);
    std::size_t total = 0;
    for (std::size_t g = 0; g < kRuleGroups.size(); ++g)
    {
        SCOPED_TRACE (std::string (1, letters[g]));
        const auto& group = kRuleGroups[g];
        EXPECT_EQ (static_cast<int> (group.size()), sizes[g]);
        total += group.size();
        for (const auto& rule : group)
            EXPECT_EQ (rule.match[0], letters[g]) << rule.match;
        // back() on an empty group is undefined, so the test stops here first.
        ASSERT_FALSE (group.empty());
        const auto& last = group.back();
        // Each group closes with the bare letter and no context on either side, a fallback for
        // text that the more specific rules before it did not match.
        EXPECT_EQ (last.match, std::string (1, letters[g]));
        EXPECT_TRUE (last.left.empty() && last.right.empty());
    }
    EXPECT_EQ (total, 312u);
    EXPECT_TRUE (kRuleGroups.back().back().output.empty());
}

TEST (LetterToSoundRules, AlphabetOfRulesAndOutputs)
{
    const std::set<std::string> phonemes { "aa", "ae", "ah", "ao", "aw", "ax", "ay", "b",  "ch", "d",  "dh", "eh", "er", "ey",
                                           "f",  "g",  "hh", "ih", "iy", "jh", "k",  "l",  "m",  "n",  "nx", "ow", "oy", "p",
                                           "r",  "s",  "sh", "t",  "th", "uh", "uw", "v",  "w",  "wh", "y",  "z",  "zh" };
    const std::string contextChars = "abcdefghijklmnopqrstuvwxyz' #:^.+%&@";
    for (const auto& group : kRuleGroups)
        for (const auto& rule : group)
        {
            SCOPED_TRACE (rule.left + "[" + rule.match + "]" + rule.right);
            EXPECT_EQ (rule.match.find_first_not_of ("abcdefghijklmnopqrstuvwxyz'"), std::string::npos);
            EXPECT_EQ ((rule.left + rule.right).find_first_not_of (contextChars), std::string::npos);
            // Extraction splits on white space: "aa r" is checked as "aa" and "r", while an empty
            // output yields no token and passes.
            std::istringstream out (rule.output);
            for (std::string p; out >> p;)
                EXPECT_EQ (phonemes.count (p), 1u) << p;
            // Extraction skips runs of spaces, so a doubled separator has to be looked for on its
            // own.
            EXPECT_EQ (rule.output.find ("  "), std::string::npos);
        }
}

TEST (LetterToSoundRules, KnownRows)
{
    const std::vector<LetterRule> rows {
        { "", "a", " ", "ax" },     { " ", "are", " ", "aa r" }, { "#:", "ally", "", "ax l iy" }, { "", "a", "^+#", "ey" },
        { "", "a", "", "ae" },      { " ", "be", "^#", "b ih" }, { "", "b", "", "b" },            { "#:", "e", " ", "" },
        { " ", "k", "n", "" },      { " ", "the", " ", "dh ax" }, { "", "'", "", "" },
    };
    for (const auto& row : rows)
    {
        bool found = false;
        // All four fields must agree within one rule. Where that rule sits in the table does not
        // matter here.
        for (const auto& group : kRuleGroups)
            for (const auto& rule : group)
                found = found || (rule.left == row.left && rule.match == row.match && rule.right == row.right && rule.output == row.output);
        EXPECT_TRUE (found) << row.left << "[" << row.match << "]" << row.right;
    }
    EXPECT_EQ (kVowels, "[aeiouy]+");
    EXPECT_EQ (kConsonants, "[bcdfghjklmnpqrstvwxz]*");
    EXPECT_EQ (kDentalConsonant, "(t|s|r|d|l|z|n|j|th|ch|sh)");
}
} // namespace
