#pragma once
#include <cstdint>
#include <string>

#include <picojson.h>

#include "core/nn/ModelArena.h"
#include "core/nn/NetworkState.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/nn/kernels/VocoderBlockMatrix.h"
#include "core/nn/vocoder/ConvKernel.h"

namespace NVGen
{
/** Where one running instance stands in one layer: input frames consumed, next output frame. */
struct LayerCursor
{
    std::int32_t read = 0;
    std::int32_t write = 0;
};

/** What a step does beyond its products and bias; all optional. */
struct StepExtras
{
    /** Each output row then adds the row of the same frame of this ring. */
    const Tvk::FrameRing* residual = nullptr;
    /** Each final row is also stored leaked (copySlope) in the same frame of this ring; it may
        be the output ring itself, whose rows then hold the leaked values. */
    Tvk::FrameRing* leakedCopy = nullptr;
    float copySlope = 0.1f;
    /** The input rows hold leaked values already: a leaky-input step reads them as they are. */
    bool inputLeaked = false;
};

/** A one-column bias in the owner's arena. */
struct BiasVector
{
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t stride = 0;
    float* data = nullptr;
};

/**
    A streaming one-dimensional convolution over frame rings: ordinary (strided,
    dilated) or transposed (up-sampling by an integer factor). Each step consumes
    the frames that arrived since the last one and writes the output frames they
    complete, so a block-by-block run equals a run over the whole signal.

    Frame n of a ring lives in row n & mask; rows start zeroed, so the signal
    before frame 0 is zero. The layer itself is read-only once loaded: cursors,
    rings and scratch belong to the caller.
*/
struct ConvLayer
{
    BlockMatrix** taps = nullptr; ///< taps[kernelSize - 1 - t] holds tap t of the file
    BiasVector bias;
    std::int32_t inChannels = 0;
    std::int32_t outChannels = 0;
    std::int32_t kernelSize = 0;
    std::int32_t stride = 1; ///< transposed layers: the up-sampling factor
    std::int32_t dilation = 1;
    std::int32_t inputMode = 0; ///< 0 copy, 1 leaky input, 2 leaky output
    const Tvk::KernelTable* kernels = nullptr;
    float slope = 0.1f;
    std::int32_t delay = 0;
    std::int32_t offset = 0;
    std::int32_t sourceLag = 0;
    std::int32_t inputLag = 0;
    std::int32_t outputLag = 0;
    /** Tier 0 after prepareFused: every tap of a block in one product (weights null otherwise);
        a transposed layer keeps one such plan per phase, phase r's weights r x phaseHalves on. */
    ConvKernel::Plan fused;
    std::ptrdiff_t phaseHalves = 0;

    static void load (ConvLayer& layer, const picojson::object& object, const std::string& weightKey,
                      const std::string& biasKey, std::int32_t inChannels, std::int32_t outChannels, float slope,
                      std::int32_t kernelSize, std::int32_t stride, std::int32_t dilation, std::int32_t inputMode,
                      const Tvk::KernelTable& kernels, Arena& arena, std::int32_t delay, std::int32_t blockWidth);

    static void loadTransposed (ConvLayer& layer, const picojson::object& object, const std::string& weightKey,
                                const std::string& biasKey, std::int32_t inChannels, std::int32_t outChannels,
                                std::int32_t kernelSize, std::int32_t factor, std::int32_t dilation,
                                std::int32_t inputMode, const Tvk::KernelTable& kernels, Arena& arena,
                                std::int32_t offset, std::int32_t blockWidth);

    /** Fills taps (kernelSize matrices) and, when biasOut is given, the bias. Weights in
        "*F32" of a transposed layer are stored input-major; every other form output-major. */
    static void loadWeights (const picojson::object& object, const std::string& weightKey,
                             const std::string& biasKey, BlockMatrix**& tapsOut, BiasVector* biasOut,
                             std::int32_t inChannels, std::int32_t outChannels, std::int32_t kernelSize,
                             const Tvk::KernelTable& kernels, Arena& arena, bool transposed,
                             std::int32_t blockWidth);

    /** On tier 0, copies the weights of a loaded ordinary layer into the one-pass layout
        (binary16, blocks of 16 outputs, taps one after another), so process runs every
        tap of a block in one call. Other tiers keep the per-tap products. */
    static void prepareFused (ConvLayer& layer, Arena& arena);

    /** The same for a transposed layer: per phase, its taps one after another. */
    static void prepareFusedTransposed (ConvLayer& layer, Arena& arena);

    /** Rows of input one ordinary step gathers for inputFrames frames. */
    std::int32_t gatherRows (std::int32_t inputFrames) const noexcept;

    /** One ordinary step over inputFrames new input frames. */
    static void process (const ConvLayer& layer, LayerCursor& cursor, float* gather, float* output,
                         const Tvk::FrameRing& input, Tvk::FrameRing& outputRing, std::int32_t inputFrames,
                         const StepExtras& extras = {}) noexcept;

    /** One transposed step; activates its new input rows in place unless extras say they are. */
    static void processTransposed (const ConvLayer& layer, LayerCursor& cursor, Tvk::FrameRing& input,
                                   Tvk::FrameRing& output, std::int32_t inputFrames,
                                   const StepExtras& extras = {}) noexcept;
};

/** Row n of a ring (n may be negative). */
inline float* ringRow (const Tvk::FrameRing& ring, std::int32_t n) noexcept
{
    return ring.data + static_cast<std::ptrdiff_t> (n & ring.mask) * ring.stride;
}
} // namespace NVGen
