/*
 * Turns a TimbreModelSpec into the picojson tree of a timbre model for engine types 0, 1 and 2,
 * and derives damaged variants from such a tree. The usual path is consistentTimbreModel for a
 * spec whose widths agree, changes to its fields, then timbreModel to write it;
 * damagedTimbreModels calls timbreModel itself and edits copies of the result. A change to the
 * phoneme table, the feature count or the encoder and recurrent switches needs another
 * fitSequenceWidths call before writing. The decoder weights of type 2 all come from one
 * WeightSource, so the order of the helper calls is part of the output's definition. The PNG
 * helpers exist for the singer icons in the default metadata.
 */
#include "tools/modelwriter/TimbreModelWriter.h"

#include <algorithm>
#include <stdexcept>

#include "core/nn/MemberKeys.h"
#include "core/nn/MemberNames.h"

namespace Tvk::Writer
{
namespace
{
picojson::value number (double v) { return picojson::value (v); }
// Stores a 64-bit integer in the picojson value. That constructor exists only when picojson is
// compiled with PICOJSON_USE_INT64.
picojson::value integer (std::int64_t v) { return picojson::value (v); }

// Element count of a tensor with up to three dimensions. The parameters are 64-bit, so 32-bit
// widths are widened before they are multiplied. A product of zero or less gives 0 and thus an
// empty array instead of a huge size_t.
std::size_t count (std::int64_t a, std::int64_t b = 1, std::int64_t c = 1)
{
    const auto n = a * b * c;
    return n > 0 ? static_cast<std::size_t> (n) : 0;
}

// Encodes arrays that exist only as a plain JSON array or as f32: whatever is not Encoding::array,
// f16 included, becomes f32. Callers can therefore pass the model-wide encoding unchanged.
picojson::value floatArray (std::vector<float> values, Encoding e)
{
    return encodeFloats (values, e == Encoding::array ? Encoding::array : Encoding::f32);
}

/** A 1 x 1 or wider convolution layer: weight outputs x inputs x taps, bias outputs. */
picojson::value layer (WeightSource& source, std::int32_t in, std::int32_t out, std::int32_t taps, Encoding encoding)
{
    // Weights are requested from the source before biases, and every decoder helper relies on this
    // function for its layers. For in 4, out 8 and 3 taps that is 8 * 4 * 3 = 96 weights, then 8
    // biases.
    picojson::object o;
    o[TimbreModelKeys::weight()] = encodeFloats (source.weights (count (out, in, taps)), encoding);
    o[TimbreModelKeys::bias()] = encodeFloats (source.biases (count (out)), encoding);
    return picojson::value (o);
}

// Builds the weights that match blockNetworkConfig for the same spec. The blocks are requested
// from the source first, then the input, skip and output layers. The dilation cycle and the causal
// switch do not influence any array size, so they are not read here.
picojson::object blockNetworkWeights (const BlockNetSpec& s, WeightSource& source, Encoding e)
{
    const std::int32_t c = s.residualChannels;
    const std::int32_t cond = s.conditioningChannels.value_or (0);
    picojson::array blocks;
    for (std::int32_t i = 0; i < s.blockCount; ++i)
    {
        picojson::object block;
        // Two outputs per residual channel, three taps: with c = 4 the layer goes from 4 to 8
        // channels.
        block[TimbreModelKeys::dilatedLayer()] = layer (source, c, 2 * c, 3, e);
        // One layer yields both the residual part (c values) and the skip part (skipChannels
        // values). The network's skip layer further down takes only the skip part's width as its
        // input.
        block[TimbreModelKeys::outputLayer()] = layer (source, c, c + s.skipChannels, 1, e);
        // An unset or zero conditioning width leaves the member out, rather than writing a layer
        // with an empty weight array.
        if (cond > 0)
            block[TimbreModelKeys::conditioningLayer()] = layer (source, cond, 2 * c, 1, e);
        blocks.push_back (picojson::value (block));
    }
    picojson::object o;
    o[TimbreModelKeys::inputLayer()] = layer (source, s.inputChannels, c, 1, e);
    o[TimbreModelKeys::layerList()] = picojson::value (blocks);
    o[TimbreModelKeys::skipLayer()] = layer (source, s.skipChannels, s.skipChannels, 1, e);
    o[TimbreModelKeys::outputLayer()] = layer (source, s.skipChannels, s.outputChannels, 1, e);
    return o;
}

// Describes the shapes that blockNetworkWeights writes, so a change to one has to be carried into
// the other. The conditioning width is left out when unset, but an explicit 0 is written, in which
// case the weights still have no conditioning layer.
picojson::object blockNetworkConfig (const BlockNetSpec& s)
{
    picojson::object o;
    o[TimbreNetworkKeys::inputChannels()] = integer (s.inputChannels);
    o[TimbreNetworkKeys::outputChannels()] = integer (s.outputChannels);
    o[TimbreNetworkKeys::innerChannels()] = integer (s.residualChannels);
    o[TimbreNetworkKeys::skipChannels()] = integer (s.skipChannels);
    if (s.conditioningChannels)
        o[TimbreNetworkKeys::conditioningChannels()] = integer (*s.conditioningChannels);
    o[TimbreNetworkKeys::layerCount()] = integer (s.blockCount);
    o[TimbreNetworkKeys::dilationCycle()] = integer (s.dilationCycle);
    o[TimbreNetworkKeys::causal()] = picojson::value (s.causal);
    return o;
}

// Weights of the first decoder. The embedding holds embeddingSingers * embeddingSize values, and
// its draw comes before those of the layers. The hidden layers keep their width (dilatedHidden in
// and out), so unlike the gated blocks they do not double their outputs.
picojson::object dilatedWeights (const DecoderSectionSpec& d, WeightSource& source, Encoding e)
{
    picojson::object embedding;
    // The embedding is a plain float array, which has no binary16 form.
    embedding[TimbreModelKeys::weight()] = floatArray (source.weights (count (d.embeddingSingers, d.embeddingSize)), e);
    picojson::array layers;
    for (std::int32_t i = 0; i < d.dilatedLayers; ++i)
        layers.push_back (layer (source, d.dilatedHidden, d.dilatedHidden, 3, e));
    picojson::object o;
    o[TimbreModelKeys::embedding()] = picojson::value (embedding);
    o[TimbreModelKeys::inputLayer()] = layer (source, d.dilatedInput, d.dilatedHidden, 1, e);
    o[TimbreModelKeys::layerList()] = picojson::value (layers);
    o[TimbreModelKeys::outputLayer()] = layer (source, d.dilatedHidden, d.dilatedOutput, 1, e);
    return o;
}

// Wraps a block network between an input and an output layer. The inner network runs from
// outerHidden to outerHidden channels, which is what lets the two surrounding layers connect to
// it.
picojson::object outerWeights (const DecoderSectionSpec& d, WeightSource& source, Encoding e)
{
    // Residual and skip widths are both outerInner, and there is no conditioning. The last two
    // values, cycle 4 and not causal, only complete the aggregate: blockNetworkWeights does not
    // read them and this spec is not written as configuration.
    BlockNetSpec inner { d.outerHidden, d.outerHidden, d.outerInner, d.outerInner, std::nullopt, d.outerBlocks, 4, false };
    picojson::object o;
    o[TimbreModelKeys::inputLayer()] = layer (source, d.outerInput, d.outerHidden, 1, e);
    o[TimbreModelKeys::innerNetwork()] = picojson::value (blockNetworkWeights (inner, source, e));
    // Twice outerOutput: for an outerOutput of 4 the layer has 8 outputs, although the
    // configuration states 4.
    o[TimbreModelKeys::outputLayer()] = layer (source, d.outerHidden, 2 * d.outerOutput, 1, e);
    return o;
}

// Writes flowStacks stacks of flowBlocks gated blocks each. A stack's input layer takes half of
// the flow channels and its output layer gives the same half back, so flowChannels is expected to
// be even; the integer division drops a remainder.
picojson::object flowWeights (const DecoderSectionSpec& d, WeightSource& source, Encoding e)
{
    const std::int32_t half = d.flowChannels / 2;
    const std::int32_t r = d.flowResidual;
    picojson::array stacks;
    for (std::int32_t s = 0; s < d.flowStacks; ++s)
    {
        picojson::array blocks;
        for (std::int32_t b = 0; b < d.flowBlocks; ++b)
        {
            picojson::object block;
            block[FlowKeys::dilatedLayer()] = layer (source, r, 2 * r, d.flowKernel, e);
            // Every block but the last gives r residual and r skip channels. The last one has no
            // successor to feed, so it gives only r. With r = 4 and two blocks the outputs are 8
            // and then 4.
            block[FlowKeys::blockOutputLayer()] = layer (source, r, (b + 1 < d.flowBlocks ? r : 0) + r, 1, e);
            blocks.push_back (picojson::value (block));
        }
        // One conditioning layer serves the whole stack: it has 2 * r outputs for each block, so 3
        // conditioning channels, r = 4 and two blocks make a layer from 3 to 16 channels.
        picojson::object network;
        // A stack without conditioning still carries the layer object, with nothing in it to read.
        network[FlowKeys::conditioningLayer()] = d.flowConditioning > 0
                                                     ? layer (source, d.flowConditioning, 2 * r * d.flowBlocks, 1, e)
                                                     : picojson::value (picojson::object {});
        network[FlowKeys::blockList()] = picojson::value (blocks);
        picojson::object stack;
        stack[FlowKeys::stackNetwork()] = picojson::value (network);
        stack[FlowKeys::inputLayer()] = layer (source, half, r, 1, e);
        stack[FlowKeys::outputLayer()] = layer (source, r, half, 1, e);
        stacks.push_back (picojson::value (stack));
    }
    picojson::object o;
    o[FlowKeys::stackList()] = picojson::value (stacks);
    return o;
}

// Two constant vectors of equal length, the lower bound first. Readers and the damaged variants
// address them by position, so the order matters.
picojson::value pairOf (std::int32_t width, float low, float high, Encoding e)
{
    picojson::array pair;
    pair.push_back (floatArray (std::vector<float> (count (width), low), e));
    pair.push_back (floatArray (std::vector<float> (count (width), high), e));
    return picojson::value (pair);
}

// Only the sample rate and the band count vary between the mel objects of a model; the remaining
// settings are the same wherever this is called.
picojson::object melObject (double sampleRate, std::int32_t bands)
{
    picojson::object o;
    o[MelConfigKeys::sampleRate()] = number (sampleRate);
    o[MelConfigKeys::hop()] = integer (160);
    o[MelConfigKeys::fftSize()] = integer (1024);
    o[MelConfigKeys::windowLength()] = integer (1024);
    o[MelConfigKeys::bandCount()] = integer (bands);
    o[MelConfigKeys::minFrequency()] = number (50.0);
    o[MelConfigKeys::maxFrequency()] = number (15000.0);
    return o;
}

// Sets how a network's weights are produced, not its shape. Widths have to be set separately.
void addNetworkDefaults (NetworkSpec& net, Fill fill, Encoding encoding, std::uint32_t seed)
{
    net.fill = fill;
    net.encoding = encoding;
    net.seed = seed;
}

// ---- PNG -------------------------------------------------------------------

std::uint32_t crc32 (const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0)
{
    // Inverting on entry and again on exit lets a previous result be passed back in as crc to
    // continue over more data. With no data and the default crc the result is 0.
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i)
    {
        // Bitwise form of the reflected CRC-32 that PNG uses. The subtraction turns the low bit
        // into a mask of all ones or all zeros, so the polynomial is applied only when the bit
        // shifted out is 1.
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG lengths, dimensions and checksums, as well as the zlib checksum, are stored most significant
// byte first: 13 becomes 00 00 00 0d.
void putBigEndian (Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back (static_cast<std::uint8_t> (v >> shift));
}

// Appends length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data together, which is why the two are joined in a buffer first. The type must
// have at least four characters, since exactly four are copied.
void putChunk (Bytes& out, const char* type, const Bytes& data)
{
    putBigEndian (out, static_cast<std::uint32_t> (data.size()));
    Bytes typed (type, type + 4);
    typed.insert (typed.end(), data.begin(), data.end());
    out.insert (out.end(), typed.begin(), typed.end());
    putBigEndian (out, crc32 (typed.data(), typed.size()));
}

/** zlib stream of stored deflate blocks (at most 65535 bytes each). */
Bytes storedZlib (const Bytes& raw)
{
    // The two-byte zlib header: deflate with a 32K window and no preset dictionary. Read as a
    // big-endian number it must be a multiple of 31, and 0x7801 = 31 * 991 is.
    Bytes out { 0x78, 0x01 };
    std::size_t at = 0;
    // The loop body runs at least once, so empty input still produces one final block of length 0,
    // without which the deflate stream would have no end.
    do
    {
        const std::size_t n = std::min<std::size_t> (65535, raw.size() - at);
        // A whole byte holds the final-block bit and the type bits 00 for a stored block, because
        // stored data starts on a byte boundary. 65535 input bytes make one final block; 65536
        // make a full one and a final one of a single byte.
        out.push_back (at + n == raw.size() ? 1 : 0);
        // Length and its ones' complement, here low byte first, unlike the other numbers in a PNG.
        // A 4 x 4 image has 4 * (1 + 16) = 68 raw bytes, so the four bytes are 44 00 bb ff.
        out.push_back (static_cast<std::uint8_t> (n));
        out.push_back (static_cast<std::uint8_t> (n >> 8));
        out.push_back (static_cast<std::uint8_t> (~n));
        out.push_back (static_cast<std::uint8_t> (~n >> 8));
        out.insert (out.end(), raw.begin() + static_cast<std::ptrdiff_t> (at), raw.begin() + static_cast<std::ptrdiff_t> (at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 over the uncompressed bytes, as zlib requires: a is 1 plus the sum of the bytes, b
    // the running sum of a, both modulo the prime 65521. Reducing at every byte keeps the sums far
    // from overflowing.
    std::uint32_t a = 1, b = 0;
    for (auto byte : raw)
    {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian (out, (b << 16) | a);
    return out;
}
} // namespace

Bytes solidPng (std::int32_t width, std::int32_t height, std::uint32_t rgba)
{
    // The bounds also keep the raw data, at most 4096 * (1 + 4 * 4096) bytes, well within the
    // 32-bit chunk length.
    if (width < 1 || height < 1 || width > 4096 || height > 4096)
        throw std::invalid_argument ("solidPng: size out of range");
    Bytes png { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    Bytes header;
    putBigEndian (header, static_cast<std::uint32_t> (width));
    putBigEndian (header, static_cast<std::uint32_t> (height));
    header.insert (header.end(), { 8, 6, 0, 0, 0 }); // 8-bit RGBA, deflate, no filter, no interlace
    putChunk (png, "IHDR", header);
    Bytes raw;
    for (std::int32_t y = 0; y < height; ++y)
    {
        // Each row starts with its filter type; 0 means the pixels follow unfiltered.
        raw.push_back (0);
        for (std::int32_t x = 0; x < width; ++x)
            for (int shift = 24; shift >= 0; shift -= 8)
                raw.push_back (static_cast<std::uint8_t> (rgba >> shift));
    }
    putChunk (png, "IDAT", storedZlib (raw));
    putChunk (png, "IEND", {});
    return png;
}

// The position in each array is the singer id, so all three have singerCount entries; a count of 0
// gives three empty arrays. Singer 1, for instance, gets mean -1100 and deviation 260.
Metadata defaultMetadata (std::int32_t singerCount)
{
    picojson::array means, deviations, icons;
    for (std::int32_t s = 0; s < singerCount; ++s)
    {
        means.push_back (number (-1200.0 + 100.0 * s));
        deviations.push_back (number (250.0 + 10.0 * s));
        // The singer id changes only the top four bits, so alpha stays 0xff: singer 0 is
        // 0x204080ff and singer 1 is 0x304080ff. The unsigned sum wraps, and the colours repeat
        // after 16 singers.
        const auto png = solidPng (4, 4, 0x20408000u + static_cast<std::uint32_t> (s) * 0x10000000u + 0xffu);
        icons.push_back (picojson::value (base64Encode (png.data(), png.size())));
    }
    return { { "decoder_group_pitch_mean", picojson::value (means) },
             { "decoder_group_pitch_std", picojson::value (deviations) },
             { "decoder_group_icon", picojson::value (icons) } };
}

// Overwrites the input and output widths of the main, encoder and recurrent networks, also when
// the encoder or the recurrent block is switched off. It reads phonemes, featureCount, withEncoder
// and withRecurrent, so these have to be final when it is called.
void fitSequenceWidths (TimbreModelSpec& spec)
{
    std::int32_t units = 0;
    for (const auto& entry : spec.phonemes)
        units = std::max (units, entry.second);
    // One value plus a slot for each id from 0 to the largest one, gaps included. The default
    // table ends at id 5, which gives 1 + 6 = 7 features; an empty table gives 2.
    const std::int32_t features = 1 + (units + 1);
    std::int32_t encoded = features;
    spec.encoderNetwork.inputGroupWidths = { features };
    spec.encoderNetwork.headWidths = { 3 };
    spec.recurrent.inputSize = features;
    spec.recurrent.outputSize = 3;
    // Either stage reduces the row to the 3 outputs set above. The main network then takes 3 + 4 =
    // 7 values instead of, with the default table, 7 + 4 = 11.
    if (spec.withRecurrent || spec.withEncoder)
        encoded = 3;
    spec.mainNetwork.inputGroupWidths = { encoded + 4 };
    spec.mainNetwork.headWidths = { spec.featureCount };
}

// Starts from the default singers and phonemes with encoder and recurrent block off, and derives
// the widths from those. Code that changes such a field afterwards has to bring the dependent
// widths in line itself.
TimbreModelSpec consistentTimbreModel (std::int32_t engineType, Fill fill, std::uint32_t seed, Encoding encoding)
{
    TimbreModelSpec spec;
    spec.engineType = engineType;
    spec.fill = fill;
    spec.seed = seed;
    spec.encoding = encoding;
    spec.featureCount = engineType == 2 ? 32 : (engineType == 1 ? 20 : 8);
    // For types 0 and 1 a single range covers all features. For type 2 there are three ranges,
    // which shows that a model can have more than one pair; their widths do not add up to
    // featureCount.
    spec.rangeWidths = engineType == 2 ? std::vector<std::int32_t> { 4, 2, 2 } : std::vector<std::int32_t> { spec.featureCount };

    // Consecutive seeds give each network its own: seed 1 means 1 to 5 in list order and 6 for the
    // recurrent block. The networks keep copies, so changing spec.seed, fill or encoding later
    // affects only the decoder section that timbreModel writes itself.
    auto nextSeed = seed;
    for (auto* net : { &spec.mainNetwork, &spec.encoderNetwork, &spec.analysisNetwork, &spec.firstStage, &spec.secondStage })
        addNetworkDefaults (*net, fill, encoding, nextSeed++);
    spec.recurrent.fill = fill;
    // The recurrent block's arrays have no binary16 form.
    spec.recurrent.encoding = floatOnly (encoding);
    spec.recurrent.seed = nextSeed++;
    // Has to follow the featureCount assignment, because the main network's head takes its width
    // from it.
    fitSequenceWidths (spec);

    // Holds for one analysis frame per input. Setting analysisStackFrames later means multiplying
    // this width by the same number.
    spec.analysisNetwork.inputGroupWidths = { spec.analysisBands };
    spec.analysisNetwork.headWidths = { 2 };
    spec.firstStage.inputGroupWidths = { spec.featureCount + 2 };
    spec.firstStage.headWidths = { 4 };
    spec.secondStage.inputGroupWidths = { spec.featureCount };
    // Equal to the head width of the first stage just above; the two have to change together.
    spec.secondStage.conditioningWidth = 4;
    spec.secondStage.embeddingWidth = 2;
    spec.secondStage.embeddingCount = static_cast<std::int32_t> (spec.singers.size());
    spec.secondStage.headWidths = { spec.featureCount };

    auto& d = spec.decoder;
    // The second block network takes 10 channels because the first one gives 10, and the first
    // takes flowChannels.
    d.blockFirst = { d.flowChannels, 10, 4, 4, 2, 2, 2, false };
    d.blockSecond = { 10, 8, 4, 4, std::nullopt, 2, 2, false };
    // Matrix and embedding both need a column or row for each singer, so both counts follow the
    // singer table.
    d.matrixColumns = static_cast<std::int32_t> (spec.singers.size());
    d.embeddingSingers = d.matrixColumns;
    // 32 features, the pitch value and the embedding: 32 + 1 + 3 = 36 by default. A changed
    // embeddingSize needs this sum again.
    d.dilatedInput = 32 + 1 + d.embeddingSize;
    return spec;
}

// Has to agree with the place where timbreModel puts its section: merged into the root for types 0
// and 1, nested under one member for type 2.
MemberPath timbreSectionPath (std::int32_t engineType)
{
    if (engineType == 2)
        return { TimbreFileKeys::sequenceNetwork() };
    return {};
}

// Collects the shared members in a section object first. Types 0 and 1 then merge that section
// into the root and return early, while type 2 nests it and goes on to write the decoder. The spec
// is only read, so the same one can be written repeatedly.
picojson::value timbreModel (const TimbreModelSpec& spec)
{
    using namespace TimbreFileKeys;
    SequenceModelSpec sequence;
    sequence.singers = spec.singers;
    sequence.withSingers = spec.withSingers;
    sequence.phonemes = spec.phonemes;
    sequence.withPhonemeEncoder = spec.withEncoder;
    sequence.withRecurrentBlock = spec.withRecurrent;
    sequence.config = spec.config;
    // Goes into the sequence spec's own copy of the configuration, and has to happen before
    // sequenceModelWithNetworks builds the section from it.
    if (spec.analysisStackFrames)
        sequence.config.optional[ModelConfigKeys::spareIntB()] = picojson::value (static_cast<double> (*spec.analysisStackFrames));
    if (spec.analysisHistoryFrames)
        sequence.config.optional[ModelConfigKeys::spareIntA()] = picojson::value (static_cast<double> (*spec.analysisHistoryFrames));
    auto section = sequenceModelWithNetworks (sequence, spec.mainNetwork, spec.encoderNetwork, spec.recurrent);
    // get<picojson::object>() gives a reference into the section, so the assignment edits it in
    // place. The encoder member must already be an object, otherwise picojson reports a type
    // error.
    if (spec.withEncoder)
        section[ModelSectionKeys::phonemeEncoder()].get<picojson::object>()[encoderSettings()] = picojson::value (picojson::object {});

    picojson::object root;
    // An explicit name wins over the one implied by engineType and changes nothing else, so a file
    // can carry a kind that does not match its layout. Type 0 without a name gets no kind member.
    if (spec.engineKindName)
        root[engineKind()] = picojson::value (memberKey (*spec.engineKindName));
    else if (spec.engineType == 1)
        root[engineKind()] = picojson::value (TimbreKindValues::engineVocoder());
    else if (spec.engineType == 2)
        root[engineKind()] = picojson::value (TimbreKindValues::engineDecoder());
    if (spec.gainDb)
        root[gain()] = number (*spec.gainDb);

    if (spec.engineType == 1)
    {
        if (spec.featureLayout)
        {
            picojson::array layout;
            for (const auto& [kind, width] : *spec.featureLayout)
                layout.push_back (picojson::value (picojson::array { picojson::value (memberKey (kind)), number (width) }));
            section[featureLayout()] = picojson::value (layout);
        }
        if (spec.stepDivision)
        {
            picojson::object settings;
            settings[TimbreFileKeys::stepDivision()] = number (*spec.stepDivision);
            section[stepSettings()] = picojson::value (settings);
        }
    }

    if (spec.engineType == 0)
    {
        // The synthesizer's parameters object shares the configuration's name, so its members join that object.
        auto& parameters = section[SynthesizerKeys::parameters()].get<picojson::object>();
        // An extra parameter whose key is already in the configuration replaces that value.
        for (const auto& [name, value] : spec.synthParameters)
            parameters[keyOf (name)] = value;
        picojson::object options;
        for (const auto& [name, value] : spec.synthOptions)
            options[keyOf (name)] = value;
        // Written after the free options, so the two dedicated fields win over an entry with the
        // same key. The options object itself is written for type 0 even when it stays empty.
        if (spec.spectralSetting)
            options[spectralSetting()] = number (*spec.spectralSetting);
        if (spec.spectralSettingEnabled)
            options[spectralSettingEnabled()] = picojson::value (*spec.spectralSettingEnabled);
        section[SynthesizerKeys::options()] = picojson::value (options);

        if (spec.synthesisMelAsObject)
            section[synthesisMels()] = picojson::value (melObject (spec.config.sampleRate, 80));
        else
        {
            picojson::array mels;
            // Each further mel object has 16 bands fewer: 80, 64, 48 and so on. The band count
            // stays positive for up to five objects.
            for (std::int32_t i = 0; i < spec.synthesisMelCount; ++i)
                mels.push_back (picojson::value (melObject (spec.config.sampleRate, 80 - 16 * i)));
            section[synthesisMels()] = picojson::value (mels);
        }
    }

    // Takes the same band count as the analysis range below, so the two cannot drift apart.
    section[analysisMel()] = picojson::value (melObject (spec.config.sampleRate, spec.analysisBands));
    // The ranges are grouped by bound, not by pair: element 0 lists all lower vectors and element
    // 1 all upper ones. For widths 4, 2 and 2 each list holds three vectors of those lengths.
    picojson::array lower, upper;
    for (const auto width : spec.rangeWidths)
    {
        lower.push_back (floatArray (std::vector<float> (count (width), -1.0f), spec.arrayEncoding));
        upper.push_back (floatArray (std::vector<float> (count (width), 1.0f), spec.arrayEncoding));
    }
    section[featureRanges()] = picojson::value (picojson::array { picojson::value (lower), picojson::value (upper) });
    section[analysisRange()] = pairOf (spec.analysisBands, -100.0f, 0.0f, spec.arrayEncoding);

    section[analysisNetwork()] = picojson::value (networkSection (spec.analysisNetwork));
    // A type 2 model has neither stage, whatever withFirstStage says; its decoder section takes
    // their place.
    if (spec.engineType != 2)
    {
        section[secondStageNetwork()] = picojson::value (networkSection (spec.secondStage));
        if (spec.withFirstStage)
            section[firstStageNetwork()] = picojson::value (networkSection (spec.firstStage));
    }

    if (spec.withMetadata)
    {
        picojson::object meta;
        // The count is the largest id plus one, not the number of singers, because the metadata
        // arrays are indexed by id. Ids 0 and 3 give four entries.
        std::int32_t singerCount = 0;
        for (const auto& entry : spec.singers)
            singerCount = std::max (singerCount, entry.second + 1);
        // The conditional yields a temporary map, which the range-based for keeps alive until the
        // loop ends. The names are written as they are, without going through memberKey.
        for (const auto& [name, value] : spec.metadata ? *spec.metadata : defaultMetadata (singerCount))
            meta[name] = value;
        section[metadata()] = picojson::value (meta);
    }
    if (spec.withSpectralPairs)
    {
        section[spectralPairFirst()] = pairOf (4, 0.25f, 0.75f, spec.arrayEncoding);
        section[spectralPairSecond()] = pairOf (2, -0.5f, 0.5f, spec.arrayEncoding);
    }

    // The section's members land beside the engine kind and the gain; on an equal key the
    // section's value would replace the root's. Everything after the return applies to type 2
    // alone.
    if (spec.engineType != 2)
    {
        for (auto& [key, value] : section)
            root[key] = value;
        return picojson::value (root);
    }

    root[TimbreFileKeys::sequenceNetwork()] = picojson::value (section);

    using namespace TimbreDecoderKeys;
    const auto& d = spec.decoder;
    // The offset of 100 keeps this seed apart from the consecutive ones that consistentTimbreModel
    // hands to the networks.
    WeightSource source (spec.fill, spec.seed + 100);
    const auto e = spec.encoding;

    picojson::object dilatedSlot;
    dilatedSlot[inputChannels()] = integer (d.dilatedInput);
    dilatedSlot[outputChannels()] = integer (d.dilatedOutput);
    dilatedSlot[wideChannels()] = integer (d.dilatedHidden);
    dilatedSlot[layerCount()] = integer (d.dilatedLayers);
    dilatedSlot[dilationCycle()] = integer (d.dilatedCycle);
    dilatedSlot[causal()] = picojson::value (d.dilatedCausal);
    picojson::object firstGroup;
    firstGroup[slotA()] = picojson::value (dilatedSlot);
    // Columns are singers and rows are embedding values, the same convention as for the decoder
    // matrix further down.
    firstGroup[columnCount()] = integer (d.embeddingSingers);
    firstGroup[rowCount()] = integer (d.embeddingSize);
    picojson::object first;
    first[hyperParameters()] = picojson::value (firstGroup);
    first[weights()] = picojson::value (dilatedWeights (d, source, e));
    root[firstDecoder()] = picojson::value (first);

    picojson::object outerSlot;
    outerSlot[inputChannels()] = integer (d.outerInput);
    outerSlot[outputChannels()] = integer (d.outerOutput);
    outerSlot[narrowChannels()] = integer (d.outerHidden);
    outerSlot[innerChannels()] = integer (d.outerInner);
    outerSlot[blockCount()] = integer (d.outerBlocks);
    picojson::object flowSlot;
    flowSlot[wideChannels()] = integer (d.flowChannels);
    flowSlot[narrowChannels()] = integer (d.flowResidual);
    flowSlot[kernelSize()] = integer (d.flowKernel);
    flowSlot[stackCount()] = integer (d.flowStacks);
    flowSlot[blockCount()] = integer (d.flowBlocks);
    flowSlot[conditioningChannels()] = integer (d.flowConditioning);
    picojson::object group;
    group[slotB()] = picojson::value (outerSlot);
    group[slotC()] = picojson::value (flowSlot);
    group[slotA()] = picojson::value (blockNetworkConfig (d.blockFirst));
    group[slotD()] = picojson::value (blockNetworkConfig (d.blockSecond));
    group[rowCount()] = integer (d.matrixRows);
    group[columnCount()] = integer (d.matrixColumns);
    // The position of a key here matches the position in d.flags, so both orders have to stay the
    // same. An unset flag is left out, while one set to false is written as false.
    std::string (*const flagKeys[3])() = { appendSingerColumn, scaleFirstEnvelope, scaleSecondEnvelope };
    for (int i = 0; i < 3; ++i)
        if (d.flags[static_cast<std::size_t> (i)])
            group[flagKeys[i]()] = picojson::value (*d.flags[static_cast<std::size_t> (i)]);
    root[hyperParameters()] = picojson::value (group);

    // The source serves slots B, C, A, D and then the matrix, after the first decoder.
    // picojson::object is a sorted map, so this order does not move members in the file, but it
    // does decide which request to the source comes when.
    picojson::object weightGroup;
    weightGroup[slotB()] = picojson::value (outerWeights (d, source, e));
    weightGroup[slotC()] = picojson::value (flowWeights (d, source, e));
    weightGroup[slotA()] = picojson::value (blockNetworkWeights (d.blockFirst, source, e));
    weightGroup[slotD()] = picojson::value (blockNetworkWeights (d.blockSecond, source, e));
    picojson::object matrix;
    // Uses its own encoding, f16 unless changed, independent of the encoding of the layers around
    // it.
    matrix[matrixValues()] = encodeFloats (source.weights (count (d.matrixRows, d.matrixColumns)), d.matrixEncoding);
    weightGroup[matrixObject()] = picojson::value (matrix);
    root[TimbreDecoderKeys::weights()] = picojson::value (weightGroup);
    return picojson::value (root);
}

// Writes the valid model once and edits that tree for most cases. Where a different count must
// stay consistent with its payload, the spec is changed and the model written anew. The cases
// address members by path, so the spec has to contain what they name; type 2 needs at least two
// flow stacks and one block per stack.
std::vector<DamagedFile> damagedTimbreModels (const TimbreModelSpec& spec)
{
    const auto root = timbreModel (spec);
    std::vector<DamagedFile> out;
    const auto add = [&out] (std::string label, const picojson::value& value)
    { out.push_back ({ std::move (label), modelFile (value, ContainerKind::plain, 0) }); };
    const picojson::value text (std::string ("not this"));
    const picojson::value numberValue (1.0);
    const picojson::value emptyArray { picojson::array {} };
    const auto section = timbreSectionPath (spec.engineType);
    // Prefixes a path with the section's location, so the shared cases work for all engine types.
    // Members that sit at the root in every type, such as the engine kind, are addressed without
    // it.
    const auto in = [&section] (std::initializer_list<std::string> rest) {
        auto path = section;
        path.insert (path.end(), rest);
        return path;
    };

    // Members every engine type requires, with a replacement of the wrong type.
    std::vector<std::pair<MemberPath, picojson::value>> required {
        { in ({ ModelSectionKeys::config() }), numberValue },
        { in ({ ModelSectionKeys::phonemeTable() }), text },
        { in ({ ModelSectionKeys::decoder() }), numberValue },
        { in ({ TimbreFileKeys::analysisMel() }), emptyArray },
        { in ({ TimbreFileKeys::featureRanges() }), numberValue },
        { in ({ TimbreFileKeys::analysisRange() }), numberValue },
        { in ({ TimbreFileKeys::analysisNetwork() }), text },
    };
    if (spec.engineType == 0)
    {
        required.push_back ({ in ({ SynthesizerKeys::options() }), numberValue });
        required.push_back ({ in ({ TimbreFileKeys::synthesisMels() }), numberValue });
    }
    if (spec.engineType != 2)
        required.push_back ({ in ({ TimbreFileKeys::secondStageNetwork() }), text });
    else
    {
        // From here on the paths start at the root, since the decoder members are siblings of the
        // nested sequence section. Parts such as "0" and "1" select array elements.
        required.push_back ({ { TimbreFileKeys::sequenceNetwork() }, numberValue });
        for (auto group : { TimbreDecoderKeys::firstDecoder(), TimbreDecoderKeys::hyperParameters(),
                            TimbreDecoderKeys::weights() })
            required.push_back ({ { group }, text });
        using namespace TimbreDecoderKeys;
        for (auto slot : { slotA(), slotB(), slotC(), slotD(), matrixObject() })
            required.push_back ({ { weights(), slot }, numberValue });
        for (auto slot : { slotA(), slotB(), slotC(), slotD(), rowCount(), columnCount() })
            required.push_back ({ { hyperParameters(), slot }, emptyArray });
        for (auto member : { wideChannels(), narrowChannels(), kernelSize(), stackCount(), blockCount(), conditioningChannels() })
            required.push_back ({ { hyperParameters(), slotC(), member }, text });
        required.push_back ({ { weights(), slotC(), FlowKeys::stackList() }, numberValue });
        required.push_back ({ { weights(), slotC(), FlowKeys::stackList(), "0", FlowKeys::stackNetwork() }, text });
        required.push_back ({ { weights(), slotC(), FlowKeys::stackList(), "0", FlowKeys::stackNetwork(),
                                FlowKeys::conditioningLayer() }, numberValue });
        required.push_back ({ { weights(), slotC(), FlowKeys::stackList(), "0", FlowKeys::stackNetwork(),
                                FlowKeys::blockList() }, numberValue });
        required.push_back ({ { weights(), slotC(), FlowKeys::stackList(), "1", FlowKeys::inputLayer() }, text });
        required.push_back ({ { weights(), matrixObject(), matrixValues() }, emptyArray });
        required.push_back ({ { firstDecoder(), hyperParameters(), slotA(), causal() }, numberValue });
    }
    // Each entry yields two files, one without the member and one with the wrong type, so the 8
    // entries of type 1 give 16. The label joins the first eight characters of each path part with
    // slashes.
    for (const auto& [path, wrong] : required)
    {
        std::string label;
        for (const auto& part : path)
            label += (label.empty() ? "" : "/") + part.substr (0, 8);
        add ("no " + label, withoutMember (root, path));
        add (label + " of the wrong type", withMember (root, path, wrong));
    }

    // Damaged and short arrays.
    add ("one feature-range list", withMember (root, in ({ TimbreFileKeys::featureRanges() }),
                                               picojson::value (picojson::array { emptyArray })));
    // Element 1 is the list of upper vectors; the lower ones in element 0 keep their number.
    add ("fewer upper than lower ranges", withShortPayload (root, in ({ TimbreFileKeys::featureRanges(), "1" })));
    add ("a range that is a number", withMember (root, in ({ TimbreFileKeys::featureRanges(), "0", "0" }), numberValue));
    // '@' is not in the base64 alphabet, yet the value is still a string, so a check of the JSON
    // type alone does not catch it.
    add ("a range of broken base64", withMember (root, in ({ TimbreFileKeys::featureRanges(), "0", "0" }),
                                                 picojson::value (std::string ("*F32@@@@"))));
    add ("one analysis vector", withShortPayload (root, in ({ TimbreFileKeys::analysisRange() })));
    if (spec.withSpectralPairs)
        add ("a spectral pair of one vector", withShortPayload (root, in ({ TimbreFileKeys::spectralPairFirst() })));
    add ("metadata that is an array", withMember (root, in ({ TimbreFileKeys::metadata() }), emptyArray));
    add ("main network weight one value short",
         withShortPayload (root, in ({ ModelSectionKeys::decoder(), NetworkKeys::inputConv(), NetworkKeys::weights() })));
    add ("engine kind that is a number", withMember (root, { TimbreFileKeys::engineKind() }, numberValue));
    {
        // Unit names are plain, so the table is edited directly rather than through a member path.
        auto copy = root;
        // Walks down to the section inside the copy. For types 0 and 1 the path is empty and the
        // pointer stays at the root. Working on a copy matters because root is used again below.
        auto* at = &copy;
        for (const auto& part : section)
            at = &at->get<picojson::object>()[part];
        at->get<picojson::object>()[ModelSectionKeys::phonemeTable()].get<picojson::object>()["a"] = text;
        add ("a unit id that is text", copy);
    }

    if (spec.engineType == 1)
    {
        add ("step settings without the division", withMember (root, { TimbreFileKeys::stepSettings() },
                                                              picojson::value (picojson::object {})));
        add ("gain that is text", withMember (root, { TimbreFileKeys::gain() }, text));
        auto noParts = spec;
        // An optional holding 0.0 still counts as set, so the step settings are written with a
        // division of 0 rather than left out.
        noParts.stepDivision = 0.0;
        add ("a step division of 0", timbreModel (noParts));
        add ("a layout element that is a number",
             withMember (root, { TimbreFileKeys::featureLayout() }, picojson::value (picojson::array { numberValue })));
    }
    if (spec.engineType == 2)
    {
        using namespace TimbreDecoderKeys;
        add ("gain that is text", withMember (root, { TimbreFileKeys::gain() }, text));
        // Changes only the declared row count; the matrix payload stays as it was.
        add ("an empty decoder matrix", withMember (root, { hyperParameters(), rowCount() }, picojson::value (0.0)));
        add ("a decoder matrix of another tag", withMember (root, { weights(), matrixObject(), matrixValues() },
                                                            picojson::value (std::string ("*I08AAAA"))));
        add ("decoder matrix one value short", withShortPayload (root, { weights(), matrixObject(), matrixValues() }));
        // Declares one stack more than the list holds, 3 against 2 by default, without touching
        // the weights.
        add ("more flow stacks than listed", withMember (root, { hyperParameters(), slotC(), stackCount() },
                                                         picojson::value (static_cast<double> (spec.decoder.flowStacks + 1))));
        add ("a flow block list one block short",
             withShortPayload (root, { weights(), slotC(), FlowKeys::stackList(), "0", FlowKeys::stackNetwork(),
                                       FlowKeys::blockList() }));
        add ("nine flow stacks", withMember (root, { hyperParameters(), slotC(), stackCount() }, picojson::value (9.0)));
        // 4 becomes 5, whose integer half is still 2, so the stack input and output layers written
        // earlier keep the size that half implies.
        add ("an odd flow width", withMember (root, { hyperParameters(), slotC(), wideChannels() },
                                              picojson::value (static_cast<double> (spec.decoder.flowChannels + 1))));
        // Written anew so that the declared column count and the matrix payload shrink together:
        // with two singers, one column of 4 values. The singer table alone then disagrees.
        auto fewColumns = spec;
        fewColumns.decoder.matrixColumns = static_cast<std::int32_t> (spec.singers.size()) - 1;
        add ("fewer singer matrix columns than singers", timbreModel (fewColumns));
        auto fewEmbeddings = spec;
        fewEmbeddings.decoder.embeddingSingers = static_cast<std::int32_t> (spec.singers.size()) - 1;
        add ("fewer dilated-network embeddings than singers", timbreModel (fewEmbeddings));
        // Asks for one value more than a matrix column has, 5 against 4 by default. Writing the
        // model anew resizes the conditioning layer too, so the weights match the declared width.
        auto wideCondition = spec;
        wideCondition.decoder.flowConditioning = spec.decoder.matrixRows + 1;
        add ("flow conditioned on more than a matrix column", timbreModel (wideCondition));
        add ("flow block weight one value short",
             withShortPayload (root, { weights(), slotC(), FlowKeys::stackList(), "0", FlowKeys::stackNetwork(),
                                       FlowKeys::blockList(), "0", FlowKeys::dilatedLayer(), TimbreModelKeys::weight() }));
    }
    if (spec.withEncoder)
        add ("encoder without its settings object",
             withoutMember (root, in ({ ModelSectionKeys::phonemeEncoder(), TimbreFileKeys::encoderSettings() })));

    add ("root is an array", picojson::value (picojson::array { root }));
    // Padded past the 15 bytes below which a file unwraps to nothing.
    for (const auto& [label, json] : { std::pair { "root is a number", std::string ("1234.5") },
                                       std::pair { "root is a string", std::string ("\"a timbre model\"") } })
    {
        // Trailing spaces are legal JSON whitespace, so both texts still parse and the kind of
        // root is what is wrong.
        const auto padded = json + std::string (32, ' ');
        out.push_back ({ label, Bytes (padded.begin(), padded.end()) });
    }
    auto json = toJson (root);
    // The closing brace of the root object is the last thing in the text, so the first half can
    // never be a complete document.
    out.push_back ({ "broken JSON", Bytes (json.begin(), json.begin() + static_cast<std::ptrdiff_t> (json.size() / 2)) });
    out.push_back ({ "cut container", truncated (modelFile (root, ContainerKind::TMB, 11), 200) });
    out.push_back ({ "15 bytes", tinyFile (15) });
    return out;
}
} // namespace Tvk::Writer
