/*
 * Pins the engine's constant tables to literal values: parameter identifiers, phoneme lists and
 * label maps, and note frequencies, plus the Mandarin unit check. The tests share no state and can
 * run in any order. Sizes catch added or dropped entries, while sampled positions and keys catch
 * reordering or altered text, so an intended table edit needs the matching literal changed here
 * too.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/EngineParameterIds.h"
#include "engine/EnginePhonemeTables.h"

namespace
{
using namespace Zel::SynthRT;

TEST (EngineTables, ParameterIdentifiersInOrder)
{
    const char* expected[] = { "Air", "Attack", "Formant", "Fuzzy", "KeepVoicing", "Kero", "Key", "MIDIPitchbendRange", "OutGain",
                               "Power", "PitchShift", "Presence", "SingerStyle", "Timing", "Tuning", "VibratoAuto", "VibratoManual" };
    // Stops the test on a size mismatch, since the loop below indexes both arrays up to 16.
    ASSERT_EQ (kEngineParameterIds.size(), 17u);
    for (size_t i = 0; i < 17; ++i)
        EXPECT_EQ (kEngineParameterIds[i]->toString(), juce::String ("SynthRTEngine::") + expected[i]);
}

TEST (EngineTables, PhonemeListSizesAndMembers)
{
    EXPECT_EQ (std::size (kFinalUnits), 55u);
    EXPECT_EQ (std::size (kInitialUnits), 29u);
    // Positions are pinned as well as sizes: an entry inserted earlier would shift this one to
    // index 34 and fail.
    EXPECT_STREQ (kFinalUnits[33], "ia+0");
    EXPECT_STREQ (kInitialUnits[12], "ia+1");
    ASSERT_EQ (kPhonemeClasses.size(), 14u);
    EXPECT_EQ (kPhonemeClasses[2].size(), 76u);
    EXPECT_EQ (kPhonemeClasses[7].size(), 19u);
    EXPECT_EQ (kVowelPhonemes.size(), 78u);
    EXPECT_EQ (kVoicedConsonantPhonemes.size(), 30u);
    // The 30 entries collapse to 29 in a set, so exactly one is a repeat; removing it from the
    // table would fail the size check above.
    EXPECT_EQ (std::set<std::string> (kVoicedConsonantPhonemes.begin(), kVoicedConsonantPhonemes.end()).size(), 29u) << "\"m\" twice";
    EXPECT_EQ (kLabelVowels.size(), 22u);
    EXPECT_EQ (kPhonemeInventory.size(), 62u);
    EXPECT_EQ (kEnglishPhonemeLabels.size(), 52u);
    EXPECT_EQ (kJapanesePhonemeLabels.size(), 172u);

    // Case matters.
    const auto& silence = kPhonemeClasses[0];
    EXPECT_EQ (silence, (std::vector<std::string> { "sil", "Sil", "SIL" }));
    EXPECT_NE (std::find (kPhonemeClasses[3].begin(), kPhonemeClasses[3].end(), "n"), kPhonemeClasses[3].end());
    EXPECT_NE (std::find (kPhonemeClasses[3].begin(), kPhonemeClasses[3].end(), "N"), kPhonemeClasses[3].end());

    // The same consonant can map differently by vowel: "k'" gives "ky" before "a" but plain "k"
    // before "i".
    const struct { const char* key; const char* label; } labels[] = {
        { "k' a", "ky-a" }, { "k' i", "k-i" }, { "N M", "g-u" }, { "p\\' i", "f-i" }, { "w i", "w-i" }, { "M", "u" }, { "p\\'", "f" },
    };
    for (const auto& l : labels)
        EXPECT_EQ (kJapanesePhonemeLabels.at (l.key), l.label) << l.key;
}

TEST (EngineTables, MidiNoteFrequencies)
{
    ASSERT_EQ (kMidiNoteFrequencies.size(), 128u);
    // Table values are rounded to one decimal: equal temperament puts note 60 near 261.626, stored
    // as 261.6, so computing them unrounded would fail here.
    EXPECT_DOUBLE_EQ (kMidiNoteFrequencies.at (0), 8.2);
    EXPECT_DOUBLE_EQ (kMidiNoteFrequencies.at (60), 261.6);
    EXPECT_DOUBLE_EQ (kMidiNoteFrequencies.at (69), 440.0);
    EXPECT_DOUBLE_EQ (kMidiNoteFrequencies.at (127), 12543.9);
}

TEST (EngineTables, MandarinUnitsMatchWholeFieldsOnly)
{
    // Near misses matter most: "ia" and "ia+0" are units but "ia+" is not, so neither prefix nor
    // substring matching would pass.
    const struct { const char field[8]; bool unit; } cases[] = {
        { "ia+0", true }, { "ts\\_h", true }, { "i_n", true }, { "y|CH", true }, { "ia", true }, { "i", false }, { "SIL", false }, { "ia+", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isMandarinUnit (c.field), c.unit) << c.field;
}
} // namespace
