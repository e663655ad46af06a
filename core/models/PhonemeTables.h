#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/nn/ModelSections.h"

namespace Tvk
{
using NameTable = ModelSections::NameTable;
}

namespace Tvk
{
/** One phoneme class: its name and the phonemes it holds. */
struct PhonemeClass
{
    const char* name;
    std::vector<std::string> members;
};

/** The fourteen classes the timing features are built from, in class-index order. */
extern const std::vector<PhonemeClass> kPhonemeClasses;

/** Class index returned for a name that no class holds. */
constexpr std::int32_t noPhonemeClass = 14;

/** Names that make a syllable's nucleus, in order of preference (see findSyllableNucleus). */
extern const std::vector<std::string> kVowelPhonemes;
extern const std::vector<std::string> kVoicedConsonantPhonemes;
extern const std::vector<std::string> kVoicelessFricativePhonemes;

/** Syllable units (finals, initials, split halves, bar units) to a basic phone. */
extern const std::map<std::string, std::string> kFinalToBasePhone;

/** Two lists whose union is the key set of kFinalToBasePhone. */
extern const std::vector<std::string> kFinalUnits;
extern const std::vector<std::string> kInitialUnits;

/** Class index (0..13) of a name, 14 when no class holds it. Case-sensitive. */
std::int32_t phonemeClassOf (const std::string& name);

/**
    Index of the nucleus of one syllable's phonemes: the last vowel, else the
    last voiced consonant, else the last voiceless fricative, else the last
    phoneme. count - 1 for an empty list.
*/
std::int32_t findSyllableNucleus (const std::string* phonemes, std::int32_t count);

inline std::int32_t findSyllableNucleus (const std::vector<std::string>& phonemes)
{
    return findSyllableNucleus (phonemes.data(), static_cast<std::int32_t> (phonemes.size()));
}

/**
    Identifier of a phoneme for a network input. A syllable unit the model
    doesn't know falls back to its base phone; other names are reduced to their
    ASCII letters. bangOut (optional) tells whether the name starts with "!".
*/
std::int32_t phonemeIdForInput (const std::string& name, const NameTable& ids, std::uint8_t* bangOut);

/** phonemeIdForInput in the form a sequence network's lookup takes (a phoneme lookup of SequenceNetwork). */
std::int32_t sequencePhonemeId (const std::string& name, const NameTable& ids, bool* marked);

/** Identifier of a phoneme for a per-frame flag: the name without any "!". */
std::int32_t phonemeId (const NameTable& ids, const std::string& name);

/** The text with every "0", "1" and "2" removed. */
std::string removeStressDigits (const std::string& text);

/** Unit -> (phones without stress digits, second field) from tab-separated lines, plus "sil" and "br". */
std::map<std::string, std::pair<std::string, std::string>> buildPhoneMap (const char* text, std::int32_t length);
} // namespace Tvk
