/*
 * Builds the phoneme lists and label maps once, during static initialisation, and tests a fixed
 * eight-character phoneme field against the Mandarin unit arrays. Short part lists are strung
 * together by joined() into the larger tables, while the Japanese labels and the note frequencies
 * are computed by functions. Objects in one source file are initialised in order of definition, so
 * the parts must stay above the tables that join them, and static initialisers elsewhere must not
 * count on these tables being filled. isMandarinUnit() reads only the constexpr arrays of the
 * header, so it is free of that order.
 */
#include "engine/EnginePhonemeTables.h"

#include <cmath>

namespace Zel::SynthRT
{
namespace
{
// Repeats the first 33 entries of kFinalUnits, so a change to one list needs the same change in
// the other.
const std::vector<std::string> mandarinFinals {
    "i_n", "uei", "iE_n", "yE_r", "@N", "u@N", "@U", "ia", "i`", "@`", "i\\", "i@U", "aI", "uaI", "y_n", "7", "iN",
    "iE_r", "ua_n", "iUN", "AN", "ei", "AU", "uAN", "a_n", "iAN", "y{_n", "u@_n", "@_n", "uo", "UN", "iAU", "ua",
};

// Each is a name from mandarinFinals with "+0" added; the same name with "+1" is in secondHalves.
// The tables below group this half with the glides and voiced consonants, the other with the
// vowels.
const std::vector<std::string> firstHalves {
    "ia+0", "iE_r+0", "yE_r+0", "ua+0", "uo+0", "iAU+0", "i@U+0", "uaI+0", "uei+0", "iAN+0", "iUN+0", "iE_n+0",
    "y{_n+0", "u@N+0", "u@_n+0", "ua_n+0", "uAN+0",
};

const std::vector<std::string> secondHalves {
    "ia+1", "iE_r+1", "yE_r+1", "ua+1", "uo+1", "iAU+1", "i@U+1", "uaI+1", "uei+1", "iAN+1", "iUN+1", "iE_n+1",
    "y{_n+1", "u@N+1", "u@_n+1", "ua_n+1", "uAN+1",
};

const std::vector<std::string> chForms { "y|CH", "a|CH", "i|CH", "u|CH", "o|CH" };

// Takes pointers because an initializer_list of vectors would copy every string once more. The
// lists are appended in argument order, and duplicates stay.
std::vector<std::string> joined (std::initializer_list<const std::vector<std::string>*> parts)
{
    std::vector<std::string> all;
    for (const auto* part : parts)
        all.insert (all.end(), part->begin(), part->end());
    return all;
}

const std::vector<std::string> japaneseVowels { "a", "i", "u", "e", "o", "wo" };
const std::vector<std::string> englishVowels { "ey", "aw", "ay", "ow", "oy", "aa", "uh", "iy", "ih", "ah", "uw", "eh", "ae", "er", "ao" };
const std::vector<std::string> glideStart { "y", "w" };

std::map<std::string, std::string> makeJapaneseLabels()
{
    // Labels for a phoneme standing alone. The same symbol can differ before a vowel: "n" alone
    // gives "N", but "n a" gives "n-a" from the pairings.
    std::map<std::string, std::string> labels {
        { "a", "a" },   { "i", "i" },   { "M", "u" },    { "e", "e" },   { "o", "o" },     { "N", "N" },
        { "N\\", "N" }, { "n", "N" },   { "m", "N" },    { "m'", "N" },  { "N'", "N" },    { "sil", "sil" },
        { "Sil", "sil" }, { "k", "k" }, { "k'", "ky" },  { "g", "g" },   { "g'", "gy" },   { "s", "s" },
        { "S", "sh" },  { "t", "t" },   { "t'", "ty" },  { "ts", "ts" }, { "tS", "ch" },   { "h", "h" },
        { "C", "hy" },  { "p\\", "f" }, { "p\\'", "f" }, { "b'", "by" }, { "d'", "dy" },   { "p'", "p" },
        { "4", "r" },   { "4'", "ry" }, { "J", "ny" },   { "w", "w" },
    };

    // Each character of vowels is one vowel symbol. A label is left empty only where no listed
    // vowel would use it: "k" has no "i" in its vowels, so its labelBeforeI is "".
    struct Pairing
    {
        const char* consonant;
        const char* vowels;
        const char* label;
        const char* labelBeforeI;
    };

    static const Pairing pairings[] = {
        { "k", "aMeo", "k", "" },      { "k'", "aiMeo", "ky", "k" },  { "g", "aMeo", "g", "" },
        { "g'", "aiMeo", "gy", "g" },  { "N", "aiMeo", "g", "g" },    { "N'", "aMeo", "gy", "" },
        { "s", "aiMeo", "s", "s" },    { "S", "aiMeo", "sh", "sh" },  { "dz", "aiMeo", "z", "z" },
        { "dZ", "aiMeo", "j", "j" },   { "t", "aeo", "t", "" },       { "t'", "aiMeo", "ty", "t" },
        { "ts", "iM", "ts", "ts" },    { "tS", "aiMeo", "ch", "ch" }, { "d", "aiMeo", "d", "d" },
        { "d'", "aiMeo", "dy", "d" },  { "n", "aMeo", "n", "" },      { "J", "aiMeo", "ny", "n" },
        { "h", "aeo", "h", "" },       { "C", "aiMeo", "hy", "h" },   { "p\\", "aMeo", "f", "" },
        { "p\\'", "i", "", "f" },      { "b", "aMeo", "b", "" },      { "b'", "aiMeo", "by", "b" },
        { "p", "aMeo", "p", "" },      { "p'", "aiMeo", "py", "p" },  { "m", "aMeo", "m", "" },
        { "m'", "aiMeo", "my", "m" },  { "j", "aMeo", "y", "" },      { "4", "aMeo", "r", "" },
        { "4'", "aiMeo", "ry", "r" },  { "w", "aieo", "w", "w" },
    };

    for (const auto& p : pairings)
    {
        for (const char* v = p.vowels; *v != 0; ++v)
        {
            const std::string vowel (1, *v);
            const std::string vowelLabel = vowel == "M" ? "u" : vowel;
            const std::string consonantLabel = vowel == "i" ? p.labelBeforeI : p.label;
            // The key is consonant, space, vowel: "k' M" becomes "ky-u", while "k' i" becomes
            // "k-i". The space keeps these keys apart from the single phonemes above.
            labels[std::string (p.consonant) + " " + vowel] = consonantLabel + "-" + vowelLabel;
        }
    }
    return labels;
}

std::map<std::int32_t, double> makeMidiNoteFrequencies()
{
    std::map<std::int32_t, double> table;
    // Equal temperament from note 69 at 440 Hz, rounded to a tenth: note 60 is 261.626 Hz and is
    // stored as 261.6. The divisor must stay 12.0, since integer division would drop the semitones
    // within an octave.
    for (int n = 0; n < 128; ++n)
        table[n] = std::round (440.0 * std::pow (2.0, (n - 69) / 12.0) * 10.0) / 10.0;
    return table;
}
} // namespace

bool isMandarinUnit (const char (&phoneme)[8]) noexcept
{
    const auto matches = [&phoneme] (const char* unit)
    {
        // The field may lack a terminator, so strlen() is taken of the unit and never of the
        // phoneme.
        const auto length = std::strlen (unit);
        if (length > 8 || std::strncmp (phoneme, unit, length) != 0)
            return false;
        // Without this check a prefix would match: "ia" would be found in "ia+2". A unit filling
        // all eight characters has no byte after it to look at.
        return length == 8 || phoneme[length] == 0;
    };

    for (const auto* unit : kFinalUnits)
        if (matches (unit))
            return true;
    for (const auto* unit : kInitialUnits)
        if (matches (unit))
            return true;
    return false;
}

// "N" is grouped with the nasals here, although kVowelPhonemes and kLabelVowels count it among the
// vowels.
const std::vector<std::vector<std::string>> kPhonemeClasses {
    { "sil", "Sil", "SIL" },
    { "br", "Br", "BR" },
    joined ({ &japaneseVowels, &englishVowels, &mandarinFinals, &secondHalves, &chForms }),
    { "n", "N", "m", "ny", "my", "ng" },
    { "g", "d", "b", "gy", "dy", "by", "dh" },
    { "z", "zh", "v", "z`" },
    { "j", "jh" },
    joined ({ &glideStart, &firstHalves }),
    { "r", "ry", "l" },
    { "k", "t", "p", "ky", "ty", "py", "p_h", "k_h" },
    { "s", "sh", "h", "C", "f", "hy", "hh", "th", "s\\" },
    { "ch", "ts", "ts\\", "ts`", "t_h", "ts_h", "ts`_h", "ts\\_h" },
    { "cl" },
    { "junk" },
};

// The lambda's local head only has to live until joined() has copied it.
const std::vector<std::string> kVowelPhonemes = [] {
    std::vector<std::string> head { "ih", "eh", "ae", "aa", "ah", "uh", "ax", "iy", "uw", "ao", "er", "ey", "ay", "oy", "ow", "aw",
                                    "a", "i", "u", "e", "o", "wo", "N" };
    return joined ({ &head, &mandarinFinals, &secondHalves, &chForms });
}();

const std::vector<std::string> kVoicedConsonantPhonemes = [] {
    std::vector<std::string> head { "w", "y", "m", "m", "ng", "v", "z", "zh", "jh", "l", "n", "r", "cl" };
    return joined ({ &head, &firstHalves });
}();

const std::vector<std::string> kVoicelessFricativePhonemes { "f", "s", "th", "sh", "hh" };

const std::vector<std::string> kLabelVowels { "a", "i", "u", "e", "o", "N", "aa", "ae", "ax", "ah", "ao",
                                              "aw", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw" };

const std::vector<std::string> kPhonemeInventory {
    "sil", "br", "junk", "N", "a", "aa", "ae", "ah", "ao", "aw", "ay", "b", "by", "ch", "cl", "d", "dh", "dy", "e",
    "eh", "er", "ey", "f", "g", "gy", "h", "hh", "hy", "i", "ih", "iy", "j", "jh", "k", "ky", "l", "m", "my", "n",
    "ng", "ny", "o", "ow", "oy", "p", "py", "r", "ry", "s", "sh", "t", "th", "ts", "ty", "u", "uh", "uw", "v", "w",
    "wo", "y", "z",
};

const std::map<std::string, std::string> kJapanesePhonemeLabels = makeJapaneseLabels();

// Keys and labels are different alphabets that share spellings: the key "th" gives "t", while the
// label "th" comes from "T". A hyphen separates two labels, as in "ih-r" for "I@".
const std::map<std::string, std::string> kEnglishPhonemeLabels {
    { "V", "ah" },    { "e", "eh" },    { "I", "ih" },    { "i:", "iy" },   { "{", "ae" },   { "O:", "ao" },
    { "Q", "aa" },    { "U", "uh" },    { "u:", "uw" },   { "@r", "er" },   { "eI", "ey" },  { "aI", "ay" },
    { "OI", "oy" },   { "@U", "ow" },   { "aU", "aw" },   { "I@", "ih-r" }, { "e@", "er-r" }, { "U@", "uw-r" },
    { "O@", "ao-r" }, { "Q@", "aa-r" }, { "w", "w" },     { "j", "y" },     { "b", "b" },    { "d", "d" },
    { "g", "g" },     { "bh", "b" },    { "dh", "d" },    { "gh", "g" },    { "dZ", "jh" },  { "v", "v" },
    { "D", "dh" },    { "z", "z" },     { "Z", "zh" },    { "m", "m" },     { "n", "n" },    { "N", "ng" },
    { "r", "r" },     { "l", "l" },     { "l0", "l" },    { "p", "p" },     { "t", "t" },    { "k", "k" },
    { "ph", "p" },    { "th", "t" },    { "kh", "k" },    { "tS", "ch" },   { "f", "f" },    { "T", "th" },
    { "s", "s" },     { "S", "sh" },    { "h", "hh" },    { "@", "ax" },
};

const std::map<std::int32_t, double> kMidiNoteFrequencies = makeMidiNoteFrequencies();
} // namespace Zel::SynthRT
