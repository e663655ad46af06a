#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/DenseMatrix.h"
#include "core/nn/GruColumns.h"
#include "core/nn/ModelArena.h"
#include "core/nn/kernels/KernelTable.h"

namespace Tvk
{
/**
    One GRU layer: per direction (forward, then backward) the input and hidden
    weights (3H rows, row-major) and the two biases, gate rows in the order
    reset, update, new exactly as the file stores them.
*/
struct GruLayer
{
    struct Direction
    {
        std::vector<float> weightIh;
        std::vector<float> weightHh;
        std::vector<float> biasIh;
        std::vector<float> biasHh;
        /** The two weights again, input by input with 3H rounded up to 8 rows, for the step. */
        AlignedFloats inputColumns;
        AlignedFloats hiddenColumns;
    };

    Direction directions[2];
};

struct GruStack
{
    std::int32_t inputSize = 0;
    std::int32_t hiddenSize = 0;
    std::int32_t layerCount = 0;
    bool hasBias = false;
    bool bidirectional = false;
    std::vector<GruLayer> layers;

    /** Width of layer l's input rows. */
    std::int32_t layerInputs (std::int32_t l) const noexcept
    {
        return l == 0 ? inputSize : hiddenSize * (bidirectional ? 2 : 1);
    }

    /** Width of the output rows: H per direction. */
    std::int32_t outputWidth() const noexcept { return hiddenSize * (bidirectional ? 2 : 1); }

    /**
        Reads prefix.weight_ih_l<l>, .weight_hh_l<l>, .bias_ih_l<l>, .bias_hh_l<l>
        (and the "_reverse" four when bidirectional) from params. A missing or
        short array is a load error; values past the needed count are ignored.
    */
    static void load (GruStack& stack, const picojson::object& params, const std::string& prefix,
                      std::int32_t inputSize, std::int32_t hiddenSize, std::int32_t layerCount, std::int32_t hasBias,
                      bool bidirectional);

    /** Runs every layer over count rows; out holds count rows of outputWidth floats. */
    void runLayers (const float* x, float* out, std::int32_t count) const;

    /** Both directions of layer l over count rows of in (row stride layerInputs (l)). */
    void runBidirectional (const float* in, float* out, std::int32_t count, std::int32_t l) const;

    /** Floats of work space cell needs. */
    std::size_t cellScratch() const noexcept { return 3 * static_cast<std::size_t> (gateRows()); }

    /** One GRU step of layer l in direction 0 (forward) or 1 (backward); h is updated in place. */
    void cell (const float* x, float* h, std::int32_t l, int direction, float* scratch) const noexcept;

    /** 3H rounded up to 8. */
    std::int32_t gateRows() const noexcept { return ((3 * hiddenSize + 7) / 8) * 8; }

    /** Whether cell runs its products with AVX. */
    bool wideProducts = false;
};

/** prefix + suffix + layer in decimal, then "_reverse" for the backward direction. */
std::string gruParameterName (const std::string& prefix, const std::string& suffix, std::int32_t layer, bool reverse);

/** A linear layer's weight, outputs x inputs row-major in the file, one input per column in target. */
void loadDenseWeight (const picojson::value& value, std::int32_t inputs, std::int32_t outputs, DenseMatrix& target,
                      Arena& arena, const std::string& label = "dense weight");

/** A bias of rows values (cols columns, one in every use). */
void loadDenseBias (const picojson::value& value, std::int32_t cols, std::int32_t rows, DenseMatrix& target,
                    Arena& arena, const std::string& label = "dense bias");

/**
    A bidirectional one-layer GRU over a whole sequence followed by a dense
    layer and tanh. The dense weight and bias live in the block's own arena.
*/
struct RecurrentBlock
{
    explicit RecurrentBlock (std::int64_t arenaBytes = 64ll << 20) : arena (arenaBytes) {}

    Arena arena;
    GruStack gru;
    DenseMatrix denseWeight;
    DenseMatrix denseBias;
    std::int32_t inputSize = 0;
    std::int32_t hiddenSize = 0;
    std::int32_t outputSize = 0;
    KernelTable kernels;

    /** Fills the block from its header and section; failures throw with the member named. */
    static void load (RecurrentBlock& block, const picojson::object& header, const picojson::object& section);

    /** count rows of inputSize floats in x; y (sized by the caller) gets count rows of outputSize floats. */
    void run (const float* x, float* y, std::int32_t count) const;
};
} // namespace Tvk
