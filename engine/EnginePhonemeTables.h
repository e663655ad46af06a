#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Zel::SynthRT
{
/** Mandarin final units: the 33 finals, the 17 first halves ("+0") and the five "|CH" forms. */
inline constexpr const char* kFinalUnits[55] = {
    "i_n", "uei", "iE_n", "yE_r", "@N", "u@N", "@U", "ia", "i`", "@`", "i\\", "i@U", "aI", "uaI", "y_n", "7", "iN",
    "iE_r", "ua_n", "iUN", "AN", "ei", "AU", "uAN", "a_n", "iAN", "y{_n", "u@_n", "@_n", "uo", "UN", "iAU", "ua",
    "ia+0", "iE_r+0", "yE_r+0", "ua+0", "uo+0", "iAU+0", "i@U+0", "uaI+0", "uei+0", "iAN+0", "iUN+0", "iE_n+0",
    "y{_n+0", "u@N+0", "u@_n+0", "ua_n+0", "uAN+0",
    "y|CH", "a|CH", "i|CH", "u|CH", "o|CH",
};

/** Mandarin initial units: twelve initials, then the 17 second halves ("+1"). */
inline constexpr const char* kInitialUnits[29] = {
    "p_h", "ts\\", "s\\", "ts`", "k_h", "z`", "t_h", "ts_h", "ts`_h", "ts\\_h", "x", "s`",
    "ia+1", "iE_r+1", "yE_r+1", "ua+1", "uo+1", "iAU+1", "i@U+1", "uaI+1", "uei+1", "iAN+1", "iUN+1", "iE_n+1",
    "y{_n+1", "u@N+1", "u@_n+1", "ua_n+1", "uAN+1",
};

/** True when the phoneme field (at most 8 characters, not necessarily terminated) names a final or initial unit. */
bool isMandarinUnit (const char (&phoneme)[8]) noexcept;

// Copies of the core's phoneme tables and the label tables; nothing in the engine consults them.
extern const std::vector<std::vector<std::string>> kPhonemeClasses;
extern const std::vector<std::string> kVowelPhonemes;
extern const std::vector<std::string> kVoicedConsonantPhonemes;
extern const std::vector<std::string> kVoicelessFricativePhonemes;
extern const std::vector<std::string> kLabelVowels;
extern const std::vector<std::string> kPhonemeInventory;
extern const std::map<std::string, std::string> kJapanesePhonemeLabels;
extern const std::map<std::string, std::string> kEnglishPhonemeLabels;
extern const std::map<std::int32_t, double> kMidiNoteFrequencies;
} // namespace Zel::SynthRT
