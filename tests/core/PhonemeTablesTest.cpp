// The core's phoneme tables: class membership, nucleus finding and the two
// name-to-identifier lookups, from the examples the tables were built for.
#include <gtest/gtest.h>

#include <set>

#include "core/models/PhonemeTables.h"

namespace
{
using namespace Tvk;

TEST (PhonemeTables, TableSizesAndDisjointClasses)
{
    // Stops the test on a wrong count, since the lines below index classes up to 11.
    ASSERT_EQ (kPhonemeClasses.size(), 14u);
    EXPECT_EQ (kPhonemeClasses[2].members.size(), 76u);
    EXPECT_EQ (kPhonemeClasses[7].members.size(), 19u);
    EXPECT_EQ (kPhonemeClasses[11].members.size(), 8u);
    EXPECT_EQ (kVowelPhonemes.size(), 78u);
    EXPECT_EQ (kVoicedConsonantPhonemes.size(), 29u);
    EXPECT_EQ (kVoicelessFricativePhonemes.size(), 5u);
    EXPECT_EQ (kFinalToBasePhone.size(), 84u);
    EXPECT_EQ (kFinalUnits.size(), 55u);
    EXPECT_EQ (kInitialUnits.size(), 29u);

    // insert reports false for a name already present, so a repeat within one class is caught as
    // well.
    std::set<std::string> seen;
    for (const auto& c : kPhonemeClasses)
        for (const auto& m : c.members)
            EXPECT_TRUE (seen.insert (m).second) << m << " is in two classes";

    // 55 + 29 = 84, so a joined set of 84 means that no unit is repeated within or between the two
    // lists.
    std::set<std::string> units (kFinalUnits.begin(), kFinalUnits.end());
    units.insert (kInitialUnits.begin(), kInitialUnits.end());
    EXPECT_EQ (units.size(), 84u);
    for (const auto& [unit, base] : kFinalToBasePhone)
        EXPECT_EQ (units.count (unit), 1u) << unit;
}

TEST (PhonemeTables, ClassOfAName)
{
    // 14, one past the last class index, means that the name is in no class. Case counts: "a" is
    // in class 2 but "A" is in none, although "sil" and "SIL" share class 0.
    const std::vector<std::pair<std::string, std::int32_t>> cases {
        { "sil", 0 }, { "SIL", 0 }, { "Br", 1 }, { "a", 2 }, { "i_n", 2 }, { "ua", 2 }, { "ia+1", 2 }, { "o|CH", 2 },
        { "N", 3 }, { "ng", 3 }, { "dh", 4 }, { "z`", 5 }, { "jh", 6 }, { "w", 7 }, { "uAN+0", 7 }, { "l", 8 },
        { "k_h", 9 }, { "s\\", 10 }, { "C", 10 }, { "ts\\_h", 11 }, { "ts`_h", 11 }, { "cl", 12 }, { "junk", 13 },
        { "ax", 14 }, { "x", 14 }, { "", 14 }, { "A", 14 }, { "s`", 14 },
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ (phonemeClassOf (name), index) << name;
}

TEST (PhonemeTables, NucleusFinding)
{
    // The result is an index into the names, and an empty list gives -1, so a caller must test for
    // that before indexing. Without a vowel, a voiced sound is preferred to a voiceless fricative:
    // "ia+0" at 1 beats "s" at 0. The vowel set is wider than class 2, since phonemeClassOf puts
    // "N" in class 3 and "ax" in none.
    const std::vector<std::pair<std::vector<std::string>, std::int32_t>> cases {
        { { "s", "t", "r", "ay" }, 3 },  // vowel
        { { "k", "s" }, 1 },             // voiceless fricative
        { { "k", "t" }, 1 },             // nothing better: the last
        { { "n", "N" }, 1 },             // "N" counts as a vowel
        { { "ax", "n" }, 0 },            // "ax" counts as a vowel
        { { "a", "n", "a" }, 2 },        // the last vowel
        { { "l", "k" }, 0 },             // voiced consonant
        { { "s", "ia+0", "t" }, 1 },     // first halves are voiced
        { { "" }, 0 },
        { {}, -1 },
    };
    for (const auto& [names, index] : cases)
        EXPECT_EQ (findSyllableNucleus (names), index) << ::testing::PrintToString (names);
}

TEST (PhonemeTables, IdentifierForNetworkInput)
{
    const NameTable withUnits { { "ia+0", 40 }, { "y", 41 }, { "sil", 42 }, { "a", 5 }, { "M", 9 }, { "BR", 77 } };
    const NameTable plain { { "y", 41 }, { "sil", 42 }, { "a", 5 }, { "M", 9 }, { "ih", 12 } };

    struct Case
    {
        const char* name;
        const NameTable* ids;
        std::int32_t id;
        std::uint8_t bang;
    };
    // A leading "!" is taken off and reported through the flag, and "a1" finds "a" without its
    // digit. 0 is the result both for "SIL" and for a name that is not found, such as "zz", so it
    // cannot tell them apart.
    const std::vector<Case> cases {
        { "ia+0", &withUnits, 40, 0 }, // a known unit is itself
        { "ia+0", &plain, 41, 0 },     // an unknown one falls back to its base phone
        { "!sil", &plain, 42, 1 },     // "sil" is not fixed: looked up
        { "SIL", &plain, 0, 0 },       { "Sil", &plain, 0, 0 },  { "Br", &withUnits, 1, 0 },
        { "BR", &withUnits, 1, 0 },    // fixed even when the model maps it
        { "UN", &plain, 9, 0 },        // base phone "M"
        { "a1", &plain, 5, 0 },        { "!a", &plain, 5, 1 },  { "i_n", &plain, 12, 0 },
        { "zz", &plain, 0, 0 },        { "", &plain, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // Starts at 9 to show that the function writes 0 as well as 1.
        std::uint8_t bang = 9;
        EXPECT_EQ (phonemeIdForInput (c.name, *c.ids, &bang), c.id) << c.name;
        EXPECT_EQ (bang, c.bang) << c.name;
        // The flag pointer is optional, and leaving it out does not change the identifier.
        EXPECT_EQ (phonemeIdForInput (c.name, *c.ids, nullptr), c.id) << c.name;
    }
}

TEST (PhonemeTables, IdentifierForFrameFlags)
{
    // The table holds both "a" and "a1", so the result shows whether the digit was kept: 6 if it
    // was, 5 if it was dropped.
    const NameTable ids { { "BR", 30 }, { "a", 5 }, { "a1", 6 }, { "sil", 8 } };
    EXPECT_EQ (phonemeId (ids, "SIL!"), 0);
    EXPECT_EQ (phonemeId (ids, "BR"), 1);
    EXPECT_EQ (phonemeId (ids, "!a!"), 5);
    EXPECT_EQ (phonemeId (ids, "a1"), 6); // only "!" is removed
    EXPECT_EQ (phonemeId (ids, "sil"), 8);
    EXPECT_EQ (phonemeId (ids, "o"), 0);
}

TEST (PhonemeTables, PhoneMap)
{
    // Empty text still yields the two built-in entries, so "sil" and "br" can be looked up without
    // any input.
    const auto empty = buildPhoneMap ("", 0);
    ASSERT_EQ (empty.size(), 2u);
    EXPECT_EQ (empty.at ("sil"), std::make_pair (std::string ("SIL"), std::string ("sil")));
    EXPECT_EQ (empty.at ("br"), std::make_pair (std::string ("BR"), std::string ("br")));

    // The second "ka" line replaces the first, and its "k aa2 ah0" becomes "k aa ah". "bad line"
    // has no tabs and adds no entry, and the "sil" line does not displace the built-in "SIL".
    const std::string text = "  ka\tk aa1\tka  \nbad line\nka\tk aa2 ah0\tx\n\tx\ty\nsil\ta\tb\n";
    const auto map = buildPhoneMap (text.data(), static_cast<std::int32_t> (text.size()));
    EXPECT_EQ (map.at ("ka"), std::make_pair (std::string ("k aa ah"), std::string ("x")));
    EXPECT_EQ (map.at ("sil").first, "SIL");
    EXPECT_EQ (map.count ("bad line"), 0u);
    // Only 0, 1 and 2 count as stress digits here, so the 3 stays.
    EXPECT_EQ (removeStressDigits ("a0b1c2d3"), "abcd3");
}
} // namespace
