#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/ModelArena.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/nn/vocoder/ConvLayer.h"

namespace NVGen
{
/** One residual unit: one or two convolutions whose output adds the unit's input. */
struct ResidualUnit
{
    ConvLayer firstConv;
    ConvLayer secondConv;
    std::int32_t channels = 0;
    bool hasSecond = false;

    static void load (ResidualUnit& unit, const picojson::object& object, std::int32_t channels,
                      std::int32_t kernelSize, std::int32_t dilation, std::int32_t secondKernelSize,
                      const Tvk::KernelTable& kernels, Arena& arena);

    const ConvLayer& lastConv() const noexcept { return hasSecond ? secondConv : firstConv; }
};

/** One row of floats per tap, in ring form (row t & mask). */
struct TapRows
{
    std::int32_t width = 16;
    std::int32_t stride = 16;
    std::int32_t depth = 0;
    std::int32_t mask = 0;
    float* data = nullptr;
};

/**
    A loaded neural vocoder: a source-filter network of convolution layers that
    turns an excitation at 32000 Hz and conditioning frames (one per 160
    samples) into audio. Read-only once loaded; any number of generators run
    over one model.
*/
struct Model
{
    static constexpr std::int64_t arenaBytes = 33554432;
    static constexpr std::int32_t stageCount = 4;
    static constexpr std::int32_t unitsPerStage = 3;
    static constexpr std::int32_t stridedCount = 3;
    static constexpr std::int32_t featureChannels = 16;
    static constexpr std::int32_t requiredHiddenChannels = 256;
    static constexpr std::int32_t defaultConditioningSize = 20;

    Arena arena { arenaBytes };
    Tvk::KernelTable kernels;
    ConvLayer inputConv;
    ConvLayer conditioningConv;
    ConvLayer stridedLayers[stridedCount];
    ConvLayer upsampleLayers[stageCount];
    ResidualUnit residualUnits[stageCount][unitsPerStage];
    std::int32_t conditioningChannels = 0;
    std::int32_t hiddenChannels = 0;
    std::int32_t kernelSize = 0;
    std::int32_t secondKernelSize = 0;
    std::vector<std::int32_t> upsampleFactors;
    std::vector<std::int32_t> upsampleKernelSizes;
    std::vector<std::int32_t> spareInts;
    std::vector<std::vector<std::int32_t>> dilationTable;
    ConvLayer outputConv;
    TapRows outputTaps;
    /** The output taps as contiguous binary16 rows, K x 16, for the binary16 row kernel. */
    Tvk::Half* outputTapsHalf = nullptr;
    std::vector<float> conditioningMean;
    std::vector<float> conditioningStd;
    std::int32_t latency = 0;
    std::int32_t sampleRate = 0;
    std::int32_t hopSize = 0;
    std::int32_t conditioningSize = 0;

    Model() = default;
    Model (const Model&) = delete;
    Model& operator= (const Model&) = delete;

    /** Builds a model from a whole vocoder file; throws on any failure. */
    static Model* loadFromMemory (const void* data, std::int32_t length);
    static void destroy (Model* model) noexcept;

    static std::int32_t getConditioningSize (const Model& model) noexcept { return model.conditioningSize; }

    /** frame[i] = (frame[i] - mean[i]) / std[i] over the conditioning size. */
    static void normalizeConditioning (const Model& model, float* frame) noexcept;

    /** The latency of a layer table, from the lag rules; exposed for tests. */
    static void computeLags (Model& model);

    /** The 20 default means and deviations used when a file has no normaliser. */
    static const float* defaultMean() noexcept;
    static const float* defaultStd() noexcept;

private:
    void parse (const char* text, std::size_t length);
    void readStridedLayers (const picojson::array& layers);
    void readUpsamplingStack (const picojson::array& layers);
    void readResidualStacks (const picojson::array& stacks);
    void readNormalizer (const picojson::object& root);
    void fillOutputTaps();
    void prepareFusedLayers();
    void validateHeader() const;
};
} // namespace NVGen
