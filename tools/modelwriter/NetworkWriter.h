#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

#include "tools/modelwriter/WeightWriter.h"

namespace Tvk::Writer
{
/** Shape and contents of a streaming convolution network section; value names are clear names. */
struct NetworkSpec
{
    std::string mode = "causal";
    std::vector<std::int32_t> inputGroupWidths { 3 };
    std::int32_t inputTaps = 2;
    std::int32_t kernelSize = 3;
    std::int32_t conditioningWidth = 0;
    bool globalConditioning = false;
    std::string convActivation = "tanh";
    std::string denseActivation = "leaky_relu";
    std::string outputActivation = "identity";
    std::int32_t embeddingWidth = 0;
    std::int32_t embeddingCount = 0;
    std::int32_t channels = 4;
    std::vector<std::int32_t> dilations { 1, 2 };
    std::int32_t skipWidth = 5;
    std::int32_t denseWidth = 6;
    std::int32_t denseLayerCount = 2;
    std::vector<std::int32_t> headWidths { 2 };
    /** Which optional biases the file carries. */
    bool inputBias = true;
    bool layerBiases = true;
    bool denseBiases = true;
    bool headBiases = true;

    Encoding encoding = Encoding::f32;
    /** The dilation list: a number array or "*S32" text. */
    Encoding dilationEncoding = Encoding::s32;
    Fill fill = Fill::random;
    std::uint32_t seed = 1;
};

/** Every array of a network in file order (outputs outermost; convolutions outputs x inputs x taps). */
struct NetworkWeights
{
    std::vector<float> inputConv, inputBias;
    std::vector<float> embeddings; ///< embeddingCount vectors of embeddingWidth, one after another
    std::vector<float> globalConditioning;
    struct Layer
    {
        std::vector<float> conv, bias, conditioning, skip;
    };
    std::vector<Layer> layers;
    struct Dense
    {
        std::vector<float> weight, bias;
    };
    std::vector<std::vector<Dense>> denseStacks;
    std::vector<Dense> heads;
};

/** A network section (header, input convolution, layers, dense stacks, heads); weights, when given, receives its arrays. */
picojson::object networkSection (const NetworkSpec& spec, NetworkWeights* weights = nullptr);

/** Sizes and contents of a recurrent block (one bidirectional GRU layer, then a dense layer). */
struct RecurrentSpec
{
    std::int32_t inputSize = 5;
    std::int32_t hiddenSize = 4;
    std::int32_t outputSize = 3;
    Encoding encoding = Encoding::f32;
    Fill fill = Fill::random;
    std::uint32_t seed = 1;
};

struct RecurrentWeights
{
    /** Forward, then backward: weight_ih (3H x I), weight_hh (3H x H), bias_ih, bias_hh. */
    std::vector<float> weightIh[2], weightHh[2], biasIh[2], biasHh[2];
    std::vector<float> denseWeight, denseBias; ///< O x 2H and O
};

/** GRU arrays under their run-time names and the dense members; the header goes separately. */
picojson::object recurrentSection (const RecurrentSpec& spec, RecurrentWeights* weights = nullptr);
picojson::object recurrentHeader (const RecurrentSpec& spec);

/** A projected network: header of four sizes, two linear layers and the nested network. */
struct ProjectedSpec
{
    std::int32_t inputSize = 3;
    std::int32_t outputSize = 2;
    std::int32_t hiddenSize = 4;
    std::int32_t projectionSize = 2;
    NetworkSpec network;
    Encoding encoding = Encoding::f32;
    Fill fill = Fill::random;
    std::uint32_t seed = 1;
};

struct ProjectedWeights
{
    std::vector<float> hiddenWeights, hiddenBias, projectionWeights, projectionBias;
    NetworkWeights network;
};

picojson::object projectedSection (const ProjectedSpec& spec, ProjectedWeights* weights = nullptr);

struct SequenceModelSpec;

/**
    A sequence-network model object whose decoder, and when the model
    description asks for them phoneme encoder and recurrent block, are whole
    sections instead of stubs (the encoder and block take their own shapes).
*/
picojson::object sequenceModelWithNetworks (const SequenceModelSpec& model, const NetworkSpec& decoder,
                                            const NetworkSpec& encoder, const RecurrentSpec& recurrent);
} // namespace Tvk::Writer
