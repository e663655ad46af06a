#pragma once
// Decoder-network fixtures for the rendering engine's tests: layer objects with
// seeded weights, kept beside the file form so a naive reference can run them.
#include <cmath>
#include <cstdint>
#include <vector>

#include <picojson.h>

#include "core/nn/JsonMembers.h"
#include "tools/modelwriter/WeightWriter.h"

namespace DecoderFixtures
{
/** One convolution layer's weights in file order (output, input, tap) and its bias. */
struct LayerWeights
{
    int in = 0, out = 0, taps = 0;
    std::vector<float> weight, bias;

    float at (int o, int i, int t) const { return weight[(static_cast<std::size_t> (o) * in + i) * taps + t]; }
};

/** Makes layers from one seed, so a fixture is the same on every run. */
class LayerMaker
{
public:
    explicit LayerMaker (std::uint32_t seed, float scale = 0.3f) : state (seed), weightScale (scale) {}

    picojson::value layer (int in, int out, int taps, LayerWeights* keep = nullptr)
    {
        LayerWeights w;
        w.in = in;
        w.out = out;
        w.taps = taps;
        w.weight.resize (static_cast<std::size_t> (in) * out * taps);
        for (auto& v : w.weight)
            v = weightScale * uniform() / std::sqrt (static_cast<float> (in * taps));
        w.bias.resize (static_cast<std::size_t> (out));
        for (auto& v : w.bias)
            v = 0.1f * uniform();
        picojson::object o;
        o[Tvk::TimbreModelKeys::weight()] = Tvk::Writer::encodeFloats (w.weight, Tvk::Writer::Encoding::f32);
        o[Tvk::TimbreModelKeys::bias()] = Tvk::Writer::encodeFloats (w.bias, Tvk::Writer::Encoding::f32);
        if (keep != nullptr)
            *keep = w;
        return picojson::value (o);
    }

    /** A value in [-1, 1). */
    float uniform()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float> (state & 0xffffffu) / 8388608.0f - 1.0f;
    }

private:
    std::uint32_t state;
    float weightScale;
};

/** y = W x + b over taps: tap k reads frame r + (k - centre) d of a zero-padded sequence; double precision. */
inline std::vector<std::vector<double>> convolve (const LayerWeights& w, const std::vector<std::vector<double>>& x,
                                                  int dilation, int centre)
{
    const int frames = static_cast<int> (x.size());
    std::vector<std::vector<double>> y (static_cast<std::size_t> (frames), std::vector<double> (static_cast<std::size_t> (w.out)));
    for (int r = 0; r < frames; ++r)
        for (int o = 0; o < w.out; ++o)
        {
            double sum = w.bias[static_cast<std::size_t> (o)];
            for (int k = 0; k < w.taps; ++k)
            {
                const int f = r + (k - centre) * dilation;
                if (f < 0 || f >= frames)
                    continue;
                for (int i = 0; i < w.in; ++i)
                    sum += static_cast<double> (w.at (o, i, k)) * x[static_cast<std::size_t> (f)][static_cast<std::size_t> (i)];
            }
            y[static_cast<std::size_t> (r)][static_cast<std::size_t> (o)] = sum;
        }
    return y;
}

inline double sigmoid (double v) { return 1.0 / (1.0 + std::exp (-v)); }
inline double clamp8 (double v) { return v < -8.0 ? -8.0 : (v > 8.0 ? 8.0 : v); }
} // namespace DecoderFixtures
