/*
 * Builds the phoneme tables and answers lookups against them: class index, syllable nucleus and
 * the identifier a network gets for a name. Small literal lists are combined into the exported
 * constants, which in turn fill the lookup sets, so the order of the definitions matters. The
 * identifier functions each clean a name in their own way and then share lookup(), which gives 0
 * for a name it can't find.
 */
#include "core/models/PhonemeTables.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <pystring.h>

namespace Tvk
{
namespace
{
using Names = std::vector<std::string>;

const Names& basicVowels()
{
    static const Names names { "a", "i", "u", "e", "o", "wo", "ey", "aw", "ay", "ow", "oy",
                               "aa", "uh", "iy", "ih", "ah", "uw", "eh", "ae", "er", "ao" };
    return names;
}

// Syllable finals with their base phones, in table order.
const std::vector<std::pair<std::string, std::string>>& finals()
{
    static const std::vector<std::pair<std::string, std::string>> pairs {
        { "i_n", "ih" },  { "uei", "ey" },  { "iE_n", "eh" }, { "yE_r", "eh" }, { "@N", "aa" },
        { "u@N", "aa" },  { "@U", "aa" },   { "ia", "ih" },   { "i`", "iy" },   { "@`", "ae" },
        { "i\\", "iy" },  { "i@U", "aa" },  { "aI", "ay" },   { "uaI", "ay" },  { "y_n", "iy" },
        { "7", "uw" },    { "iN", "ih" },   { "iE_r", "eh" }, { "ua_n", "aa" }, { "iUN", "uw" },
        { "AN", "aa" },   { "ei", "ey" },   { "AU", "aw" },   { "uAN", "aa" },  { "a_n", "aa" },
        { "iAN", "aa" },  { "y{_n", "ii" }, { "u@_n", "ae" }, { "@_n", "ae" },  { "uo", "wo" },
        { "UN", "M" },    { "iAU", "aa" },  { "ua", "aa" }
    };
    return pairs;
}

const std::vector<std::pair<std::string, std::string>>& initials()
{
    static const std::vector<std::pair<std::string, std::string>> pairs {
        { "p_h", "p" },    { "ts\\", "ts" },   { "s`", "sh" }, { "ts`", "ts" },   { "k_h", "k" }, { "s\\", "sh" },
        { "z`", "z" },     { "t_h", "th" },    { "ts_h", "ts" }, { "ts`_h", "ts" }, { "ts\\_h", "ts" }, { "x", "h" }
    };
    return pairs;
}

// Finals split into a glide half ("+0") and a vowel half ("+1").
const Names& splitFinals()
{
    static const Names names { "ia", "iE_r", "yE_r", "ua", "uo", "iAU", "i@U", "uaI", "uei",
                               "iAN", "iUN", "iE_n", "y{_n", "u@N", "u@_n", "ua_n", "uAN" };
    return names;
}

// The "+1" keys are written out while makeBaseMap() derives the "+0" ones, so a final added to
// splitFinals() needs its second half entered here by hand.
const std::vector<std::pair<std::string, std::string>>& secondHalves()
{
    static const std::vector<std::pair<std::string, std::string>> pairs {
        { "ia+1", "ah" },   { "iE_r+1", "eh" }, { "yE_r+1", "y" },  { "ua+1", "ah" },   { "uo+1", "aa" },
        { "iAU+1", "aw" },  { "i@U+1", "ow" },  { "uaI+1", "ay" },  { "uei+1", "ay" },  { "iAN+1", "aw" },
        { "iUN+1", "uw" },  { "iE_n+1", "aw" }, { "y{_n+1", "aw" }, { "u@N+1", "ow" },  { "u@_n+1", "w" },
        { "ua_n+1", "aw" }, { "uAN+1", "aw" }
    };
    return pairs;
}

const std::vector<std::pair<std::string, std::string>>& barUnits()
{
    static const std::vector<std::pair<std::string, std::string>> pairs {
        { "y|CH", "i" }, { "a|CH", "a" }, { "i|CH", "i" }, { "u|CH", "u" }, { "o|CH", "o" }
    };
    return pairs;
}

Names firstHalves()
{
    Names names;
    for (const auto& f : splitFinals())
        names.push_back (f + "+0");
    return names;
}

// The glide of a first half: "y" for the i- and y- finals, "w" for the u- finals.
std::string glideOf (const std::string& final)
{
    return final[0] == 'u' ? "w" : "y";
}

template <typename Pairs>
void appendKeys (Names& out, const Pairs& pairs)
{
    for (const auto& p : pairs)
        out.push_back (p.first);
}

// The "+1" halves count as vowels here while the "+0" halves go to glides(), so "ia+1" is class 2
// and "ia+0" is class 7.
Names vowelsAndFinals()
{
    Names names = basicVowels();
    appendKeys (names, finals());
    appendKeys (names, secondHalves());
    appendKeys (names, barUnits());
    return names;
}

Names glides()
{
    Names names { "y", "w" };
    const auto halves = firstHalves();
    names.insert (names.end(), halves.begin(), halves.end());
    return names;
}

// The position in this list is the class index, so reordering or inserting shifts what
// phonemeClassOf() returns. The number of classes has to stay equal to noPhonemeClass, 14.
std::vector<PhonemeClass> makeClasses()
{
    return {
        { "silence", { "sil", "Sil", "SIL" } },
        { "breath", { "br", "Br", "BR" } },
        { "vowels and finals", vowelsAndFinals() },
        { "nasals", { "n", "N", "m", "ny", "my", "ng" } },
        { "voiced plosives", { "g", "d", "b", "gy", "dy", "by", "dh" } },
        { "voiced fricatives", { "z", "zh", "v", "z`" } },
        { "voiced affricates", { "j", "jh" } },
        { "glides", glides() },
        { "liquids", { "r", "ry", "l" } },
        { "voiceless plosives", { "k", "t", "p", "ky", "ty", "py", "p_h", "k_h" } },
        { "voiceless fricatives", { "s", "sh", "h", "C", "f", "hy", "hh", "th", "s\\" } },
        { "voiceless affricates", { "ch", "ts", "ts\\", "t_h", "ts_h", "ts\\_h", "ts`", "ts`_h" } },
        { "closure", { "cl" } },
        { "junk", { "junk" } },
    };
}

// Differs from the vowel class by "ax" and "N": "N" can be a nucleus although its class is 3
// (nasals), and "ax" has no class at all.
Names makeVowels()
{
    Names names = basicVowels();
    names.push_back ("ax");
    names.push_back ("N");
    appendKeys (names, finals());
    appendKeys (names, secondHalves());
    appendKeys (names, barUnits());
    return names;
}

Names makeVoicedConsonants()
{
    Names names { "w", "y", "m", "ng", "v", "z", "zh", "jh", "l", "n", "r", "cl" };
    const auto halves = firstHalves();
    names.insert (names.end(), halves.begin(), halves.end());
    return names;
}

std::map<std::string, std::string> makeBaseMap()
{
    std::map<std::string, std::string> map;
    for (const auto* group : { &finals(), &initials(), &secondHalves(), &barUnits() })
        for (const auto& p : *group)
            map.emplace (p.first, p.second);
    // The first halves take their phone from the final's first letter: "uo+0" maps to "w", "ia+0"
    // and "y{_n+0" to "y".
    for (const auto& f : splitFinals())
        map.emplace (f + "+0", glideOf (f));
    return map;
}

// Puts the first halves with the whole finals, while makeInitialUnits() takes the second halves:
// "ua+0" is a final unit and "ua+1" an initial unit.
Names makeFinalUnits()
{
    Names names;
    appendKeys (names, finals());
    const auto halves = firstHalves();
    names.insert (names.end(), halves.begin(), halves.end());
    appendKeys (names, barUnits());
    return names;
}

Names makeInitialUnits()
{
    Names names;
    appendKeys (names, initials());
    appendKeys (names, secondHalves());
    return names;
}

using NameSet = std::unordered_set<std::string>;

NameSet setOf (const Names& names)
{
    return NameSet (names.begin(), names.end());
}

bool isFixedSilence (const std::string& key)
{
    return key == "SIL" || key == "Sil";
}

bool isFixedBreath (const std::string& key)
{
    return key == "BR" || key == "Br";
}

// The fixed spellings win over the table: "SIL" and "Sil" give 0, "BR" and "Br" give 1, whatever
// the model lists for them. Lower-case "sil" and "br" go through the table. A missing name gives
// the same 0 as silence, so callers can't tell the two apart.
std::int32_t lookup (const NameTable& ids, const std::string& key)
{
    if (isFixedSilence (key))
        return 0;
    if (isFixedBreath (key))
        return 1;
    const auto it = ids.find (key);
    return it == ids.end() ? 0 : it->second;
}
} // namespace

// Other translation units must not use these tables from their own static initialisers, because
// the order between units isn't fixed.
const std::vector<PhonemeClass> kPhonemeClasses = makeClasses();
const std::vector<std::string> kVowelPhonemes = makeVowels();
const std::vector<std::string> kVoicedConsonantPhonemes = makeVoicedConsonants();
const std::vector<std::string> kVoicelessFricativePhonemes { "f", "s", "th", "sh", "hh" };
const std::map<std::string, std::string> kFinalToBasePhone = makeBaseMap();
const std::vector<std::string> kFinalUnits = makeFinalUnits();
const std::vector<std::string> kInitialUnits = makeInitialUnits();

namespace
{
// Lookup sets built after the tables above (same translation unit, so in order).
const std::unordered_map<std::string, std::int32_t> classIndex = []
{
    std::unordered_map<std::string, std::int32_t> index;
    // emplace leaves an existing entry alone, so a name listed in two classes would keep the lower
    // index.
    for (std::size_t c = 0; c < kPhonemeClasses.size(); ++c)
        for (const auto& m : kPhonemeClasses[c].members)
            index.emplace (m, static_cast<std::int32_t> (c));
    return index;
}();
const NameSet vowelSet = setOf (kVowelPhonemes);
const NameSet voicedSet = setOf (kVoicedConsonantPhonemes);
const NameSet fricativeSet = setOf (kVoicelessFricativePhonemes);

std::int32_t lastIn (const NameSet& set, const std::string* phonemes, std::int32_t count)
{
    for (std::int32_t i = count - 1; i >= 0; --i)
        if (set.count (phonemes[i]) != 0)
            return i;
    return -1;
}
} // namespace

std::int32_t phonemeClassOf (const std::string& name)
{
    const auto it = classIndex.find (name);
    return it == classIndex.end() ? noPhonemeClass : it->second;
}

// Tries the whole syllable against one set before the next, so kind beats position: { "s", "a",
// "n" } gives 1 for the vowel, not 2 for the voiced "n". "N" is in the vowel set, so { "a", "N" }
// gives 1 as well. { "s", "t" } falls through to the fricative and gives 0.
std::int32_t findSyllableNucleus (const std::string* phonemes, std::int32_t count)
{
    // Returns before phonemes is read, so a null pointer is fine with a count of 0. The result is
    // then -1, which a caller must check before indexing.
    if (count <= 0)
        return count - 1;
    for (const auto* set : { &vowelSet, &voicedSet, &fricativeSet })
        if (const auto i = lastIn (*set, phonemes, count); i >= 0)
            return i;
    return count - 1;
}

std::int32_t sequencePhonemeId (const std::string& name, const NameTable& ids, bool* marked)
{
    std::uint8_t bang = 0;
    const auto id = phonemeIdForInput (name, ids, &bang);
    if (marked != nullptr)
        *marked = bang != 0;
    return id;
}

std::int32_t phonemeIdForInput (const std::string& name, const NameTable& ids, std::uint8_t* bangOut)
{
    if (bangOut != nullptr)
        *bangOut = (! name.empty() && name[0] == '!') ? 1 : 0;

    std::string key;
    // Syllable units are matched before the letter filter because their signs carry meaning: "s`"
    // would shrink to "s". It stays "s`" if the model lists it and otherwise becomes "sh". Other
    // names lose digits and signs, so "!a" and "a1" both look up "a".
    if (const auto unit = kFinalToBasePhone.find (name); unit != kFinalToBasePhone.end())
        key = ids.count (name) != 0 ? name : unit->second;
    else
        for (const char c : name)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                key += c;
    return lookup (ids, key);
}

// Unlike phonemeIdForInput() this keeps digits and other signs and has no base-phone fallback, so
// a syllable unit missing from the table gives 0.
std::int32_t phonemeId (const NameTable& ids, const std::string& name)
{
    std::string key;
    for (const char c : name)
        if (c != '!')
            key += c;
    return lookup (ids, key);
}

std::string removeStressDigits (const std::string& text)
{
    std::string out;
    for (const char c : text)
        if (c != '0' && c != '1' && c != '2')
            out += c;
    return out;
}

std::map<std::string, std::pair<std::string, std::string>> buildPhoneMap (const char* text, std::int32_t length)
{
    std::map<std::string, std::pair<std::string, std::string>> map;
    if (text != nullptr && length > 0)
    {
        std::vector<std::string> lines;
        pystring::splitlines (std::string (text, static_cast<std::size_t> (length)), lines);
        for (const auto& line : lines)
        {
            std::vector<std::string> fields;
            pystring::split (pystring::strip (line), fields, "\t");
            // Stripping the line also removes outer tabs, so one with an empty first or last field
            // has fewer than three fields and is skipped. A unit listed twice keeps its later
            // line.
            if (fields.size() == 3)
                map[fields[0]] = { removeStressDigits (fields[1]), fields[2] };
        }
    }
    // Written after the lines, so these two replace entries of the same name and exist even when
    // the text is null or empty.
    map["sil"] = { "SIL", "sil" };
    map["br"] = { "BR", "br" };
    return map;
}
} // namespace Tvk
