/*
 * Loads and runs recurrent GRU layers, and a block that puts a dense tanh layer behind one
 * bidirectional GRU. Loading checks the sizes, reads the row-major weights and rearranges them
 * into blocked columns, the form the products in cell read. At run time runLayers passes a
 * sequence through the layers, runBidirectional walks it forwards and then backwards, and cell
 * advances one hidden state by one frame. The vector and portable kernels share this layout, and
 * the tier found while loading decides between them.
 */
#include "core/nn/RecurrentBlock.h"

#include <cmath>

#include "core/nn/FastMath.h"
#include "core/nn/GruColumns.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/WeightEncoding.h"

namespace Tvk
{
namespace
{
// Past this a size is a damaged header: it could only ask for absurd buffers.
constexpr std::int32_t maxWidth = 1 << 16;

// Zero and 65536 pass; a negative size or 65537 is reported under label.
std::int32_t checkedSize (std::int32_t value, const std::string& label)
{
    if (value < 0 || value > maxWidth)
        failMember (label, "size " + std::to_string (value) + " out of range");
    return value;
}

void loadArray (std::vector<float>& target, const picojson::object& params, const std::string& name, std::int64_t count)
{
    const Member member { memberKey (name), "\"" + name + "\"" };
    const auto payload = readWeightPayload (requireMember (params, member), count, false, member.label);
    target = payload.floats;
}

/** rows x n row-major into the blocked column layout of paddedRows rows (padding zero). */
AlignedFloats columnsOf (const std::vector<float>& w, std::int32_t rows, std::int32_t n, std::int32_t paddedRows)
{
    // Rows past the real ones stay zero, so their products are zero and the padding never disturbs
    // a gate.
    AlignedFloats out (static_cast<std::size_t> (paddedRows) * static_cast<std::size_t> (n), 0.0f);
    for (std::int32_t k = 0; k < rows; ++k)
        for (std::int32_t j = 0; j < n; ++j)
            out[static_cast<std::size_t> (gruColumnIndex (k, j, paddedRows, n))] = w[static_cast<std::size_t> (k) * n + j];
    return out;
}
} // namespace

// Sums the input product, the hidden product and the biases of a row, then applies the sigmoid. A
// null gi means no inputs and a null bi means no biases; bh is read only when bi is present. The
// order of the additions affects rounding, so it is part of the result.
void gruGatesPortable (const float* gi, const float* gh, const float* bi, const float* bh, float* a, std::int32_t count) noexcept
{
    for (std::int32_t k = 0; k < count; ++k)
    {
        float v = gi != nullptr ? gi[k] : 0.0f;
        v = gh[k] + v;
        if (bi != nullptr)
            v = (bi[k] + v) + bh[k];
        a[k] = fastSigmoid (v);
    }
}

// Computes rows dot products with x by adding one scaled column at a time, block by block. acc is
// cleared here, so n = 0 yields zeros.
void gruColumnsPortable (const float* columns, std::int32_t rows, const float* x, std::int32_t n, float* acc) noexcept
{
    for (std::int32_t s = 0; s < rows; s += gruBlockRows)
    {
        const std::int32_t width = rows - s < gruBlockRows ? rows - s : gruBlockRows;
        float* out = acc + s;
        for (std::int32_t k = 0; k < width; ++k)
            out[k] = 0.0f;
        // The blocks before this one hold s rows of n weights, hence the offset s * n. Inside a
        // block a column is width floats long, which makes the last block's columns shorter when
        // rows is not a multiple of the block size.
        const float* w = columns + static_cast<std::int64_t> (s) * n;
        for (std::int32_t j = 0; j < n; ++j, w += width)
        {
            const float xj = x[j];
            for (std::int32_t k = 0; k < width; ++k)
                out[k] = out[k] + w[k] * xj;
        }
    }
}

// Forms the candidate state and blends it into h in place. This is possible because gh was
// computed from the old h beforehand. Null bias or input pointers leave out their term.
void gruCandidatePortable (const float* gi, const float* gh, const float* bi, const float* bh, const float* r,
                           const float* z, float* h, std::int32_t count) noexcept
{
    for (std::int32_t k = 0; k < count; ++k)
    {
        float q = gh[k];
        if (bh != nullptr)
            q = bh[k] + q;
        // The reset gate scales the hidden product together with its bias, but not the input terms
        // added below.
        q = r[k] * q;
        if (bi != nullptr)
            q = bi[k] + q;
        if (gi != nullptr)
            q = gi[k] + q;
        const float n = std::tanh (q);
        // z is the share of the old state that is kept: h = 0.5, z = 0.25 and n = 0.8 give 0.125 +
        // 0.6 = 0.725.
        h[k] = h[k] * z[k] + n * (1.0f - z[k]);
    }
}

// Prefix "rnn", suffix ".weight_ih_l", layer 0 and reverse give "rnn.weight_ih_l0_reverse".
std::string gruParameterName (const std::string& prefix, const std::string& suffix, std::int32_t layer, bool reverse)
{
    return prefix + suffix + std::to_string (layer) + (reverse ? "_reverse" : "");
}

void loadDenseWeight (const picojson::value& value, std::int32_t inputs, std::int32_t outputs, DenseMatrix& target,
                      Arena& arena, const std::string& label)
{
    loadDenseWeights (value, inputs, outputs, target, arena, nullptr, label);
}

// Takes the columns before the rows, the opposite of loadDenseTable, so a plain bias is passed as
// 1, size.
void loadDenseBias (const picojson::value& value, std::int32_t cols, std::int32_t rows, DenseMatrix& target,
                    Arena& arena, const std::string& label)
{
    loadDenseTable (value, rows, cols, target, arena, nullptr, label);
}

// ---- loading ----------------------------------------------------------------------

void GruStack::load (GruStack& stack, const picojson::object& params, const std::string& prefix, std::int32_t inputSize,
                     std::int32_t hiddenSize, std::int32_t layerCount, std::int32_t hasBias, bool bidirectional)
{
    stack.inputSize = checkedSize (inputSize, prefix + " input size");
    stack.hiddenSize = checkedSize (hiddenSize, prefix + " hidden size");
    stack.layerCount = checkedSize (layerCount, prefix + " layer count");
    stack.hasBias = hasBias != 0;
    stack.bidirectional = bidirectional;
    // Clearing first drops the weights of an earlier load, so resize creates blank layers
    // throughout.
    stack.layers.clear();
    stack.layers.resize (static_cast<std::size_t> (layerCount));
    KernelTable kernels;
    KernelTable::selectForCpu (kernels);
    stack.wideProducts = kernels.tier == 0;

    // Reset gate, update gate and candidate are stacked in one matrix, hence three times the
    // hidden size. The count is 64-bit because rows * hiddenSize passes 12 billion at the largest
    // size allowed.
    const std::int64_t rows = 3 * static_cast<std::int64_t> (hiddenSize);
    for (std::int32_t l = 0; l < layerCount; ++l)
    {
        const std::int64_t in = stack.layerInputs (l);
        for (int direction = 0; direction < (bidirectional ? 2 : 1); ++direction)
        {
            const bool reverse = direction == 1;
            auto& d = stack.layers[static_cast<std::size_t> (l)].directions[direction];
            loadArray (d.weightIh, params, gruParameterName (prefix, ".weight_ih_l", l, reverse), rows * in);
            loadArray (d.weightHh, params, gruParameterName (prefix, ".weight_hh_l", l, reverse), rows * hiddenSize);
            if (stack.hasBias)
            {
                loadArray (d.biasIh, params, gruParameterName (prefix, ".bias_ih_l", l, reverse), rows);
                loadArray (d.biasHh, params, gruParameterName (prefix, ".bias_hh_l", l, reverse), rows);
            }
            // cell reads these column copies, not the row-major arrays, so they have to be rebuilt
            // whenever the weights change.
            d.inputColumns = columnsOf (d.weightIh, 3 * hiddenSize, static_cast<std::int32_t> (in), stack.gateRows());
            d.hiddenColumns = columnsOf (d.weightHh, 3 * hiddenSize, hiddenSize, stack.gateRows());
        }
    }
}

void RecurrentBlock::load (RecurrentBlock& block, const picojson::object& header, const picojson::object& section)
{
    KernelTable::selectForCpu (block.kernels);
    const auto inputMember = LIRAVA_MEMBER (RecurrentBlockKeys, inputSize);
    const auto outputMember = LIRAVA_MEMBER (RecurrentBlockKeys, outputSize);
    const auto hiddenMember = LIRAVA_MEMBER (RecurrentBlockKeys, hiddenSize);
    block.inputSize = checkedSize (requireInt (header, inputMember), inputMember.label);
    block.outputSize = checkedSize (requireInt (header, outputMember), outputMember.label);
    block.hiddenSize = checkedSize (requireInt (header, hiddenMember), hiddenMember.label);

    // One layer with biases in both directions, so a frame leaves the GRU with 2 * hiddenSize
    // values, the input count of the dense weight below.
    GruStack::load (block.gru, section, "rnn", block.inputSize, block.hiddenSize, 1, 1, true);

    const auto weightMember = LIRAVA_MEMBER (RecurrentBlockKeys, denseWeight);
    const auto biasMember = LIRAVA_MEMBER (RecurrentBlockKeys, denseBias);
    const auto& weight = requireMember (section, weightMember);
    const auto& bias = requireMember (section, biasMember);
    loadDenseWeight (weight, 2 * block.hiddenSize, block.outputSize, block.denseWeight, block.arena, weightMember.label);
    loadDenseBias (bias, 1, block.outputSize, block.denseBias, block.arena, biasMember.label);
}

// ---- running ----------------------------------------------------------------------

void GruStack::cell (const float* x, float* h, std::int32_t l, int direction, float* scratch) const noexcept
{
    const std::int32_t H = hiddenSize;
    const std::int32_t in = layerInputs (l);
    const std::int32_t rows = gateRows();
    const auto& d = layers[static_cast<std::size_t> (l)].directions[direction];
    const auto products = wideProducts ? gruColumnsTier0 : gruColumnsPortable;

    // Every row's two dot products at once; each is the plain running sum of that row.
    float* gi = scratch;
    // The scratch holds three runs of rows floats: input products, hidden products, then gates.
    // With 96 rows they start at 0, 96 and 192.
    float* gh = scratch + rows;
    float* a = scratch + 2 * rows;
    // Without inputs gi is never written, so the later calls get a null pointer in its place.
    if (in > 0 && wideProducts)
        gruColumnsPairTier0 (d.inputColumns.data(), x, in, gi, d.hiddenColumns.data(), h, H, gh, rows);
    else
    {
        if (in > 0)
            products (d.inputColumns.data(), rows, x, in, gi);
        // Must be done before the update, which overwrites h.
        products (d.hiddenColumns.data(), rows, h, H, gh);
    }

    const float* bi = hasBias ? d.biasIh.data() : nullptr;
    const float* bh = hasBias ? d.biasHh.data() : nullptr;
    if (wideProducts)
    {
        gruUpdateTier0 (in > 0 ? gi : nullptr, gh, bi, bh, a, h, H);
        return;
    }
    // Only r and z are used; the candidate rows are recomputed below.
    gruGatesPortable (in > 0 ? gi : nullptr, gh, bi, bh, a, 2 * H);
    // With H = 4, rows 0 to 3 are the reset gate, 4 to 7 the update gate and 8 to 11 the
    // candidate, so the candidate starts at 8.
    const std::size_t candidate = static_cast<std::size_t> (2 * H);
    gruCandidatePortable (in > 0 ? gi + candidate : nullptr, gh + candidate, hasBias ? bi + candidate : nullptr,
                          hasBias ? bh + candidate : nullptr, a, a + H, h, H);
}

// Runs layer l over count frames, with the forward state in the first H values of an output row
// and the backward state in the next H. in must not overlap out, because the forward pass writes
// rows the backward pass has yet to read.
void GruStack::runBidirectional (const float* in, float* out, std::int32_t count, std::int32_t l) const
{
    const std::int32_t H = hiddenSize;
    const std::size_t inStride = static_cast<std::size_t> (layerInputs (l));
    const std::size_t outStride = static_cast<std::size_t> (outputWidth());
    AlignedFloats h (static_cast<std::size_t> (H), 0.0f);
    AlignedFloats gates (cellScratch(), 0.0f);

    for (std::int32_t t = 0; t < count; ++t)
    {
        cell (in + t * inStride, h.data(), l, 0, gates.data());
        std::copy (h.begin(), h.end(), out + t * outStride);
    }
    if (! bidirectional)
        return;
    // The backward pass starts from a zero state too, not from where the forward pass ended.
    std::fill (h.begin(), h.end(), 0.0f);
    for (std::int32_t t = count - 1; t >= 0; --t)
    {
        cell (in + t * inStride, h.data(), l, 1, gates.data());
        std::copy (h.begin(), h.end(), out + t * outStride + H);
    }
}

// out carries the sequence from layer to layer and must hold count rows of outputWidth() floats
// from the start; x feeds the first layer alone. With no layers out is left untouched.
void GruStack::runLayers (const float* x, float* out, std::int32_t count) const
{
    std::vector<float> copy;
    for (std::int32_t l = 0; l < layerCount; ++l)
    {
        if (l == 0)
        {
            runBidirectional (x, out, count, 0);
            continue;
        }
        // The backward pass needs the inputs after the forward pass has overwritten them.
        copy.assign (out, out + static_cast<std::size_t> (count) * static_cast<std::size_t> (outputWidth()));
        runBidirectional (copy.data(), out, count, l);
    }
}

void RecurrentBlock::run (const float* x, float* y, std::int32_t count) const
{
    const std::int32_t H2 = 2 * hiddenSize;
    std::vector<float> g (static_cast<std::size_t> (count) * static_cast<std::size_t> (H2), 0.0f);
    gru.runLayers (x, g.data(), count);

    const std::int32_t O = outputSize;
    // The wide kernel works in blocks of 64 outputs, so O = 128 qualifies while O = 96 takes the
    // plain loop, which writes exactly O values per row.
    const bool wide = O > 0 && O % 64 == 0 && kernels.mulF32x64Alt != nullptr;
    for (std::int32_t t = 0; t < count; ++t)
    {
        const float* row = g.data() + static_cast<std::size_t> (t) * H2;
        float* out = y + static_cast<std::size_t> (t) * O;
        if (wide)
        {
            for (std::int32_t n = 0; n < denseWeight.stride / 64; ++n)
                kernels.mulF32x64Alt (denseWeight.data + 64 * n, row, out + 64 * n, H2, denseWeight.stride);
        }
        else
        {
            std::fill (out, out + O, 0.0f);
            for (std::int32_t l = 0; l < H2; ++l)
            {
                // The weight is stored by column, one per GRU value, so a frame's outputs build up
                // together over l.
                const float* column = denseWeight.data + static_cast<std::size_t> (l) * denseWeight.stride;
                for (std::int32_t j = 0; j < O; ++j)
                    out[j] = column[j] * row[l] + out[j];
            }
        }
        // The bias goes in after the product on both paths, and tanh then holds the outputs within
        // -1..1.
        for (std::int32_t j = 0; j < O; ++j)
            out[j] = std::tanh (out[j] + denseBias.data[j]);
    }
}
} // namespace Tvk
