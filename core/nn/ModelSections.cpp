/*
 * Reads the parts of a parsed model object into forms the caller can own: name-to-id maps, deep
 * copies of whole sections, and a filled ModelConfig. Each reader takes the same root object and
 * changes nothing in it, so they can be called in any order. The copy functions treat their
 * section as required, so for an optional section the matching has function is the question to ask
 * first.
 */
#include "core/nn/ModelSections.h"

#include <algorithm>
#include <cctype>

#include "core/nn/JsonMembers.h"

namespace Tvk::ModelSections
{
namespace
{
NameTable readTable (const picojson::object& table, const std::string& label)
{
    NameTable out;
    // The type check gets a label with the entry's name in it, so an id that is not a number can
    // be traced to its entry.
    for (const auto& [name, value] : table)
        out[name] = truncateToInt32 (getAs<double> (value, label + " [" + name + "]"), label);
    return out;
}

SectionCopy copySection (const picojson::object& model, const Member& member)
{
    // picojson values copy deeply.
    return requireObject (model, member);
}

// The presence test and the copy of a section both take their member from one of these functions,
// which keeps them on the same key.
const Member singers() { return LIRAVA_MEMBER (ModelSectionKeys, singerTable); }
const Member recurrent() { return LIRAVA_MEMBER (ModelSectionKeys, recurrentBlock); }
const Member encoder() { return LIRAVA_MEMBER (ModelSectionKeys, phonemeEncoder); }
} // namespace

NameTable readFirstIdTable (const picojson::object& model)
{
    const auto member = singers();
    // Absence alone gives the empty table. A member that is present still has to be an object.
    if (findMember (model, member.key) == nullptr)
        return {};
    return readTable (requireObject (model, member), member.label);
}

bool hasFirstOptional (const picojson::object& model)
{
    return findMember (model, recurrent().key) != nullptr;
}

SectionCopy copyFirstOptional (const picojson::object& model)
{
    return copySection (model, recurrent());
}

SectionCopy copyFirstOptionalChild (const picojson::object& model)
{
    // The child is copied out of a local copy of the whole block, so the result stays valid after
    // that copy is gone.
    const auto section = copySection (model, recurrent());
    return copySection (section, LIRAVA_MEMBER (ModelSectionKeys, recurrentHeader));
}

bool hasSecondOptional (const picojson::object& model)
{
    return findMember (model, encoder().key) != nullptr;
}

SectionCopy copySecondOptional (const picojson::object& model)
{
    return copySection (model, encoder());
}

SectionCopy copyNetwork (const picojson::object& model)
{
    return copySection (model, LIRAVA_MEMBER (ModelSectionKeys, decoder));
}

NameTable readSecondIdTable (const picojson::object& model)
{
    const auto member = LIRAVA_MEMBER (ModelSectionKeys, phonemeTable);
    return readTable (requireObject (model, member), member.label);
}

std::int32_t idCount (const NameTable& table, std::int32_t floorId)
{
    // Starts from floorId, so an empty table gives 0 for floorId -1 and 1 for floorId 0. Gaps
    // count too: ids 3 and 7 give 8, enough to index an array by id.
    std::int64_t largest = floorId;
    for (const auto& entry : table)
        largest = std::max<std::int64_t> (largest, entry.second);
    // INT32_MAX itself is refused because one past it would not fit the 32-bit result.
    if (largest >= INT32_MAX)
        throw LoadError ("Id table: id " + std::to_string (largest) + " is too large");
    return static_cast<std::int32_t> (largest + 1);
}

namespace
{
/** Index of the value name whose key the text is (hex case ignored), or -1. */
int matchValueName (const std::string& text, std::initializer_list<std::string (*)()> names)
{
    // Just the text is lowered, so the names must already be in lower case to match. The cast to
    // unsigned char is needed because tolower is undefined for negative values other than EOF.
    std::string lowered = text;
    for (auto& c : lowered)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));

    // Callers turn this position into a stored code, so the order of the names they pass is part
    // of the meaning.
    int index = 0;
    for (auto name : names)
    {
        if (lowered == name())
            return index;
        ++index;
    }
    return -1;
}

std::int32_t optionalInt (const picojson::object& config, const Member& member, std::int32_t fallback)
{
    // The fallback covers a missing member, not a bad one: a present member still goes through
    // requireInt.
    return findMember (config, member.key) != nullptr ? requireInt (config, member) : fallback;
}

bool optionalBool (const picojson::object& config, const Member& member, bool fallback)
{
    return findMember (config, member.key) != nullptr ? requireBool (config, member) : fallback;
}

std::int32_t optionalIntThroughFloat (const picojson::object& config, const Member& member, std::int32_t fallback)
{
    if (findMember (config, member.key) == nullptr)
        return fallback;
    // The detour through float rounds large values: 16777217 becomes 16777216 before the
    // conversion to an integer.
    return truncateToInt32 (static_cast<double> (static_cast<float> (requireNumber (config, member))), member.label);
}
} // namespace

ModelConfig readConfig (const picojson::object& model)
{
    using namespace Tvk::ModelConfigValues;

    ModelConfig c;
    const auto& config = requireObject (model, LIRAVA_MEMBER (ModelSectionKeys, config));

    c.pitchRangeLow = static_cast<float> (requireNumber (config, LIRAVA_MEMBER (ModelConfigKeys, pitchRangeLow)));
    c.pitchRangeHigh = static_cast<float> (requireNumber (config, LIRAVA_MEMBER (ModelConfigKeys, pitchRangeHigh)));
    c.minDuration = static_cast<float> (requireNumber (config, LIRAVA_MEMBER (ModelConfigKeys, minDuration)));
    c.maxDuration = static_cast<float> (requireNumber (config, LIRAVA_MEMBER (ModelConfigKeys, maxDuration)));
    c.hopSize = requireInt (config, LIRAVA_MEMBER (ModelConfigKeys, hopSize));
    c.sampleRate = static_cast<float> (requireNumber (config, LIRAVA_MEMBER (ModelConfigKeys, sampleRate)));

    // A text naming none of the four values selects kind 0: no synthesizer set-up of its own.
    const auto kindIndex = matchValueName (requireString (config, LIRAVA_MEMBER (ModelConfigKeys, kind)),
                                           { kindSourceFilter, kindBandSplit, kindBandSplitWide, kindBandSplitNarrow });
    // Position 0 gives kind 1, and positions 1 to 3, the band split names, all give kind 2.
    c.kind = kindIndex < 0 ? 0 : (kindIndex == 0 ? 1 : 2);

    const auto branch = LIRAVA_MEMBER (ModelConfigKeys, branchEnabled);
    c.branchEnabled = 1;
    // The list holds a single name, so 0 means a match. A missing member or any other text leaves
    // the branch enabled.
    if (findMember (config, branch.key) != nullptr && matchValueName (requireString (config, branch), { kindBandSplit }) == 0)
        c.branchEnabled = 0;

    // Depends on kind being set above. The width is required for kind 2; for the other kinds it is
    // 0, even if the file has one.
    c.kindWidth = c.kind == 2 ? requireInt (config, LIRAVA_MEMBER (ModelConfigKeys, kindWidth)) : 0;

    c.extraInput = requireBool (config, LIRAVA_MEMBER (ModelConfigKeys, extraInput));
    c.phaseInput = optionalBool (config, LIRAVA_MEMBER (ModelConfigKeys, phaseInput), false);

    // The stored mode is the position in the list: 0 absolute, 1 relative, 2 none. A missing
    // member or an unknown text keeps the ModelConfig default, which is 0 for the first input and
    // 2 for the second.
    for (auto [member, field] : { std::pair { LIRAVA_MEMBER (ModelConfigKeys, firstPitchInputMode), &c.firstPitchInputMode },
                                  std::pair { LIRAVA_MEMBER (ModelConfigKeys, secondPitchInputMode), &c.secondPitchInputMode } })
    {
        if (findMember (config, member.key) == nullptr)
            continue;
        const auto mode = matchValueName (requireString (config, member), { pitchInputAbsolute, pitchInputRelative, pitchInputNone });
        if (mode >= 0)
            *field = mode;
    }

    c.relativeInputCountA = optionalInt (config, LIRAVA_MEMBER (ModelConfigKeys, relativeInputCountA), 0);
    c.relativeInputCountB = optionalInt (config, LIRAVA_MEMBER (ModelConfigKeys, relativeInputCountB), 0);
    c.outputStep = optionalInt (config, LIRAVA_MEMBER (ModelConfigKeys, outputStep), 1);
    c.followingContext = optionalInt (config, LIRAVA_MEMBER (ModelConfigKeys, followingContext), 0);
    c.precedingContext = optionalInt (config, LIRAVA_MEMBER (ModelConfigKeys, precedingContext), 0);
    c.trailingOutputs = optionalInt (config, LIRAVA_MEMBER (ModelConfigKeys, trailingOutputs), 0);
    c.withMarkFlag = optionalBool (config, LIRAVA_MEMBER (ModelConfigKeys, withMarkFlag), false);
    c.blockLayout = optionalBool (config, LIRAVA_MEMBER (ModelConfigKeys, blockLayout), false);
    c.reservedFlag = optionalBool (config, LIRAVA_MEMBER (ModelConfigKeys, reservedFlag), false);

    const auto table = LIRAVA_MEMBER (ModelConfigKeys, synthTable);
    // Without the member the table stays empty; with it, one element that is not a number fails
    // the whole read.
    if (findMember (config, table.key) != nullptr)
        for (const auto& element : requireAs<picojson::array> (config, table))
            c.synthTable.push_back (static_cast<float> (getAs<double> (element, table.label)));

    const auto slope = LIRAVA_MEMBER (ModelConfigKeys, slopeScale);
    if (findMember (config, slope.key) != nullptr)
        c.slopeScale = static_cast<float> (requireNumber (config, slope));

    c.valueClasses = optionalInt (config, LIRAVA_MEMBER (ModelConfigKeys, valueClasses), 0);
    // These two go through float, unlike the integers above, and their fallbacks differ: 0 for A
    // and 1 for B.
    c.spareIntA = optionalIntThroughFloat (config, LIRAVA_MEMBER (ModelConfigKeys, spareIntA), 0);
    c.spareIntB = optionalIntThroughFloat (config, LIRAVA_MEMBER (ModelConfigKeys, spareIntB), 1);
    return c;
}
} // namespace Tvk::ModelSections
