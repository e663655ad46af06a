/*
 * Builds the JSON for two kinds of pitch model: a rule-based one made of singer entries, and a
 * network one that joins a decoder configuration, a sequence network, a projected decoder and a
 * streaming network. For the network kind, consistentPitchNetworks fills a spec with small
 * matching shapes and calls fitPitchNetworks for the widths that follow from the configuration.
 * networkPitchModel writes whatever spec it gets without checking the shapes. After changing the
 * configuration of a spec, call fitPitchNetworks again before writing if the file is to stay
 * consistent.
 */
#include "tools/modelwriter/PitchModelWriter.h"

#include "core/nn/MemberKeys.h"
#include "core/nn/MemberNames.h"

namespace Tvk::Writer
{
namespace
{
picojson::value num (double v) { return picojson::value (v); }

picojson::object shapeObject (const ShapeValues& v)
{
    picojson::object o;
    o[PitchModelKeys::vibratoRate()] = num (v[0]);
    o[PitchModelKeys::vibratoDepth()] = num (v[1]);
    o[PitchModelKeys::vibratoDelay()] = num (v[2]);
    o[PitchModelKeys::vibratoAttack()] = num (v[3]);
    o[PitchModelKeys::vibratoRelease()] = num (v[4]);
    return o;
}

// Names become member keys unchanged, without going through a key function.
picojson::object valuesObject (const std::map<std::string, double>& values)
{
    picojson::object o;
    for (const auto& [name, value] : values)
        o[name] = num (value);
    return o;
}
} // namespace

picojson::value heuristicPitchModel (const std::vector<HeuristicSingerSpec>& singers)
{
    using namespace PitchModelKeys;
    picojson::array list;
    for (const auto& s : singers)
    {
        picojson::object singer;
        singer[singerName()] = picojson::value (s.name);
        picojson::object shapes;
        // The short form puts the five numbers directly in the shapes object and drops the other
        // two shapes; the long form nests all three under their own keys.
        if (s.shortForm)
        {
            shapes = shapeObject (s.longShape);
        }
        else
        {
            shapes[longShape()] = picojson::value (shapeObject (s.longShape));
            shapes[shortEndShape()] = picojson::value (shapeObject (s.shortEndShape));
            shapes[shortShape()] = picojson::value (shapeObject (s.shortShape));
        }
        singer[noteShapes()] = picojson::value (shapes);

        // Key functions in the order of the transition vector, so position k in the spec names its
        // member here. Reordering the table would silently relabel the values.
        std::string (*const keys[8])() = { minNoteLength, lengthScale, transitionScale, shapeTilt,
                                           riseAmplitude, fallAmplitude, minTransitionLength, firstNoteFactor };
        picojson::object t;
        // Stops at the shorter of the two lists: the default three values write the first three
        // members, and values past the eighth are ignored.
        for (std::size_t k = 0; k < s.transition.size() && k < 8; ++k)
            t[keys[k]()] = num (s.transition[k]);
        singer[transition()] = picojson::value (t);
        // Both unit maps are written even when empty, as empty objects.
        singer[unitValuesA()] = picojson::value (valuesObject (s.unitValuesA));
        singer[unitValuesB()] = picojson::value (valuesObject (s.unitValuesB));
        list.push_back (picojson::value (singer));
    }
    picojson::object section;
    section[singerList()] = picojson::value (list);
    picojson::object root;
    root[heuristic()] = picojson::value (section);
    return picojson::value (root);
}

picojson::object decoderConfigObject (const PitchDecoderConfigSpec& spec)
{
    using namespace PitchDecoderConfigKeys;
    picojson::object o;
    o[binCount()] = picojson::value (static_cast<std::int64_t> (spec.binCount));
    o[rangeLow()] = num (spec.rangeLow);
    o[rangeHigh()] = num (spec.rangeHigh);
    o[slopeWindowSeconds()] = num (spec.slopeWindowSeconds);
    o[extraValue1()] = num (spec.extraValues[0]);
    o[extraValue2()] = num (spec.extraValues[1]);
    o[extraValue3()] = num (spec.extraValues[2]);
    o[controlInput()] = picojson::value (spec.inputFlags[0]);
    o[secondInput()] = picojson::value (spec.inputFlags[1]);
    o[targetPitchInput()] = picojson::value (spec.inputFlags[2]);
    o[zeroInput()] = picojson::value (spec.inputFlags[3]);
    o[targetFlagInput()] = picojson::value (spec.inputFlags[4]);
    // The test is for presence, not value: a horizon of 0 or a final flag of false is still
    // written, and only an unset optional leaves its member out.
    if (spec.horizonFrames)
        o[horizonFrames()] = picojson::value (static_cast<std::int64_t> (*spec.horizonFrames));
    if (spec.horizonDecaySeconds)
        o[horizonDecaySeconds()] = num (*spec.horizonDecaySeconds);
    if (spec.finalFlag)
        o[finalFlag()] = picojson::value (*spec.finalFlag);
    return o;
}

void fitPitchNetworks (NetworkPitchSpec& spec, bool withOffsets)
{
    const auto& c = spec.config;
    // One input row is the projection, the pitch bins and, if enabled, the target flag. The
    // defaults of consistentPitchNetworks give 2 + 4 + 0 = 6.
    spec.decoder.network.inputGroupWidths = { spec.decoder.projectionSize + c.binCount + (c.inputFlags[4] ? 1 : 0) };
    const std::int32_t features = spec.decoder.network.headWidths.empty() ? 0 : spec.decoder.network.headWidths[0];
    // Flag 1 adds no column here, and flag 4 is left out because it widens the decoder input above
    // instead.
    const std::int32_t extras = (c.inputFlags[0] ? 1 : 0) + (c.inputFlags[2] ? 1 : 0) + (c.inputFlags[3] ? 1 : 0);
    spec.streaming.inputGroupWidths = { 2 };
    // Conditioning is the decoder's first head plus the extra inputs, so 3 features with two of
    // these flags set give 5.
    spec.streaming.conditioningWidth = features + extras;
    // An unset horizon counts as one frame. With offsets each frame needs two outputs, so the
    // default 24 frames give a head of 48.
    const std::int32_t g = c.horizonFrames.value_or (1);
    spec.streaming.headWidths = { withOffsets ? 2 * g : g };
}

NetworkPitchSpec consistentPitchNetworks (Fill fill, std::uint32_t seed, std::int32_t featureCount)
{
    NetworkPitchSpec spec;
    spec.sequence.withSingers = false;
    // Sequence features: duration plus a one-hot of the three phonemes; the decoder adds four timing values.
    spec.sequenceDecoder.inputGroupWidths = { 4 + 4 };
    // Must equal decoder.inputSize below, since the decoder reads the rows this network puts out.
    spec.sequenceDecoder.headWidths = { 3 };
    spec.decoder.inputSize = 3;
    spec.decoder.hiddenSize = 4;
    spec.decoder.projectionSize = 2;
    spec.decoder.network.headWidths = { featureCount };
    spec.streaming.embeddingWidth = 2;
    // Two vectors, one for each id (0 and 1) in the default singer table.
    spec.streaming.embeddingCount = 2;
    // The seed goes up by one per network so that they do not share a seed. Starting from 1, the
    // networks get 1, 2 and 3, and the decoder's own dense layers get 4.
    for (auto* net : { &spec.sequenceDecoder, &spec.decoder.network, &spec.streaming })
    {
        net->fill = fill;
        net->seed = seed++;
    }
    spec.decoder.fill = fill;
    spec.decoder.seed = seed;
    // Comes last because it reads the projection size and head width set above.
    fitPitchNetworks (spec);
    return spec;
}

picojson::value networkPitchModel (const NetworkPitchSpec& spec)
{
    using namespace PitchModelKeys;
    picojson::object root;
    root[decoderConfig()] = picojson::value (decoderConfigObject (spec.config));
    if (spec.withSingers)
    {
        picojson::object singers;
        for (const auto& [name, id] : spec.singers)
            singers[name] = picojson::value (static_cast<std::int64_t> (id));
        root[ModelSectionKeys::singerTable()] = picojson::value (singers);
    }
    // Only fills the parameter; it is read if the sequence spec asks for a phoneme encoder.
    NetworkSpec unusedEncoder;
    RecurrentSpec recurrent;
    // Matches the four sequence features, a duration and a one-hot of three phonemes. It has an
    // effect only when the recurrent block is written.
    recurrent.inputSize = 4;
    root[sequenceNetwork()] = picojson::value (sequenceModelWithNetworks (spec.sequence, spec.sequenceDecoder,
                                                                          unusedEncoder, recurrent));
    root[decoder()] = picojson::value (projectedSection (spec.decoder));
    auto streaming = networkSection (spec.streaming);
    if (! spec.streamingOutputBias.empty())
    {
        // Taken by reference so that the change lands in the streaming section itself, before it
        // is copied into the root. Index 0 requires at least one input group, as heads are written
        // per group.
        auto& head = streaming[NetworkKeys::headOutputs()].get<picojson::array>()[0].get<picojson::object>();
        // Replaces the bias drawn earlier, or adds one if headBiases is off. The length is not
        // checked against the head width.
        head[NetworkKeys::bias()] = encodeFloats (spec.streamingOutputBias, floatOnly (spec.streaming.encoding));
    }
    root[streamingNetwork()] = picojson::value (streaming);
    return picojson::value (root);
}
} // namespace Tvk::Writer
