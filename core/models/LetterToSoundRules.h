#pragma once
#include <string>
#include <vector>

namespace Tvk
{
/**
    English letter-to-sound rules: a run of letters (match) seen between a left
    and a right context becomes lower-case ARPAbet phonemes separated by spaces
    (empty: silent letters). Contexts are literal letters and these symbols,
    a space standing for a word boundary:
      #  one or more vowels      :  zero or more consonants   ^  one consonant
      .  one voiced consonant    +  one front vowel            %  one suffix
      &  one sibilant            @  one of t s r d l z n j th ch sh
    The core carries the table as data; nothing applies it yet.
*/
struct LetterRule
{
    std::string left;
    std::string match;
    std::string right;
    std::string output;
};

namespace LetterToSound
{
    /** 27 groups: a to z, then the apostrophe; each ends with its plain one-letter rule. */
    extern const std::vector<std::vector<LetterRule>> kRuleGroups;

    /** Character classes behind the context symbols, as regular expressions. */
    extern const std::string kVowel;               ///< "[aeiouy]"
    extern const std::string kConsonant;           ///< "[bcdfghjklmnpqrstvwxz]"
    extern const std::string kVoicedConsonant;     ///< "[bdvgjlmnrwz]"
    extern const std::string kSuffix;              ///< "(er|e|es|ed|ing|ely)"
    extern const std::string kSibilant;            ///< "(s|c|g|z|x|j|ch|sh)"
    extern const std::string kVowels;              ///< "#"
    extern const std::string kConsonants;          ///< ":"
    extern const std::string kOneConsonant;        ///< "^"
    extern const std::string kOneVoicedConsonant;  ///< "."
    extern const std::string kFrontVowel;          ///< "+"
    extern const std::string kOneSuffix;           ///< "%"
    extern const std::string kOneSibilant;         ///< "&"
    extern const std::string kDentalConsonant;     ///< "@"
} // namespace LetterToSound
} // namespace Tvk
