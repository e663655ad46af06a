/*
 * Computes the expected outputs in plain loops over flat weight vectors, keeping no state between
 * calls. Input rows go through convOutputs, which builds each layer's complete signal before the
 * next and returns one skip vector per frame; headOutput then turns one such vector into one
 * head's output. The function streamed joins the two, padding the rows at both ends and picking
 * out the frames that belong to them. Apart from these, gruStep advances a hidden state in place,
 * and near compares results.
 */
#pragma once
// Naive double-precision references for the network tests: an offline dilated
// convolution net (every signal zero before frame 0, as a fresh stream sees
// it), dense heads, and a GRU by its textbook formula.
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/modelwriter/NetworkWriter.h"

namespace NetworkReference
{
using Frames = std::vector<std::vector<double>>;

inline double activate (double x, const std::string& name, bool clip)
{
    if (name == "tanh")
        return std::tanh (x);
    if (name == "identity")
        return x;
    // Any other name ends up here as a leaky ReLU with slope 0.01, so -2 gives -0.02. The cap at 4
    // applies to this branch alone: with clip, 5 gives 4, while tanh and identity ignore the flag.
    double y = x >= 0.0 ? x : 0.01 * x;
    return clip && y > 4.0 ? 4.0 : y;
}

inline double sigmoid (double x) { return 1.0 / (1.0 + std::exp (-x)); }

/** Frame n of a signal, zero before the first frame. */
inline const std::vector<double>* frameAt (const Frames& signal, std::int64_t n)
{
    // There is no upper check: callers only ask for the current frame or earlier ones. The signed
    // index lets a look-back run below zero, where the null result makes them skip the term. The
    // pointer is good only while the signal is left unchanged.
    return n < 0 ? nullptr : &signal[static_cast<std::size_t> (n)];
}

/** The skip-sum outputs (after convActivation) of every frame; condition is the D-vector of every frame. */
inline Frames convOutputs (const Tvk::Writer::NetworkSpec& spec, const Tvk::Writer::NetworkWeights& w, const Frames& x,
                           const std::vector<double>& condition, bool clip)
{
    const auto frames = static_cast<std::int64_t> (x.size());
    std::int64_t inputWidth = 0;
    for (auto g : spec.inputGroupWidths)
        inputWidth += g;
    const int C = spec.channels, K = spec.kernelSize, S = spec.skipWidth, T = spec.inputTaps;
    const int D = static_cast<int> (condition.size());
    const int L = static_cast<int> (spec.dilations.size());
    const bool centred = spec.mode == "centred";

    Frames signal (static_cast<std::size_t> (frames), std::vector<double> (static_cast<std::size_t> (C)));
    for (std::int64_t n = 0; n < frames; ++n)
        for (int c = 0; c < C; ++c)
        {
            double v = spec.inputBias ? w.inputBias[static_cast<std::size_t> (c)] : 0.0;
            for (int i = 0; i < inputWidth; ++i)
                for (int t = 0; t < T; ++t)
                    if (const auto* f = frameAt (x, n - (T - 1 - t)))
                        v += w.inputConv[static_cast<std::size_t> ((c * inputWidth + i) * T + t)] * (*f)[static_cast<std::size_t> (i)];
            signal[static_cast<std::size_t> (n)][static_cast<std::size_t> (c)] = v;
        }

    std::vector<Frames> skips;
    // Holds the delay up to and including each stage, starting with the input, so layer l is found
    // at l + 1. Two taps, kernel 3 and dilations 1, 2, 4 give 0, 1, 3, 7 when centred; causal nets
    // keep zeros throughout.
    std::vector<int> cumulative { centred ? (T - 1) / 2 : 0 };
    for (int l = 0; l < L; ++l)
    {
        const int d = spec.dilations[static_cast<std::size_t> (l)];
        cumulative.push_back (cumulative.back() + (centred ? (K - 1) * d / 2 : 0));
        const auto& lw = w.layers[static_cast<std::size_t> (l)];
        // Gets its own buffer because later frames still read earlier frames of the layer's input,
        // which writing in place would destroy.
        Frames gated (static_cast<std::size_t> (frames), std::vector<double> (static_cast<std::size_t> (C)));
        Frames skip (static_cast<std::size_t> (frames), std::vector<double> (static_cast<std::size_t> (S)));
        for (std::int64_t n = 0; n < frames; ++n)
        {
            std::vector<double> z (static_cast<std::size_t> (2 * C));
            for (int m = 0; m < 2 * C; ++m)
            {
                double v = spec.layerBiases ? lw.bias[static_cast<std::size_t> (m)] : 0.0;
                for (int c = 0; c < C; ++c)
                    for (int t = 0; t < K; ++t)
                        if (const auto* f = frameAt (signal, n - static_cast<std::int64_t> (K - 1 - t) * d))
                            v += lw.conv[static_cast<std::size_t> ((m * C + c) * K + t)] * (*f)[static_cast<std::size_t> (c)];
                for (int k = 0; k < D; ++k)
                    v += lw.conditioning[static_cast<std::size_t> (m * D + k)] * condition[static_cast<std::size_t> (k)];
                z[static_cast<std::size_t> (m)] = v;
            }
            // The first C values are the tanh part and the next C their sigmoid gates, paired by
            // index, which is why z has 2 * C entries.
            for (int c = 0; c < C; ++c)
                gated[static_cast<std::size_t> (n)][static_cast<std::size_t> (c)] = std::tanh (z[static_cast<std::size_t> (c)]) * sigmoid (z[static_cast<std::size_t> (C + c)]);
            for (int s = 0; s < S; ++s)
            {
                double v = 0.0;
                for (int c = 0; c < C; ++c)
                    v += lw.skip[static_cast<std::size_t> (s * C + c)] * gated[static_cast<std::size_t> (n)][static_cast<std::size_t> (c)];
                skip[static_cast<std::size_t> (n)][static_cast<std::size_t> (s)] = v;
            }
        }
        skips.push_back (std::move (skip));
        // The gated signal alone feeds the next layer, with no residual added; the skip was taken
        // from it first, as the move leaves it empty.
        signal = std::move (gated);
    }

    Frames out (static_cast<std::size_t> (frames), std::vector<double> (static_cast<std::size_t> (S)));
    for (std::int64_t n = 0; n < frames; ++n)
        for (int s = 0; s < S; ++s)
        {
            double v = 0.0;
            for (int l = 0; l < L; ++l)
                if (const auto* f = frameAt (skips[static_cast<std::size_t> (l)], n - (cumulative.back() - cumulative[static_cast<std::size_t> (l + 1)])))
                    v += (*f)[static_cast<std::size_t> (s)];
            if (spec.globalConditioning)
                for (int k = 0; k < D; ++k)
                    v += w.globalConditioning[static_cast<std::size_t> (s * D + k)] * condition[static_cast<std::size_t> (k)];
            out[static_cast<std::size_t> (n)][static_cast<std::size_t> (s)] = activate (v, spec.convActivation, clip);
        }
    return out;
}

/** Dense stack and output layer of head g on one skip vector. */
inline std::vector<double> headOutput (const Tvk::Writer::NetworkSpec& spec, const Tvk::Writer::NetworkWeights& w,
                                       const std::vector<double>& skip, int g, bool clip)
{
    std::vector<double> x = skip;
    for (int r = 0; r < spec.denseLayerCount; ++r)
    {
        const auto& layer = w.denseStacks[static_cast<std::size_t> (g)][static_cast<std::size_t> (r)];
        // Taken before x is replaced, since it is also the row length of the weights: the skip
        // width for the first layer, denseWidth for those after it.
        const auto inputs = x.size();
        std::vector<double> y (static_cast<std::size_t> (spec.denseWidth));
        for (std::size_t o = 0; o < y.size(); ++o)
        {
            double v = spec.denseBiases ? layer.bias[o] : 0.0;
            for (std::size_t i = 0; i < inputs; ++i)
                v += layer.weight[o * inputs + i] * x[i];
            y[o] = activate (v, spec.denseActivation, clip);
        }
        x = std::move (y);
    }
    const auto& head = w.heads[static_cast<std::size_t> (g)];
    std::vector<double> y (static_cast<std::size_t> (spec.headWidths[static_cast<std::size_t> (g)]));
    for (std::size_t o = 0; o < y.size(); ++o)
    {
        double v = spec.headBiases ? head.bias[o] : 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            v += head.weight[o * x.size() + i] * x[i];
        // The output layer is never clipped, whatever the caller passed for the dense layers.
        y[o] = activate (v, spec.outputActivation, false);
    }
    return y;
}

/** Streams the offline reference as the sequence network does: W copies of row 0 first, A copies of the last row after. */
inline Frames streamed (const Tvk::Writer::NetworkSpec& spec, const Tvk::Writer::NetworkWeights& w, const Frames& rows,
                        const std::vector<double>& condition)
{
    // For 2 taps, kernel 3 and dilations 1, 2, 4, remaining becomes 2 + 2 + 4 + 8 = 16, the number
    // of input frames one output depends on, and the centred lag becomes 0 + 1 + 2 + 4 = 7.
    std::int32_t remaining = spec.inputTaps, lag = spec.mode == "centred" ? (spec.inputTaps - 1) / 2 : 0;
    for (auto d : spec.dilations)
    {
        remaining += (spec.kernelSize - 1) * d;
        lag += spec.mode == "centred" ? (spec.kernelSize - 1) * d / 2 : 0;
    }
    // Rows must not be empty, as the first and last are repeated. The leading copies fill the
    // whole span, so the zeros before frame 0 never reach a returned output.
    Frames padded (static_cast<std::size_t> (remaining), rows.front());
    padded.insert (padded.end(), rows.begin(), rows.end());
    padded.insert (padded.end(), static_cast<std::size_t> (lag), rows.back());
    const auto skips = convOutputs (spec, w, padded, condition, false);
    Frames out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back (headOutput (spec, w, skips[static_cast<std::size_t> (remaining + lag) + i], 0, false));
    return out;
}

/** One GRU direction step: r, z, n in the frameworks' layout, h' = (1 - z) n + z h. */
inline void gruStep (const std::vector<float>& wi, const std::vector<float>& wh, const std::vector<float>& bi,
                     const std::vector<float>& bh, const double* x, int inputs, std::vector<double>& h)
{
    // The length of h sets the hidden size. Each weight matrix stacks three blocks of H rows, for
    // r, z and n in that order, and the biases follow the same order.
    const int H = static_cast<int> (h.size());
    auto row = [&] (const std::vector<float>& w, int k, const double* v, int n) {
        double s = 0.0;
        for (int j = 0; j < n; ++j)
            s += w[static_cast<std::size_t> (k * n + j)] * v[j];
        return s;
    };
    // Every unit reads the whole previous state, so h may only be overwritten after the loop.
    std::vector<double> next (static_cast<std::size_t> (H));
    for (int k = 0; k < H; ++k)
    {
        const double r = sigmoid (row (wi, k, x, inputs) + bi[static_cast<std::size_t> (k)] + row (wh, k, h.data(), H) + bh[static_cast<std::size_t> (k)]);
        const double z = sigmoid (row (wi, H + k, x, inputs) + bi[static_cast<std::size_t> (H + k)] + row (wh, H + k, h.data(), H) + bh[static_cast<std::size_t> (H + k)]);
        // The reset gate scales the recurrent product together with its bias, after the
        // multiplication; scaling h beforehand would leave the bias unscaled and give other
        // values.
        const double n = std::tanh (row (wi, 2 * H + k, x, inputs) + bi[static_cast<std::size_t> (2 * H + k)]
                                    + r * (row (wh, 2 * H + k, h.data(), H) + bh[static_cast<std::size_t> (2 * H + k)]));
        next[static_cast<std::size_t> (k)] = (1.0 - z) * n + z * h[static_cast<std::size_t> (k)];
    }
    h = next;
}

inline bool near (double got, double want, double tolerance) { return std::fabs (got - want) <= tolerance * (1.0 + std::fabs (want)); }
} // namespace NetworkReference
