/*
 * Turns a voicebank selection into a ModelData that holds model handles and the facts read from
 * them. The configuration comes from an object, a JSON file or the files beside a timbre model,
 * and then drives the creation of the models one after another. Handles go into the ModelData as
 * soon as they are made, so its destructor releases them when a later step throws. Later steps use
 * what earlier ones read: frame sizes, singer names and the engine type must be known before the
 * generator, the default singers and the rendering engine can be settled.
 */
#include "engine/ModelDataLoader.h"
#include "voicebank/PictureFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/SharedVocoderProvider.h"
#include "engine/resources/ModelDataFiles.h"
#include "engine/resources/RenderLimits.h"

namespace Zel::SynthRT::Resource
{
// Releases in reverse of the order of creation: the rendering engine was made from the timbre
// model and the vocoder, and the pitch generator from the pitch model, so each goes before what it
// was built on. The core must outlive this object, because its destroy calls are made through the
// stored pointer.
ModelData::~ModelData()
{
    while (! decoderGroups.empty())
        decoderGroups.pop_back();
    decoderGroups.shrink_to_fit();

    if (core != nullptr)
    {
        if (auto* h = std::exchange (renderingEngine, nullptr))
            core->destroyRenderEngine (h);
        if (auto* h = std::exchange (vocoderModel, nullptr))
            core->destroyVocoder (h);
        if (auto* h = std::exchange (timbreModel, nullptr))
            core->destroyTimbreModel (h);
        if (auto* h = std::exchange (pitchGenerator, nullptr))
            core->destroyPitchGenerator (h);
        if (auto* h = std::exchange (pitchModel, nullptr))
            core->destroyPitchModel (h);
        if (auto* h = std::exchange (timingModel, nullptr))
            core->destroyTimingModel (h);
    }
    // This handle came from HNVModelProvider and was not created for this object, so it is dropped
    // without a destroy call.
    sharedVocoderModel = nullptr;
}

namespace
{
const char* const keyTimbre = "TIMBRE_MODEL";
const char* const keyPitch = "PITCH_MODEL";
const char* const keyTiming = "TIMING_MOODEL"; // the configuration's own spelling
const char* const keyVocoder = "VOCODER_MODEL";
const char* const keyTimingSinger = "TIMING_SINGER";
const char* const keyDurationDictionary = "DEFAULT_DURATION_DIC";
const char* const keyDefaultSinger = "DEFAULT_SINGER_ID";
const char* const keyDefaultPitchSinger = "DEFAULT_PITCH_SINGER_ID";
const char* const keyHeuristicSingers = "HEURISTIC_MODULATION_SINGER_LIST";
const char* const keyPitchSingerMap = "DEFAULT_PITCH_SINGER_MAP";
const char* const keyUseEncoder = "USE_PITCH_MODEL_ENCODER";

// A property that holds a method counts as absent, so it cannot be read as a value.
bool isPresent (const juce::DynamicObject& object, const char* key)
{
    const juce::Identifier id (key);
    return object.hasProperty (id) && ! object.getProperty (id).isMethod();
}

// Converts without leaving the int32 range, since casting a double outside it is undefined in C++.
// The fraction is cut toward zero: 2.9 gives 2, -2.9 gives -2, 3e9 gives 2147483647, and NaN gives
// 0.
std::int32_t truncateToInt32 (double value)
{
    if (std::isnan (value))
        return 0;
    const auto t = std::trunc (value);
    return (std::int32_t) std::clamp (t, (double) std::numeric_limits<std::int32_t>::min(), (double) std::numeric_limits<std::int32_t>::max());
}

// A missing member and a null one both give an empty string; a value of another type makes get
// throw.
std::string jsonString (const picojson::object& members, const char* key)
{
    const auto found = members.find (key);
    if (found == members.end() || found->second.is<picojson::null>())
        return {};
    return found->second.get<std::string>();
}

// Null reads as 0, while a value that is neither null nor a number throws.
std::int32_t jsonNumber (const picojson::value& value)
{
    if (value.is<picojson::null>())
        return 0;
    return truncateToInt32 (value.get<double>());
}

std::int32_t jsonInteger (const picojson::object& members, const char* key)
{
    const auto found = members.find (key);
    return found == members.end() ? 0 : jsonNumber (found->second);
}

// Takes the number behind a one-character prefix: "x12" gives 12. An empty name, or one with no
// digits after the prefix, makes std::stoi throw.
std::int32_t keyIndex (const std::string& name)
{
    return (std::int32_t) std::stoi (name.empty() ? name : name.substr (1), nullptr, 10);
}

/** Hands a model file's bytes to a create call: the checked bytes the selection carries for the
    path, else the file read once, and checked against the selection's hash for it when it names
    one. A read buffer dies right after. */
template <typename Create>
auto createFromFile (const std::string& path, const VoicebankSelection& selection, Create&& create)
{
    // A null block counts as no checked content, and the file is then read from disk below.
    if (const auto checked = selection.checkedContents.find (path);
        checked != selection.checkedContents.end() && checked->second != nullptr)
    {
        const auto& block = *checked->second;
        // The create calls take the length as an int32, so a larger block must be refused before
        // the cast.
        if (block.getSize() > (size_t) std::numeric_limits<std::int32_t>::max())
            throw std::length_error ("The file '" + path + "' is too large to load.");
        return create (block.getSize() > 0 ? block.getData() : nullptr, (std::int32_t) block.getSize());
    }

    std::vector<std::uint8_t> bytes;
    readWholeFile (bytes, path.c_str());
    // The comparison is on text and toHexString writes lower-case digits, so an expected hash has
    // to be lower case too. A path without a listed hash is loaded without this check.
    if (const auto hash = selection.expectedHashes.find (path); hash != selection.expectedHashes.end())
        if (juce::MD5 (bytes.data(), bytes.size()).toHexString() != hash->second)
            throw std::runtime_error ("File hash is invalid.");
    return create (bytes.empty() ? nullptr : bytes.data(), (std::int32_t) bytes.size());
}

// Fills ids with name -> index and returns the index of the first singer that has a name, or -1 if
// there is none. With lengths -1, 5 and 3, singer 0 is skipped, 1 and 2 are stored, and 1 is
// returned. If two singers share a name, the later index replaces the earlier one.
template <typename Length, typename Name>
std::int32_t readSingerNames (std::int32_t count, std::map<std::string, std::int32_t>& ids, Length&& length, Name&& name)
{
    std::int32_t firstNamed = -1;
    for (std::int32_t k = 0; k < count; ++k)
    {
        const auto size = length (k);
        if (size < 0)
            continue;
        // One byte more than the name, for the terminator; it is set again after the call, so the
        // string conversion stops inside the buffer whatever was written.
        std::vector<char> buffer ((std::size_t) size + 1, 0);
        name (k, buffer.data(), size + 1);
        buffer.back() = 0;
        ids[std::string (buffer.data())] = k;
        if (firstNamed < 0)
            firstNamed = k;
    }
    return firstNamed;
}

// Decodes Base64 text into an image. A result of four bytes or fewer is taken as no icon and gives
// a null image.
juce::Image decodeIcon (const std::string& text)
{
    juce::MemoryOutputStream decoded;
    juce::Base64::convertFromBase64 (decoded, juce::String::fromUTF8 (text.c_str()));
    if (decoded.getDataSize() <= 4)
        return {};
    // A model file is outside input: JUCE's own loaders crash on a damaged PNG.
    return VoiceBank::PictureFiles::decode (decoded.getData(), decoded.getDataSize());
}

// Fills one group per timbre singer, all or nothing. A failed query leaves the loop and the list
// is cleared at the end, so with three groups and a failure at i = 1 the result is empty, not one
// group long. The timbre model and timbreSingerCount must be set beforehand.
void loadDecoderGroups (ModelData& data, const ICoreModelCalls& core)
{
    data.decoderGroups.assign ((std::size_t) std::max (data.timbreSingerCount, 0), DecoderGroupInfo {});

    for (std::int32_t i = 0; i < (std::int32_t) data.decoderGroups.size(); ++i)
    {
        auto& group = data.decoderGroups[(std::size_t) i];
        double value = 0.0;
        Core::MetadataBuffer number { &value, (std::int32_t) sizeof (value) };
        if (core.metadataValue (data.timbreModel, { "decoder_group_pitch_mean", i }, number) < 0)
            break;
        group.pitchMean = (float) value;

        // The descriptor is set afresh, so the second query starts with the full size whatever the
        // first call did to it.
        number = { &value, (std::int32_t) sizeof (value) };
        if (core.metadataValue (data.timbreModel, { "decoder_group_pitch_std", i }, number) < 0)
            break;
        group.pitchStd = (float) value;

        const Core::MetadataQuery iconQuery { "decoder_group_icon", i };
        const auto length = core.metadataLength (data.timbreModel, iconQuery);
        if (length < 0)
            break;
        std::vector<char> text ((std::size_t) length + 1, 0);
        Core::MetadataBuffer textBuffer { text.data(), length + 1 };
        if (core.metadataValue (data.timbreModel, iconQuery, textBuffer) < 0)
            break;
        text.back() = 0;
        group.icon = decodeIcon (text.data());

        // Returning from within the last round is what keeps the list; any other way out of the
        // loop reaches the clear below.
        if (i + 1 == (std::int32_t) data.decoderGroups.size())
            return;
    }
    data.decoderGroups.clear();
}
} // namespace

// Without a timbre model key the whole object is ignored and the default configuration comes back.
// Values are converted by juce::var instead of being checked, so a number given as the text "7" is
// read as 7.
ModelDataConfig configFromObject (const juce::DynamicObject& object)
{
    ModelDataConfig config;
    if (! isPresent (object, keyTimbre))
        return config;

    const auto text = [&object] (const char* key) { return object.getProperty (key).toString().toStdString(); };
    const auto integer = [&object] (const char* key) { return isPresent (object, key) ? (std::int32_t) object.getProperty (key) : 0; };

    config.timbreModelFile = text (keyTimbre);
    config.pitchModelFile = isPresent (object, keyPitch) ? text (keyPitch) : std::string();
    config.timingModelFile = isPresent (object, keyTiming) ? text (keyTiming) : std::string();
    config.vocoderModelFile = isPresent (object, keyVocoder) ? text (keyVocoder) : std::string();
    config.timingSinger = integer (keyTimingSinger);
    config.defaultDurationDictionary = isPresent (object, keyDurationDictionary) ? text (keyDurationDictionary) : std::string();
    config.defaultSingerId = integer (keyDefaultSinger);
    config.defaultPitchSingerId = integer (keyDefaultPitchSinger);

    // Accepts a list or a single value: [5, 7] gives two singers, and a plain 5 gives a list of
    // one.
    if (isPresent (object, keyHeuristicSingers))
    {
        const auto value = object.getProperty (keyHeuristicSingers);
        if (const auto* list = value.getArray())
            for (const auto& element : *list)
                config.heuristicModulationSingers.push_back ((int) element);
        else
            config.heuristicModulationSingers.push_back ((int) value);
    }

    if (isPresent (object, keyPitchSingerMap))
    {
        if (const auto* list = object.getProperty (keyPitchSingerMap).getArray())
        {
            for (const auto& element : *list)
            {
                // Elements that are not objects, or have no members, name no entry.
                auto* entry = element.getDynamicObject();
                if (entry == nullptr || entry->getProperties().isEmpty())
                    continue;
                // Just the first property of each element counts: { "x3": 5 } maps 3 to 5. A later
                // element with the same index overwrites the earlier one.
                const auto name = entry->getProperties().getName (0).toString().toStdString();
                config.defaultPitchSingerMap[keyIndex (name)] = (int) entry->getProperties().getValueAt (0);
            }
        }
    }

    config.usePitchModelEncoder = isPresent (object, keyUseEncoder) && (bool) object.getProperty (keyUseEncoder);
    return config;
}

// Stricter than configFromObject, since a wrong type throws here. It does not test for the timbre
// key, which loadModelData does before calling it, and it reads no vocoder entry, so
// vocoderModelFile keeps its default.
ModelDataConfig configFromJson (const picojson::object& members)
{
    ModelDataConfig config;
    config.timbreModelFile = jsonString (members, keyTimbre);
    config.pitchModelFile = jsonString (members, keyPitch);
    config.timingModelFile = jsonString (members, keyTiming);
    config.timingSinger = jsonInteger (members, keyTimingSinger);
    config.defaultDurationDictionary = jsonString (members, keyDurationDictionary);
    config.defaultSingerId = jsonInteger (members, keyDefaultSinger);
    config.defaultPitchSingerId = jsonInteger (members, keyDefaultPitchSinger);

    if (const auto found = members.find (keyHeuristicSingers); found != members.end())
    {
        const auto& value = found->second;
        if (value.is<picojson::array>())
            for (const auto& element : value.get<picojson::array>())
                config.heuristicModulationSingers.push_back (jsonNumber (element));
        else
            config.heuristicModulationSingers.push_back (jsonNumber (value));
    }

    // A map that is not an array is ignored, but an element that is not an object throws.
    if (const auto found = members.find (keyPitchSingerMap); found != members.end() && found->second.is<picojson::array>())
    {
        for (const auto& element : found->second.get<picojson::array>())
        {
            const auto& entry = element.get<picojson::object>();
            if (entry.empty())
                continue;
            // picojson keeps members in a std::map, so this is the first name in sorted order, not
            // the first one written in the file.
            const auto& [name, value] = *entry.begin();
            config.defaultPitchSingerMap[keyIndex (name)] = truncateToInt32 (value.get<double>());
        }
    }

    if (const auto found = members.find (keyUseEncoder); found != members.end())
        config.usePitchModelEncoder = found->second.get<bool>();
    return config;
}

// Looks for the pitch model in three steps: the timbre file's own name with .vpit, then
// default.vpit, then a search of the folder for *.vpit. The -1 singer ids set here are
// placeholders that loadModelData replaces once it has read the models.
ModelDataConfig configFromTimbreModelFile (const std::string& sourcePath)
{
    const auto timbre = juce::File (juce::String::fromUTF8 (sourcePath.c_str()));
    const auto folder = timbre.getParentDirectory();
    const auto name = timbre.getFileName();
    // Cutting at the last dot keeps earlier ones: "voice.v2.bin" looks for "voice.v2.vpit". A name
    // without a dot is used whole.
    const auto dot = name.lastIndexOfChar ('.');
    const auto namedAfterTimbre = folder.getChildFile ((dot >= 0 ? name.substring (0, dot) : name) + ".vpit");

    ModelDataConfig config;
    config.timbreModelFile = sourcePath;
    config.timingSinger = 24;
    config.defaultSingerId = -1;
    config.usePitchModelEncoder = true;

    if (namedAfterTimbre.existsAsFile())
    {
        config.pitchModelFile = namedAfterTimbre.getFullPathName().toStdString();
        config.defaultPitchSingerId = -1;
    }
    else
    {
        // Set before the search, so this singer id applies to default.vpit and to a file found by
        // extension alike.
        config.defaultPitchSingerId = 6;
        const auto fallback = folder.getChildFile ("default.vpit");
        if (fallback.existsAsFile())
            config.pitchModelFile = fallback.getFullPathName().toStdString();
        else
            findFirstFileWithExtension (config.pitchModelFile, folder.getFullPathName().toRawUTF8(), "*.vpit");
    }
    findFirstFileWithExtension (config.timingModelFile, folder.getFullPathName().toRawUTF8(), "*.vtmg");
    return config;
}

std::unique_ptr<ModelData> loadModelData (const VoicebankSelection& selection)
{
    return loadModelData (selection, getSynthesisCore());
}

std::unique_ptr<ModelData> loadModelData (const VoicebankSelection& selection, const ICoreModelCalls& core,
                                          const StopCheck& shouldStop)
{
    auto data = std::make_unique<ModelData>();
    // Set before the first handle is made, because the destructor releases nothing without a core,
    // and a throw further down relies on it.
    data->core = &core;
    data->modelConfiguration = selection.modelConfiguration;
    data->sourcePath = selection.sourcePath;
    data->singerStyleName = selection.singerStyleName;
    data->voicebankIdentifier = selection.voicebankIdentifier;
    data->singerStyleIndex = selection.singerStyleIndex;
    data->styleEntries = selection.styleEntries;
    data->sourcePathUtf8 = selection.sourcePath.toStdString();
    data->singerStyleNameUtf8 = selection.singerStyleName.toStdString();

    ModelDataConfig config;
    // A configuration object wins over the source path. With neither, the result carries the
    // selection's descriptive fields but no models.
    if (const auto* object = selection.modelConfiguration.getDynamicObject())
    {
        config = configFromObject (*object);
    }
    else if (selection.sourcePath.isEmpty())
    {
        return data;
    }
    else
    {
        // The path may name a JSON configuration or a timbre model, and the content decides. A
        // file that fails to parse, or parses without the timbre key, is treated as a timbre
        // model, so a parse error here is an expected answer and is swallowed.
        bool fromJson = false;
        try
        {
            picojson::object members;
            readJsonFile (members, data->sourcePathUtf8);
            fromJson = members.count (keyTimbre) != 0;
        }
        catch (const std::exception&)
        {
            fromJson = false;
        }

        if (fromJson)
        {
            // Read again outside the try block, so an error in the configuration itself reaches
            // the caller instead of switching to the model-file route.
            picojson::object members;
            readJsonFile (members, data->sourcePathUtf8);
            config = configFromJson (members);
        }
        else
        {
            config = configFromTimbreModelFile (data->sourcePathUtf8);
        }
    }
    // cfg refers to the stored copy, so the default singers settled further down are kept in the
    // returned data.
    data->config = std::move (config);
    auto& cfg = data->config;

    // The stop checks sit between the slow steps. When one throws, data is destroyed on the way
    // out and releases the handles made so far.
    stopIfAsked (shouldStop);
    data->timingModel = createFromFile (cfg.timingModelFile, selection, [&] (const void* p, std::int32_t n) { return core.createTimingModel (p, n); });

    stopIfAsked (shouldStop);
    data->pitchModel = createFromFile (cfg.pitchModelFile, selection, [&] (const void* p, std::int32_t n) { return core.createPitchModel (p, n); });
    if (data->pitchModel != nullptr)
    {
        // The description has to be read and checked first, since singerCount bounds the name loop
        // and dim sizes the start frame below.
        if (core.getPitchModelInfo (data->pitchModel, data->pitchInfo) != 0)
            throw std::runtime_error ("The pitch model did not describe its frames.");
        if (const auto problem = checkPitchModelInfo (data->pitchInfo); ! problem.empty())
            throw std::runtime_error (problem);

        // The returned index is not used for pitch: a default pitch singer of -1 becomes 0 below,
        // whether or not singer 0 has a name.
        readSingerNames (data->pitchInfo.singerCount, data->pitchSingerIds,
                         [&] (std::int32_t k) { return core.pitchSingerNameLength (data->pitchModel, k); },
                         [&] (std::int32_t k, char* out, std::int32_t n) { return core.pitchSingerName (data->pitchModel, k, out, n); });
        data->pitchSingerCount = data->pitchInfo.singerCount;

        // The generator starts from a frame of dim zeros. The vector ends with this block, so the
        // pointer is good for the create call but not beyond it.
        const std::vector<float> startFrame ((std::size_t) data->pitchInfo.dim, 0.0f);
        Core::PitchFrameInput start;
        start.frame = startFrame.data();
        stopIfAsked (shouldStop);
        data->pitchGenerator = core.createPitchGenerator (data->pitchModel, start);
    }

    stopIfAsked (shouldStop);
    data->timbreModel = createFromFile (cfg.timbreModelFile, selection, [&] (const void* p, std::int32_t n) { return core.createTimbreModel (p, n); });
    // Stays -1 when there is no timbre model or none of its singers has a name; a defaultSingerId
    // of -1 then remains -1.
    std::int32_t firstTimbreSinger = -1;
    if (data->timbreModel != nullptr)
    {
        if (core.getTimbreModelInfo (data->timbreModel, data->timbreInfo) != 0)
            throw std::runtime_error ("The timbre model did not describe its frames.");
        if (const auto problem = checkTimbreModelInfo (data->timbreInfo); ! problem.empty())
            throw std::runtime_error (problem);

        firstTimbreSinger = readSingerNames (data->timbreInfo.singerCount, data->timbreSingerIds,
                                             [&] (std::int32_t k) { return core.timbreSingerNameLength (data->timbreModel, k); },
                                             [&] (std::int32_t k, char* out, std::int32_t n) { return core.timbreSingerName (data->timbreModel, k, out, n); });
        data->timbreSingerCount = data->timbreInfo.singerCount;
    }

    // These placeholders can be settled only now that the timbre names are read. If singer 0 has
    // no name and singer 1 does, the default becomes 1.
    if (cfg.defaultSingerId == -1)
        cfg.defaultSingerId = firstTimbreSinger;
    if (cfg.defaultPitchSingerId == -1)
        cfg.defaultPitchSingerId = 0;
    if (cfg.timingSinger == -1)
        cfg.timingSinger = 0;

    // The steps below all need the timbre model, so without one the timing and pitch parts are
    // returned as they are.
    if (data->timbreModel == nullptr)
        return data;

    const auto engineType = data->timbreInfo.engineType;
    const bool needsVocoder = engineType == 1 || engineType == 2;
    if (needsVocoder)
    {
        stopIfAsked (shouldStop);
        // A vocoder file named in the configuration takes precedence. If the core refuses it, the
        // shared vocoder is not asked for, as that branch runs only when no file is named.
        if (! cfg.vocoderModelFile.empty())
            data->vocoderModel = createFromFile (cfg.vocoderModelFile, selection, [&] (const void* p, std::int32_t n) { return core.createVocoder (p, n); });
        else if (auto* provider = HNVModelProvider::getInstance (core))
            data->sharedVocoderModel = provider->getVocoder();
    }

    Tvk::VocoderHandle* vocoder = data->vocoderModel != nullptr ? data->vocoderModel : data->sharedVocoderModel;
    // Engine types other than 1 and 2 are built without a vocoder. For those two, a missing
    // vocoder skips the rendering engine without an error, and the decoder groups are still
    // loaded.
    if (! needsVocoder || vocoder != nullptr)
    {
        stopIfAsked (shouldStop);
        const std::vector<float> startFrame ((std::size_t) data->timbreInfo.dim, 0.0f);
        Core::RenderFrameInput start;
        start.frame = startFrame.data();
        data->renderingEngine = core.createRenderEngine (data->timbreModel, &vocoder, start);
    }

    stopIfAsked (shouldStop);
    loadDecoderGroups (*data, core);
    return data;
}
} // namespace Zel::SynthRT::Resource
