// Reading a timbre model file into a TimbreModel. Every failure throws; the
// create call turns it into a null handle and the model's destructor releases
// whatever was built.
#include "core/render/TimbreModel.h"

#include <cmath>
#include <stdexcept>

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelFile.h"
#include "core/nn/ModelSections.h"
#include "core/nn/WeightEncoding.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/render/DecoderMatrix.h"
#include "core/render/TimbreVowelUnits.h"

namespace Tvk
{
namespace
{
#define FILE_MEMBER(getter) LIRAVA_MEMBER (TimbreFileKeys, getter)
#define DECODER_MEMBER(getter) LIRAVA_MEMBER (TimbreDecoderKeys, getter)

float requireFloat (const picojson::object& object, const Member& member)
{
    return narrowToFloat (requireNumber (object, member));
}

/**
    A float array: numbers, or tagged base64 binary32. Any other JSON type, a
    non-number element or broken base64 is a damaged array and fails the load.
*/
std::vector<float> readFloatArray (const picojson::value& value, const std::string& label)
{
    // Checked first so that a wrong JSON type is reported with the member's label instead of
    // reaching the decoder.
    if (! value.is<picojson::array>() && ! value.is<std::string>())
        throw LoadError (label + ": neither a number array nor an encoded float array");
    try
    {
        return decodeFloatArray (value, label);
    }
    catch (const LoadError&)
    {
        // Passed on unchanged; the handler below would otherwise be the one to wrap it and add the
        // label a second time.
        throw;
    }
    catch (const std::exception& e)
    {
        // Other exceptions become a LoadError, so callers see one error type that names the
        // damaged member.
        throw LoadError (label + ": " + e.what());
    }
}

/** An array of at least two elements, each a float array: the first two are returned. */
VectorPair readPair (const picojson::value& value, const std::string& label)
{
    const auto& array = getAs<picojson::array> (value, label);
    // Elements after the second are ignored. The index added to each label tells which of the two
    // arrays was damaged.
    if (array.size() < 2)
        throw LoadError (label + ": needs two float arrays");
    return { readFloatArray (array[0], label + " [0]"), readFloatArray (array[1], label + " [1]") };
}

// Returns 0 when the member is absent or its text matches neither known kind. A member that is
// present but not a string fails the load instead.
std::int32_t readEngineType (const picojson::object& root)
{
    const auto member = FILE_MEMBER (engineKind);
    if (findMember (root, member.key) == nullptr)
        return 0;
    // Compared byte for byte: a key in upper-case hex names no kind.
    const auto& text = requireString (root, member);
    if (text == TimbreKindValues::engineVocoder())
        return 1;
    if (text == TimbreKindValues::engineDecoder())
        return 2;
    return 0;
}

// Unknown text gives kind 0 rather than an error, so the layout keeps the block and its width, and
// the blocks after it stay at their column positions.
std::int32_t featureBlockKind (const std::string& text)
{
    if (text == TimbreKindValues::blockCepstrum())
        return 1;
    if (text == TimbreKindValues::blockLogSpectrum())
        return 2;
    if (text == TimbreKindValues::blockAperiodicity())
        return 3;
    return 0;
}

std::vector<FeatureBlock> readFeatureLayout (const picojson::object& section)
{
    const auto member = FILE_MEMBER (featureLayout);
    // Without the member the layout is 16 columns of kind 1 followed by 4 of kind 3, 20 in all. A
    // member holding an empty array gives an empty layout, not this default.
    if (findMember (section, member.key) == nullptr)
        return { { 1, 16 }, { 3, 4 } };
    std::vector<FeatureBlock> layout;
    for (const auto& element : requireAs<picojson::array> (section, member))
    {
        const auto& pair = getAs<picojson::array> (element, member.label);
        if (pair.size() < 2)
            failMember (member.label, "a block needs a kind and a width");
        const auto kind = featureBlockKind (getAs<std::string> (pair[0], member.label));
        // JSON numbers are doubles, so the width is cut to a whole number here.
        const auto width = truncateToInt32 (getAs<double> (pair[1], member.label), member.label);
        layout.push_back ({ kind, width });
    }
    return layout;
}

// Turns two parallel lists, all lower bounds and all upper bounds, into one pair per index.
std::vector<VectorPair> readFeatureRanges (const picojson::object& section)
{
    const auto member = FILE_MEMBER (featureRanges);
    const auto& bounds = requireAs<picojson::array> (section, member);
    if (bounds.size() < 2)
        failMember (member.label, "needs the lower and the upper bound lists");
    const auto& lower = getAs<picojson::array> (bounds[0], member.label);
    const auto& upper = getAs<picojson::array> (bounds[1], member.label);
    // The loop below runs over the lower list and indexes the upper one with the same i, so a
    // shorter upper list would be read past its end. Surplus upper entries are ignored: 2 lower
    // and 3 upper bounds give 2 ranges.
    if (upper.size() < lower.size())
        failMember (member.label, "fewer upper than lower bounds");
    std::vector<VectorPair> ranges;
    ranges.reserve (lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i)
        ranges.push_back ({ readFloatArray (lower[i], member.label), readFloatArray (upper[i], member.label) });
    return ranges;
}

std::vector<MelConfig> readSynthesisMels (const picojson::object& section)
{
    const auto member = FILE_MEMBER (synthesisMels);
    const auto& value = requireMember (section, member);
    std::vector<MelConfig> mels;
    // The member may be a list of settings or one bare object. The bare object ends up as a list
    // of one, so later code handles a single form.
    if (value.is<picojson::array>())
    {
        for (const auto& element : value.get<picojson::array>())
        {
            MelConfig mel;
            MelConfig::read (mel, getAs<picojson::object> (element, member.label));
            mels.push_back (std::move (mel));
        }
        return mels;
    }
    MelConfig mel;
    MelConfig::read (mel, getAs<picojson::object> (value, member.label));
    mels.push_back (std::move (mel));
    return mels;
}

// Absent reads as false. The lookup runs first, so requireBool only sees a member that exists and
// rejects one of the wrong type.
bool optionalBool (const picojson::object& object, const Member& member)
{
    return findMember (object, member.key) != nullptr && requireBool (object, member);
}

DilatedNetworkConfig readDilatedConfig (const picojson::object& group)
{
    const auto& slot = requireObject (group, DECODER_MEMBER (slotA));
    DilatedNetworkConfig c;
    c.inputChannels = requireInt (slot, DECODER_MEMBER (inputChannels));
    c.outputChannels = requireInt (slot, DECODER_MEMBER (outputChannels));
    c.hiddenChannels = requireInt (slot, DECODER_MEMBER (wideChannels));
    c.layerCount = requireInt (slot, DECODER_MEMBER (layerCount));
    c.dilationCycle = requireInt (slot, DECODER_MEMBER (dilationCycle));
    c.causal = requireBool (slot, DECODER_MEMBER (causal));
    // The singer count and embedding size sit beside the slot, in the group itself, under the same
    // two keys that size the decoder matrix in the root's group.
    c.singerCount = requireInt (group, DECODER_MEMBER (columnCount));
    c.embeddingSize = requireInt (group, DECODER_MEMBER (rowCount));
    return c;
}

OuterNetworkConfig readOuterConfig (const picojson::object& group)
{
    const auto& slot = requireObject (group, DECODER_MEMBER (slotB));
    OuterNetworkConfig c;
    c.inputChannels = requireInt (slot, DECODER_MEMBER (inputChannels));
    c.outputChannels = requireInt (slot, DECODER_MEMBER (outputChannels));
    // The hidden width comes from narrowChannels here, while the dilated network takes its own
    // from wideChannels.
    c.hiddenChannels = requireInt (slot, DECODER_MEMBER (narrowChannels));
    c.innerChannels = requireInt (slot, DECODER_MEMBER (innerChannels));
    c.innerBlockCount = requireInt (slot, DECODER_MEMBER (blockCount));
    return c;
}

WaveNetFlowConfig readFlowConfig (const picojson::object& group)
{
    const auto& slot = requireObject (group, DECODER_MEMBER (slotC));
    WaveNetFlowConfig c;
    // Both width keys are used in this slot: the wide one is the flow's channel count, the narrow
    // one its residual width. blockCount means blocks per stack here, but inner blocks for the
    // outer network.
    c.channels = requireInt (slot, DECODER_MEMBER (wideChannels));
    c.residualChannels = requireInt (slot, DECODER_MEMBER (narrowChannels));
    c.kernelSize = requireInt (slot, DECODER_MEMBER (kernelSize));
    c.stackCount = requireInt (slot, DECODER_MEMBER (stackCount));
    c.blocksPerStack = requireInt (slot, DECODER_MEMBER (blockCount));
    c.conditioningChannels = requireInt (slot, DECODER_MEMBER (conditioningChannels));
    return c;
}
} // namespace

// Call it once, on a freshly constructed model. Several optional members, such as the metadata,
// the spectral pairs and the spectral setting, are written only when the file has them, so values
// of an earlier load would remain.
void TimbreModel::load (const void* data, std::size_t length)
{
    // A null pointer with length 0 gets past this check and is left to the parser.
    if (data == nullptr && length > 0)
        throw std::invalid_argument ("Timbre model: no data");
    const auto root = parseModelFile (data, length);
    loadRoot (root);
}

// Order matters here: the engine type picks the section and the branches, the config and the
// optional-section flags must be set before loadPhonemeBlock, and singerCount before
// loadDecoderSection compares against it.
void TimbreModel::loadRoot (const picojson::object& root)
{
    engineType = readEngineType (root);
    // Engine type 2 nests the phoneme-level part in an object of its own, while the other types
    // keep it at the root. The gain and the decoder objects are read from the root in either case.
    const picojson::object& section = engineType == 2 ? requireObject (root, FILE_MEMBER (sequenceNetwork)) : root;

    gainDb = 0.0f;
    stepDivision = 4;
    if (engineType == 1)
    {
        featureLayout = readFeatureLayout (section);
        const auto settings = FILE_MEMBER (stepSettings);
        // The settings object may be missing, which leaves the division at 4. Once it is present,
        // the division inside it is required.
        if (findMember (section, settings.key) != nullptr)
        {
            stepDivision = requireInt (requireObject (section, settings), FILE_MEMBER (stepDivision));
            // The render path splits each step's output into this many parts.
            if (stepDivision < 1)
                failMember (FILE_MEMBER (stepDivision).label, "must be at least 1");
        }
    }
    if (engineType != 0)
    {
        const auto gain = FILE_MEMBER (gain);
        if (findMember (root, gain.key) != nullptr)
            gainDb = requireFloat (root, gain);
    }

    // Stored before the networks are built because loadPhonemeBlock hands it to the sequence
    // network.
    config = ModelSections::readConfig (section);
    // Frame counts and the frame grid divide by the frame period.
    const float period = config.framePeriod();
    if (! (config.hopSize > 0 && std::isfinite (period) && period > 0.0f))
        failMember ("Tvk::ModelConfigKeys::hopSize", "frame period is not a positive number");

    // Builds a table indexed by phoneme id, which vowelFlagFor later reads with a rounded column
    // value. In a table of 3 units where only the one with id 1 is a listed vowel, the flags
    // become 0, 1, 0.
    const auto units = ModelSections::readSecondIdTable (section);
    vowelFlags.assign (units.size(), 0);
    for (const auto& name : kTimbreVowelUnits)
    {
        const auto found = units.find (name);
        // A listed vowel may be missing from this model's table, and an id outside the flag vector
        // is skipped because it would write out of bounds.
        if (found != units.end() && found->second >= 0 && static_cast<std::size_t> (found->second) < vowelFlags.size())
            vowelFlags[static_cast<std::size_t> (found->second)] = 1;
    }

    // Only engine type 0 needs the parameters and options objects; files of the other types may
    // lack them.
    if (engineType == 0)
        synthParameters = readSynthesizerParameters (section);

    singerIds = ModelSections::readFirstIdTable (section);
    // Kept for loadDecoderSection, which rejects singer tables smaller than this count.
    singerCount = ModelSections::idCount (singerIds, -1);

    // The names cross over: the second optional section is the encoder's and the first is the
    // recurrent block's. loadPhonemeBlock relies on both flags to decide what to copy and load.
    hasAuxSection = ModelSections::hasSecondOptional (section) ? 1 : 0;
    hasRecurrentSection = ModelSections::hasFirstOptional (section) ? 1 : 0;

    MelConfig::read (analysisMel, requireObject (section, FILE_MEMBER (analysisMel)));
    if (engineType == 0)
        synthesisMels = readSynthesisMels (section);

    featureRanges = readFeatureRanges (section);
    auto analysis = readPair (requireMember (section, FILE_MEMBER (analysisRange)), FILE_MEMBER (analysisRange).label);
    analysisVectorFirst = std::move (analysis.first);
    analysisVectorSecond = std::move (analysis.second);

    if (engineType == 0)
    {
        // The parameter reader above has already required the options object.
        const auto& options = requireObject (section, LIRAVA_MEMBER (SynthesizerKeys, options));
        // Both spectral settings are optional: without them the value keeps its initial 0 and the
        // switch is false.
        const auto setting = FILE_MEMBER (spectralSetting);
        if (findMember (options, setting.key) != nullptr)
            spectralSetting = requireFloat (options, setting);
        spectralSettingEnabled = optionalBool (options, FILE_MEMBER (spectralSettingEnabled));
    }

    defaultMel = MelConfig::defaults();
    loadPhonemeBlock (section);

    // The same flag value goes to every Network::load call of this model, here and in
    // loadPhonemeBlock, so the two places must agree on the condition.
    const bool clip = engineType == 0;
    Network::load (analysisNetwork, requireObject (section, FILE_MEMBER (analysisNetwork)), arena, clip);

    if (engineType == 2)
    {
        // Takes the root, not the section, because the decoder objects lie beside the nested
        // phoneme-level part.
        loadDecoderSection (root);
    }
    else
    {
        Network::load (secondStageNetwork, requireObject (section, FILE_MEMBER (secondStageNetwork)), arena, clip);
        const auto first = FILE_MEMBER (firstStageNetwork);
        // The second stage is required for engine types 0 and 1 but the first is optional; this
        // flag records whether firstStageNetwork was loaded.
        hasFirstStageNetwork = findMember (section, first.key) != nullptr ? 1 : 0;
        if (hasFirstStageNetwork != 0)
            Network::load (firstStageNetwork, requireObject (section, first), arena, clip);
    }

    // Values are copied because the parsed root is local to load and is gone once it returns.
    const auto meta = FILE_MEMBER (metadata);
    if (findMember (section, meta.key) != nullptr)
        for (const auto& [name, value] : requireObject (section, meta))
            metadata[name] = value;

    // Each key travels with a pointer to the model member it fills, so the assignment reaches the
    // model and not a copy. An absent pair stays empty, while a present one must hold two float
    // arrays.
    for (auto [member, pair] : { std::pair { FILE_MEMBER (spectralPairFirst), &spectralPairFirst },
                                 std::pair { FILE_MEMBER (spectralPairSecond), &spectralPairSecond } })
        if (const auto* value = findMember (section, member.key))
            *pair = readPair (*value, member.label);
}

// Fills the sequence network from up to three parts: an optional encoder, an optional recurrent
// block and the required main network. The flags and the config must already be set by loadRoot.
void TimbreModel::loadPhonemeBlock (const picojson::object& section)
{
    auto& seq = sequenceNetwork;
    ModelSections::SectionCopy auxSection, recurrentSection, recurrentHeader;
    if (hasAuxSection != 0)
    {
        auxSection = ModelSections::copySecondOptional (section);
        // Not read, but a timbre model's encoder section carries it.
        requireObject (auxSection, FILE_MEMBER (encoderSettings));
    }
    if (hasRecurrentSection != 0)
    {
        // The recurrent block needs two pieces, its section and a child object of it, which are
        // passed to its loader child first.
        recurrentSection = ModelSections::copyFirstOptional (section);
        recurrentHeader = ModelSections::copyFirstOptionalChild (section);
    }
    const auto mainSection = ModelSections::copyNetwork (section);
    // The same id table the vowel flags were built from, so the ids the sequence network assigns
    // index those flags correctly.
    const auto units = ModelSections::readSecondIdTable (section);
    const bool clip = engineType == 0;

    seq.useEncoder = hasAuxSection != 0;
    if (seq.useEncoder)
        Network::load (seq.encoder, auxSection, arena, clip);
    seq.useRecurrent = hasRecurrentSection != 0;
    seq.phonemeIds = units;
    seq.phonemeCount = ModelSections::idCount (units, 0);
    seq.takeConfig (config);
    if (seq.useRecurrent)
        RecurrentBlock::load (seq.recurrent, recurrentHeader, recurrentSection);
    // The main network is stored as decoder; featureCount takes its first head width as the number
    // of acoustic features per frame. It has nothing to do with the engine type 2 networks in
    // decoderArena.
    Network::load (seq.decoder, mainSection, arena, clip);
}

// Loads the engine type 2 networks and the singer matrix into decoderArena, then checks that their
// sizes fit each other and the singer table. loadRoot must have set singerCount before.
void TimbreModel::loadDecoderSection (const picojson::object& root)
{
    // The dilated network has its own weights and hyperparameters inside this object; the networks
    // after it share the pair found at the root.
    const auto& first = requireObject (root, DECODER_MEMBER (firstDecoder));
    DilatedNetwork::load (dilatedNet, requireObject (first, DECODER_MEMBER (weights)),
                          readDilatedConfig (requireObject (first, DECODER_MEMBER (hyperParameters))), decoderArena);

    const auto& group = requireObject (root, DECODER_MEMBER (hyperParameters));
    const auto& weights = requireObject (root, DECODER_MEMBER (weights));
    OuterNetwork::load (outerNet, requireObject (weights, DECODER_MEMBER (slotB)), readOuterConfig (group), decoderArena);
    WaveNetFlow::load (waveNet, requireObject (weights, DECODER_MEMBER (slotC)), readFlowConfig (group), decoderArena);
    // Slot A in the root's group is the first block network, not the dilated network that uses the
    // same slot key inside its own group. Weights and configuration must be taken from the same
    // slot letter.
    BlockNetwork::load (blockNetFirst, requireObject (weights, DECODER_MEMBER (slotA)),
                        BlockNetworkConfig::read (requireObject (group, DECODER_MEMBER (slotA))), decoderArena);
    BlockNetwork::load (blockNetSecond, requireObject (weights, DECODER_MEMBER (slotD)),
                        BlockNetworkConfig::read (requireObject (group, DECODER_MEMBER (slotD))), decoderArena);

    const auto& matrix = requireObject (weights, DECODER_MEMBER (matrixObject));
    KernelTable kernels;
    KernelTable::selectForCpu (kernels);
    // Rows are the values held for one singer and columns are the singers. Note that the loader
    // below takes the column count before the row count.
    decoderMatrixRows = requireInt (group, DECODER_MEMBER (rowCount));
    const auto columns = requireInt (group, DECODER_MEMBER (columnCount));
    loadDecoderMatrix (requireMember (matrix, DECODER_MEMBER (matrixValues)), columns, decoderMatrixRows, decoderMatrix,
                       kernels, decoderArena);
    // The render path reads a singer's column for every frame; a matrix without one cannot be rendered.
    if (decoderMatrix.data == nullptr || decoderMatrix.rows < 1 || decoderMatrix.cols < 1)
        failMember (DECODER_MEMBER (matrixValues).label, "empty decoder matrix");
    // Every singer id the model answers for must have its column and its embedding.
    if (decoderMatrix.cols < singerCount)
        failMember (DECODER_MEMBER (columnCount).label, "fewer singer matrix columns than singers");
    // Checked apart from the matrix because this count comes from the first decoder's own
    // hyperparameters and may differ. With 3 singers, a matrix of 3 columns passes, yet 2
    // embeddings still fail the load.
    if (dilatedNet.config.singerCount < singerCount)
        failMember (DECODER_MEMBER (columnCount).label, "fewer dilated-network embeddings than singers");
    // The flow is conditioned on the first values of a singer's column.
    if (waveNet.config.conditioningChannels > decoderMatrixRows)
        failMember ("flow conditioning channels", "more than the decoder matrix's rows");

    // The flags are told apart by position alone, so this order is part of the contract with the
    // code that reads them. A missing switch is stored as 0.
    decoderFlags[0] = optionalBool (group, DECODER_MEMBER (appendSingerColumn)) ? 1 : 0;
    decoderFlags[1] = optionalBool (group, DECODER_MEMBER (scaleFirstEnvelope)) ? 1 : 0;
    decoderFlags[2] = optionalBool (group, DECODER_MEMBER (scaleSecondEnvelope)) ? 1 : 0;
}
} // namespace Tvk
