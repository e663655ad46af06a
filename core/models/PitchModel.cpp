/*
 * Loads a pitch model and answers questions about its frame layout. If the file has a rule-based
 * section, only that is read, into a list of singers with note shapes, transitions and per-unit
 * values. Otherwise the decoder settings, the sequence network, the decoder and the streaming
 * network are read in that order. The width and count queries depend on which kind was loaded, so
 * load() has to come first, and PitchGenerator relies on the same widths when it reads a frame.
 */
#include "core/models/PitchModel.h"

#include <cmath>

#include "core/models/FrameGrid.h"
#include "core/models/PhonemeTables.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/ModelFile.h"
#include "core/nn/ModelSections.h"

namespace Tvk
{
namespace
{
float numberOf (const picojson::object& object, const Member& member)
{
    return narrowToFloat (requireNumber (object, member));
}

// Only an absent key gives the fallback; one that is present is read just like a required number.
float optionalNumber (const picojson::object& object, const Member& member, float fallback)
{
    return findMember (object, member.key) != nullptr ? numberOf (object, member) : fallback;
}

// The order of the members fixes the meaning of each index: rate, depth, delay, attack, release.
// The literal shapes in loadHeuristic() follow the same order.
NoteShape readShape (const picojson::object& object)
{
    NoteShape shape;
    const Member members[5] = { LIRAVA_MEMBER (PitchModelKeys, vibratoRate), LIRAVA_MEMBER (PitchModelKeys, vibratoDepth),
                                LIRAVA_MEMBER (PitchModelKeys, vibratoDelay), LIRAVA_MEMBER (PitchModelKeys, vibratoAttack),
                                LIRAVA_MEMBER (PitchModelKeys, vibratoRelease) };
    for (int k = 0; k < 5; ++k)
        shape.values[static_cast<std::size_t> (k)] = numberOf (object, members[k]);
    return shape;
}

// The first three values must be in the file; the other five have defaults, so a file without them
// still loads.
TransitionParams readTransition (const picojson::object& object)
{
    TransitionParams t;
    t.values[0] = numberOf (object, LIRAVA_MEMBER (PitchModelKeys, minNoteLength));
    t.values[1] = numberOf (object, LIRAVA_MEMBER (PitchModelKeys, lengthScale));
    t.values[2] = numberOf (object, LIRAVA_MEMBER (PitchModelKeys, transitionScale));
    t.values[3] = optionalNumber (object, LIRAVA_MEMBER (PitchModelKeys, shapeTilt), 0.2f);
    t.values[4] = optionalNumber (object, LIRAVA_MEMBER (PitchModelKeys, riseAmplitude), 120.0f);
    t.values[5] = optionalNumber (object, LIRAVA_MEMBER (PitchModelKeys, fallAmplitude), 60.0f);
    t.values[6] = optionalNumber (object, LIRAVA_MEMBER (PitchModelKeys, minTransitionLength), 0.18f);
    t.values[7] = optionalNumber (object, LIRAVA_MEMBER (PitchModelKeys, firstNoteFactor), 4.0f);
    return t;
}

std::map<std::string, float> readUnitValues (const picojson::object& object, const Member& member)
{
    std::map<std::string, float> values;
    for (const auto& [name, value] : requireObject (object, member))
        values[name] = narrowToFloat (getAs<double> (value, member.label + " \"" + name + "\""));
    return values;
}

PitchDecoderConfig readDecoderConfig (const picojson::object& root)
{
    using namespace PitchDecoderConfigKeys;
    const auto& object = requireObject (root, LIRAVA_MEMBER (PitchModelKeys, decoderConfig));
    PitchDecoderConfig c;
    c.binCount = requireInt (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, binCount));
    c.rangeLow = numberOf (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, rangeLow));
    c.rangeHigh = numberOf (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, rangeHigh));
    c.slopeWindowSeconds = numberOf (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, slopeWindowSeconds));
    c.extraValues[0] = numberOf (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, extraValue1));
    c.extraValues[1] = numberOf (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, extraValue2));
    c.extraValues[2] = numberOf (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, extraValue3));
    // The indices are a contract with PitchGenerator: flags 0, 2 and 3 each add one input column
    // there, while 1 and 4 add none.
    c.inputFlags[0] = requireBool (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, controlInput));
    c.inputFlags[1] = requireBool (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, secondInput));
    c.inputFlags[2] = requireBool (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, targetPitchInput));
    c.inputFlags[3] = requireBool (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, zeroInput));
    c.inputFlags[4] = requireBool (object, LIRAVA_MEMBER (PitchDecoderConfigKeys, targetFlagInput));
    // This and the next two members are optional; when absent, the default in PitchDecoderConfig
    // stays. The horizon's range is checked later, in PitchGenerator::buildDecoder().
    const auto horizon = LIRAVA_MEMBER (PitchDecoderConfigKeys, horizonFrames);
    if (findMember (object, horizon.key) != nullptr)
        c.horizonFrames = requireInt (object, horizon);
    const auto decay = LIRAVA_MEMBER (PitchDecoderConfigKeys, horizonDecaySeconds);
    if (findMember (object, decay.key) != nullptr)
        c.horizonDecaySeconds = numberOf (object, decay);
    const auto final = LIRAVA_MEMBER (PitchDecoderConfigKeys, finalFlag);
    if (findMember (object, final.key) != nullptr)
        c.finalFlag = requireBool (object, final);
    // Both ends are allowed: 0 and 65536 pass.
    if (c.binCount < 0 || c.binCount > (1 << 16))
        failMember ("Tvk::PitchDecoderConfigKeys::binCount", "bin count out of range");
    return c;
}
} // namespace

// Sets the phoneme lookup before anything is loaded, so names with a leading "!" are reported as
// marked through sequencePhonemeId().
PitchModel::PitchModel() : arena (arenaCapacity)
{
    sequenceNetwork.phonemeLookup = sequencePhonemeId;
}

// The mere presence of the rule-based member decides the kind, and the networks are then not read.
// Call this once per model, because loadHeuristic() appends to the singer list.
void PitchModel::load (const void* data, std::size_t length)
{
    const auto root = parseModelFile (data, length);
    const auto heuristic = LIRAVA_MEMBER (PitchModelKeys, heuristic);
    if (findMember (root, heuristic.key) != nullptr)
    {
        isHeuristic = 1;
        loadHeuristic (requireObject (root, heuristic));
        return;
    }
    isHeuristic = 0;
    loadNetworks (root);
}

void PitchModel::loadHeuristic (const picojson::object& section)
{
    const auto list = LIRAVA_MEMBER (PitchModelKeys, singerList);
    for (const auto& element : requireAs<picojson::array> (section, list))
    {
        const auto& object = getAs<picojson::object> (element, list.label);
        HeuristicSinger singer;
        singer.name = requireString (object, LIRAVA_MEMBER (PitchModelKeys, singerName));

        const auto& shapes = requireObject (object, LIRAVA_MEMBER (PitchModelKeys, noteShapes));
        // Two layouts are accepted. If the rate stands directly in the section, it holds a single
        // shape: that becomes "Long", and the two short shapes take fixed values, for "Short" a
        // rate of 5.5 and a depth of 8. Otherwise each of the three shapes has its own object.
        if (findMember (shapes, PitchModelKeys::vibratoRate()) != nullptr)
        {
            singer.noteShapes["Long"] = readShape (shapes);
            singer.noteShapes["ShortEnd"] = NoteShape { { 5.5f, 40.0f, 0.05f, 0.03f, 0.01f } };
            singer.noteShapes["Short"] = NoteShape { { 5.5f, 8.0f, 0.05f, 0.1f, 0.02f } };
        }
        else
        {
            singer.noteShapes["Long"] = readShape (requireObject (shapes, LIRAVA_MEMBER (PitchModelKeys, longShape)));
            singer.noteShapes["ShortEnd"] = readShape (requireObject (shapes, LIRAVA_MEMBER (PitchModelKeys, shortEndShape)));
            singer.noteShapes["Short"] = readShape (requireObject (shapes, LIRAVA_MEMBER (PitchModelKeys, shortShape)));
        }
        singer.transition = readTransition (requireObject (object, LIRAVA_MEMBER (PitchModelKeys, transition)));
        singer.unitValuesA = readUnitValues (object, LIRAVA_MEMBER (PitchModelKeys, unitValuesA));
        singer.unitValuesB = readUnitValues (object, LIRAVA_MEMBER (PitchModelKeys, unitValuesB));
        heuristicSingers.push_back (std::move (singer));
    }
    // The identifier is the position in the list, which also picks the singer's block in a frame.
    // If two singers share a name, the name leads to the later one, but both still count in
    // singerCount and keep their blocks.
    for (std::size_t i = 0; i < heuristicSingers.size(); ++i)
        singerIds[heuristicSingers[i].name] = static_cast<std::int32_t> (i);
    singerCount = static_cast<std::int32_t> (heuristicSingers.size());
}

// The decoder settings come first because the decoder is loaded with them. The sequence network's
// config has to be read before takeConfig() and before the period check, which stops a bad file
// before any network is loaded.
void PitchModel::loadNetworks (const picojson::object& root)
{
    decoderConfig = readDecoderConfig (root);
    singerIds = ModelSections::readFirstIdTable (root);
    singerCount = ModelSections::idCount (singerIds, -1);

    const auto& section = requireObject (root, LIRAVA_MEMBER (PitchModelKeys, sequenceNetwork));
    auto& seq = sequenceNetwork;
    seq.useRecurrent = ModelSections::hasFirstOptional (section);
    ModelSections::SectionCopy recurrentSection, recurrentHeader, encoderSection;
    if (seq.useRecurrent)
    {
        recurrentSection = ModelSections::copyFirstOptional (section);
        recurrentHeader = ModelSections::copyFirstOptionalChild (section);
    }
    seq.useEncoder = ModelSections::hasSecondOptional (section);
    if (seq.useEncoder)
        encoderSection = ModelSections::copySecondOptional (section);
    const auto networkSection = ModelSections::copyNetwork (section);
    seq.phonemeIds = ModelSections::readSecondIdTable (section);
    config = ModelSections::readConfig (section);

    // Every frame count and grid below divides by the frame period.
    const float period = config.framePeriod();
    // Stated as what must hold and then negated, so a NaN period fails like a zero, negative or
    // infinite one.
    if (! (config.hopSize > 0 && std::isfinite (period) && period > 0.0f))
        failMember ("Tvk::ModelConfigKeys::hopSize", "frame period is not a positive number");

    if (seq.useEncoder)
        Network::load (seq.encoder, encoderSection, arena, true);
    seq.phonemeCount = ModelSections::idCount (seq.phonemeIds, 0);
    seq.takeConfig (config);
    if (seq.useRecurrent)
        RecurrentBlock::load (seq.recurrent, recurrentHeader, recurrentSection);
    Network::load (seq.decoder, networkSection, arena, true);

    // The width of this network's first head sets how many feature columns a frame has. The
    // streaming network must take that many plus its extra inputs; PitchGenerator checks this, not
    // the loader.
    ProjectedNetwork<PitchDecoderConfig>::load (decoder, requireObject (root, LIRAVA_MEMBER (PitchModelKeys, decoder)),
                                                decoderConfig, true, arena);
    Network::load (streamingNetwork, requireObject (root, LIRAVA_MEMBER (PitchModelKeys, streamingNetwork)), arena, true);
}

// Gives 0 for a network without heads, so frameWidth() then counts the lead columns alone.
std::int32_t PitchModel::decoderOutputWidth() const noexcept
{
    const auto& net = decoder.network;
    return net.groupCount > 0 && net.headWidths != nullptr ? net.headWidths[0] : 0;
}

// There is one block per singer after the lead columns. With three singers the last block starts
// at lead + 2 * block width, the furthest one PitchGenerator::stepHeuristic() reaches after
// clamping the singer.
std::int32_t PitchModel::frameWidth() const noexcept
{
    if (isHeuristic != 0)
        return heuristicLeadColumns + heuristicBlockWidth * singerCount;
    return networkLeadColumns + decoderOutputWidth();
}

// Searches the whole table, since it is keyed by name. The pointer refers to a key inside
// singerIds and lasts only as long as that entry; null means no singer has the identifier.
const std::string* PitchModel::singerName (std::int32_t singerId) const noexcept
{
    for (const auto& [name, id] : singerIds)
        if (id == singerId)
            return &name;
    return nullptr;
}

// Rule-based models use a fixed frame period, network models the sequence network's own, so the
// same segments can give different counts.
std::int32_t PitchModel::frameCount (const SegmentSequence& segments) const noexcept
{
    const double period = isHeuristic != 0 ? heuristicFramePeriod : static_cast<double> (sequenceNetwork.frameShift);
    return framesToLastEnd (segments, period);
}
} // namespace Tvk
