#pragma once
#include <string>
#include <vector>

namespace Tvk
{
/**
    Phoneme units the timbre model treats as vowels, compared exactly. Unlike
    the core's vowel phonemes it holds both halves ("+0", "+1") of the split
    finals and none of the unsplit ones.
*/
extern const std::vector<std::string> kTimbreVowelUnits;
} // namespace Tvk
