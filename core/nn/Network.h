#pragma once
#include <cstdint>
#include <string>

#include <picojson.h>

#include "core/nn/DenseMatrix.h"
#include "core/nn/kernels/BlockMatrix.h"
#include "core/nn/kernels/KernelTable.h"

namespace Tvk
{
class Arena;
struct FrameRing;
struct NetworkState;
struct NetworkBatch;

/** One gated dilated layer: 2C x C per tap, 2C x D conditioning, S x C skip projection. */
struct NetworkLayer
{
    BlockMatrix** taps = nullptr;
    DenseMatrix bias;
    BlockMatrix* conditioning = nullptr;
    BlockMatrix** skip = nullptr;
};

/** One layer of a head's dense stack. */
struct DenseLayer
{
    BlockMatrix** taps = nullptr;
    DenseMatrix bias;
};

/**
    Streaming convolution network: input convolution, gated dilated layers
    with summed skip projections, optional conditioning and embeddings, and
    per head a dense stack and an output layer. Everything lives in the owner's
    arena; the record is read-only once loaded, so several streams (each with
    its own NetworkState) may run it.

    Each head has its own output bias: a file whose heads carry different
    biases is run as written instead of one bias leaking into every head.
*/
struct Network
{
    enum Mode : std::int32_t { causal = 0, centred = 1 };
    enum Activation : std::int32_t { identity = 0, tanh = 1, leakyRelu = 2 };

    std::int32_t mode = causal;
    std::int32_t groupCount = 0;
    std::int32_t layerCount = 0;
    std::int32_t inputWidth = 0;
    std::int32_t inputTaps = 0;
    std::int32_t channels = 0;
    std::int32_t kernelSize = 0;
    std::int32_t conditioningWidth = 0;
    std::int32_t skipWidth = 0;
    std::int32_t denseWidth = 0;
    std::int32_t denseLayerCount = 0;
    bool hasGlobalConditioning = false;
    std::int32_t embeddingWidth = 0;
    std::int32_t embeddingCount = 0;
    DenseMatrix embeddings;
    std::int32_t* inputGroupWidths = nullptr;
    std::int32_t* headWidths = nullptr;
    std::int32_t* headOffsets = nullptr;
    BlockMatrix** inputConv = nullptr;
    DenseMatrix inputBias;
    NetworkLayer* layers = nullptr;
    std::int32_t* dilations = nullptr;
    std::int32_t* layerDelays = nullptr;
    std::int32_t* cumulativeDelays = nullptr;
    std::int32_t* layerSpans = nullptr;
    std::int32_t* remainingSpans = nullptr;
    BlockMatrix** globalConditioning = nullptr;
    DenseLayer** denseStacks = nullptr;
    BlockMatrix*** headOutputs = nullptr;
    DenseMatrix* headBiases = nullptr;
    std::int32_t convActivation = leakyRelu;
    std::int32_t denseActivation = leakyRelu;
    std::int32_t outputActivation = identity;
    bool clipActivations = false;
    KernelTable kernels;

    /** Builds the network from its section; failures throw with the member at fault named. */
    static void load (Network& network, const picojson::object& section, Arena& arena, bool clipActivations);

    /** Conditioning values plus embedding values fed to every layer. */
    std::int32_t conditionInputs() const noexcept { return conditioningWidth + embeddingWidth; }

    // ---- member readers ------------------------------------------------------
    static const std::string& readStringMember (const picojson::object& object, const std::string& key,
                                                const std::string& label);
    /** A number, or the first element of an array of numbers; truncated toward zero. */
    static std::int32_t readIntMember (const picojson::object& object, const std::string& key, const std::string& label);
    /** Element g of an integer list, or a single number that serves every g. */
    static std::int32_t readIntElement (const picojson::object& object, const std::string& key, std::int32_t g,
                                        const std::string& label);

    // ---- weight readers (the tier decides the block-matrix class) -----------
    /** A table of rows x cols, column after column. */
    void loadFloatArray (const picojson::value& value, std::int32_t rows, std::int32_t cols, DenseMatrix& target,
                         Arena& arena, const std::string& label) const;
    /** Linear weights of outputs x inputs from the weights member of object. */
    void loadConditioningWeights (const picojson::object& object, std::int32_t inputs, std::int32_t outputs,
                                  DenseMatrix& target, Arena& arena, const std::string& label) const;

    /** What loadTapMatrices does with a bias member. */
    enum class BiasRule { read, ignore, refuse };

    /**
        taps block matrices of outputs x inputs from the weights member of object
        (outputs x inputs x taps, the file's last tap becoming matrix 0); the bias
        member, when present, goes to bias (BiasRule::read), is skipped or is a
        load error.
    */
    BlockMatrix** loadTapMatrices (Arena& arena, const picojson::object& object, DenseMatrix* bias, BiasRule rule,
                                   std::int32_t inputs, std::int32_t outputs, std::int32_t taps,
                                   const std::string& label) const;

    /** An empty block matrix of the tier's class in the arena. */
    BlockMatrix* placeMatrix (Arena& arena) const;

    // ---- streaming (NetworkSteps.cpp) ---------------------------------------
    /** Sizes and allocates one stream's rings and vectors; throws when the arena runs out. */
    void createState (NetworkState& state, Arena& arena) const;

    /**
        One input frame (inputWidth floats) and conditioningWidth conditioning
        floats (cond may be null when there are none) in, skipWidth floats out.
        The embedding is vector embeddingA, or when embeddingB >= 0 the blend
        of A and B by mix clamped to [0, 1].
    */
    void convStep (NetworkState& state, const float* frame, const float* cond, float* out, float mix,
                   std::int32_t embeddingA, std::int32_t embeddingB) const noexcept;

    /**
        The state that `steps` convStep calls on the same frame and conditioning
        would leave, bit for bit, in one step per layer: once every ring's read
        rows come from that frame alone they all hold one row per ring, so each
        ring is filled with it. Falls back to the steps when there are fewer
        than remainingSpans[0] (the rows read would still hold older frames).
    */
    void settle (NetworkState& state, const float* frame, const float* cond, std::int64_t steps, float mix,
                 std::int32_t embeddingA, std::int32_t embeddingB) const noexcept;

    /** Dense stack and output layer of head on skipWidth floats; writes headWidths[head] floats at out + headOffsets[head]. */
    void denseStep (NetworkState& state, const float* in, std::int32_t head, float* out) const noexcept;

    // ---- several frames at once (NetworkBatchSteps.cpp) ---------------------
    /** Sizes batch for up to capacity frames per pass (at least 1); allocates. */
    void createBatch (NetworkBatch& batch, std::int32_t capacity) const;

    /**
        convStep on frames[0..count) one after another, with the same results bit
        for bit, but each layer runs for a batch of frames before the next layer,
        so every weight is read once per batch. conds[k] is frame k's conditioning
        (conds may be null when there is none); the embedding is the same for all.
    */
    void convSteps (NetworkState& state, NetworkBatch& batch, const float* const* frames, const float* const* conds,
                    float* const* outs, std::int32_t count, float mix, std::int32_t embeddingA,
                    std::int32_t embeddingB) const noexcept;

    /** denseStep on ins[k] into outs[k] for every k below count, bit-identical to it. */
    void denseSteps (NetworkState& state, NetworkBatch& batch, const float* const* ins, std::int32_t head,
                     float* const* outs, std::int32_t count) const noexcept;

private:
    /** One step's input row into a (C wide): the input taps over the input ring, and the bias. */
    void inputRow (const NetworkState& state, float* a) const noexcept;
    /** Layer i's gated row into b (2C wide, the first C hold the gate): its taps over ring, the
        bias and the conditioning. */
    void gatedRow (std::int32_t i, const FrameRing& ring, const float* condition, float* b) const noexcept;

    void convBatch (NetworkState& state, NetworkBatch& batch, const float* const* frames, const float* const* conds,
                    float* const* outs, std::int32_t count, float mix, std::int32_t embeddingA,
                    std::int32_t embeddingB) const noexcept;
    void denseBatch (NetworkBatch& batch, const float* const* ins, std::int32_t head, float* const* outs,
                     std::int32_t count) const noexcept;
};
} // namespace Tvk
