/*
 * Builds render models in memory for engine types 0, 1 and 2, together with the frames and inputs
 * to drive them. A kind's builder starts from emptyModel, sets the feature count through a small
 * decoder network and then loads the kind's own networks from JSON made on the spot. Widths chain
 * from one network to the next, so changing one shape field can resize several layers. A test can
 * size a frame with frameWidth, fill it with voicedFrame and wrap it with input.
 */
#pragma once
// Small timbre models of the vocoder kinds, filled field by field with the
// sub-network loaders, and the vocoder they render through.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/Network.h"
#include "core/render/DecoderMatrix.h"
#include "core/render/RenderEngine.h"
#include "core/render/TimbreModel.h"
#include "lirava_core.h"
#include "tests/core/DecoderFixtures.h"
#include "tests/core/FrameSynthesizerTestSupport.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/NetworkWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/VocoderWriter.h"

namespace RenderFixtures
{
struct VocoderDeleter
{
    void operator() (Tvk_VocoderHandle* h) const { Func_2c8b9800 (h); }
};
using VocoderPtr = std::unique_ptr<Tvk_VocoderHandle, VocoderDeleter>;

struct EngineDeleter
{
    void operator() (TvkRenderEngine* e) const { Func_0425ac3f (e); }
};
using EnginePtr = std::unique_ptr<TvkRenderEngine, EngineDeleter>;

// Writes a small vocoder model to bytes and creates the handle from them. The bytes are freed on
// return, so the handle must not depend on them, and a null result comes back as an empty pointer.
inline VocoderPtr makeVocoder (std::int32_t conditioningChannels = 4, std::uint32_t seed = 1)
{
    auto spec = Tvk::Writer::smallVocoderSpec();
    spec.conditioningChannels = conditioningChannels;
    spec.seed = seed;
    const auto bytes = Tvk::Writer::modelFile (Tvk::Writer::vocoderModel (spec), Tvk::Writer::ContainerKind::plain, 1u);
    return VocoderPtr (Func_0ecc5890 (bytes.data(), static_cast<std::int32_t> (bytes.size())));
}

inline std::unique_ptr<Tvk::TimbreModel> emptyModel (std::int32_t engineType)
{
    auto m = std::make_unique<Tvk::TimbreModel> (std::int64_t { 1 } << 23, std::int64_t { 1 } << 23);
    m->engineType = engineType;
    m->config.hopSize = 160;
    m->config.sampleRate = 32000.0f;
    // The two-entry embeddings and the decoder matrix with one column per singer in the builders
    // below have to agree with this count.
    m->singerCount = 2;
    m->vowelFlags = { 0, 1, 1, 0 }; // ids 1 and 2 are vowels
    return m;
}

/** Gives the model E acoustic features: its sequence decoder's output width. */
inline void setFeatureCount (Tvk::TimbreModel& m, std::int32_t E)
{
    // The feature count is not set as a field of its own: it follows from the decoder's output, so
    // a real network with one head of width E is loaded. The rest of the spec keeps its defaults.
    Tvk::Writer::NetworkSpec spec;
    spec.headWidths = { E };
    Tvk::Network::load (m.sequenceNetwork.decoder, Tvk::Writer::networkSection (spec), m.arena, false);
}

inline Tvk::VectorPair range (std::int32_t n, float lo, float hi)
{
    return { std::vector<float> (static_cast<std::size_t> (n), lo), std::vector<float> (static_cast<std::size_t> (n), hi) };
}

/** Kind 1: E = 12 features, envelope 8 (log-spectral), aperiodicity 3, five mixing weights. */
struct KindOneShape
{
    std::int32_t features = 12;
    std::int32_t envelope = 8;
    std::int32_t aperiodicity = 3;
    std::int32_t envelopeKind = 2;
    // Multiplies the second stage's output: its head is 16 * 4 = 64 wide by default, four frames'
    // parts.
    std::int32_t stepDivision = 4;
    std::vector<std::int32_t> firstStageDilations { 1, 2 };
    std::string firstStageMode = "centred";
    std::int32_t firstStageChannels = 4;
    std::int32_t firstStageOutputs = 6;
    std::vector<std::int32_t> secondStageDilations { 1, 2 };
    std::int32_t secondStageChannels = 4;
    std::int32_t denseWidth = 6;
};

inline std::unique_ptr<Tvk::TimbreModel> kindOneModel (const KindOneShape& s = {})
{
    auto m = emptyModel (1);
    setFeatureCount (*m, s.features);
    // 8 + 3 + 5 = 16 values per frame. The five mixing weights are not listed in featureLayout but
    // count in the range and in the second stage's widths.
    const std::int32_t r = s.envelope + s.aperiodicity + 5;
    m->featureLayout = { { s.envelopeKind, s.envelope }, { 1, s.aperiodicity } };
    m->featureRanges = { range (r, -2.0f, 1.0f) };
    m->stepDivision = s.stepDivision;
    m->gainDb = -6.0f;

    Tvk::Writer::NetworkSpec first;
    first.mode = s.firstStageMode;
    first.inputGroupWidths = { s.features + 2 };
    first.inputTaps = 3;
    first.dilations = s.firstStageDilations;
    first.headWidths = { s.firstStageOutputs };
    first.channels = s.firstStageChannels;
    first.skipWidth = s.firstStageChannels;
    first.denseWidth = s.denseWidth;
    first.seed = 21;
    Tvk::Network::load (m->firstStageNetwork, Tvk::Writer::networkSection (first), m->arena, false);
    // The load above is given the network, not the model, so this flag has to be set separately.
    m->hasFirstStageNetwork = 1;

    const std::int32_t L = r; // one frame's part of the second stage's output
    Tvk::Writer::NetworkSpec second;
    // One frame's part and the first stage's outputs side by side: 16 + 6 = 22 by default.
    second.inputGroupWidths = { L + s.firstStageOutputs };
    second.dilations = s.secondStageDilations;
    second.channels = s.secondStageChannels;
    second.skipWidth = s.secondStageChannels;
    second.denseWidth = s.denseWidth;
    second.embeddingWidth = 3;
    second.embeddingCount = 2;
    second.headWidths = { L * s.stepDivision };
    second.outputActivation = "tanh";
    second.seed = 22;
    Tvk::Network::load (m->secondStageNetwork, Tvk::Writer::networkSection (second), m->arena, false);
    return m;
}

/** Kind-2 options: the shape of the decoder chain. */
struct KindTwoShape
{
    bool conditionFirstBlockNetwork = true; ///< off: the power control reaches only the output gain
    float dilatedOutputBias = 0.5f;         ///< the dilated network gives exactly this value (zero weights)
    std::int32_t stackCount = 2;
    std::int32_t secondBlocks = 3; ///< centred, cycle 2: look-ahead 1, 3, 4
    bool singerConditioning = true;
    std::int32_t features = 34;
    // Must be even, because a flow stack works on half of it.
    std::int32_t flowWidth = 8; ///< also the frame's decoder columns
    std::int32_t flowChannels = 4;
    std::int32_t blocksPerStack = 2;
    std::int32_t dilatedChannels = 8;
    std::int32_t blockChannels = 6;
    std::int32_t firstBlocks = 2;
    std::int32_t envelope = 8, aperiodicity = 3, weights = 5;
};

// A layer that ignores its input: zero weights leave the bias as the output. It has in * out
// weights, which fits a kernel of one tap.
inline picojson::value constantLayer (int in, int out, float bias)
{
    picojson::object o;
    o[Tvk::TimbreModelKeys::weight()] =
        Tvk::Writer::encodeFloats (std::vector<float> (static_cast<std::size_t> (in * out), 0.0f), Tvk::Writer::Encoding::f32);
    o[Tvk::TimbreModelKeys::bias()] =
        Tvk::Writer::encodeFloats (std::vector<float> (static_cast<std::size_t> (out), bias), Tvk::Writer::Encoding::array);
    return picojson::value (o);
}

// Makes the JSON of a block network from its config. Give BlockNetwork::load the same config
// afterwards, so that the layer widths and the block count agree with what it expects.
inline picojson::object blockNetworkObject (const Tvk::BlockNetworkConfig& c, DecoderFixtures::LayerMaker& maker)
{
    picojson::array list;
    for (int i = 0; i < c.blockCount; ++i)
    {
        picojson::object block;
        block[Tvk::TimbreModelKeys::dilatedLayer()] = maker.layer (c.residualChannels, 2 * c.residualChannels, 3);
        block[Tvk::TimbreModelKeys::outputLayer()] = maker.layer (c.residualChannels, c.residualChannels + c.skipChannels, 1);
        if (c.conditioningChannels > 0)
            block[Tvk::TimbreModelKeys::conditioningLayer()] = maker.layer (c.conditioningChannels, 2 * c.residualChannels, 1);
        list.emplace_back (block);
    }
    picojson::object o;
    o[Tvk::TimbreModelKeys::inputLayer()] = maker.layer (c.inputChannels, c.residualChannels, 1);
    o[Tvk::TimbreModelKeys::layerList()] = picojson::value (list);
    o[Tvk::TimbreModelKeys::skipLayer()] = maker.layer (c.skipChannels, c.skipChannels, 1);
    o[Tvk::TimbreModelKeys::outputLayer()] = maker.layer (c.skipChannels, c.outputChannels, 1);
    return o;
}

/** Kind 2: by default E = 34, decoder columns 8, flow width 8, features 8 + 3 + 5. */
inline std::unique_ptr<Tvk::TimbreModel> kindTwoModel (const KindTwoShape& s = {})
{
    using namespace Tvk;
    auto m = emptyModel (2);
    setFeatureCount (*m, s.features);
    // No outer network is loaded; this config value alone tells frameWidth how many decoder
    // columns a frame has.
    m->outerNet.config.outputChannels = s.flowWidth;
    m->featureRanges = { RenderFixtures::range (s.envelope, -100.0f, -20.0f), RenderFixtures::range (s.aperiodicity, -20.0f, 0.0f),
                         RenderFixtures::range (s.weights, 0.0f, 1.0f) };
    m->gainDb = -3.0f;
    DecoderFixtures::LayerMaker maker (31, 1.0f);
    Arena& arena = m->decoderArena;
    const std::int32_t groups = s.envelope + s.aperiodicity + s.weights;

    // Dilated network: 32 features + pitch + embedding of 3 in, one constant value out.
    const std::int32_t H = s.dilatedChannels;
    DilatedNetworkConfig dc { 36, 1, H, 3, 2, true, 2, 3 };
    {
        picojson::object o, embedding;
        embedding[TimbreModelKeys::weight()] = Writer::encodeFloats ({ 0.1f, 0.2f, 0.3f, -0.1f, -0.2f, -0.3f }, Writer::Encoding::array);
        o[TimbreModelKeys::embedding()] = picojson::value (embedding);
        o[TimbreModelKeys::inputLayer()] = maker.layer (36, H, 1);
        picojson::array layers;
        for (int i = 0; i < dc.layerCount; ++i)
            layers.push_back (maker.layer (H, H, 3));
        o[TimbreModelKeys::layerList()] = picojson::value (layers);
        o[TimbreModelKeys::outputLayer()] = constantLayer (H, 1, s.dilatedOutputBias);
        DilatedNetwork::load (m->dilatedNet, o, dc, arena);
    }

    // Flow: stacks of centred blocks, conditioned on the singer's decoder-matrix column.
    auto& flow = m->waveNet;
    const std::int32_t half = s.flowWidth / 2, C = s.flowChannels, nb = s.blocksPerStack;
    KernelTable::selectForCpu (flow.kernels);
    flow.config = { s.flowWidth, C, 3, s.stackCount, nb, 3 };
    // Room for at least one stack, so a stackCount of 0 does not ask the arena for an empty array.
    flow.stacks = arena.allocateArray<FlowStack> (std::max (s.stackCount, 1));
    std::int32_t flowTotal = 0;
    for (int k = 0; k < s.stackCount; ++k)
    {
        auto* stack = new (&flow.stacks[k]) FlowStack {};
        KernelTable::selectForCpu (stack->kernels);
        auto& net = stack->network;
        // Has to come before the loads below, because loadDecoderLayer is handed this table. The
        // same holds for the kernels of a block.
        KernelTable::selectForCpu (net.kernels);
        net.config = { half, half, C, C, 3, nb, 3, 1, false };
        loadDecoderLayer (net.inputConv, maker.layer (half, C, 1).get<picojson::object>(), half, C, 1, 1, 0, 0, net.kernels, arena);
        // One layer serves the conditioning of the whole stack, with 2C values per block: 2 * 4 *
        // 2 = 16. Its 3 inputs match the rows of the decoder matrix.
        loadDecoderLayer (net.conditioningConv, maker.layer (3, 2 * C * nb, 1).get<picojson::object>(), 3, 2 * C * nb, 1, 1, 0, 0,
                          net.kernels, arena);
        loadDecoderLayer (net.outputConv, maker.layer (C, half, 1).get<picojson::object>(), C, half, 1, 1, 0, 0, net.kernels, arena);
        net.blocks = arena.allocateArray<ResidualBlock> (nb);
        for (int i = 0; i < nb; ++i)
        {
            auto* block = new (&net.blocks[i]) ResidualBlock {};
            KernelTable::selectForCpu (block->kernels);
            block->config = { 3, C, 3, 1, C, false };
            // The last block passes no residual on, so its output layer is narrower: 4 + 4 = 8
            // values for block 0, 4 for block 1.
            block->hasResidual = i + 1 < nb;
            block->residualScale = 1.0f;
            const int outs = (block->hasResidual ? C : 0) + C;
            loadDecoderLayer (block->dilatedConv, maker.layer (C, 2 * C, 3).get<picojson::object>(), C, 2 * C, 3, 1, 0, 1,
                              block->kernels, arena);
            loadDecoderLayer (block->outputConv, maker.layer (C, outs, 1).get<picojson::object>(), C, outs, 1, 1, 0, 0,
                              block->kernels, arena);
            // A centred block of three taps at dilation 1 needs one row more ahead than the block
            // before it.
            net.lookAhead[i] = i + 1;
        }
        // The look-ahead of the stacks adds up: 2 rows after the first, 4 after the second.
        // blocksPerStack must be at least 1 for this index to be valid.
        flowTotal += net.lookAhead[nb - 1];
        flow.lookAhead[k] = flowTotal;
    }

    // Decoder matrix: 3 rows, one column per singer.
    loadLinear (Writer::encodeFloats ({ 0.5f, -0.25f, 0.1f, -0.4f, 0.3f, 0.2f }, Writer::Encoding::array), 2, 3, m->decoderMatrix, arena);
    m->decoderMatrixRows = 3;
    m->decoderFlags[0] = s.conditionFirstBlockNetwork && s.singerConditioning;

    const std::int32_t bc = s.blockChannels;
    // The conditioning width is 0 when switched off, 2 without the singer and 5 with it. The
    // difference of 3 is the number of decoder matrix rows, and decoderFlags[0] above is on in
    // just that last case.
    BlockNetworkConfig first { s.flowWidth, groups, bc, bc, s.conditionFirstBlockNetwork ? (s.singerConditioning ? 5 : 2) : 0,
                               s.firstBlocks, 2, true };
    BlockNetwork::load (m->blockNetFirst, blockNetworkObject (first, maker), first, arena);
    // The input is 16 values, as many as the first network gives, plus two. Three blocks with a
    // cycle of 2 have dilations 1, 2, 1, hence the look-ahead of 1, 3 and 4 rows.
    BlockNetworkConfig second { groups + 2, groups, bc, bc, 0, s.secondBlocks, 2, false };
    BlockNetwork::load (m->blockNetSecond, blockNetworkObject (second, maker), second, arena);
    return m;
}

/**
    Kind 0: E = 4 features, one synthesis configuration of 80 bands, a frame
    network whose outputs are the constant outputsValue (zero weights) unless
    random is asked for, so the envelope is flat and every harmonic sounds.
*/
struct KindZeroShape
{
    // Has to lie strictly between -1 and 1, since its atanh is stored as a bias.
    float outputsValue = 0.0f;
    bool random = false;
    std::int32_t channels = 8;
    std::vector<std::int32_t> dilations { 1, 2 };
    std::int32_t denseWidth = 8;
    std::int32_t denseLayers = 1;
    /** Above 0: a second synthesis configuration of this many bands (1024-point), fed back from the output. */
    std::int32_t secondConfigBands = 0;
    /** The frame network's layers: "centred" ones read ahead. */
    std::string mode = "causal";
};

inline std::unique_ptr<Tvk::TimbreModel> kindZeroModel (const KindZeroShape& shape)
{
    const float outputsValue = shape.outputsValue;
    const bool random = shape.random;
    auto m = emptyModel (0);
    setFeatureCount (*m, FrameSynthTest::conditioningSize);
    m->config.kind = 2;
    m->config.kindWidth = 200;
    m->config.branchEnabled = 1;
    m->config.pitchRangeLow = -4800.0f;
    m->config.pitchRangeHigh = 3600.0f;
    m->synthParameters.warpSkip = 1; // no noise stage
    m->synthesisMels = { FrameSynthTest::analysisConfig (512, 80) };
    m->defaultMel = FrameSynthTest::analysisConfig (512, 80);
    m->featureRanges = { range (80, -140.0f, 0.0f) };
    // synthesisMels and featureRanges run in parallel, so a second configuration adds an entry to
    // both.
    if (shape.secondConfigBands > 0)
    {
        m->synthesisMels.push_back (FrameSynthTest::analysisConfig (1024, shape.secondConfigBands));
        m->featureRanges.push_back (range (shape.secondConfigBands, -140.0f, 0.0f));
    }

    Tvk::Writer::NetworkSpec spec;
    // The levels of both configurations form one group: 80 wide alone, 120 with a second one of 40
    // bands.
    spec.inputGroupWidths = { 80 + std::max (shape.secondConfigBands, 0) };
    spec.mode = shape.mode;
    spec.inputTaps = 2;
    spec.conditioningWidth = FrameSynthTest::conditioningSize + 3;
    spec.channels = shape.channels;
    spec.dilations = shape.dilations;
    spec.skipWidth = shape.channels;
    spec.denseWidth = shape.denseWidth;
    spec.denseLayerCount = shape.denseLayers;
    spec.headWidths = { FrameSynthTest::sliceWidth };
    spec.outputActivation = "tanh";
    spec.fill = random ? Tvk::Writer::Fill::random : Tvk::Writer::Fill::zero;
    spec.seed = 11;
    Tvk::Network::load (m->secondStageNetwork, Tvk::Writer::networkSection (spec), m->arena, false);
    // Done after the load, which would otherwise replace these biases. With zero weights the head
    // gives tanh (bias), so storing the atanh returns the wanted value: 0.5 is kept as about 0.549
    // and comes out as 0.5. A random model keeps its own biases.
    if (! random)
    {
        auto& bias = m->secondStageNetwork.headBiases[0];
        for (std::int32_t i = 0; i < FrameSynthTest::sliceWidth; ++i)
            bias.data[i] = std::atanh (outputsValue);
    }
    return m;
}

// The overload above has no default argument, so a call without arguments comes here and gets
// constant outputs of 0.
inline std::unique_ptr<Tvk::TimbreModel> kindZeroModel (float outputsValue = 0.0f, bool random = false)
{
    KindZeroShape shape;
    shape.outputsValue = outputsValue;
    shape.random = random;
    return kindZeroModel (shape);
}

/**
    A kind-0 file whose frame network fits the synthesizer: 80 band levels fed
    back, the features plus pitch and control as conditioning, envelope,
    aperiodicity and shapes out.
*/
inline Tvk::Writer::TimbreModelSpec kindZeroFileSpec()
{
    auto spec = Tvk::Writer::consistentTimbreModel (0);
    spec.config.kind = "band_split";
    spec.config.optional["synth_kind_width"] = picojson::value (200.0);
    // Has to agree with the second stage's input group width: the 80 levels that are fed back.
    spec.rangeWidths = { 80 };
    spec.withFirstStage = false;
    spec.secondStage.inputGroupWidths = { 80 };
    spec.secondStage.conditioningWidth = spec.featureCount + 3;
    spec.secondStage.embeddingWidth = 0;
    spec.secondStage.embeddingCount = 0;
    spec.secondStage.headWidths = { FrameSynthTest::sliceWidth };
    spec.secondStage.outputActivation = "tanh";
    return spec;
}

/** Frame width of a model: lead columns, features and, for kind 2, the decoder columns. */
inline std::int32_t frameWidth (const Tvk::TimbreModel& m)
{
    // With the default shapes this is 7 + 4 = 11 for kind 0, 7 + 12 = 19 for kind 1 and 7 + 34 + 8
    // = 49 for kind 2.
    return 7 + Tvk::RenderEngine::featureCount (m) + (m.engineType == 2 ? m.outerNet.config.outputChannels : 0);
}

/** A sung frame: phoneme id 1 (a vowel), features varying slowly with t. */
inline std::vector<float> voicedFrame (std::int32_t width, std::int32_t t, float phonemeId = 1.0f)
{
    // Starts as zeros, so columns 1 to 4 stay 0. The width must be at least 7 for the writes
    // below.
    std::vector<float> f (static_cast<std::size_t> (width));
    f[0] = phonemeId;
    f[5] = 0.3f;
    // A sawtooth: it climbs from 0 to 0.295 at t = 59 and starts again at t = 60.
    f[6] = 0.005f * static_cast<float> (t % 60);
    // The phase shift of 0.7 per column makes the columns differ within a frame. For kind 2 the
    // loop fills the decoder columns too.
    for (std::int32_t i = 7; i < width; ++i)
        f[static_cast<std::size_t> (i)] = 0.4f * std::sin (0.05f * static_cast<float> (t) + 0.7f * static_cast<float> (i));
    return f;
}

// The result points into the frame's storage instead of copying it, so the vector must outlive the
// input and must not be resized while it is in use.
inline TvkRenderFrameInput input (const std::vector<float>& frame, float pitch = 0.0f)
{
    TvkRenderFrameInput in {};
    in.frame = frame.data();
    in.pitchCents = pitch;
    in.control = 0.3f;
    in.singer = 0;
    in.blendSinger = -1;
    in.blend = 0.0f;
    in.formant = 0.0f;
    in.air = 0.0f;
    return in;
}
} // namespace RenderFixtures
