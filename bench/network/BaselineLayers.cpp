/*
 * Runs a streaming network and a GRU cell with hand-written loops, and supplies the shape tables
 * and seeded weights they are built from. A network step pushes the frame into a history ring,
 * sums the input taps, then lets gated dilated layers feed one another while each adds to one skip
 * sum, which passes through the dense layers to the head. The rings carry state between calls, so
 * frames must arrive in stream order. The GRU keeps its state in the caller's h instead.
 */
#include "bench/network/BaselineLayers.h"

#include <algorithm>
#include <cmath>

namespace Bench
{
const std::vector<NetworkShape>& networkShapes()
{
    // Values follow the field order of NetworkShape. In "small", 40 is inputWidth, 2 inputTaps and
    // 32 channels; its four dilations make four layers.
    static const std::vector<NetworkShape> shapes {
        { "small", 40, 2, 32, 3, 64, 64, 2, 16, { 1, 2, 4, 8 } },
        { "medium", 80, 3, 64, 3, 128, 128, 2, 64, { 1, 2, 4, 8, 16, 1, 2, 4 } },
        { "large", 160, 3, 128, 3, 256, 256, 2, 128, { 1, 2, 4, 8, 16, 1, 2, 4, 8, 16 } },
        { "xlarge", 256, 3, 256, 3, 512, 512, 2, 256, { 1, 2, 4, 8, 16, 1, 2, 4, 8, 16 } },
    };
    return shapes;
}

const std::vector<GruShape>& gruShapes()
{
    static const std::vector<GruShape> shapes { { "h32", 40, 32 }, { "h64", 80, 64 }, { "h128", 160, 128 }, { "h256", 256, 256 } };
    return shapes;
}

std::vector<float> randomValues (std::size_t count, float scale, std::uint32_t seed)
{
    std::vector<float> v (count);
    std::uint32_t s = seed * 2654435761u + 1u;
    for (auto& x : v)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on.
        s = s * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^23 maps 0..16777215
        // to [0, 2), and subtracting 1 gives [-1, 1).
        x = scale * (static_cast<float> (s >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

namespace
{
/** Weights row-major (output-major), dot products along each row. */
struct Dense
{
    std::int32_t outputs = 0, inputs = 0;
    std::vector<float> w, b;

    // Biases use seed + 1, so callers space their seeds by two to keep any two arrays from
    // starting alike.
    Dense (std::int32_t o, std::int32_t i, std::uint32_t seed)
        : outputs (o), inputs (i), w (randomValues (static_cast<std::size_t> (o) * i, 0.1f, seed)),
          b (randomValues (static_cast<std::size_t> (o), 0.1f, seed + 1))
    {
    }

    // y must not overlap x, because y[r] is stored while later rows still read x. With accumulate
    // set, the caller clears y before the first of a series of calls.
    void apply (const float* x, float* y, bool accumulate) const
    {
        for (std::int32_t r = 0; r < outputs; ++r)
        {
            const float* row = w.data() + static_cast<std::size_t> (r) * inputs;
            float s = 0.0f;
            for (std::int32_t c = 0; c < inputs; ++c)
                s += row[c] * x[c];
            y[r] = accumulate ? y[r] + s : s;
        }
    }
};

// History of frames in one flat array, width floats per slot. Slots start at zero, so taps
// reaching before the first frame read silence.
struct Ring
{
    std::int32_t width, mask;
    std::uint32_t counter = 0;
    std::vector<float> data;

    Ring (std::int32_t w, std::int32_t reach) : width (w)
    {
        // Depth is the first power of two above reach, so back (reach) is still held after a push.
        // A kernel of 3 with dilation 8 reaches 16 and gets 32 slots, mask 31.
        std::int32_t depth = 1;
        while (depth <= reach)
            depth <<= 1;
        mask = depth - 1;
        data.assign (static_cast<std::size_t> (depth) * w, 0.0f);
    }
    void push (const float* v)
    {
        std::copy (v, v + width, data.begin() + static_cast<std::ptrdiff_t> ((counter & static_cast<std::uint32_t> (mask)) * width));
        ++counter;
    }
    const float* back (std::int32_t k) const
    {
        // back (0) is the newest frame. The subtraction may wrap, which is harmless as the depth
        // divides 2^32: with counter 1, k 2 and mask 31 it picks slot 30, still zero.
        return data.data() + static_cast<std::size_t> ((counter - 1u - static_cast<std::uint32_t> (k)) & static_cast<std::uint32_t> (mask)) * width;
    }
};

class ScalarNetwork final : public StreamingNetwork
{
public:
    explicit ScalarNetwork (const NetworkShape& s) : shape (s), input (s.inputWidth, s.inputTaps)
    {
        std::uint32_t seed = 1;
        for (int t = 0; t < s.inputTaps; ++t)
            inputConv.emplace_back (s.channels, s.inputWidth, seed += 2);
        for (auto d : s.dilations)
        {
            rings.emplace_back (s.channels, (s.kernelSize - 1) * d);
            std::vector<Dense> taps;
            for (int t = 0; t < s.kernelSize; ++t)
                taps.emplace_back (2 * s.channels, s.channels, seed += 2);
            layers.push_back (std::move (taps));
            skips.emplace_back (s.skipWidth, s.channels, seed += 2);
        }
        for (int r = 0; r < s.denseLayers; ++r)
            dense.emplace_back (s.denseWidth, r == 0 ? s.skipWidth : s.denseWidth, seed += 2);
        head = std::make_unique<Dense> (s.output, s.denseWidth, seed + 2);
        // Both buffers serve twice, first for the convolutions and later as alternating dense
        // outputs, so each is sized for its larger use.
        a.resize (static_cast<std::size_t> (std::max ({ s.channels, s.skipWidth, s.denseWidth })));
        b.resize (static_cast<std::size_t> (std::max (2 * s.channels, s.denseWidth)));
        skip.resize (static_cast<std::size_t> (s.skipWidth));
    }

    void step (const float* frame, float* out) override
    {
        const auto C = shape.channels;
        input.push (frame);
        std::fill (a.begin(), a.begin() + C, 0.0f);
        for (int t = 0; t < shape.inputTaps; ++t)
            inputConv[static_cast<std::size_t> (t)].apply (input.back (t), a.data(), true);
        std::fill (skip.begin(), skip.end(), 0.0f);
        const float* layerInput = a.data();
        for (std::size_t l = 0; l < layers.size(); ++l)
        {
            // Push before clearing b: from the second layer on, layerInput points into b, and the
            // ring's copy is what the taps read.
            rings[l].push (layerInput);
            std::fill (b.begin(), b.begin() + 2 * C, 0.0f);
            for (int t = 0; t < shape.kernelSize; ++t)
                layers[l][static_cast<std::size_t> (t)].apply (rings[l].back (t * shape.dilations[l]), b.data(), true);
            // The lower half passes through tanh and is scaled by the sigmoid of the upper half.
            // Results overwrite only the lower C values, which are the layer's output.
            for (int c = 0; c < C; ++c)
                b[static_cast<std::size_t> (c)] = std::tanh (b[static_cast<std::size_t> (c)]) / (1.0f + std::exp (-b[static_cast<std::size_t> (C + c)]));
            skips[l].apply (b.data(), skip.data(), true);
            layerInput = b.data();
        }
        for (auto& v : skip)
            v = std::tanh (v);
        const float* x = skip.data();
        for (std::size_t r = 0; r < dense.size(); ++r)
        {
            // Alternating a and b keeps each layer's output apart from its input; the first reads
            // skip and writes a.
            float* y = (r & 1) == 0 ? a.data() : b.data();
            dense[r].apply (x, y, false);
            for (int i = 0; i < shape.denseWidth; ++i)
                y[i] = y[i] >= 0.0f ? y[i] : 0.01f * y[i];
            x = y;
        }
        head->apply (x, out, false);
    }

private:
    NetworkShape shape;
    Ring input;
    std::vector<Dense> inputConv;
    std::vector<Ring> rings;
    std::vector<std::vector<Dense>> layers;
    std::vector<Dense> skips, dense;
    std::unique_ptr<Dense> head;
    std::vector<float> a, b, skip;
};

class ScalarGru final : public GruCell
{
public:
    explicit ScalarGru (const GruShape& s)
        : shape (s), ih (3 * s.hidden, s.inputs, 3), hh (3 * s.hidden, s.hidden, 5),
          gi (static_cast<std::size_t> (3 * s.hidden)), gh (static_cast<std::size_t> (3 * s.hidden))
    {
    }

    // h is read in full by hh before the loop overwrites it. Each product holds three blocks of H
    // values: reset, update and candidate.
    void step (const float* x, float* h) override
    {
        const auto H = static_cast<std::size_t> (shape.hidden);
        ih.apply (x, gi.data(), false);
        hh.apply (h, gh.data(), false);
        for (std::size_t k = 0; k < H; ++k)
        {
            // apply yields the bare products, so the biases are added here.
            const float r = 1.0f / (1.0f + std::exp (-(gi[k] + ih.b[k] + gh[k] + hh.b[k])));
            const float z = 1.0f / (1.0f + std::exp (-(gi[H + k] + ih.b[H + k] + gh[H + k] + hh.b[H + k])));
            // Reset scales the finished recurrent product, not h, so one pass over hh serves all
            // three blocks.
            const float n = std::tanh (gi[2 * H + k] + ih.b[2 * H + k] + r * (gh[2 * H + k] + hh.b[2 * H + k]));
            // z is the share of old state kept: z = 0.75, n = 0.4 and h = 0.8 give 0.1 + 0.6 =
            // 0.7.
            h[k] = (1.0f - z) * n + z * h[k];
        }
    }

private:
    GruShape shape;
    Dense ih, hh;
    std::vector<float> gi, gh;
};
} // namespace

std::unique_ptr<StreamingNetwork> makeScalarNetwork (const NetworkShape& shape) { return std::make_unique<ScalarNetwork> (shape); }
std::unique_ptr<GruCell> makeScalarGru (const GruShape& shape) { return std::make_unique<ScalarGru> (shape); }
} // namespace Bench
